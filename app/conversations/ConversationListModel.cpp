#include "conversations/ConversationListModel.h"

#include "core/views/AvatarRules.h"

#include <QStringList>

namespace nolu {

QString conversationAvatarKey(const SessionModel& s) {
  const QString peer = s.peer_id.trimmed();
  if (s.type == QLatin1String("private") && !peer.isEmpty()) {
    return s.peer_type == 2 ? QStringLiteral("agent:") + peer : peer;
  }
  return s.session_id;
}

namespace {

bool convModelIsPrivateRow(const ConversationRow& row) {
  return row.key.startsWith(QLatin1String("private:")) || row.session.type == QLatin1String("private");
}

}  // namespace

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConversationListModel::indexOfKey(const QString& key) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == key) return i;
  }
  return -1;
}

QVariantMap ConversationListModel::get(int index) const {
  QVariantMap map;
  if (index < 0 || index >= rows_.size()) return map;
  const QModelIndex at = this->index(index);
  const auto names = roleNames();
  for (auto it = names.begin(); it != names.end(); ++it) map.insert(QString::fromUtf8(it.value()), data(at, it.key()));
  return map;
}

void ConversationListModel::setRows(const QList<ConversationRow>& next) {
  const int before = int(rows_.size());
  QSet<QString> nextKeys;
  nextKeys.reserve(next.size());
  for (const auto& row : next) nextKeys.insert(row.key);

  // Rows that go, from the end so the indices ahead stay valid.
  for (int i = int(rows_.size()) - 1; i >= 0; --i) {
    if (nextKeys.contains(rows_[i].key)) continue;
    int first = i;
    while (first > 0 && !nextKeys.contains(rows_[first - 1].key)) --first;
    beginRemoveRows({}, first, i);
    rows_.remove(first, i - first + 1);
    endRemoveRows();
    i = first;
  }

  // Walk the target order: a row already shown moves up to its place, a new
  // one is inserted; one whose fields changed is told in place.
  for (int i = 0; i < next.size(); ++i) {
    const ConversationRow& want = next[i];
    if (i < rows_.size() && rows_[i].key == want.key) {
      if (!(rows_[i] == want)) {
        rows_[i] = want;
        emit dataChanged(index(i), index(i));
      }
      continue;
    }
    int from = -1;
    for (int j = i + 1; j < rows_.size(); ++j) {
      if (rows_[j].key == want.key) {
        from = j;
        break;
      }
    }
    if (from < 0) {
      beginInsertRows({}, i, i);
      rows_.insert(i, want);
      endInsertRows();
      continue;
    }
    beginMoveRows({}, from, from, {}, i);
    rows_.move(from, i);
    endMoveRows();
    if (!(rows_[i] == want)) {
      rows_[i] = want;
      emit dataChanged(index(i), index(i));
    }
  }
  if (rows_.size() != before) emit countChanged();
}

void ConversationListModel::refreshPresentation() {
  if (rows_.isEmpty()) return;
  emit dataChanged(
      index(0), index(int(rows_.size()) - 1),
      {TitleRole, PreviewRole, TimeLabelRole, AvatarUrlRole, MembersRole, HasDraftRole, IsFavoriteRole, IsActiveRole});
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
  const ConversationRow& row = rows_[index.row()];
  const SessionModel& s = row.session;
  switch (role) {
    case KeyRole:
      return row.key;
    case SessionIdRole:
      return s.session_id;
    case SessionIdsRole: {
      QStringList ids;
      ids.reserve(row.sessions.size());
      for (const auto& one : row.sessions) ids << one.session_id;
      return ids;
    }
    case SessionTypeRole:
      return s.type;
    case TitleRole:
      return presenter_ ? presenter_->rowDisplayTitleOf(row) : QString();
    case PreviewRole:
      return presenter_ ? presenter_->rowPreviewText(row) : QString();
    case ActivityTimeRole:
      return s.activityTime();
    case TimeLabelRole:
      return presenter_ && s.activityTime() > 0 ? presenter_->formatConversationTime(s.activityTime()) : QString();
    case UnreadCountRole:
      return row.unreadCount;
    case BadgeCountRole:
      return row.badgeCount;
    case BadgeTextRole:
      return conversationBadgeText(row.badgeCount);
    case HasMentionRole:
      return row.hasMention;
    case HasMutedUnreadRole:
      return row.hasMutedUnread;
    case IsMutedRole:
      return row.isMuted;
    case IsPinnedRole:
      return row.isPinned;
    case PinnedAtRole:
      return row.pinnedAt;
    case ThreadCountRole:
      return row.threadCountOrSessions();
    case IsVisitorGroupRole:
      return row.isVisitorGroup();
    case IsVisitorRole:
      return s.is_visitor;
    case IsGroupRole:
      return !convModelIsPrivateRow(row);
    case PeerIdRole:
      return s.peer_id.trimmed();
    case PeerTypeRole:
      return s.peer_type;
    case AvatarKeyRole:
      return conversationAvatarKey(s);
    case AvatarColorRole:
      return paletteColorFor(conversationAvatarKey(s));
    case AvatarUrlRole:
      return presenter_ ? presenter_->rowAvatarUrlOf(row) : QString();
    case MembersRole:
      return presenter_ ? presenter_->rowMembersOf(row) : QVariantList();
    case HasDraftRole:
      return presenter_ && presenter_->rowHasDraft(row);
    case IsFavoriteRole:
      return presenter_ && presenter_->rowIsFavorite(row);
    case IsActiveRole:
      return presenter_ && presenter_->rowIsActive(row);
    default:
      return {};
  }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const {
  return {
      {KeyRole, "key"},
      {SessionIdRole, "sessionId"},
      {SessionIdsRole, "sessionIds"},
      {SessionTypeRole, "sessionType"},
      {TitleRole, "title"},
      {PreviewRole, "preview"},
      {ActivityTimeRole, "activityTime"},
      {TimeLabelRole, "timeLabel"},
      {UnreadCountRole, "unreadCount"},
      {BadgeCountRole, "badgeCount"},
      {BadgeTextRole, "badgeText"},
      {HasMentionRole, "hasMention"},
      {HasMutedUnreadRole, "hasMutedUnread"},
      {IsMutedRole, "isMuted"},
      {IsPinnedRole, "isPinned"},
      {PinnedAtRole, "pinnedAt"},
      {ThreadCountRole, "threadCount"},
      {IsVisitorGroupRole, "isVisitorGroup"},
      {IsVisitorRole, "isVisitor"},
      {IsGroupRole, "isGroup"},
      {PeerIdRole, "peerId"},
      {PeerTypeRole, "peerType"},
      {AvatarKeyRole, "avatarKey"},
      {AvatarColorRole, "avatarColor"},
      {AvatarUrlRole, "avatarUrl"},
      {MembersRole, "members"},
      {HasDraftRole, "hasDraft"},
      {IsFavoriteRole, "isFavorite"},
      {IsActiveRole, "isActive"},
  };
}

}  // namespace nolu
