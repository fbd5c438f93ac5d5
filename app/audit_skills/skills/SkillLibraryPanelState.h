#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"
#include "audit_skills/skills/AgentSkillRequests.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace nolu {

class ChatSkillUsageService;

// What the skill panel of one toolbar item is opened with.
struct SkillPanelInputs {
  QString title;
  QList<AgentToolbarCommand> commands;
  QList<ToolbarLibrarySkill> librarySkills;
  QString toolbarItemId;
  QString agentId;
  QString sessionId;
};

struct SkillPanelDeps {
  AgentSkillRequests requests;
  // The recent uses, most recent first (the enabled tab's order).
  ChatSkillUsageService& usage;
  // A command was picked: the chat records the use and writes it into the
  // composer (the view closes the panel).
  Callback<void(const AgentToolbarCommand& command)> onCommandSelected;
  // A text for the composer, at its caret.
  Callback<void(const QString& text)> insertText;
  // The app-wide toast (a failed refresh).
  Callback<void(const QString& text, bool error)> showToast;
  // Asks before a step that replaces something; true when confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message, QString cancelLabel, QString confirmLabel)> confirm;
};

// The display name of an enabled skill: its command text, else its id, else
// its name.
QString skillDisplayName(const AgentToolbarCommand& command);
// The commands in recent-use order: a command's rank is its display name's
// place in `recent` (51 when absent or empty); equal ranks keep their order.
QList<AgentToolbarCommand> sortedSkills(const QList<AgentToolbarCommand>& commands, const QStringList& recent);
// The command list of a toolbar item: the item with that id, else the one
// named "skills", else the first command list; empty without one.
QList<AgentToolbarCommand> toolbarCommandsFor(const AgentToolbarSnapshot& snapshot, const QString& itemId);
// The text key of a scope state's label.
QString skillScopeStateKey(const QString& state);

// The chat's skill panel: the agent's enabled skills (its slash commands)
// with their sync state and upload, and its library with each skill's state
// in the global and project skill folders, enabled, disabled or (for a
// skill that cannot be linked) explained by a guide put into the composer.
// The view asks before a request (scope sheets, confirmations) and shows
// the panel's notices.
class SkillLibraryPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat's toolbar")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
  // {name, description, displayName, mark ("", "spinner", "synced",
  // "modified", "unsynced"), index} of the filtered enabled skills.
  Q_PROPERTY(QVariantList enabledRows READ enabledRows NOTIFY changed)
  // {name, description, subtitle, trailing ("spinner", "system", "guide",
  // "buttons"), canDisable} of the filtered library.
  Q_PROPERTY(QVariantList libraryRows READ libraryRows NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

 public:
  static constexpr int kUnrankedRank = 51;

  SkillLibraryPanelState(SkillPanelDeps deps, SkillPanelInputs inputs, QObject* parent = nullptr);
  ~SkillLibraryPanelState() override;

  QString title() const { return in_.title; }
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  QVariantList enabledRows() const;
  QVariantList libraryRows() const;
  bool refreshing() const { return refreshing_; }
  const QList<ToolbarLibrarySkill>& libraryList() const { return library_; }
  const QList<AgentToolbarCommand>& sortedCommands() const { return commands_; }

  // An enabled skill was picked (its index among the sorted commands).
  Q_INVOKABLE void chooseCommand(int index);
  // The enable flow's first step for a library skill: {action: "none"
  // (a system skill), "guided" (the guide went into the composer) or
  // "choose", choices: [{scope, title, subtitle, enabled}]}.
  Q_INVOKABLE QVariantMap enablePlan(const QString& name);
  // Enables in the scope the sheet chose; replacing a folder of the user's
  // own asks first (the request then carries the force).
  Q_INVOKABLE void enable(const QString& name, const QString& scope);
  // The disable flow's first step: {action: "none", "started" (one scope
  // was active) or "choose", choices: [{scope, title}]}.
  Q_INVOKABLE QVariantMap disablePlan(const QString& name);
  Q_INVOKABLE void disable(const QString& name, const QString& scope);
  Q_INVOKABLE void guide(const QString& name);
  // Uploads an enabled skill; a modified one asks first.
  Q_INVOKABLE void upload(int index);
  Q_INVOKABLE void refresh();
  // The sheet closed: running requests end without touching the panel.
  Q_INVOKABLE void close();

  QCoro::Task<> runEnable(QString name, QString scope);
  QCoro::Task<> runDisable(QString name, QString scope);
  QCoro::Task<> runUpload(AgentToolbarCommand command);
  QCoro::Task<> runRefresh();

 Q_SIGNALS:
  void changed();
  // A notice for the panel's snack bar (4 s).
  void notice(const QString& text);

 private:
  const ToolbarLibrarySkill* findSkill(const QString& name) const;
  void setScope(const QString& name, const QString& scope, const QString& state);
  bool pendingFor(const QString& name) const;
  bool open() const { return !closed_; }

  SkillPanelDeps d_;
  SkillPanelInputs in_;
  QString searchText_;
  QList<AgentToolbarCommand> commands_;
  QList<ToolbarLibrarySkill> library_;
  QSet<QString> uploadedNames_;
  QSet<QString> uploadingNames_;
  QSet<QString> pendingLibraryActions_;
  bool refreshing_ = false;
  bool closed_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
