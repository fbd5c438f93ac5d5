// How pushes are grouped into store transactions: the IM service as the app
// composes it, on a SQLite file in a temporary folder, with no link. The
// socket hands over the frames of one read one by one within one event-loop
// turn; the test does the same by giving the router several frames in a row.
#include "SignedInClient.h"
#include "core/Clock.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/sync/InboxCursors.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

using namespace nolu;

namespace {

class PushReadBatchingTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(assembleOffline(QStringLiteral("u1"), false));
    // Loaded beforehand: the first push would otherwise wait for the store's
    // read of the cursor, and the rest of its read would queue meanwhile.
    QCoro::waitFor(im_->features().cursors.ensureInboxCursorLoaded());
    QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &context_, [this](const LocalStoreChange& change) {
      if (const auto* i = std::get_if<LocalMessagesInserted>(&change)) announcements_.push_back(i->msgIds);
    });
  }

  void TearDown() override { im_.reset(); }

  // One socket read: every frame handed over before the event loop turns.
  void read(int from, int count) {
    InboundRouter& router = im_->router();
    for (int i = from; i < from + count; ++i) {
      const Json payload{{"msg_id", std::to_string(9000 + i)},
                         {"session_id", "s1"},
                         {"sender_id", "u2"},
                         {"sender_type", 1},
                         {"msg_type", 1},
                         {"content", "hello " + std::to_string(i)},
                         {"created_at", 1760000000000LL + i},
                         {"inbox_seq", i + 1}};
      const Json frame{{"cmd", "push_msg"}, {"seq", i}, {"payload", payload}};
      router.onMessage(QByteArray::fromStdString(frame.dump()));
    }
  }

  bool settled(qint64 cursor) {
    return QTest::qWaitFor(
        [&] {
          return !im_->router().isChainBusy(InboundChain::Main) && im_->features().cursors.inboxSeqCursor() == cursor;
        },
        5000);
  }

  static QStringList ids(int from, int count) {
    QStringList out;
    for (int i = from; i < from + count; ++i) out << QString::number(9000 + i);
    return out;
  }

  QObject context_;
  std::vector<QStringList> announcements_;  // one per stored transaction of the session
};

}  // namespace

// The first push of a read finds nothing queued behind it; it still waits
// for the rest of its read, so each read is one transaction, announced once,
// in arrival order. A burst ends one turn after its last frame: the next
// read is a transaction of its own.
TEST_F(PushReadBatchingTest, EachSocketReadIsStoredAsOneTransaction) {
  read(0, 5);
  ASSERT_TRUE(settled(5));
  EXPECT_EQ(announcements_, (std::vector<QStringList>{ids(0, 5)}));

  read(5, 3);
  ASSERT_TRUE(settled(8));
  EXPECT_EQ(announcements_, (std::vector<QStringList>{ids(0, 5), ids(5, 3)}));

  // A read of a single push is stored on its own.
  read(8, 1);
  ASSERT_TRUE(settled(9));
  ASSERT_EQ(announcements_.size(), 3u);
  EXPECT_EQ(announcements_.back(), ids(8, 1));
}
