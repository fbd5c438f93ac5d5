#pragma once

#include "sessions/records/SessionModel.h"

#include <QString>
#include <optional>
#include <vector>

namespace nolu {

class ChatAgentDirectory;
class ChatFriendDirectory;
class SessionList;
class Translations;

// One conversation offered as a forward or share target.
struct ConversationTargetEntry {
  QString sessionId;
  QString key;
  QString title;
  bool isGroup = false;
  qint64 activityTime = 0;
  QString lastMessage;
  QString avatarUrl;
  // The plain preview of lastMessage, made on first use.
  QString preview() const;

 private:
  friend class ChatThreadsCtrl;
  const Translations* texts_ = nullptr;  // set by the threads control that made the entry
  mutable std::optional<QString> preview_;
};

// Every session of the session list as a target, newest activity first.
class ChatThreadsCtrl {
 public:
  ChatThreadsCtrl(const SessionList& sessions, const ChatFriendDirectory& friends, const ChatAgentDirectory& agents,
                  const Translations& texts)
      : sessions_(sessions), friends_(friends), agents_(agents), texts_(texts) {}

  std::vector<ConversationTargetEntry> threadEntries() const;

 private:
  ConversationTargetEntry entryOf(const SessionModel& session) const;
  const SessionList& sessions_;
  const ChatFriendDirectory& friends_;
  const ChatAgentDirectory& agents_;
  const Translations& texts_;
};

// Trimmed peer nickname, else trimmed peer username, else empty.
QString sessionNameOrFallback(const SessionModel& session);

}  // namespace nolu
