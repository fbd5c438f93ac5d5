#pragma once

#include "core/wiring/Callback.h"
#include "im/sessionargs/ChatSessionArguments.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace nolu {

class SessionList;
class SessionService;

// The other side of a private conversation: a person (1) or an agent (2).
struct PeerRef {
  QString id;
  qint64 type = 0;
};

struct PeerChatDeps {
  SessionService* service = nullptr;  // none: nothing can be created
  SessionList* sessions = nullptr;    // none: nothing can be created
  Callback<void(const ChatSessionArguments&)> openChat;
  // Reloads the sessions from the server (not awaited).
  Callback<void()> refreshSessions;
};

// Opens a private session with the peer, made by the server (a new one for
// an agent), and its chat: the session's id, or empty when the peer is not
// valid or nothing was made. The list learns the session at once under
// `title` unless it already has a title of its own.
QCoro::Task<QString> openPrivateChatWithPeer(PeerChatDeps deps, QString title, QString peerId, qint64 peerType);

}  // namespace nolu
