/*
 * Checks how the list model turns a new set of rows into change signals. Each test fills a model
 * with setRows(), attaches signal spies where it needs them and calls setRows() again, then
 * compares the resulting keys and the signals sent. Rows are built from bare keys, so a test reads
 * as one key order becoming another. One table-driven test also attaches the list's motion state
 * to the model and compares it with a motion computed directly from the two orders. The text of
 * the unread badge is checked at the end.
 */
#include "conversations/ConversationListModel.h"
#include "conversations/view/AnimatedListState.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace nolu {
namespace {

// Two rows with the same key differ only in their unread and badge counts, so a changed count is
// the one reason for a data change between them.
ConversationRow rowOf(const QString& key, qint64 unread = 0) {
  ConversationRow row;
  row.key = key;
  row.session.session_id = key;
  row.sessions = {row.session};
  row.unreadCount = unread;
  row.badgeCount = unread;
  return row;
}

// Reads through data() and the key role, as a view would, so it also covers the role itself.
QStringList keysOf(const ConversationListModel& model) {
  QStringList keys;
  for (int i = 0; i < model.count(); ++i) keys << model.data(model.index(i), ConversationListModel::KeyRole).toString();
  return keys;
}

TEST(ConversationListModel, MovesARowInsteadOfRebuildingTheList) {
  ConversationListModel model;
  model.setRows({rowOf("a"), rowOf("b"), rowOf("c"), rowOf("d")});
  // The spies are attached after the first fill, so they count only what the second setRows()
  // sends.
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  model.setRows({rowOf("d", 1), rowOf("a"), rowOf("b"), rowOf("c")});

  EXPECT_EQ(keysOf(model), (QStringList{"d", "a", "b", "c"}));
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  // Only "d" differs in content, its unread count going from 0 to 1. The rows that merely shift
  // down must not be reported as changed.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.data(model.index(0), ConversationListModel::UnreadCountRole).toLongLong(), 1);
}

TEST(ConversationListModel, AppliesRemovalsInsertionsAndMovesTogether) {
  ConversationListModel model;
  model.setRows({rowOf("a"), rowOf("b"), rowOf("c"), rowOf("d"), rowOf("e")});
  QSignalSpy count(&model, &ConversationListModel::countChanged);

  // Here b and d leave, x arrives and e moves to the top. The size goes from 5 to 4 in several
  // steps, yet countChanged must come once.
  model.setRows({rowOf("e"), rowOf("x"), rowOf("c"), rowOf("a")});

  EXPECT_EQ(keysOf(model), (QStringList{"e", "x", "c", "a"}));
  EXPECT_EQ(count.count(), 1);
  model.setRows({});
  EXPECT_EQ(model.count(), 0);
}

QList<ConversationRow> rowsOf(const QStringList& keys) {
  QList<ConversationRow> rows;
  for (const QString& key : keys) rows << rowOf(key);
  return rows;
}

QStringList splitKeys(const char* keys) { return QString::fromLatin1(keys).split(' ', Qt::SkipEmptyParts); }

// A new order is told with the fewest single moves (the longest run of rows
// already in order stays), new rows come a run at a time, and the list's
// motion looks once at the whole change: the slides are those of one change
// from the old order to the new, as a single moved row's always were.
TEST(ConversationListModel, ANewOrderTakesTheFewestMovesAndTheMotionLooksOnce) {
  // A negative number of moves or insertions means that the number is not checked for that case.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    int moves;
    int insertions;
  };
  // The expected moves are the surviving rows minus the longest run already in order. "Reversed"
  // keeps one of six, so 5 move; in "interleaved" a1 a2 a3 a4 b4 stay and 3 of eight move.
  // Neighbouring new rows count as one insertion: "x y", "z" and "w v" make 3.
  const Case cases[] = {
      {"same order", "a b c d e f", "a b c d e f", 0, 0},
      {"one to the top", "a b c d e f", "e a b c d f", 1, 0},
      {"one to the end", "a b c d e f", "b c d e f a", 1, 0},
      // Two runs of one time that were told apart by key, interleaved by
      // their exact times: half of them move.
      {"interleaved", "a1 a2 a3 a4 b1 b2 b3 b4", "a1 b1 a2 b2 a3 b3 a4 b4", 3, 0},
      {"reversed", "a b c d e f", "f e d c b a", 5, 0},
      {"new rows in runs", "a b", "x y a z b w v", 0, 3},
      {"everything at once", "a b c d e f g", "g x c y z a e", 2, 2},
      {"a key twice over", "a b c", "c a c b", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList before = splitKeys(c.before);
    const QStringList after = splitKeys(c.after);
    ConversationListModel model;
    // Stops the test run as soon as the model breaks Qt's rules for change signals, for instance
    // with a wrong move position.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsOf(before));
    AnimatedListState state;
    // Attached after the first fill, so the state starts from the old order and sees only the
    // change under test.
    state.setModel(&model);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy looks(&state, &AnimatedListState::updated);

    model.setRows(rowsOf(after));

    EXPECT_EQ(keysOf(model), after);
    EXPECT_EQ(model.indexOfKey(after.last()), after.lastIndexOf(after.last()));
    EXPECT_EQ(reset.count(), 0);
    if (c.moves >= 0) {
      EXPECT_EQ(moved.count(), c.moves);
    }
    if (c.insertions >= 0) {
      EXPECT_EQ(inserted.count(), c.insertions);
    }
    EXPECT_EQ(state.keys(), after);
    // However many moves and insertions a change takes, the motion state updates once, and not at
    // all when the order stays the same.
    EXPECT_EQ(looks.count(), before == after ? 0 : 1);
    // The reference: a motion given the old order and then the new one in a single step. Equal
    // tokens and offsets show that the model's separate signals did not leak into the slides.
    ListMotion once;
    once.update({}, before);
    once.update(before, after);
    for (const QString& key : after) {
      EXPECT_EQ(state.tokenOf(key), once.tokenOf(key)) << key.toStdString();
      EXPECT_DOUBLE_EQ(state.offsetOf(key), once.offsetOf(key)) << key.toStdString();
    }
  }
}

// Zero gives an empty text, 99 is still written out, and 100 is the first count shown as "99+".
TEST(ConversationListModel, BadgeTextCapsAtNinetyNine) {
  EXPECT_EQ(conversationBadgeText(0), "");
  EXPECT_EQ(conversationBadgeText(99), "99");
  EXPECT_EQ(conversationBadgeText(100), "99+");
}

}  // namespace
}  // namespace nolu
