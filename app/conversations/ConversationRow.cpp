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

namespace {

void keepShownSessionTexts(SessionModel& fresh, const SessionModel& shown) {
  for (QString SessionModel::*text :
       {&SessionModel::session_id, &SessionModel::title, &SessionModel::type, &SessionModel::peer_id,
        &SessionModel::peer_nickname, &SessionModel::peer_username, &SessionModel::last_message}) {
    if (fresh.*text == shown.*text) fresh.*text = shown.*text;
  }
}

}  // namespace

void keepShownTexts(ConversationRow& fresh, const ConversationRow& shown) {
  if (fresh == shown) {
    fresh = shown;
    return;
  }
  if (fresh.key == shown.key) fresh.key = shown.key;
  keepShownSessionTexts(fresh.session, shown.session);
  for (SessionModel& s : fresh.sessions) {
    for (const SessionModel& was : shown.sessions) {
      if (s.session_id != was.session_id) continue;
      keepShownSessionTexts(s, was);
      break;
    }
  }
}

QString conversationBadgeText(qint64 count) {
  if (count <= 0) return {};
  if (count >= 100) return QStringLiteral("99+");
  return QString::number(count);
}

}  // namespace nolu
