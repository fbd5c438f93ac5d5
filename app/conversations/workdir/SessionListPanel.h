#pragma once

#include "conversations/workdir/SessionBindings.h"
#include "conversations/workdir/SessionEntryList.h"
#include "core/Liveness.h"
#include "im/sessionargs/ChatSessionArguments.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <functional>

namespace nolu {

// What the host of the panel hands in: the agent, how to list its work
// sessions and how to bind a directory (and an agent session) to a chat.
struct SessionListPanelDeps {
  QString agentId;
  QString clientType;  // shown nowhere; the panel's memory is per agent id
  std::function<QCoro::Task<ApiResult<QList<AgentSessionBinding>>>(QString agentId)> listBindings{};
  std::function<QCoro::Task<ApiResult<WorkspaceBindResult>>(QString cwd, QString agentSessionId, QString title)>
      bindSession{};
  std::function<void(const ChatSessionArguments&)> openChat{};
  std::function<bool(const QString& sessionId)> hasLiveActivity{};
  std::function<QString(qint64 epochMs)> timeLabel{};
  SessionPanelMemory* memory = nullptr;  // none: the process-wide one
};

// The agent's work sessions grouped by working directory: pick a directory,
// open a session, resume one that has no chat yet, or start a new one.
class SessionListPanel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by its host")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(QVariantList groups READ groupMaps NOTIFY stateChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
  Q_PROPERTY(QString selectedDirectory READ selectedDirectory NOTIFY stateChanged)
  Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY stateChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY stateChanged)
  Q_PROPERTY(bool creating READ creating NOTIFY stateChanged)
  // The selected directory's entries (entryMaps()), kept in place while
  // only their states change.
  Q_PROPERTY(QAbstractItemModel* entries READ entryList CONSTANT)
  Q_PROPERTY(QString busyKey READ busyKey NOTIFY stateChanged)

 public:
  static constexpr int kMessageMs = 2000;

  explicit SessionListPanel(SessionListPanelDeps deps, QObject* parent = nullptr);
  ~SessionListPanel() override;

  // The remembered list at once, else a load.
  void start();
  QString panelKey() const;

  bool loading() const { return loading_; }
  QString errorText() const { return errorText_; }
  const QList<BoundDirectoryGroup>& groups() const { return groups_; }
  int selectedIndex() const;
  QString selectedDirectory() const;
  QString selectedLabel() const;
  bool canCreate() const { return busyKey_.isEmpty() && !selectedDirectory().isEmpty(); }
  bool creating() const { return !selectedDirectory().isEmpty() && busyKey_ == groupBusyKey(selectedDirectory()); }
  QString busyKey() const { return busyKey_; }
  QVariantList groupMaps() const;
  QVariantList entryMaps() const;
  QAbstractItemModel* entryList() { return &entryList_; }

  QCoro::Task<> load();
  QCoro::Task<> createInGroup(int groupIndex);
  QCoro::Task<> openEntry(AgentSessionBinding binding);
  QCoro::Task<> bindAndOpen(QString busyKey, QString directory, QString title, QString agentSessionId = {});

  Q_INVOKABLE void reload() { load(); }
  Q_INVOKABLE void selectGroup(int index);
  Q_INVOKABLE void createInSelected() { createInGroup(selectedIndex()); }
  Q_INVOKABLE void openEntryAt(int index);
  // The dialog went away: late answers change nothing.
  Q_INVOKABLE void dismiss();

  static QString groupBusyKey(const QString& directory) { return QStringLiteral("group:") + directory; }
  static QString entryBusyKey(const QString& agentSessionId) { return QStringLiteral("entry:") + agentSessionId; }

 Q_SIGNALS:
  void stateChanged();
  // A text for the snack bar (shown for kMessageMs).
  void messageShown(const QString& text);
  void closeRequested();

 private:
  SessionPanelMemory& memory() const;
  void apply(const QList<AgentSessionBinding>& bindings);
  void openChat(const QString& sessionId, const QString& title);
  QList<AgentSessionBinding> selectedBindings() const;
  QString timeLabelOf(qint64 epochMs) const;
  void updateEntryList();

  SessionListPanelDeps deps_;
  QList<BoundDirectoryGroup> groups_;
  bool loading_ = true;
  QString errorText_;
  int selected_ = 0;
  QString busyKey_;
  SessionEntryList entryList_;
  AliveFlag alive_;
};

}  // namespace nolu
