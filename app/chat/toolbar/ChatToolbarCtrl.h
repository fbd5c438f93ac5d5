#pragma once

#include "chat/ChatPage.h"
#include "core/Liveness.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class AgentToolbarBar;
class ChatActionsCtrl;
class ChatComposerCtrl;
class QueuedMessagesSheet;
class SessionActionsClient;
struct ChatServices;
struct Messaging;

struct ChatToolbarDeps {
  Messaging& messaging;
  const ChatServices& services;
  ChatPage& page;
  // The peer agent of a private agent chat; empty otherwise.
  Callback<QString()> peerAgentId;
  // The group's agent members.
  Callback<bool(const QString& agentId)> isAgentMember;
  // Reload the session detail (groups only, unless forced).
  Callback<void()> refreshSessionDetail;
};

// The chat's side of the agent toolbar: the bar over this chat's session,
// the group's target agent (the one agent the composer mentions), the sheets
// and dialogs the bar's local actions open, and the visitor session's end
// and ban.
class ChatToolbarCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a part of the chat controller")
  // The bar (an AgentToolbarBar); null without the agent side.
  Q_PROPERTY(QObject* bar READ barObject CONSTANT)
  // The queued messages sheet while it is open; null otherwise.
  Q_PROPERTY(QObject* queueSheet READ queueSheetObject NOTIFY queueSheetChanged)
  // The view that shows an agent's work sessions (empty: none here).
  Q_PROPERTY(QString sessionsViewUrl READ sessionsViewUrl CONSTANT)
  // The view of the skill panel a command list opens.
  Q_PROPERTY(QString skillPanelViewUrl READ skillPanelViewUrl CONSTANT)

 public:
  ChatToolbarCtrl(ChatToolbarDeps deps, QObject* parent = nullptr);
  ~ChatToolbarCtrl() override;

  AgentToolbarBar* bar() const { return bar_.get(); }
  QObject* barObject() const;
  QObject* queueSheetObject() const;
  QueuedMessagesSheet* queueSheet() const { return queueSheet_.get(); }
  QString sessionsViewUrl() const;
  QString skillPanelViewUrl() const;

  Q_INVOKABLE QObject* openQueueSheet();
  Q_INVOKABLE void closeQueueSheet();
  // The work sessions of the agent as a panel for the view at
  // sessionsViewUrl; null when that cannot be shown.
  Q_INVOKABLE QObject* openSessionsPanel(const QString& agentId, const QString& clientType);
  // The skill panel of the bar's command-list row (one at a time); null
  // when the row is gone.
  Q_INVOKABLE QObject* openSkillPanel(int row);
  Q_INVOKABLE void closeSkillPanel();

  // After every composer change and member reload: the group's target agent.
  void updateTargetAgent();
  // The group's mentioned agent when it is the user's own or shared.
  QString mentionedToolbarAgent() const;
  // The chat closes: the group's target goes, the sheet closes.
  void close();

  QCoro::Task<bool> closeVisitorChat();
  QCoro::Task<bool> banVisitorChat();

 Q_SIGNALS:
  void queueSheetChanged();

 private:
  QCoro::Task<bool> endVisitorChat(bool ban);

  ChatToolbarDeps d_;
  std::unique_ptr<AgentToolbarBar> bar_;
  std::unique_ptr<QueuedMessagesSheet> queueSheet_;
  std::unique_ptr<QObject> skillPanel_;
  std::shared_ptr<SessionActionsClient> sessionActions_;
  AliveFlag alive_;
};

}  // namespace nolu
