#include "conversations/ConversationListModel.h"

#include "core/views/AvatarRules.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <vector>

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

ConversationListModel::ConversationListModel(QObject* parent) : BatchedListModel(parent) {}

int ConversationListModel::indexOfKey(const QString& key) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rowAt(i).key == key) return i;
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

namespace {

// Indices (into `seq`) of a longest strictly increasing subsequence.
std::vector<int> convModelLongestIncreasing(const std::vector<int>& seq) {
  std::vector<int> tails;  // index into seq of the smallest tail of each length
  std::vector<int> before(seq.size(), -1);
  for (int i = 0; i < int(seq.size()); ++i) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), seq[size_t(i)],
                                     [&seq](int t, int value) { return seq[size_t(t)] < value; });
    if (at != tails.begin()) before[size_t(i)] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<int> out(tails.size());
  for (int k = int(tails.size()) - 1, i = tails.empty() ? -1 : tails.back(); k >= 0; --k, i = before[size_t(i)])
    out[size_t(k)] = i;
  return out;
}

}  // namespace

// The shown rows that are also in `next` come into `next`'s order: the
// longest run of them already in that order stays, every other one moves to
// just after the row that comes before it in `next`. A row so placed never
// gets separated from that row by a later move, so the end is `next`'s
// order with the fewest single moves.
void ConversationListModel::moveOutOfOrderRows(const QList<ConversationRow>& next) {
  QHash<QString, int> shownAt;
  shownAt.reserve(rows_.size());
  for (int i = 0; i < rows_.size(); ++i) shownAt.insert(rows_[i].key, i);
  std::vector<int> shownOrder;  // shown index of each row of `next` that is shown, in `next`'s order
  std::vector<int> targets;     // its index in `next`
  for (int i = 0; i < next.size(); ++i) {
    const auto at = shownAt.constFind(next[i].key);
    if (at == shownAt.constEnd()) continue;
    shownOrder.push_back(*at);
    targets.push_back(i);
  }
  const std::vector<int> kept = convModelLongestIncreasing(shownOrder);
  if (kept.size() == shownOrder.size()) return;
  std::vector<bool> stays(shownOrder.size(), false);
  for (const int k : kept) stays[size_t(k)] = true;
  // The moves go through a list of places (cheap to move), read by data()
  // until the rows themselves are put in their new order once at the end.
  order_.resize(rows_.size());
  for (int i = 0; i < order_.size(); ++i) order_[i] = i;
  for (size_t k = 0; k < shownOrder.size(); ++k) {
    if (stays[k]) continue;
    const int from = int(order_.indexOf(shownOrder[k]));
    const int dest = k == 0 ? 0 : int(order_.indexOf(shownOrder[k - 1])) + 1;  // counted before the move
    if (from == dest) continue;
    beginMoveRows({}, from, from, {}, dest);
    order_.move(from, from < dest ? dest - 1 : dest);
    endMoveRows();
  }
  QList<ConversationRow> placed;
  placed.reserve(rows_.size());
  for (const int at : order_) placed.append(std::move(rows_[at]));
  rows_ = std::move(placed);
  order_.clear();
}

// The texts the row shows stay the shown strings where they are the same.
void ConversationListModel::replaceRow(int i, const ConversationRow& next) {
  ConversationRow row = next;
  keepShownTexts(row, rows_[i]);
  rows_[i] = std::move(row);
}

void ConversationListModel::setRows(const QList<ConversationRow>& next) {
  emit batchStarted();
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

  // A list with a key twice over is only walked below.
  if (nextKeys.size() == next.size()) moveOutOfOrderRows(next);
  QSet<QString> shownKeys;
  shownKeys.reserve(rows_.size());
  for (const auto& row : rows_) shownKeys.insert(row.key);

  // Walk the target order: new rows are inserted, a run at a time; one whose
  // fields changed is told in place. (A row still out of place moves up.)
  for (int i = 0; i < next.size(); ++i) {
    const ConversationRow& want = next[i];
    if (i < rows_.size() && rows_[i].key == want.key) {
      if (!(rows_[i] == want)) {
        replaceRow(i, want);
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
      int end = i + 1;
      while (end < next.size() && !shownKeys.contains(next[end].key)) ++end;
      beginInsertRows({}, i, end - 1);
      if (end - i == 1) {
        rows_.insert(i, want);
      } else {
        QList<ConversationRow> merged;
        merged.reserve(rows_.size() + (end - i));
        for (int j = 0; j < i; ++j) merged.append(std::move(rows_[j]));
        for (int j = i; j < end; ++j) merged.append(next[j]);
        for (int j = i; j < rows_.size(); ++j) merged.append(std::move(rows_[j]));
        rows_ = std::move(merged);
      }
      endInsertRows();
      i = end - 1;
      continue;
    }
    beginMoveRows({}, from, from, {}, i);
    rows_.move(from, i);
    endMoveRows();
    if (!(rows_[i] == want)) {
      replaceRow(i, want);
      emit dataChanged(index(i), index(i));
    }
  }
  emit batchFinished();
  if (rows_.size() != before) emit countChanged();
}

void ConversationListModel::refreshPresentation() {
  if (rows_.isEmpty()) return;
  emit dataChanged(index(0), index(int(rows_.size()) - 1),
                   {TitleRole, PreviewRole, TimeLabelRole, AvatarUrlRole, MembersRole, HasDraftRole, IsFavoriteRole,
                    IsActiveRole, HasVoiceCallRole});
}

void ConversationListModel::refreshRowsWhere(const std::function<bool(const ConversationRow&)>& which,
                                             const QList<int>& roles) {
  const int n = int(rows_.size());
  for (int i = 0; i < n;) {
    if (!which(rowAt(i))) {
      ++i;
      continue;
    }
    int last = i;
    while (last + 1 < n && which(rowAt(last + 1))) ++last;
    emit dataChanged(index(i), index(last), roles);
    i = last + 1;
  }
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
  const ConversationRow& row = rowAt(index.row());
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
    case HasVoiceCallRole:
      return presenter_ && presenter_->rowHasDelegatedCall(row);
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
      {HasVoiceCallRole, "hasVoiceCall"},
      {IsFavoriteRole, "isFavorite"},
      {IsActiveRole, "isActive"},
  };
}

}  // namespace nolu
