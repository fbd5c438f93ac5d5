// The sliding rows of the conversation list: which rows slide, from where,
// with which token, and what the list forgets.
#include "conversations/view/AnimatedListState.h"
#include "conversations/view/ListMotion.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QAbstractListModel>
#include <QSignalSpy>
#include <cmath>

using namespace nolu;

namespace {

QStringList listMotionKeys(int n, const QString& prefix = "k") {
  QStringList keys;
  for (int i = 0; i < n; ++i) keys << prefix + QString::number(i);
  return keys;
}

QStringList listMotionMovedTo(QStringList keys, int from, int to) {
  keys.move(from, to);
  return keys;
}

TEST(ListMotion, ARowMovingFromFiveToTheTopSlidesFromFourHundredTenBelowAndTheRowsAboveItFromOneRowAbove) {
  ListMotion motion;
  const QStringList before = listMotionKeys(10);
  const QStringList after = listMotionMovedTo(before, 5, 0);
  motion.update(before, after);

  EXPECT_DOUBLE_EQ(motion.offsetOf("k5"), 410);
  EXPECT_EQ(motion.tokenOf("k5"), 1);
  for (int i = 0; i < 5; ++i) {
    const QString key = "k" + QString::number(i);
    EXPECT_DOUBLE_EQ(motion.offsetOf(key), -82) << key.toStdString();
    EXPECT_EQ(motion.tokenOf(key), 1) << key.toStdString();
  }
  // Rows below the old place stay where they were.
  for (int i = 6; i < 10; ++i) EXPECT_EQ(motion.tokenOf("k" + QString::number(i)), 0);
  EXPECT_FALSE(motion.isSettled("k5"));

  // A second move raises the token again.
  motion.update(after, before);
  EXPECT_EQ(motion.tokenOf("k5"), 2);
  EXPECT_DOUBLE_EQ(motion.offsetOf("k5"), -410);
}

TEST(ListMotion, TheFirstRowThatStaysFirstSettlesAndMeasuredHeightsCount) {
  ListMotion motion;
  const QStringList before = listMotionKeys(4);
  EXPECT_TRUE(motion.reportHeight("k1", 100));
  EXPECT_FALSE(motion.reportHeight("k1", 100.4));  // within 0.5: nothing changes
  EXPECT_DOUBLE_EQ(motion.heightOf("k1"), 100);
  EXPECT_TRUE(motion.reportHeight("k1", 100.5));
  EXPECT_TRUE(motion.reportHeight("k2", 60));

  // k0 stays first while k2 and k1 swap.
  motion.update(before, {"k0", "k2", "k1", "k3"});
  EXPECT_TRUE(motion.isSettled("k0"));
  EXPECT_EQ(motion.tokenOf("k0"), 0);
  // k2 was at 82 + 100.5 and is now at 82.
  EXPECT_DOUBLE_EQ(motion.offsetOf("k2"), 100.5);
  // k1 was at 82 and is now at 82 + 60.
  EXPECT_DOUBLE_EQ(motion.offsetOf("k1"), -60);
  EXPECT_EQ(motion.tokenOf("k3"), 0);

  // Once k0 moves away it is no longer held still.
  motion.update({"k0", "k2", "k1", "k3"}, {"k3", "k0", "k2", "k1"});
  EXPECT_FALSE(motion.isSettled("k0"));
  EXPECT_EQ(motion.tokenOf("k0"), 1);
}

TEST(ListMotion, OnlyTheTwelveLargestDisplacementsSlideAndRowsBelowTheComparedTopNever) {
  ListMotion motion;
  // Twenty rows reversed: the outer rows move the most.
  QStringList before = listMotionKeys(20);
  QStringList after = before;
  std::reverse(after.begin(), after.end());
  motion.update(before, after);
  int sliding = 0;
  for (const QString& key : before) sliding += motion.tokenOf(key) > 0 ? 1 : 0;
  EXPECT_EQ(sliding, ListMotion::kMaxSlides);
  // Rows 4..15 move by 82 * |19 - 2i| >= 82 * 9; rows 6..13 by at most 82 * 7.
  for (int i : {0, 1, 18, 19}) EXPECT_EQ(motion.tokenOf("k" + QString::number(i)), 1) << i;
  for (int i : {9, 10}) EXPECT_EQ(motion.tokenOf("k" + QString::number(i)), 0) << i;

  // Two rows far below the top 80 of both lists swap: no slide.
  ListMotion deep;
  const QStringList longList = listMotionKeys(200);
  deep.update(longList, listMotionMovedTo(longList, 150, 151));
  EXPECT_EQ(deep.tokenOf("k150"), 0);
  EXPECT_EQ(deep.tokenOf("k151"), 0);
}

TEST(ListMotion, EmptyListsStartNothingAndRemovedRowsAreForgotten) {
  ListMotion motion;
  motion.update({}, listMotionKeys(3));
  EXPECT_EQ(motion.tokenOf("k0") + motion.tokenOf("k1") + motion.tokenOf("k2"), 0);

  motion.reportHeight("k1", 120);
  motion.update(listMotionKeys(3), {"k1", "k0", "k2"});
  ASSERT_EQ(motion.tokenOf("k1"), 1);
  // k1 leaves: its height, offset and token go; coming back it starts afresh.
  motion.update({"k1", "k0", "k2"}, {"k0", "k2"});
  EXPECT_FALSE(motion.hasMeasuredHeight("k1"));
  EXPECT_EQ(motion.tokenOf("k1"), 0);
  EXPECT_DOUBLE_EQ(motion.offsetOf("k1"), 0);
  motion.update({"k0", "k2"}, {"k1", "k0", "k2"});
  EXPECT_EQ(motion.tokenOf("k1"), 0);  // new rows do not slide in
  EXPECT_DOUBLE_EQ(motion.heightOf("k1"), ListMotion::kDefaultRowHeight);

  motion.update({"k1", "k0", "k2"}, {});
  EXPECT_FALSE(motion.isSettled("k1"));
  EXPECT_EQ(motion.tokenOf("k0"), 0);
}

// Rows by key that move the way a list model tells its views.
class ListMotionKeyModel : public QAbstractListModel {
 public:
  explicit ListMotionKeyModel(QStringList keys) : keys_(std::move(keys)) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(keys_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::UserRole + 1 ? QVariant(keys_.value(index.row())) : QVariant();
  }
  QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole + 1, "key"}}; }
  void move(int from, int to) {
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    keys_.move(from, to);
    endMoveRows();
  }
  void remove(int at) {
    beginRemoveRows({}, at, at);
    keys_.removeAt(at);
    endRemoveRows();
  }

 private:
  QStringList keys_;
};

// The state that a list view's delegates read follows a model's moves.
TEST(AnimatedListState, FollowsTheModelsMovesByKey) {
  ListMotionKeyModel model(listMotionKeys(8));
  AnimatedListState state;
  QSignalSpy updates(&state, &AnimatedListState::updated);
  state.setModel(&model);
  EXPECT_EQ(state.keys(), listMotionKeys(8));
  EXPECT_EQ(state.tokenOf("k0"), 0);

  // The conversation at 5 jumps to the top.
  const int before = state.revision();
  model.move(5, 0);
  EXPECT_GT(state.revision(), before);
  EXPECT_EQ(state.keys().first(), "k5");
  EXPECT_DOUBLE_EQ(state.offsetOf("k5"), 410);
  EXPECT_EQ(state.tokenOf("k5"), 1);
  EXPECT_TRUE(state.startedByLastUpdate("k5"));
  EXPECT_DOUBLE_EQ(state.offsetOf("k7"), 0);
  EXPECT_GE(updates.count(), 2);

  // A removed row is forgotten; the rows below it slide up into its place.
  model.remove(1);
  EXPECT_EQ(state.tokenOf("k0"), 0);
  EXPECT_EQ(state.keys().size(), 7);
  EXPECT_DOUBLE_EQ(state.offsetOf("k1"), 82);
}

}  // namespace
