/*
 * Serves a flat list of friends to a Qt view and brings it in step with a new list by user id.
 * setFriends changes rows_ between the matching begin and end calls, and the view then reads the
 * new values back through data. The lookups by row and by id answer from the same rows_, so a row
 * number holds only until the next setFriends.
 */
#include "social/contacts/FriendListModel.h"

#include "core/views/AvatarRules.h"

#include <QSet>

namespace nolu {

FriendListModel::FriendListModel(QObject* parent) : QAbstractListModel(parent) {}

void FriendListModel::setFriends(const QList<Friend>& next) {
  const int before = int(rows_.size());
  QSet<QString> nextIds;
  nextIds.reserve(next.size());
  for (const Friend& f : next) nextIds.insert(f.userId);
  int kept = 0;
  for (const Friend& f : rows_) kept += nextIds.contains(f.userId) ? 1 : 0;
  // Nothing in common (the first load, another user): one reset beats a
  // row-by-row walk.
  if (kept == 0 || nextIds.size() != next.size()) {
    // A repeated id in the new list also ends here, since the set is then smaller than the list;
    // the walk below pairs rows by id.
    beginResetModel();
    rows_ = next;
    endResetModel();
    if (rows_.size() != before) Q_EMIT countChanged();
    return;
  }
  // Rows that go, from the end, in runs.
  for (int i = int(rows_.size()) - 1; i >= 0; --i) {
    if (nextIds.contains(rows_[i].userId)) continue;
    int first = i;
    while (first > 0 && !nextIds.contains(rows_[first - 1].userId)) --first;
    beginRemoveRows({}, first, i);
    rows_.remove(first, i - first + 1);
    endRemoveRows();
    // Row first - 1 is kept or does not exist, so the loop goes on there. With A B C D becoming A
    // D, i = 2 gives first = 1, rows 1 to 2 go in one signal, and the next i is 0.
    i = first;
  }
  // The rows left are in the old order; walk the new order, inserting the
  // new ones and moving a kept one up when the order changed.
  for (int i = 0; i < next.size(); ++i) {
    const Friend& want = next[i];
    if (i < rows_.size() && rows_[i].userId == want.userId) {
      if (!(rows_[i] == want)) {
        rows_[i] = want;
        Q_EMIT dataChanged(index(i), index(i));
      }
      continue;
    }
    int from = -1;
    for (int j = i + 1; j < rows_.size(); ++j) {
      if (rows_[j].userId == want.userId) {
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
    // Here from is greater than i, so the row Qt inserts before and the final index given to move
    // are the same number. For A B C becoming C A B, C moves from 2 to 0, and A and B then match
    // in place.
    beginMoveRows({}, from, from, {}, i);
    rows_.move(from, i);
    endMoveRows();
    if (!(rows_[i] == want)) {
      rows_[i] = want;
      Q_EMIT dataChanged(index(i), index(i));
    }
  }
  // Compared with the count at the start, so as many insertions as removals emit nothing.
  if (rows_.size() != before) Q_EMIT countChanged();
}

QString FriendListModel::userIdAt(int row) const {
  return row >= 0 && row < rows_.size() ? rows_.at(row).userId : QString();
}

int FriendListModel::indexOfUser(const QString& userId) const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_.at(i).userId == userId) return i;
  return -1;
}

int FriendListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant FriendListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Friend& f = rows_.at(index.row());
  switch (role) {
    case UserIdRole:
      return f.userId;
    case NameRole:
      return f.name();
    case SubtitleRole:
      return QStringLiteral("@") + f.username;
    case UsernameRole:
      return f.username;
    case AvatarUrlRole:
      return f.avatarUrl.trimmed();
    case InitialRole:
      return avatarInitial(f.name());
    case ColourRole:
      // Taken from the id, so a new nickname leaves the colour alone.
      return paletteColorFor(f.userId);
    default:
      return {};
  }
}

QHash<int, QByteArray> FriendListModel::roleNames() const {
  return {{UserIdRole, "userId"},     {NameRole, "name"},           {SubtitleRole, "subtitle"},
          {UsernameRole, "username"}, {AvatarUrlRole, "avatarUrl"}, {InitialRole, "initial"},
          {ColourRole, "colour"}};
}

}  // namespace nolu
