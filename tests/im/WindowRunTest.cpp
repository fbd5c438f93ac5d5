#include "im/window/WindowRun.h"

#include "core/json/MessageValueReaders.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>

using namespace nolu;

namespace {

MessageModel message(const QString& id, qint64 at, std::optional<QString> clientId = std::nullopt, qint64 msgType = 1) {
  MessageModel m;
  m.msg_id = id;
  m.session_id = QStringLiteral("s1");
  m.sender_id = QStringLiteral("7");
  m.sender_type = 1;
  m.msg_type = msgType;
  m.content = QStringLiteral("c");
  m.created_at = at;
  m.client_msg_id = std::move(clientId);
  return m;
}

QStringList ids(const WindowRun& run) {
  QStringList out;
  for (const MessageModel& m : run.messages()) out.append(m.msg_id);
  return out;
}

// A run of `count` server messages "1".."count", one ms apart from 1000.
std::vector<MessageModel> numbered(int from, int to) {
  std::vector<MessageModel> out;
  for (int i = from; i <= to; ++i) out.push_back(message(QString::number(i), 1000 + i));
  return out;
}

class WindowRunTest : public ::testing::Test {
 protected:
  WindowRunTest()
      : run_([this] { ++pagingChanges_; }),
        tester_(&run_.model(), QAbstractItemModelTester::FailureReportingMode::Fatal) {}

  // Order, exact id sets and cursors that name the run's ends.
  void expectSound(const char* where) const {
    const auto& list = run_.messages();
    QSet<QString> idSet;
    QSet<QString> clientIds;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        EXPECT_LE(list[i - 1].compareTo(list[i]), 0) << where << " at " << i;
      }
      idSet.insert(list[i].msg_id);
      if (list[i].client_msg_id) clientIds.insert(*list[i].client_msg_id);
    }
    EXPECT_EQ(idSet, run_.msgIds()) << where;
    EXPECT_EQ(clientIds, run_.clientMsgIds()) << where;
    EXPECT_LE(list.size(), std::size_t(WindowRun::kWindowCap)) << where;
  }

  WindowRun run_;
  int pagingChanges_ = 0;
  QAbstractItemModelTester tester_;
};

}  // namespace

// The run's rules need no store or server: stored messages go in by order,
// those beyond the older edge wait for paging, and the end that grew past
// the cap is kept while the other is trimmed.
TEST_F(WindowRunTest, StoredMessagesKeepOneUnbrokenRunOfAtMostTheCap) {
  struct Case {
    const char* name;
    std::vector<MessageModel> start;
    std::vector<MessageModel> stored;
    bool hasOlder;
    bool olderPageLoading;
    QString first;
    QString last;
    int count;
    bool hasOlderAfter;
    bool hasNewerAfter;
  };
  const Case cases[] = {
      {"newer past the cap trims the oldest", numbered(11, 210), numbered(211, 213), false, false, "14", "213", 200,
       true, false},
      {"older into a full run trims the newest", numbered(11, 210), numbered(9, 10), false, false, "9", "208", 200,
       false, true},
      {"older beyond the edge waits for paging", numbered(11, 20), numbered(1, 2), true, false, "11", "20", 10, true,
       false},
      {"older while an older page loads goes in", numbered(11, 20), numbered(1, 2), true, true, "1", "20", 12, true,
       false},
  };
  for (const Case& c : cases) {
    run_.clear();
    run_.resetPaging();
    run_.replaceAll(c.start);
    run_.recomputeWindowCursors();
    run_.setPaging(c.hasOlder, false);
    run_.takeInStoredMessages(c.stored, c.olderPageLoading);
    EXPECT_EQ(run_.count(), c.count) << c.name;
    EXPECT_EQ(run_.messages().front().msg_id, c.first) << c.name;
    EXPECT_EQ(run_.messages().back().msg_id, c.last) << c.name;
    ASSERT_TRUE(run_.oldest() && run_.newest()) << c.name;
    EXPECT_EQ(run_.oldest()->msgId, c.first) << c.name;
    EXPECT_EQ(run_.newest()->msgId, c.last) << c.name;
    EXPECT_EQ(run_.hasOlder(), c.hasOlderAfter) << c.name;
    EXPECT_EQ(run_.hasNewer(), c.hasNewerAfter) << c.name;
    expectSound(c.name);
  }
}

// An echo is confirmed by its client id, a copy takes its place instead of
// showing twice, and streamed placeholders never become a cursor.
TEST_F(WindowRunTest, EchoesAndCopiesMergeAndPlaceholdersAreNoCursor) {
  std::vector<QString> applied;
  run_.setBeforeApply([&](const MessageModel& m) { applied.push_back(m.msg_id); });
  run_.applyMessageToWindow(message(QStringLiteral("10"), 1000));
  run_.applyMessageToWindow(message(QStringLiteral("temp_a"), 2000, QStringLiteral("a")));
  run_.applyMessageToWindow(message(QStringLiteral("9001"), 3000, std::nullopt, 4));
  run_.recomputeWindowCursors();
  EXPECT_EQ(run_.newest()->msgId, QStringLiteral("temp_a"));

  run_.confirmWindowEcho(QStringLiteral("a"), QStringLiteral("20"), 2500);
  EXPECT_EQ(ids(run_), (QStringList{"10", "20", "9001"}));
  EXPECT_EQ(run_.windowMessage(QStringLiteral("20"))->status.value_or(QString()), QStringLiteral("success"));
  EXPECT_EQ(run_.latestServerMsgId(), QStringLiteral("9001"));

  // The server's copy of the echo (with its client id) replaces it in place.
  run_.takeInStoredMessages({message(QStringLiteral("20"), 2500, QStringLiteral("a"))}, false);
  EXPECT_EQ(ids(run_), (QStringList{"10", "20", "9001"}));
  EXPECT_EQ(run_.newest()->msgId, QStringLiteral("20"));  // the placeholder is no cursor

  run_.removeMessageFromWindow(QStringLiteral("10"));
  EXPECT_EQ(ids(run_), (QStringList{"20", "9001"}));
  EXPECT_EQ(run_.oldest()->msgId, QStringLiteral("20"));
  EXPECT_EQ(applied.size(), 5u);  // every apply, the confirmation's included
  expectSound("merges");
}

// A page lying wholly before or after the run goes in as one insert (one
// layout pass for the list); a page that reaches into the run, interleaves,
// repeats an id or carries an echo's client id goes message by message under
// the usual merge rules. The result is one ordered run either way.
TEST_F(WindowRunTest, PagesGoInAsOneInsertOnlyWhenTheyLieOutsideTheRun) {
  struct Case {
    const char* name;
    std::vector<MessageModel> start;
    std::vector<MessageModel> page;
    int inserts;
    QString first;
    QString last;
    int count;
  };
  std::vector<MessageModel> withEcho = numbered(11, 20);
  withEcho.push_back(message(QStringLiteral("temp_e"), 1030, QStringLiteral("c-echo")));
  std::vector<MessageModel> echoPage = numbered(1, 3);
  echoPage[1].client_msg_id = QStringLiteral("c-echo");
  std::vector<MessageModel> repeated = numbered(1, 3);
  repeated.push_back(message(QStringLiteral("3"), 1003));
  const Case cases[] = {
      {"older page", numbered(11, 20), numbered(1, 10), 1, "1", "20", 20},
      {"newer page", numbered(11, 20), numbered(21, 30), 1, "11", "30", 20},
      {"into an empty run", {}, numbered(1, 5), 1, "1", "5", 5},
      {"page reaching into the run", numbered(11, 20), numbered(5, 12), 6, "5", "20", 16},
      {"page interleaving", numbered(11, 20), {message("a", 1015), message("b", 1016)}, 2, "11", "20", 12},
      {"page holding an echo's client id", withEcho, echoPage, 3, "1", "20", 13},
      {"page repeating an id", numbered(11, 20), repeated, 3, "1", "20", 13},
  };
  for (const Case& c : cases) {
    run_.clear();
    run_.replaceAll(c.start);
    int inserts = 0;
    auto counter = QObject::connect(&run_.model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    run_.applyPageToWindow(c.page);
    QObject::disconnect(counter);
    EXPECT_EQ(inserts, c.inserts) << c.name;
    EXPECT_EQ(run_.messages().front().msg_id, c.first) << c.name;
    EXPECT_EQ(run_.messages().back().msg_id, c.last) << c.name;
    EXPECT_EQ(run_.count(), c.count) << c.name;
    expectSound(c.name);
  }
}

// A resort (after delivery reports) moves the rows out of place and leaves a
// window in order alone: a reset would make the open chat's list drop every
// row and lay the chat out again from its top.
TEST_F(WindowRunTest, AResortMovesOnlyRowsOutOfPlaceAndNeverResets) {
  run_.replaceAll(numbered(1, 6));
  int resets = 0, moves = 0, changes = 0;
  QObject::connect(&run_.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&run_.model(), &QAbstractItemModel::rowsMoved, [&] { ++moves; });
  QObject::connect(&run_.model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  run_.resortMessageWindow();
  EXPECT_EQ(resets + moves + changes, 0) << "a window in order is left alone";

  // "2" now ties with "5" (ids order equal times), "6" is the oldest.
  MessageModel two = run_.messages()[1];
  two.created_at = 1005;
  run_.model().replaceAt(1, two);
  MessageModel six = run_.messages()[5];
  six.created_at = 1000;
  run_.model().replaceAt(5, six);
  run_.resortMessageWindow();
  EXPECT_EQ(ids(run_), (QStringList{"6", "1", "3", "4", "2", "5"}));
  EXPECT_EQ(resets, 0);
  EXPECT_GE(moves, 1);
  expectSound("after the resort");
}

// The latest server id equals the plain scan of every row through the
// general id reader, the first of equal ids winning, for every form of id a
// window holds: temp ids of echoes, revoked and streaming rows, leading
// zeros, blanks, signs, other digits and ids past 64 bits.
TEST_F(WindowRunTest, LatestServerIdMatchesTheGeneralScanForEveryFormOfId) {
  const auto reference = [](const std::vector<MessageModel>& rows) {
    QString latest;
    for (const MessageModel& m : rows) {
      if (!isServerMsgId(m.msg_id)) continue;
      if (latest.isEmpty() || compareMsgIds(m.msg_id, latest) > 0) latest = m.msg_id;
    }
    return latest;
  };
  const struct {
    const char* name;
    QStringList ids;
    QString expected;
  } cases[] = {
      {"empty window", {}, {}},
      {"only echoes", {"temp_a", "temp_b", ""}, {}},
      {"ascending", {"1", "2", "30"}, "30"},
      {"descending", {"30", "2", "1"}, "30"},
      {"longer is larger", {"99", "100", "98"}, "100"},
      {"leading zeros tie, first wins", {"07", "7", "007"}, "07"},
      {"zero is no server id", {"0", "000", "temp_x"}, {}},
      {"zeros before a number", {"000", "0009", "8"}, "0009"},
      {"blanks around a larger id", {"98", " 99 ", "97"}, " 99 "},
      {"plain larger after a padded one", {"\t50", "51", "49"}, "51"},
      {"padded ties a plain one", {"12", " 12", "012"}, "12"},
      {"no-break space is a blank", {QStringLiteral("\u00A077"), "76"}, QStringLiteral("\u00A077")},
      {"plus sign", {"+15", "14"}, "+15"},
      {"minus sign", {"-300", "3"}, "3"},
      {"letters", {"12a", "11", "temp_99"}, "11"},
      {"other digits", {QStringLiteral("\u0661\u0662"), "5"}, "5"},
      {"past 64 bits", {"18446744073709551615", "18446744073709551616", "9"}, "18446744073709551616"},
      {"echo between server rows", {"40", "temp_c", "41", "temp_d"}, "41"},
  };
  for (const auto& c : cases) {
    std::vector<MessageModel> rows;
    qint64 at = 1000;
    for (const QString& id : c.ids) rows.push_back(message(id, at++));
    // Revoked and streaming rows are rows like any other here.
    if (rows.size() > 1) rows[1].msg_type = 4;
    if (!rows.empty()) rows.back().status = QStringLiteral("streaming");
    run_.clear();
    run_.replaceAll(rows);
    ASSERT_EQ(run_.count(), int(rows.size())) << c.name;
    EXPECT_EQ(reference(run_.messages()), c.expected) << c.name;
    EXPECT_EQ(run_.latestServerMsgId(), reference(run_.messages())) << c.name;
  }
}
