#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/send/SendRoad.h"
#include "im/store/LocalDb.h"
#include "im/streams/StreamingTextStore.h"
#include "im/window/MessageWindow.h"
#include "support/QtPrinters.h"

#include "DevDemoAgent.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "SignedInClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

constexpr int kStreamWaitMs = 10000;

// The whole client side as the app composes it (store in a temporary
// folder) against the development back end, whose demo agent streams its
// replies in chunks, every second reply with two chunks swapped.
class StreamDemoAgentTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    FrameScheduler::setApp(&frames_);
    ASSERT_NO_FATAL_FAILURE(startServer());
    msg().setAgentDelays(5, 5);
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(alice_)).hasValue());

    // The post-auth steps (cursors, resends, session sync) play no part in
    // streaming; the sync features' own tests cover them.
    MessagingDeps deps = plainMessagingDeps(db_, clock_);
    deps.followUps = std::make_shared<test::FollowUpsWithoutPostAuth>();
    im_ = assembleImService(ImServiceDeps(test::signedInAuth([this] { return token_; }, [this] { return alice_; })),
                            std::move(deps));
    window_ = &im_->features().window;
    texts_ = &im_->features().texts;

    // Every placeholder the window shows, and every accumulated text.
    QObject::connect(window_->model(), &QAbstractItemModel::rowsInserted, &context_,
                     [this](const QModelIndex&, int first, int last) {
                       for (int i = first; i <= last; ++i) {
                         const MessageModel& m = window_->model()->at(i);
                         if (m.msg_type == 4) placeholders_.insert(m.msg_id);
                       }
                     });
    QObject::connect(texts_, &StreamingTextStore::textAppended, &context_,
                     [this](const QString& msgId) { streamed_[msgId] << texts_->currentText(msgId); });

    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kStreamWaitMs));
    sessionId_ = server_->messaging()->demoSessionId();
    window_->enterSession(sessionId_);
  }

  void TearDown() override {
    im_.reset();
    FrameScheduler::setApp(nullptr);
  }

  // The agent's final reply to `content` in the window, once it is there.
  std::optional<MessageModel> replyInWindow(const QString& text) const {
    for (const MessageModel& m : window_->messageWindow()) {
      if (m.msg_type == 1 && m.sender_type == 2 && m.content == text) return m;
    }
    return std::nullopt;
  }

  std::optional<MessageModel> windowMessageWith(const QString& content) const {
    for (const MessageModel& m : window_->messageWindow()) {
      if (m.content == content) return m;
    }
    return std::nullopt;
  }

  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  MessageWindow* window_ = nullptr;
  StreamingTextStore* texts_ = nullptr;
  QString sessionId_;
  QObject context_;
  QSet<QString> placeholders_;
  QHash<QString, QStringList> streamed_;
};

}  // namespace

TEST_F(StreamDemoAgentTest, TheAgentsReplyStreamsIntoTheWindowAndEndsAsOneStoredMessage) {
  SendRoad* road = &im_->features().sendRoad;
  ASSERT_NE(road, nullptr);
  // The second reply comes with two chunks swapped.
  for (const QString& question : {QStringLiteral("how are you?"), QStringLiteral("and the weather?")}) {
    SCOPED_TRACE(question.toStdString());
    QCoro::waitFor(road->sendTextMessage({.content = question, .sessionId = sessionId_}));
    const QString reply = dev::DevDemoAgent::replyText(question);

    ASSERT_TRUE(QTest::qWaitFor([&] { return replyInWindow(reply).has_value(); }, kStreamWaitMs));
    const MessageModel final = *replyInWindow(reply);
    // It showed as a placeholder first, and its text only ever grew in order.
    EXPECT_TRUE(placeholders_.contains(final.msg_id));
    const QStringList texts = streamed_.value(final.msg_id);
    EXPECT_GE(texts.size(), 3);
    for (const QString& t : texts) EXPECT_TRUE(reply.startsWith(t)) << t.toStdString();
    EXPECT_EQ(texts.value(texts.size() - 1), reply);
    int copies = 0;
    for (const MessageModel& m : window_->messageWindow()) copies += m.msg_id == final.msg_id ? 1 : 0;
    EXPECT_EQ(copies, 1);

    const auto row = QCoro::waitFor(db_.getMessageByMsgId(final.msg_id));
    ASSERT_TRUE(row.hasValue() && row.value().has_value());
    EXPECT_EQ((*row.value())["content"], reply.toStdString());
    EXPECT_EQ((*row.value())["session_id"], sessionId_.toStdString());
    EXPECT_EQ(texts_->lastStreamText(final.msg_id), reply);

    // The delivery of the question ends as "responded", in the window and the store.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          auto q = windowMessageWith(question);
          return q && q->agent_delivery_status.value_or(QString()) == QLatin1String("responded");
        },
        kStreamWaitMs));
    const QString questionId = windowMessageWith(question)->msg_id;
    const auto questionRow = QCoro::waitFor(db_.getMessageByMsgId(questionId));
    ASSERT_TRUE(questionRow.hasValue() && questionRow.value().has_value());
    EXPECT_EQ((*questionRow.value())["agent_delivery_status"], "responded");
  }
  const auto stored = QCoro::waitFor(db_.getLatestMessages(sessionId_, 50));
  ASSERT_TRUE(stored.hasValue());
  EXPECT_EQ(stored.value().size(), 4u);  // two questions, two replies: nothing twice
}
