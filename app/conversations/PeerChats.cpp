#include "conversations/PeerChats.h"

#include "im/sessionlist/SessionList.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/rest/SessionService.h"

#include <QPointer>

namespace nolu {

QCoro::Task<QString> openPrivateChatWithPeer(PeerChatDeps deps, QString title, QString peerId, qint64 peerType) {
  const QString peer = peerId.trimmed();
  if (peer.isEmpty() || peerType <= 0 || !deps.service || !deps.sessions) co_return QString();
  QPointer<SessionService> service(deps.service);
  SessionActionsClient actions([service]() -> HttpClient* { return service ? service->httpClient() : nullptr; });
  const QString sessionId = (co_await actions.createSession(peer, peerType)).trimmed();
  if (sessionId.isEmpty()) co_return QString();
  const QString name = title.trimmed();
  if (!name.isEmpty() && !deps.sessions->hasSessionTitled(sessionId))
    co_await deps.sessions->ensureLocalSession(sessionId, name, QStringLiteral("private"), peer, peerType);
  ChatSessionArguments args;
  args.session_id = sessionId;
  args.type = QStringLiteral("private");
  args.title = deps.sessions->sessionDisplayTitle(sessionId, name);
  deps.openChat(args);
  deps.refreshSessions();
  co_return sessionId;
}

}  // namespace nolu
