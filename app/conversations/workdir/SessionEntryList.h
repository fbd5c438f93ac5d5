#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>

namespace nolu {

// The entries of a list as one role, `modelData` (a map a row reads as a
// plain list's entry), changed in place: while the entries' keys stay the
// same in the same order, a new list only changes the rows that differ, so
// the view keeps its rows, the row with the keyboard and its scroll place.
// Any other change remakes the rows.
class SessionEntryList : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // entries and keys have the same length; keys tell the entries apart.
  void replace(const QVariantList& entries, const QStringList& keys);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QVariantList entries_;
  QStringList keys_;
};

}  // namespace nolu
