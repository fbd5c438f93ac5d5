/*
 * Connects an open chat with its agent toolbar, queued-messages sheet, skill panel and visitor
 * actions. The constructor builds the bar from callbacks into the page and the services, but only
 * when agentChat exists; otherwise bar_ and sessionActions_ stay null and the methods that need
 * them return early. Composer edits lead to updateTargetAgent, which points the session's toolbar
 * at the mentioned agent. The sheet and the panel are created on demand, owned here and let go
 * through deleteLater. The bar's visitor callbacks come back to endVisitorChat.
 */
#include "chat/toolbar/ChatToolbarCtrl.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/queue/QueuedMessagesSheet.h"
#include "agent_chat/toolbar/AgentToolbarBar.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "chat/ChatServices.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "core/Clock.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "im/Messaging.h"
#include "im/agents/AgentOutputStates.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/rest/SessionService.h"

#include <QQmlEngine>

namespace nolu {
namespace {

QCoro::Task<bool> chatToolbarConfirm(QString title, QString message, QString confirmLabel, bool destructive) {
  // The order changes here: showConfirmDialog takes the message before the title, while this
  // callback's signature has the title first.
  auto asking =
      showConfirmDialog(std::move(message), std::move(title), QString(), std::move(confirmLabel), destructive);
  co_return co_await std::move(asking);
}

}  // namespace

ChatToolbarCtrl::ChatToolbarCtrl(ChatToolbarDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
  AgentChat* agentSide = d_.messaging.agentChat.get();
  if (!agentSide) return;
  SessionService* sessions = &d_.services.sessions.get();
  // The client asks for its HttpClient through this pointer, so it gets null once the service is
  // gone instead of a dangling address.
  QPointer<SessionService> sessionService(sessions);
  sessionActions_ = std::make_shared<SessionActionsClient>(
      [sessionService]() -> HttpClient* { return sessionService ? sessionService->httpClient() : nullptr; });
  Messaging* m = &d_.messaging;
  const ChatServices* s = &d_.services;
  const QString sid = d_.page.sessionId().trimmed();
  AgentToolbarBarDeps bar{
      .toolbars = agentSide->toolbars,
      .queue = agentSide->queue,
      .im = m->im,
      .sessionId = sid,
      .audit =
          [this] {
            ChatActionsCtrl& actions = d_.page.actions();
            const bool offered = actions.auditAvailable();
            // Enabled is reported only together with offered: when auditing is not available the
            // result is {false, false}, and auditEnabled() is not even asked.
            return ToolbarAuditState{offered, offered && actions.auditEnabled()};
          },
      .setAuditEnabled = [this](bool on) { d_.page.actions().setAuditEnabled(on); },
      .agentWorking = [m, sid] { return m->outputs.contains(sid) || m->streams.hasAgentStreamInFlight(sid); },
      .sessionsAgentId = [this, m, sid]() -> QString {
        // A session that is not in the list yields no agent. Otherwise a group uses the agent
        // mentioned in the composer and a private chat its peer.
        if (!m->sessions.findSession(sid)) return QString();
        return d_.page.isGroup() ? d_.page.actions().mentionedAgentId() : d_.peerAgentId();
      },
      .agentNameAndClientType = [s](const QString& agentId) -> std::pair<QString, QString> {
        // Own agents are searched before shared ones, so an id present in both takes the own
        // entry. Without a match both strings are empty.
        for (const AgentModel& a : s->agents->ownAgents() + s->agents->sharedAgents()) {
          if (a.id.trimmed() == agentId) return {a.agent_name, a.agent_client_type};
        }
        return {};
      },
      .isVisitorSession = [this] { return d_.page.isVisitorSession(); },
      .closeVisitor = [this]() { return closeVisitorChat(); },
      .banVisitor = [this]() { return banVisitorChat(); },
      .insertComposerText = [this](const QString& text) { d_.page.composer().insertAtCaret(text); },
      .recordSkillUse = [s](const QString& key) { s->skillUsage->recordUsage(key); },
      .browseRemoteFiles = [this] { d_.page.actions().browseRemoteFiles(); },
      .confirm = &chatToolbarConfirm,
      .nowMs = [s] { return s->clock->nowMs(); },
  };
  bar_ = std::make_unique<AgentToolbarBar>(std::move(bar));
  // The unique_ptr owns the bar; CppOwnership keeps the QML engine from deleting it a second time.
  QQmlEngine::setObjectOwnership(bar_.get(), QQmlEngine::CppOwnership);
  // The bar gets the audit state through a callback, so it has to be told to rebuild when that
  // state changes.
  connect(&d_.page.actions(), &ChatActionsCtrl::auditChanged, bar_.get(), &AgentToolbarBar::rebuild);
  connect(&d_.page.composer(), &ChatComposerCtrl::valueChanged, this, &ChatToolbarCtrl::updateTargetAgent);
}

// Done before the members are destroyed, so a visitor request that resumes later stops at its
// guard instead of using them.
ChatToolbarCtrl::~ChatToolbarCtrl() { alive_.invalidate(); }

QObject* ChatToolbarCtrl::barObject() const { return bar_.get(); }
QObject* ChatToolbarCtrl::queueSheetObject() const { return queueSheet_.get(); }

QString ChatToolbarCtrl::sessionsViewUrl() const { return d_.services.agentSessionsViewUrl; }
QString ChatToolbarCtrl::skillPanelViewUrl() const { return d_.services.skillPanelViewUrl; }

// An empty result means no target: no group, no mention, not a member, or not among the agents
// below. updateTargetAgent passes it on, which replaces the previous target.
QString ChatToolbarCtrl::mentionedToolbarAgent() const {
  if (!d_.page.isGroup()) return QString();
  const QString agent = d_.page.actions().mentionedAgentId().trimmed();
  if (agent.isEmpty() || !d_.isAgentMember(agent)) return QString();
  // Only the user's own or shared agents have a toolbar here.
  const ChatAgentDirectory& agents = d_.services.agents;
  for (const AgentModel& a : agents.ownAgents() + agents.sharedAgents()) {
    if (a.id.trimmed() == agent) return agent;
  }
  return QString();
}

void ChatToolbarCtrl::updateTargetAgent() {
  AgentChat* agentSide = d_.messaging.agentChat.get();
  // Without the isClosed() test, a late composer change could set a target again after close() had
  // emptied it.
  if (!agentSide || !d_.page.isGroup() || d_.page.isClosed()) return;
  agentSide->toolbars.setToolbarTargetAgent(d_.page.sessionId(), mentionedToolbarAgent());
}

void ChatToolbarCtrl::close() {
  closeQueueSheet();
  closeSkillPanel();
  if (AgentChat* agentSide = d_.messaging.agentChat.get()) {
    agentSide->toolbars.setToolbarTargetAgent(d_.page.sessionId(), QString());
  }
}

QObject* ChatToolbarCtrl::openQueueSheet() {
  AgentChat* agentSide = d_.messaging.agentChat.get();
  if (!agentSide) return nullptr;
  // One sheet exists at a time. Opening it again returns the same object and emits nothing.
  if (queueSheet_) return queueSheet_.get();
  const ChatServices* s = &d_.services;
  QueuedMessagesSheetDeps deps{
      .queue = agentSide->queue,
      .requests = d_.messaging.queue,
      .sessionId = d_.page.sessionId(),
      .startEdit = [this](QString eventId,
                          QString text) { return d_.page.actions().startQueueItemEdit(eventId, text); },
      .confirm = &chatToolbarConfirm,
      .toast = [s](const QString& text, bool error) { s->showToast(text, error); },
  };
  queueSheet_ = std::make_unique<QueuedMessagesSheet>(std::move(deps));
  QQmlEngine::setObjectOwnership(queueSheet_.get(), QQmlEngine::CppOwnership);
  Q_EMIT queueSheetChanged();
  return queueSheet_.get();
}

void ChatToolbarCtrl::closeQueueSheet() {
  if (!queueSheet_) return;
  // Drags and awaited answers end with the sheet.
  queueSheet_.release()->deleteLater();
  // The member is already empty here, so a reader of queueSheetObject() gets null, while the old
  // sheet lives until the event loop deletes it.
  Q_EMIT queueSheetChanged();
}

QObject* ChatToolbarCtrl::openSessionsPanel(const QString& agentId, const QString& clientType) {
  return d_.services.openAgentSessions(agentId, clientType, d_.page.sessionId());
}

QObject* ChatToolbarCtrl::openSkillPanel(int row) {
  if (!bar_) return nullptr;
  const std::optional<AgentToolbarItem> item = bar_->itemAt(row);
  const std::optional<AgentToolbarSnapshot>& snapshot = bar_->displayed();
  // Tested before the old panel is closed, so a row without an item leaves an open panel in place.
  if (!item || !snapshot) return nullptr;
  closeSkillPanel();
  AgentToolbarBar* bar = bar_.get();
  skillPanel_.reset(d_.services.openSkillPanel(SkillPanelOpening{
      .item = *item,
      .snapshot = *snapshot,
      .sessionId = d_.page.sessionId().trimmed(),
      .commandChosen = [bar](const AgentToolbarCommand& command) { bar->chooseCommandEntry(command); },
      .insertText = [bar](const QString& text) { bar->insertText(text); },
  }));
  // The opener may return null; there is then nothing to own, and the caller gets null.
  if (skillPanel_) QQmlEngine::setObjectOwnership(skillPanel_.get(), QQmlEngine::CppOwnership);
  return skillPanel_.get();
}

void ChatToolbarCtrl::closeSkillPanel() {
  // Replies still on their way end without touching the panel.
  if (skillPanel_) skillPanel_.release()->deleteLater();
}

QCoro::Task<bool> ChatToolbarCtrl::closeVisitorChat() {
  auto task = endVisitorChat(false);
  co_return co_await std::move(task);
}

QCoro::Task<bool> ChatToolbarCtrl::banVisitorChat() {
  auto task = endVisitorChat(true);
  co_return co_await std::move(task);
}

QCoro::Task<bool> ChatToolbarCtrl::endVisitorChat(bool ban) {
  const QString sid = d_.page.sessionId().trimmed();
  // sessionActions_ is null when the constructor found no agent side.
  if (sid.isEmpty() || !d_.page.isVisitorSession() || !sessionActions_) co_return false;
  const LivenessGuard alive = alive_.guard();
  // This extra reference keeps the client alive for the whole request, even if the controller is
  // destroyed and drops its own.
  std::shared_ptr<SessionActionsClient> client = sessionActions_;
  auto call = ban ? client->banVisitorSession(sid) : client->closeVisitorSession(sid);
  const VisitorSessionResult result = co_await std::move(call);
  if (!alive) co_return false;
  const auto toast = d_.services.showToast;
  if (!result.succeeded()) {
    // The server's own message is shown when it has one; the translated text for a ban or a close
    // stands in for a blank one.
    const QString text = result.message.trimmed().isEmpty()
                             ? (ban ? i18n("chat_visitor_ban_failed") : i18n("chat_visitor_close_failed"))
                             : result.message;
    toast(text, true);
    co_return false;
  }
  auto syncing = d_.messaging.im.syncSessionsFromServer(true);
  co_await std::move(syncing);
  // The server has already accepted the change, so the answer is still true; only the detail
  // refresh and the toast are left out.
  if (!alive) co_return true;
  d_.refreshSessionDetail();
  toast(ban ? i18n("chat_visitor_ban_success") : i18n("chat_visitor_close_success"), false);
  co_return true;
}

}  // namespace nolu
