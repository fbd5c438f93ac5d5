#pragma once

#include "social/records/FriendRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace nolu {

// The users a search found, each with what its row offers: already a
// friend (a friend has the same username), a request already sent (its
// username was asked since the search was reset), or the button to ask.
class UserSearchModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    UserIdRole = Qt::UserRole + 1,  // text
    NameRole,                       // the nickname, else the username
    SubtitleRole,                   // "@" + username
    AvatarUrlRole,                  // text
    InitialRole,                    // first character upper-cased, "?" for none
    ColourRole,                     // QColor of the id
    StateRole,                      // "friend", "requested" or "add"
  };
  Q_ENUM(Role)

  explicit UserSearchModel(QObject* parent = nullptr);

  void setResults(QList<UserSearchResult> results);
  const QList<UserSearchResult>& results() const { return rows_; }
  // What the rows' states are read from; rows are told when either changes.
  void setFriendUsernames(QSet<QString> usernames);
  void setRequestedUsernames(QSet<QString> usernames);
  int count() const { return int(rows_.size()); }
  std::optional<UserSearchResult> resultAt(int row) const;
  QString stateOf(const UserSearchResult& result) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  void statesChanged();

  QList<UserSearchResult> rows_;
  QSet<QString> friendUsernames_;
  QSet<QString> requestedUsernames_;
};

}  // namespace nolu
