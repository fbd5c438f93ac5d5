#pragma once

#include "core/json/Json.h"
#include "sessions/group/GroupApi.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class HttpClient;

// Business code of a mute change: 0 success, 10003 no session id, the
// server's code, 4003/4004 for a bare 403/404, 50001 anything else.
struct SessionMuteResult {
  qint64 code = 0;
};

struct SessionRenameResult {
  QString title;  // what the server stored; empty when it sent none
  qint64 code = 0;
  int httpStatus = 0;  // 0 without a reply
  // Only the business code 4004 says the server does not know the session:
  // a bare 404 (no envelope, a proxy's page) is an ordinary failure.
  bool unknownToServer() const { return code == 4004; }
};

// The outcome of ending or banning a website visitor's session: code 0 is
// success; noResponse: the request failed before any reply came (a failure,
// whatever the code says).
struct VisitorSessionResult {
  qint64 code = 0;
  int httpStatus = 0;
  QString message;
  bool noResponse = false;
  bool succeeded() const { return code == 0 && !noResponse; }
};

// The session changes of the chat menu, sent on the shared session client.
class SessionActionsClient {
 public:
  explicit SessionActionsClient(std::function<HttpClient*()> client);

  QCoro::Task<SessionMuteResult> setMuted(QString sessionId, bool muted);
  QCoro::Task<SessionRenameResult> rename(QString sessionId, QString title);
  // The server's data map, or none on any failure (logged).
  QCoro::Task<std::optional<Json>> dissolveGroup(QString sessionId);
  QCoro::Task<std::optional<Json>> convertToGroup(QString name, QString sessionId);
  // A private session with the peer (1 a person, 2 an agent): its id, or
  // empty on any failure (logged).
  QCoro::Task<QString> createSession(QString peerId, qint64 peerType);
  // A new group of the user named with the trimmed name, without members:
  // its id, or empty on any failure (logged). A blank name sends nothing.
  QCoro::Task<QString> createGroup(QString name);
  // The private session to open with the peer (1 a person, 2 an agent), as
  // the server chooses it: its id, or empty on any failure (logged).
  QCoro::Task<QString> openLatest(QString peerId, qint64 peerType);
  // POST /sessions/members/nickname: the nickname as typed (blanks kept; an
  // empty one clears it).
  QCoro::Task<GroupActionResult> setMyGroupNickname(QString sessionId, QString nickname);
  // POST /widget/sessions/close or /widget/sessions/ban {session_id}.
  QCoro::Task<VisitorSessionResult> closeVisitorSession(QString sessionId);
  QCoro::Task<VisitorSessionResult> banVisitorSession(QString sessionId);

 private:
  QCoro::Task<VisitorSessionResult> visitorSessionAction(QString sessionId, bool ban);
  std::function<HttpClient*()> client_;
};

}  // namespace nolu
