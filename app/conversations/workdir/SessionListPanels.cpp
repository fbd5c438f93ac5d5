/*
 * Builds and starts a session list panel for an agent and decides whether a session counts as
 * active. open() completes the panel's dependencies, hands them over, connects the activity
 * signals and then starts the panel. Those signals are forwarded to stateChanged, so activity
 * changes rebuild the entry maps without a new load.
 */
#include "conversations/workdir/SessionListPanels.h"

#include "conversations/workdir/AgentSessionRequests.h"
#include "conversations/workdir/SessionListPanel.h"
#include "im/Messaging.h"
#include "im/agents/AgentOutputStates.h"
#include "im/send/SessionActivities.h"

#include <QQmlEngine>

namespace nolu {

bool hasLiveActivity(const Messaging& messaging, const QString& sessionId, const QString& currentUserId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) return false;
  if (messaging.outputs.contains(id)) return true;
  const QString me = currentUserId.trimmed();
  for (const SessionActivity& a : messaging.activity.activitiesOf(id)) {
    if (!a.active || a.kind.trimmed().toLower() != QLatin1String("composing")) continue;
    // With a blank user id nobody can be recognised as the user, so any active composing counts.
    if (!me.isEmpty() && a.matchesActor(me, QStringLiteral("human"))) continue;
    return true;
  }
  return false;
}

SessionListPanels::SessionListPanels(Messaging& messaging, Callback<QString()> currentUserId,
                                     Callback<void(const ChatSessionArguments&)> openChat, QObject* parent)
    : QObject(parent),
      messaging_(messaging),
      currentUserId_(std::move(currentUserId)),
      openChat_(std::move(openChat)) {}

SessionListPanel* SessionListPanels::open(const QString& agentId, const QString& clientType,
                                          const QString& chatSessionId) {
  const QString agent = agentId.trimmed();
  if (agent.isEmpty()) return nullptr;
  SessionListPanelDeps deps =
      sessionListPanelDepsFor(messaging_, agent, clientType, chatSessionId, openChat_.function());
  Messaging* messaging = &messaging_;
  auto userId = currentUserId_;
  // Captures the messaging pointer and a copy of the callback instead of this, so the panel does
  // not depend on this object. The user id is asked for at each check.
  deps.hasLiveActivity = [messaging, userId](const QString& sessionId) {
    return hasLiveActivity(*messaging, sessionId, userId());
  };
  auto* panel = new SessionListPanel(std::move(deps));
  // The panel has no parent; the QML engine may delete it once scripts no longer refer to it.
  QQmlEngine::setObjectOwnership(panel, QQmlEngine::JavaScriptOwnership);
  // The dots follow what they read.
  connect(&messaging_.outputs, &AgentOutputStates::changed, panel, &SessionListPanel::stateChanged);
  connect(&messaging_.activity, &SessionActivities::activitiesChanged, panel, &SessionListPanel::stateChanged);
  panel->start();
  return panel;
}

}  // namespace nolu
