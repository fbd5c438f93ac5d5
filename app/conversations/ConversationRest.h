#pragma once

#include "sessions/records/Conversation.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace nolu {

class SessionService;

// One page of the server's conversation list.
struct ConversationPageResult {
  QList<Conversation> conversations;
  bool ok = false;  // a well-formed successful reply
  bool hasMore = false;
  QString nextCursor;
  int status = 0;  // 200 for a malformed successful reply, 0 without a reply
  bool rateLimited = false;
  bool noResponse = false;
};

// The answer of a pin or mute request: code 0 success, 10003 no session id,
// 4003/4004 only from the server's envelope, 50001 anything else.
struct SessionActionResult {
  qint64 code = 0;
  qint64 pinnedAt = 0;  // epoch ms (seconds are scaled), 0 when none
  bool ok() const { return code == 0; }
};

inline constexpr int kConversationsPageSize = 20;

// GET /sessions/conversations (limit 20, the cursor when not blank). Items
// without a group key or latest session id are dropped.
QCoro::Task<ConversationPageResult> fetchConversationPage(SessionService& service, QString cursor);
// POST /sessions/pin and /sessions/mute.
QCoro::Task<SessionActionResult> postSessionPinned(SessionService& service, QString sessionId, bool pinned);
QCoro::Task<SessionActionResult> postSessionMuted(SessionService& service, QString sessionId, bool muted);
// POST (add) or DELETE (remove) /sessions/{id}/favorite; true when accepted.
QCoro::Task<bool> postSessionFavorite(SessionService& service, QString sessionId, bool favorite);
// GET /sessions/favorites/ids; none on failure.
QCoro::Task<std::optional<QSet<QString>>> fetchFavoriteSessionIds(SessionService& service);

// Values 1 .. 9999999999 are seconds.
qint64 normalizedEpochMs(qint64 value);

}  // namespace nolu
