// A pushed message is read once on its way from the link to the open chat's
// rows: its frame text is parsed once and its map read into a record once;
// the store, its announcement and the window carry that record. The IM
// service as the app composes it, on a SQLite file in a temporary folder,
// with the frame handed to the router as the socket hands it over.
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "im/sync/InboxCursors.h"
#include "im/window/MessageWindow.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

namespace {

class PushReadOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("u1"))).hasValue());
    im_ = assembleImService(test::offlineAs(QStringLiteral("u1")), plainMessagingDeps(db_, clock_, nullptr, &frames_));
    QCoro::waitFor(im_->features().cursors.ensureInboxCursorLoaded());
    window_ = &im_->features().window;
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override { im_.reset(); }

  static QByteArray pushFrame(const char* msgId, qint64 seq, Json extra) {
    const Json payload{{"msg_id", msgId},
                       {"session_id", "s1"},
                       {"sender_id", "u2"},
                       {"sender_type", 1},
                       {"msg_type", 1},
                       {"content", "hello there"},
                       {"extra", std::move(extra)},
                       {"created_at", 1760000000000LL + seq},
                       {"inbox_seq", seq},
                       {"session_type", "private"}};
    return QByteArray::fromStdString(Json{{"cmd", "push_msg"}, {"seq", seq}, {"payload", payload}}.dump());
  }

  bool shows(const QString& msgId) {
    return QTest::qWaitFor([&] { return window_->windowHasMessage(msgId); }, 5000);
  }

  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  ManualClock clock_;
  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  std::unique_ptr<ImService> im_;
  MessageWindow* window_ = nullptr;
};

}  // namespace

TEST_F(PushReadOnceTest, APushedMessageIsParsedAndReadOnceOnItsWayToTheOpenChat) {
  window_->enterSession(QStringLiteral("s1"));
  frames_.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const WindowBreadcrumb& c : window_->breadcrumbs()) {
          if (c.message == QStringLiteral("loadInitialMessages complete")) return true;
        }
        return false;
      },
      5000));
  // An empty extra and one with members: neither is read again on the way.
  const struct {
    const char* msgId;
    Json extra;
  } cases[] = {{"7001", Json::object()}, {"7002", Json{{"mention_user_ids", Json::array({5})}, {"k", "v"}}}};
  qint64 seq = 1;
  for (const auto& c : cases) {
    const quint64 parsesBefore = jsonTextParses();
    const quint64 readsBefore = messageRecordReads();
    im_->router().onMessage(pushFrame(c.msgId, seq++, c.extra));
    ASSERT_TRUE(shows(QString::fromLatin1(c.msgId))) << c.msgId;
    EXPECT_EQ(jsonTextParses() - parsesBefore, 1u) << c.msgId;
    EXPECT_EQ(messageRecordReads() - readsBefore, 1u) << c.msgId;
    const std::optional<MessageModel> shown = window_->windowMessage(QString::fromLatin1(c.msgId));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->content, QStringLiteral("hello there"));
    EXPECT_EQ(shown->extra, c.extra) << c.msgId;
  }
}
