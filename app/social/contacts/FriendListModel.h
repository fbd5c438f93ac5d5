#pragma once

#include "social/records/FriendRecords.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>

namespace nolu {

// The friend rows of the contacts tab, in the friend list's order. A new
// list is applied as removals, insertions and changes by user id, so rows
// that stay keep their delegates; a list that shares nothing with the old
// one replaces it at once.
class FriendListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    UserIdRole = Qt::UserRole + 1,  // text, the friend's user id
    NameRole,                       // the nickname, else the username
    SubtitleRole,                   // "@" + username
    UsernameRole,                   // the username as stored
    AvatarUrlRole,                  // text, may be empty
    InitialRole,                    // the name's first character upper-cased, "?" for none
    ColourRole,                     // QColor of the user id from the avatar palette
  };
  Q_ENUM(Role)

  explicit FriendListModel(QObject* parent = nullptr);

  void setFriends(const QList<Friend>& friends);
  const QList<Friend>& friends() const { return rows_; }
  int count() const { return int(rows_.size()); }
  Q_INVOKABLE QString userIdAt(int row) const;
  Q_INVOKABLE int indexOfUser(const QString& userId) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<Friend> rows_;
};

}  // namespace nolu
