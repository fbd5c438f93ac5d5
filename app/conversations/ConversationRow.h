#pragma once

#include "sessions/records/SessionModel.h"

#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// The key of the conversation-list row a session belongs to: every visitor
// session folds into "visitor:group", private sessions with one peer into
// "private:<peer_type>:<peer_id>", anything else stays its own row
// ("session:<id>").
QString sessionListKey(const SessionModel& session);

inline const QString kVisitorGroupKey = QStringLiteral("visitor:group");

// One row of the conversation list: one or several sessions folded under a
// key, shown through a representative session. A value; an update makes a
// new row.
struct ConversationRow {
  QString key;
  SessionModel session;          // the one the tile shows and opens
  QList<SessionModel> sessions;  // every session folded into the row
  qint64 unreadCount = 0;        // muted sessions included
  bool hasMention = false;       // an unread message mentions the user
  qint64 badgeCount = 0;         // muted sessions left out
  bool hasMutedUnread = false;   // unread that the badge does not count
  bool isMuted = false;
  bool isPinned = false;
  qint64 pinnedAt = 0;                // epoch ms
  std::optional<qint64> threadCount;  // none: the length of sessions

  bool operator==(const ConversationRow& other) const = default;

  qint64 threadCountOrSessions() const { return threadCount.value_or(qint64(sessions.size())); }
  bool isVisitorGroup() const { return key == kVisitorGroupKey; }

  // List order: pinned first, newest activity of the representative session,
  // newest pin (both pinned), then key.
  static int compare(const ConversationRow& a, const ConversationRow& b);
};

// A row made anew (a refreshed page) takes the texts of the row shown for
// the same key wherever they are equal, and the shown row itself when all of
// it is: a refresh that changes nothing keeps the strings it replaces rather
// than holding new copies made among whatever else was allocated meanwhile.
void keepShownTexts(ConversationRow& fresh, const ConversationRow& shown);

// The unread badge text: the count, "99+" from 100 on, empty for none.
QString conversationBadgeText(qint64 count);

}  // namespace nolu
