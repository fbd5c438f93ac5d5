// The open chat against a store that answers late: a message the window
// learns of only by id (an own message confirmed after its echo left the
// window) is read through the store guard, and a read the guard gives up on
// must not leave the message out.

#include "HeldStoreWorker.h"
#include "LogCapture.h"
#include "SendTestFixture.h"
#include "im/MessageRows.h"

#include <QAbstractItemModelTester>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

class MessageWindowSlowStoreTest : public SendEndToEnd {
 protected:
  QStringList windowIds() const {
    QStringList ids;
    for (const MessageModel& m : im_->features().window.messageWindow()) ids.append(m.msg_id);
    return ids;
  }

  static Json row(const QString& sessionId, const QString& id, qint64 createdAt, const QString& content) {
    return storedRow(sessionId, id, createdAt, content);
  }
};

}  // namespace

TEST_F(MessageWindowSlowStoreTest, AnOwnMessageConfirmedAfterItLeftTheWindowComesInOnceTheSlowStoreAnswers) {
  QAbstractItemModelTester tester(window().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const qint64 t = clock_.nowMs();
  ASSERT_TRUE(QCoro::waitFor(
                  db_->storeMessages(messageRows({row(session_, QStringLiteral("501"), t, QStringLiteral("one")),
                                                  row(session_, QStringLiteral("502"), t + 1, QStringLiteral("two"))})))
                  .hasValue());
  enter(session_);
  ASSERT_EQ(windowIds(), (QStringList{"501", "502"}));

  // The own message's echo is stored but not in the window (trimmed from it
  // while it waited).
  Json echo = row(session_, QStringLiteral("temp_c1"), t + 2, QStringLiteral("mine"));
  echo["sender_id"] = alice_.toStdString();
  echo["local_seq"] = "c1";
  echo["status"] = "sending";
  ASSERT_TRUE(QCoro::waitFor(db_->insertMessageRow(echo)).hasValue());
  ASSERT_FALSE(window().windowHasMessage(QStringLiteral("temp_c1")));

  test::LogCapture log;
  // The acknowledgement is written; the store then stalls before the
  // window's read of the confirmed row, for longer than the guard waits.
  QCoro::Task<DbResult<Done>> ack =
      db_->acknowledgeEcho(session_, QStringLiteral("c1"), QStringLiteral("503"), 0, t + 3);
  test::HeldStoreWorker held(*db_);
  ASSERT_TRUE(held.holding());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ack.isReady(); }, kWaitMs));
  clock_.advance(StoreGuard::kDefaultTimeoutMs);
  QCoreApplication::processEvents();
  ASSERT_TRUE(log.contains(QStringLiteral("DB timeout op=getMessageByMsgId(db_change_bus)")))
      << log.lines().join('\n').toStdString();
  EXPECT_FALSE(window().windowHasMessage(QStringLiteral("503")));

  ASSERT_TRUE(held.release());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window().windowHasMessage(QStringLiteral("503")); }, kWaitMs));
  EXPECT_EQ(windowIds(), (QStringList{"501", "502", "503"}));
  EXPECT_EQ(window().windowMessage(QStringLiteral("503"))->status, std::optional(QStringLiteral("success")));
}

TEST_F(MessageWindowSlowStoreTest, AStatusChangeStoredWhileTheStoreIsSlowStillReachesTheWindow) {
  const qint64 t = clock_.nowMs();
  Json echo = row(session_, QStringLiteral("temp_c2"), t, QStringLiteral("mine"));
  echo["sender_id"] = alice_.toStdString();
  echo["local_seq"] = "c2";
  echo["status"] = "sending";
  ASSERT_TRUE(QCoro::waitFor(db_->insertMessageRow(echo)).hasValue());
  enter(session_);
  ASSERT_TRUE(window().windowHasMessage(QStringLiteral("temp_c2")));

  test::LogCapture log;
  // The status is written; the store then stalls before the window's read of
  // the changed row, for longer than the guard waits.
  QCoro::Task<DbResult<Done>> failed =
      db_->setEchoStatus(session_, QStringLiteral("temp_c2"), QStringLiteral("c2"), QStringLiteral("failed"));
  test::HeldStoreWorker held(*db_);
  ASSERT_TRUE(held.holding());
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isReady(); }, kWaitMs));
  clock_.advance(StoreGuard::kDefaultTimeoutMs);
  QCoreApplication::processEvents();
  ASSERT_TRUE(log.contains(QStringLiteral("DB timeout op=getMessageByMsgId(db_change_bus_update)")))
      << log.lines().join('\n').toStdString();

  ASSERT_TRUE(held.release());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window().windowMessage(QStringLiteral("temp_c2"))->status == std::optional(QStringLiteral("failed"));
      },
      kWaitMs));
}
