/*
 * Keeps the model's row keys as last seen and hands the old and new order to the motion state
 * whenever they differ. Model signals lead to follow(), held back while a batch is open, and a new
 * model or key role goes through attach(), which starts afresh.
 */
#include "conversations/view/AnimatedListState.h"

#include "conversations/view/BatchedListModel.h"

#include <limits>

namespace nolu {

AnimatedListState::AnimatedListState(QObject* parent) : QObject(parent) {}

void AnimatedListState::setModel(QAbstractItemModel* model) {
  if (model_ == model) return;
  model_ = model;
  attach();
  Q_EMIT modelChanged();
}

void AnimatedListState::setKeyRole(const QString& role) {
  if (keyRole_ == role) return;
  keyRole_ = role;
  attach();
  Q_EMIT keyRoleChanged();
}

void AnimatedListState::attach() {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  role_ = -1;
  batchDepth_ = 0;
  if (model_) {
    // An unknown role name gives -1, and readKeys() then returns an empty list.
    role_ = model_->roleNames().key(keyRole_.toUtf8(), -1);
    const auto onChange = [this] {
      if (batchDepth_ == 0) follow();
    };
    connections_ << connect(model_, &QAbstractItemModel::rowsInserted, this, onChange)
                 << connect(model_, &QAbstractItemModel::rowsRemoved, this, onChange)
                 << connect(model_, &QAbstractItemModel::rowsMoved, this, onChange)
                 << connect(model_, &QAbstractItemModel::modelReset, this, onChange)
                 << connect(model_, &QAbstractItemModel::layoutChanged, this, onChange);
    if (auto* batched = qobject_cast<BatchedListModel*>(model_.data())) {
      connections_ << connect(batched, &BatchedListModel::batchStarted, this, [this] { ++batchDepth_; })
                   << connect(batched, &BatchedListModel::batchFinished, this, [this] {
                        // A batch already open when attach() ran ends here at depth 0; the guard
                        // keeps the depth from going negative.
                        if (batchDepth_ > 0 && --batchDepth_ == 0) follow();
                      });
    }
  }
  // The first rows of a model start where they are.
  keys_ = readKeys();
  motion_.update({}, keys_);
  ++revision_;
  Q_EMIT updated();
}

void AnimatedListState::follow() {
  QStringList next = readKeys();
  // A signal that leaves the order of keys as it was, such as a reset to the same rows, raises no
  // revision.
  if (next == keys_) return;
  // The motion state needs both orders, so keys_ is replaced only afterwards.
  motion_.update(keys_, next);
  keys_ = std::move(next);
  ++revision_;
  Q_EMIT updated();
}

QStringList AnimatedListState::readKeys() const {
  QStringList keys;
  if (!model_ || role_ < 0) return keys;
  const int rows = model_->rowCount();
  keys.reserve(rows);
  for (int i = 0; i < rows; ++i) keys << model_->index(i, 0).data(role_).toString();
  return keys;
}

}  // namespace nolu
