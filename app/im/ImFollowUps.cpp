/*
 * Serves the link's requests through whatever features the given service holds at the moment of
 * the call. The accepted ack is moved on to the post-auth steps, and a sync goes to the session
 * sync if one is attached. A toolbar request is filtered by session first, then sent without
 * waiting for an answer.
 */
#include "im/ImFollowUps.h"

#include "core/DiagnosticLog.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PostAuthSteps.h"
#include "im/packets/ImFrame.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"

#include <QDateTime>

namespace nolu {
namespace {

// Whether a session can carry an agent toolbar.
bool canHaveToolbar(SessionList& list, const QString& sessionId) {
  const std::optional<SessionModel> session = list.findSession(sessionId);
  if (!session) return true;  // not in the list
  if (session->type == QLatin1String("private")) {
    return session->peer_type == 2 || list.visitorSessionIds().contains(sessionId);
  }
  // A group needs a known target agent; nothing keeps one yet.
  return false;
}

}  // namespace

QCoro::Task<> MessagingFollowUps::afterAuth(ImService& im, Json ack) {
  return im.features().postAuth.onAuthenticated(std::move(ack));
}

QCoro::Task<> MessagingFollowUps::syncSessionsFromServer(ImService& im, bool authoritative) {
  SessionSync* sync = im.features().sessionSync;
  if (!sync) {
    diagnosticLog(QStringLiteral("ℹ️ sync_sessions_from_server skipped: no session sync is attached"));
    // This function is no coroutine, so it returns the task of an empty one, which callers can
    // await like a real sync.
    return []() -> QCoro::Task<> { co_return; }();
  }
  return sync->ensureSessionsSynced(true, authoritative);
}

void MessagingFollowUps::requestAgentToolbar(ImService& im, const QString& sessionId) {
  if (!canHaveToolbar(im.features().sessions, sessionId)) return;
  // The true flag drops the request unless the link is authenticated.
  im.sendPacket(makeImFrame(QStringLiteral("agent_toolbar_get"), QDateTime::currentMSecsSinceEpoch(),
                            Json{{"session_id", sessionId.toStdString()}}),
                true);
}

std::shared_ptr<ImFollowUps> messagingFollowUps() { return std::make_shared<MessagingFollowUps>(); }

}  // namespace nolu
