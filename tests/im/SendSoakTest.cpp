#include "core/DiagnosticLog.h"

#include "SendTestFixture.h"

#include <QCoreApplication>
#include <random>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

constexpr int kMessages = 2000;

class SendSoakTest : public SendEndToEnd {
 protected:
  void SetUp() override {
    // Thousands of lines otherwise; the last ones explain a failure.
    setDiagnosticLogSink([this](const char*, const QString& line) {
      lastLines_.append(line);
      if (lastLines_.size() > 60) lastLines_.removeFirst();
    });
    SendEndToEnd::SetUp();
    QObject::connect(&ims(), &dev::ImSocketServer::clientConnected,
                     [this] { linkStarts_.push_back(ims().received().size()); });
  }
  void TearDown() override {
    SendEndToEnd::TearDown();
    setDiagnosticLogSink({});
  }

  qint64 count(const QString& sql) {
    const std::vector<Json> r = rows(sql);
    return r.empty() ? -1 : r[0]["n"].get<qint64>();
  }

  bool settled(const QString& sid) {
    return msg().messagesOf(sid).size() == kMessages && road().pendingAckTimerCount() == 0 &&
           count(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE local_seq IS NOT NULL")) == 0;
  }

  // Every link (one server-side connection) carried each client id at most once.
  void expectOncePerLink() {
    const QList<QByteArray>& frames = ims().received();
    for (std::size_t l = 0; l < linkStarts_.size(); ++l) {
      const qsizetype end = l + 1 < linkStarts_.size() ? linkStarts_[l + 1] : frames.size();
      QSet<std::string> seen;
      for (qsizetype i = linkStarts_[l]; i < end; ++i) {
        const Json f = Json::parse(frames[i].toStdString());
        if (f["cmd"] != "send_msg") continue;
        const std::string cid = f["payload"]["client_msg_id"].get<std::string>();
        EXPECT_FALSE(seen.contains(cid)) << "written twice on link " << l << ": " << cid;
        seen.insert(cid);
      }
    }
  }

  std::vector<qsizetype> linkStarts_;
  QStringList lastLines_;
};

}  // namespace

// The server holds each message once, and the client shows and stores each
// once, acknowledged, however the link drops in between.
TEST_F(SendSoakTest, TwoThousandMessagesThroughRandomLinkDropsArriveOnceEach) {
  for (const unsigned seed : {1u, 7u, 42u, 2024u}) {
    SCOPED_TRACE(seed);
    storeFolder_ = dir_.filePath(QStringLiteral("seed-%1").arg(seed));  // a fresh store per run
    startClient();
    ims().clearReceived();
    linkStarts_.clear();
    const QString sid = msg().createSession(QStringLiteral("private"), {alice_, bob_});
    connectLink();
    enter(sid);
    std::mt19937 rng(seed);
    int drops = 0;
    for (int sent = 0; sent < kMessages;) {
      const int burst = 1 + int(rng() % 15);
      // A millisecond between two sends: echoes of one millisecond order by
      // their random client ids, not by when they were sent.
      for (int k = 0; k < burst && sent < kMessages; ++k, ++sent) {
        road().sendTextMessage({.content = QStringLiteral("s%1-%2").arg(seed).arg(sent), .sessionId = sid});
        clock_.advance(1);
      }
      const int spins = int(rng() % 6);
      for (int i = 0; i < spins; ++i) QCoreApplication::processEvents();
      const unsigned roll = rng() % 100;
      if (roll < 15 && im_->isConnected()) {
        ims().dropConnections();
        ++drops;
      } else if (roll < 40 && !im_->isConnected()) {
        clock_.advance(500 + qint64(rng() % 1500));  // the back-off runs
      }
    }
    EXPECT_GT(drops, 10);

    // Let the link come back and every answer arrive. The clock moves only
    // while nothing moves on its own: back-off first, then ack time-outs.
    const QString pendingSql = QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE local_seq IS NOT NULL");
    qint64 pending = count(pendingSql);
    for (int stalls = 0; stalls < 200 && !settled(sid);) {
      if (QTest::qWaitFor([&] { return settled(sid) || count(pendingSql) < pending; }, 250)) {
        pending = count(pendingSql);
        continue;
      }
      ++stalls;
      clock_.advance(im_->stage() == ImConnectionStage::connected ? SendRoad::kAckRetryMs : 1000);
    }
    ASSERT_TRUE(settled(sid)) << "server " << msg().messagesOf(sid).size() << ", ack timers "
                              << road().pendingAckTimerCount() << ", stage " << int(im_->stage()) << ", pending rows "
                              << count(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE local_seq IS NOT NULL"))
                              << ", streak " << road().ackTimeoutStreak() << "\n"
                              << lastLines_.join(QLatin1Char('\n')).toStdString();

    // The server: each content once, under its own client id.
    QSet<QString> contents;
    QSet<QString> clientIds;
    for (const Json& m : msg().messagesOf(sid)) {
      contents.insert(text(m["content"]));
      clientIds.insert(text(m["client_msg_id"]));
    }
    EXPECT_EQ(contents.size(), kMessages);
    EXPECT_EQ(clientIds.size(), kMessages);
    expectOncePerLink();

    // The store: each message once, under the server's id, none pending.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE session_id = '%1'").arg(sid)), kMessages);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(DISTINCT content) AS n FROM messages WHERE session_id = '%1'").arg(sid)),
        kMessages);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE session_id = '%1' AND (msg_id LIKE "
                                   "'temp_%' OR status IS NULL OR status != 'success')")
                        .arg(sid)),
              0);

    // The window: the store's newest 200, in the store's order, each
    // acknowledged.
    const auto& shownList = window().messageWindow();
    const std::vector<Json> newest = rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1' "
                                                         "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT %2")
                                              .arg(sid)
                                              .arg(MessageWindow::kWindowCap));
    ASSERT_EQ(shownList.size(), newest.size());
    QSet<QString> shownIds;
    for (std::size_t i = 0; i < shownList.size(); ++i) {
      const MessageModel& m = shownList[i];
      shownIds.insert(m.msg_id);
      EXPECT_EQ(m.msg_id, text(newest[newest.size() - 1 - i]["msg_id"])) << "row " << i;
      EXPECT_EQ(m.status.value_or(QString()), QStringLiteral("success")) << m.content.toStdString();
    }
    EXPECT_EQ(shownIds.size(), qsizetype(shownList.size()));
  }
}
