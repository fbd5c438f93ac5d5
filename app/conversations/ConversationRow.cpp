#include "conversations/ConversationRow.h"

namespace nolu {

QString sessionListKey(const SessionModel& session) {
  if (session.is_visitor) return kVisitorGroupKey;
  const QString peer = session.peer_id.trimmed();
  const bool isPrivate =
      session.type == QLatin1String("private") ||
      (session.type != QLatin1String("group") && session.type.trimmed().toLower() == QLatin1String("private"));
  if (isPrivate && !peer.isEmpty()) {
    return QStringLiteral("private:%1:%2").arg(session.peer_type).arg(peer);
  }
  return QStringLiteral("session:") + session.session_id;
}

int ConversationRow::compare(const ConversationRow& a, const ConversationRow& b) {
  if (a.isPinned != b.isPinned) return a.isPinned ? -1 : 1;
  if (const int byActivity = SessionModel::compareByActivity(a.session, b.session)) return byActivity;
  if (a.isPinned && b.isPinned && a.pinnedAt != b.pinnedAt) return a.pinnedAt > b.pinnedAt ? -1 : 1;
  const int byKey = a.key.compare(b.key);
  return byKey < 0 ? -1 : (byKey > 0 ? 1 : 0);
}

QString conversationBadgeText(qint64 count) {
  if (count <= 0) return {};
  if (count >= 100) return QStringLiteral("99+");
  return QString::number(count);
}

}  // namespace nolu
