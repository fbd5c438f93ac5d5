#pragma once

#include <QAbstractListModel>

namespace nolu {

// A list model that applies one update of its rows as a burst of row
// signals (removals, moves, insertions) and says where the burst starts and
// ends. A follower of the order (AnimatedListState) then looks once, at the
// end, at the whole change: one new order is one change of the list, however
// many single moves it took to tell the view.
class BatchedListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

 Q_SIGNALS:
  void batchStarted();
  void batchFinished();
};

}  // namespace nolu
