/*
 * Serves a list of maps to a view under one role and picks the smallest update: a model reset when
 * the keys differ, else dataChanged for each changed row.
 */
#include "conversations/workdir/SessionEntryList.h"

namespace nolu {

void SessionEntryList::replace(const QVariantList& entries, const QStringList& keys) {
  Q_ASSERT(entries.size() == keys.size());
  if (keys != keys_) {
    beginResetModel();
    entries_ = entries;
    keys_ = keys;
    endResetModel();
    return;
  }
  // Equal keys mean an equal row count, so entries_.at(i) is in range here.
  for (int i = 0; i < entries.size(); ++i) {
    if (entries_.at(i) == entries.at(i)) continue;
    entries_[i] = entries.at(i);
    emit dataChanged(index(i), index(i), {Qt::UserRole});
  }
}

int SessionEntryList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant SessionEntryList::data(const QModelIndex& index, int role) const {
  if (role != Qt::UserRole || !index.isValid() || index.row() >= entries_.size()) return {};
  return entries_.at(index.row());
}

QHash<int, QByteArray> SessionEntryList::roleNames() const { return {{Qt::UserRole, QByteArrayLiteral("modelData")}}; }

}  // namespace nolu
