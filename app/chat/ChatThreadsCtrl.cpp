/*
 * Turns sessions into forward or share targets, leaving out those with a blank id. How a target
 * gets its key, title and avatar depends on whether the session is private and whether its peer is
 * an agent (peer type 2), with the friend and agent directories filling in what the session lacks.
 * The list is built anew at each call, and only the preview text is left until asked for.
 */
#include "chat/ChatThreadsCtrl.h"

#include "chat/ChatServices.h"
#include "core/i18n/Translations.h"
#include "im/sessionlist/SessionList.h"
#include "markdown/preview/MarkdownPlainPreview.h"

#include <algorithm>

namespace nolu {

QString ConversationTargetEntry::preview() const {
  // Kept for the life of the entry: a lastMessage changed after the first call no longer shows
  // here.
  if (!preview_) preview_ = cachedMarkdownPlainPreview(*texts_, lastMessage, true).trimmed();
  return *preview_;
}

QString sessionNameOrFallback(const SessionModel& s) {
  if (!s.peer_nickname.trimmed().isEmpty()) return s.peer_nickname.trimmed();
  return s.peer_username.trimmed();
}

ConversationTargetEntry ChatThreadsCtrl::entryOf(const SessionModel& s) const {
  ConversationTargetEntry e;
  e.texts_ = &texts_;
  const QString sid = s.session_id.trimmed();
  const QString peer = s.peer_id.trimmed();
  e.sessionId = s.session_id;
  e.isGroup = s.type == QLatin1String("group");
  e.activityTime = std::max(s.updated_at, s.last_message_time);
  e.lastMessage = s.last_message;
  if (s.type == QLatin1String("private")) {
    // The prefix keeps an agent and a friend with the same id apart: peer 42 gives agent:42 or
    // plain 42.
    e.key = peer.isEmpty() ? sid : (s.peer_type == 2 ? QStringLiteral("agent:") + peer : peer);
    QString title = sessionNameOrFallback(s);
    if (title.isEmpty() && !peer.isEmpty() && s.peer_type != 2) title = friends_.displayNameOf(peer).trimmed();
    if (title.isEmpty() && s.peer_type == 2) {
      const QString plain = cachedMarkdownPlainPreview(texts_, s.title, true).trimmed();
      // A title that merely repeats the session id is no name, so the untitled text is used
      // instead.
      if (!plain.isEmpty() && plain != sid) title = plain;
    }
    if (title.isEmpty()) title = i18n(QStringLiteral("conversations_thread_untitled"));
    e.title = title;
  } else {
    e.key = sid;
    const QString title = sessions_.sessionDisplayTitle(s.session_id, s.title).trimmed();
    e.title = title.isEmpty() ? sid : title;
  }
  if (!e.isGroup) {
    if (s.peer_type == 2) {
      if (!peer.isEmpty()) {
        for (const AgentModel& a : agents_.ownAgents() + agents_.sharedAgents()) {
          if (a.id.trimmed() == peer) {
            e.avatarUrl = a.profile.avatar_url.trimmed();
            break;
          }
        }
      }
    } else {
      e.avatarUrl = friends_.avatarUrlOf(peer.isEmpty() ? sid : peer).trimmed();
    }
  }
  return e;
}

std::vector<ConversationTargetEntry> ChatThreadsCtrl::threadEntries() const {
  std::vector<ConversationTargetEntry> out;
  for (const SessionModel& s : sessions_.sessions()) {
    if (!s.session_id.trimmed().isEmpty()) out.push_back(entryOf(s));
  }
  // Stable, so sessions with equal times keep the session list's order.
  std::stable_sort(out.begin(), out.end(), [](const ConversationTargetEntry& a, const ConversationTargetEntry& b) {
    return a.activityTime > b.activityTime;
  });
  return out;
}

}  // namespace nolu
