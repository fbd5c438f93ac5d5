/*
 * Holds the users found by a search and works out for each row whether it is a friend, already
 * asked, or open to a request. The rows and the two username sets arrive through separate setters,
 * in no required order, because stateOf combines them only when data is read. New results reset
 * the model, while a changed set signals just the state role, so the rows themselves stay.
 */
#include "social/contacts/UserSearchModel.h"

#include "core/views/AvatarRules.h"

namespace nolu {

UserSearchModel::UserSearchModel(QObject* parent) : QAbstractListModel(parent) {}

void UserSearchModel::setResults(QList<UserSearchResult> results) {
  const int before = int(rows_.size());
  beginResetModel();
  rows_ = std::move(results);
  endResetModel();
  if (rows_.size() != before) Q_EMIT countChanged();
}

void UserSearchModel::setFriendUsernames(QSet<QString> usernames) {
  // An equal set changes no state, so the view is not made to read its rows again.
  if (usernames == friendUsernames_) return;
  friendUsernames_ = std::move(usernames);
  statesChanged();
}

void UserSearchModel::setRequestedUsernames(QSet<QString> usernames) {
  if (usernames == requestedUsernames_) return;
  requestedUsernames_ = std::move(usernames);
  statesChanged();
}

void UserSearchModel::statesChanged() {
  // With no rows the last index would be -1, so nothing is emitted. Otherwise one signal covers
  // the whole range, as a username set does not tell which rows it touches.
  if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {StateRole});
}

std::optional<UserSearchResult> UserSearchModel::resultAt(int row) const {
  // The row may come from a view that is behind the model, so a row out of range gives no result.
  if (row < 0 || row >= rows_.size()) return std::nullopt;
  return rows_.at(row);
}

QString UserSearchModel::stateOf(const UserSearchResult& r) const {
  // Friendship is checked first, so a user in both sets shows as a friend. Usernames must match
  // exactly, case included.
  if (friendUsernames_.contains(r.username)) return QStringLiteral("friend");
  if (requestedUsernames_.contains(r.username)) return QStringLiteral("requested");
  return QStringLiteral("add");
}

int UserSearchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant UserSearchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const UserSearchResult& r = rows_.at(index.row());
  switch (role) {
    case UserIdRole:
      return r.id;
    case NameRole:
      return r.name();
    case SubtitleRole:
      return QStringLiteral("@") + r.username;
    case AvatarUrlRole:
      return r.avatarUrl.trimmed();
    case InitialRole:
      return avatarInitial(r.name());
    case ColourRole:
      return paletteColorFor(r.id);
    case StateRole:
      return stateOf(r);
    default:
      return {};
  }
}

QHash<int, QByteArray> UserSearchModel::roleNames() const {
  return {{UserIdRole, "userId"},   {NameRole, "name"},     {SubtitleRole, "subtitle"}, {AvatarUrlRole, "avatarUrl"},
          {InitialRole, "initial"}, {ColourRole, "colour"}, {StateRole, "rowState"}};
}

}  // namespace nolu
