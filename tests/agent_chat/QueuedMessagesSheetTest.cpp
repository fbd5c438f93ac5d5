// The queued messages sheet: its order and row texts, the gaps and merge
// zones under the pointer, drops that reorder (with the exact ids sent) or
// merge, keyboard moves, the confirmed clear, and a merge whose cancel fails;
// against the development back end's link on the manual clock.
#include "AgentStateFixture.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/queue/QueuedMessagesSheet.h"
#include "core/i18n/Translations.h"
#include "im/agents/AgentQueueRequests.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

class QueuedMessagesSheetTest : public AgentStateEndToEnd {
 protected:
  void SetUp() override {
    AgentStateEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    sheet_ = std::make_unique<QueuedMessagesSheet>(QueuedMessagesSheetDeps{
        .queue = agent_->queue,
        .requests = im_->features().queue,
        .sessionId = session_,
        .startEdit = [this](QString eventId, QString text) -> QCoro::Task<bool> {
          edits_ << eventId + QStringLiteral(":") + text;
          co_return true;
        },
        .confirm = [this](QString title, QString message, QString, bool) -> QCoro::Task<bool> {
          asked_ << title + QStringLiteral("|") + message;
          co_return answer_;
        },
        .toast = [this](const QString& text, bool) { toasts_ << text; },
    });
    tester_ = std::make_unique<QAbstractItemModelTester>(&sheet_->rows(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    tester_.reset();
    sheet_.reset();
    AgentStateEndToEnd::TearDown();
  }
  // Three placed items and the running one: [#3 c, #2 b, #1 a, running r].
  void fourItems(const char* extra = "") {
    agent_->queue.applyQueueSnapshot(Json::parse(QStringLiteral(R"({"session_id":"%1","running":["r"],"queued":[
          {"event_id":"a","position":1,"content":"first message"},
          {"event_id":"b","position":2,"content":"second message"},
          {"event_id":"c","position":3,"content":"third message"}%2]})")
                                                     .arg(session_, QString::fromLatin1(extra))
                                                     .toStdString()));
    // Rows 40 high, 8 apart, from the top.
    for (int i = 0; i < sheet_->count(); ++i) sheet_->setRowBox(sheet_->rows().items()[i].event_id, 8 + i * 48, 40);
  }
  QString order() {
    QStringList ids;
    for (const QueueItem& i : sheet_->rows().items()) ids << i.event_id;
    return ids.join(',');
  }
  std::vector<Json> sent(const char* kind) {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QString::fromLatin1(kind))) out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  QStringList reorders() {
    QStringList out;
    for (const Json& f : sent("queue_reorder")) {
      QStringList ids;
      for (const Json& id : f["payload"]["ordered_event_ids"]) ids << QString::fromStdString(id.get<std::string>());
      out << ids.join(',');
    }
    return out;
  }
  std::unique_ptr<QueuedMessagesSheet> sheet_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
  QStringList asked_;
  QStringList edits_;
  bool answer_ = true;
};

TEST_F(QueuedMessagesSheetTest, RowsStandFromTheLastToRunDownToTheRunningOne) {
  EXPECT_EQ(sheet_->count(), 0);
  EXPECT_EQ(sheet_->title(), i18n("chat_queue_title") + QStringLiteral(" (0)"));
  agent_->queue.applyQueueSnapshot(Json::parse(QStringLiteral(R"({"session_id":"%1","running":["r"],"queued":[
      {"event_id":"a","position":1,"content_preview":"%2","held":true,"held_reason":"editing"},
      {"event_id":"b","position":3,"held":true,"held_reason":"manual"}]})")
                                                   .arg(session_, QString(60, QLatin1Char('x')))
                                                   .toStdString()));
  EXPECT_EQ(order(), QStringLiteral("b,a,r"));
  EXPECT_EQ(sheet_->title(), i18n("chat_queue_title") + QStringLiteral(" (3)"));
  const QList<QueueItem>& rows = sheet_->rows().items();
  EXPECT_EQ(queueRowTitle(rows[1]), QString(48, QLatin1Char('x')) + QStringLiteral("..."));
  EXPECT_EQ(queueRowTitle(rows[0]), QStringLiteral("b"));  // nothing else to show: the event id
  EXPECT_EQ(queueRowStatusLine(rows[0]), QStringLiteral("queued  #3  ") + i18n("chat_queue_held_badge"));
  EXPECT_EQ(queueRowBadge(rows[1]), i18n("chat_queue_editing_badge"));
  EXPECT_EQ(queueRowStatusLine(rows[2]), QStringLiteral("running  -"));
  EXPECT_TRUE(rows[2].isCancellable());  // "stop"
  EXPECT_FALSE(sheet_->beginDrag(2));    // the running row cannot be dragged
  // A pair is never split by the cut.
  QueueItem pair;
  pair.content_preview = QString(47, QLatin1Char('y')) + QString::fromUtf8("😀") + QStringLiteral("zz");
  EXPECT_EQ(queueRowTitle(pair), QString(47, QLatin1Char('y')) + QStringLiteral("..."));
  pair.content = QString(30, QLatin1Char('m'));
  EXPECT_EQ(queueMergeShortText(pair), QString(20, QLatin1Char('m')) + QStringLiteral("..."));
}

TEST_F(QueuedMessagesSheetTest, GapsAndMergeZonesUnderThePointer) {
  fourItems();
  // Row j: top 8 + 48 j, height 40 (merge zone 18..38 past the top).
  struct Case {
    double y;
    int gap;
  };
  const Case cases[] = {{0, 0}, {10, 0}, {30, -1}, {47, 1}, {51, 1}, {500, 4}};
  for (const Case& c : cases) EXPECT_EQ(sheet_->gapIndexAt(c.y), c.gap) << c.y;
  const QueueItem a = sheet_->rows().items()[2];
  EXPECT_EQ(sheet_->mergeTargetAt(a, 30), QStringLiteral("c"));
  EXPECT_TRUE(sheet_->mergeTargetAt(a, 130).isEmpty());  // a itself
  EXPECT_TRUE(sheet_->mergeTargetAt(a, 174).isEmpty());  // the running row has no place
}

TEST_F(QueuedMessagesSheetTest, DropsReorderWithTheIdsInRunOrder) {
  connectLink();
  ims().ignoreRequests(QStringLiteral("queue_reorder"));
  fourItems();
  // #1 (a) dragged into gap 0: it becomes the last to run and shows on top.
  ASSERT_TRUE(sheet_->beginDrag(2));
  sheet_->moveDrag(2);
  EXPECT_EQ(sheet_->hoverGapIndex(), 0);
  sheet_->drop(2);
  EXPECT_EQ(order(), QStringLiteral("a,c,b,r"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reorders().size() == 1; }, kWaitMs));
  EXPECT_EQ(reorders().first(), QStringLiteral("b,c,a"));
  for (int i = 0; i < sheet_->count(); ++i) sheet_->setRowBox(sheet_->rows().items()[i].event_id, 8 + i * 48, 40);

  // The gaps right above and below the dragged row send nothing.
  ASSERT_TRUE(sheet_->beginDrag(1));
  sheet_->moveDrag(52);
  EXPECT_EQ(sheet_->hoverGapIndex(), -1);
  sheet_->drop(52);
  ASSERT_TRUE(sheet_->beginDrag(1));
  sheet_->drop(100);
  // Below the running row: the bottom of the placed items, place 1.
  ASSERT_TRUE(sheet_->beginDrag(0));
  sheet_->moveDrag(400);
  sheet_->drop(400);
  EXPECT_EQ(order(), QStringLiteral("c,b,a,r"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reorders().size() == 2; }, kWaitMs));
  EXPECT_EQ(reorders().last(), QStringLiteral("a,b,c"));
}

TEST_F(QueuedMessagesSheetTest, KeyboardMovesGoOnePlaceAtATime) {
  connectLink();
  ims().ignoreRequests(QStringLiteral("queue_reorder"));
  fourItems();
  QSignalSpy moved(sheet_.get(), &QueuedMessagesSheet::rowMoved);
  EXPECT_FALSE(sheet_->moveUp(0));    // already the last to run
  EXPECT_FALSE(sheet_->moveDown(2));  // already the next to run
  EXPECT_FALSE(sheet_->moveDown(3));  // the running row
  ASSERT_TRUE(sheet_->moveDown(0));   // c runs sooner
  EXPECT_EQ(order(), QStringLiteral("b,c,a,r"));
  ASSERT_TRUE(sheet_->moveUp(2));  // a runs later
  EXPECT_EQ(order(), QStringLiteral("b,a,c,r"));
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved.at(1).at(0).toInt(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reorders().size() == 2; }, kWaitMs));
  EXPECT_EQ(reorders(), (QStringList{QStringLiteral("a,c,b"), QStringLiteral("c,a,b")}));
}

TEST_F(QueuedMessagesSheetTest, AMergeEditsTheTargetThenCancelsTheDraggedOne) {
  connectLink();
  fourItems(R"(,{"event_id":"h","position":4,"content":"held one","held":true,"held_reason":"editing"})");
  ims().ignoreRequests(QStringLiteral("queue_edit"));
  ims().ignoreRequests(QStringLiteral("event_cancel"));
  ims().ignoreRequests(QStringLiteral("event_hold"));
  // a (row 3) dropped in the middle of h (row 0).
  ASSERT_TRUE(sheet_->beginDrag(3));
  sheet_->moveDrag(28);
  EXPECT_EQ(sheet_->mergeTargetEventId(), QStringLiteral("h"));
  sheet_->drop(28);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_edit").empty(); }, kWaitMs));
  ASSERT_EQ(asked_.size(), 1);
  EXPECT_TRUE(asked_.first().startsWith(i18n("chat_queue_merge_title"))) << asked_.first().toStdString();
  const Json edit = sent("queue_edit").front()["payload"];
  EXPECT_EQ(edit["event_id"], "h");
  EXPECT_EQ(edit["content"], "first message\nheld one");
  EXPECT_TRUE(sent("event_cancel").empty());  // not before the edit is answered
  im_->features().queue.applyQueueEditResult(
      Json{{"session_id", session_.toStdString()}, {"event_id", "h"}, {"ok", true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("event_cancel").empty(); }, kWaitMs));
  EXPECT_EQ(sent("event_cancel").front()["payload"]["event_id"], "a");
  // The held target stays held with its own reason.
  ASSERT_FALSE(sent("event_hold").empty());
  EXPECT_EQ(sent("event_hold").front()["payload"]["reason"], "editing");
  // The server refuses the cancel: said so, and the target gets its own
  // text back, so the dragged text does not run twice.
  agent_->queue.applyEventCancelResult(Json{{"session_id", session_.toStdString()}, {"event_id", "a"}, {"ok", false}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("queue_edit").size() == 2; }, kWaitMs));
  EXPECT_EQ(sent("queue_edit")[1]["payload"]["content"], "held one");
  EXPECT_TRUE(toasts_.contains(i18n("chat_queue_merge_cancel_failed")));
}

TEST_F(QueuedMessagesSheetTest, AFailedOrDeclinedMergeCancelsNothing) {
  connectLink();
  fourItems();
  ims().ignoreRequests(QStringLiteral("queue_edit"));
  answer_ = false;
  ASSERT_TRUE(sheet_->beginDrag(2));
  sheet_->moveDrag(28);
  sheet_->drop(28);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked_.size() == 1; }, kWaitMs));
  answer_ = true;
  ASSERT_TRUE(sheet_->beginDrag(2));
  sheet_->moveDrag(28);
  sheet_->drop(28);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("queue_edit").size() == 1; }, kWaitMs));
  clock_.advance(AgentQueueRequests::kReplyTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts_.contains(i18n("chat_queue_merge_failed")); }, kWaitMs));
  EXPECT_TRUE(sent("event_cancel").empty());
}

TEST_F(QueuedMessagesSheetTest, ButtonsClearOnlyWhenConfirmedAndEditClosesTheSheet) {
  connectLink();
  fourItems();
  // The clear is not answered: the queue stays for the other buttons.
  ims().ignoreRequests(QStringLiteral("queue_clear"));
  answer_ = false;
  sheet_->clearAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked_.size() == 1; }, kWaitMs));
  QTest::qWait(50);
  EXPECT_TRUE(sent("queue_clear").empty());
  answer_ = true;
  sheet_->clearAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_clear").empty(); }, kWaitMs));

  QSignalSpy closing(sheet_.get(), &QueuedMessagesSheet::closeRequested);
  sheet_->edit(3);  // the running row: nothing
  sheet_->edit(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.count() == 1; }, kWaitMs));
  EXPECT_EQ(edits_, QStringList{QStringLiteral("b:second message")});
  ims().ignoreRequests(QStringLiteral("event_cancel"));
  sheet_->remove(3);  // the running row stops
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("event_cancel").empty(); }, kWaitMs));
  EXPECT_EQ(sent("event_cancel").front()["payload"]["event_id"], "r");
  ims().ignoreRequests(QStringLiteral("event_hold"));
  sheet_->toggleHold(0);
  EXPECT_TRUE(sheet_->rows().items()[0].held);  // shown before any answer
}

}  // namespace
