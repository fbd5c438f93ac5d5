#include "core/Clock.h"
#include "core/json/JsonText.h"
#include "im/routing/InboundRouter.h"

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <string>
#include <vector>

using namespace nolu;

namespace {

// Everything a router does with frames: fast hooks, handled packets (their
// frame and payload as handed over) and its log lines.
struct RouterTrace {
  ManualClock clock;
  InboundRouter router{clock};
  std::vector<std::string> seen;

  RouterTrace() {
    router.fastPath().pong = [this] { seen.push_back("fast:pong"); };
    router.fastPath().reply = [this](const QString& kind, const Json& frame) {
      seen.push_back("fast:" + kind.toStdString() + " " + frame.dump());
    };
    router.fastPath().pushAck = [this](const QString& id) { seen.push_back("ack:" + id.toStdString()); };
    for (const char* kind : {"push_msg", "pull_sync_resp", "send_ack", "stream_chunk"}) {
      router.setHandler(kind, [this](const InboundPacket& p) -> QCoro::Task<> {
        seen.push_back("main:" + p.cmd.toStdString() + " " + p.frame.dump() + " " + p.payload.dump());
        co_return;
      });
    }
  }
};

// The socket hands text frames over as UTF-16; the router reads a frame it
// decodes at once straight from that text. Every frame must go where its
// UTF-8 bytes go, with the same values, acknowledgements and log lines.
TEST(InboundTextFrameTest, TextFramesRouteExactlyAsTheirUtf8Bytes) {
  const QString pair = QString(QChar(char16_t(0xD83D))) + QChar(char16_t(0xDE00));
  const QString lone = QString(QChar(char16_t(0xD83D)));
  const QStringList frames = {
      QStringLiteral(R"({"cmd":"push_msg","seq":1,"payload":{"msg_id":"101","content":"中文 ünï","inbox_seq":3}})"),
      QStringLiteral(R"({"cmd":"push_msg","seq":2,"payload":{"msg_id":102,"content":"a)") + pair +
          QStringLiteral(R"(b \ud83d\ude00 \"q\" \n"}})"),
      QStringLiteral(R"({"cmd":"push_msg","seq":3,"payload":{"msg_id":"103","content":"x)") + lone +
          QStringLiteral(R"(y"}})"),
      QStringLiteral(R"({"cmd":"push_msg","seq":4,"payload":{"msg_id":"10\u0034","n":18446744073709551615}})"),
      QStringLiteral(R"({"cmd":"push_msg","payload":{},"cmd":"stream_chunk"})"),
      QStringLiteral(R"({"seq":5,"cmd":"pong"})"),
      QStringLiteral(R"({"cmd":"pull_sync_resp","seq":6,"payload":{"messages":[{"content":"中"}]}})"),
      QStringLiteral(R"({"cmd":"send_ack","seq":7,"payload":{"client_msg_id":"c)") + pair + QStringLiteral(R"("}})"),
      QStringLiteral(R"({"cmd":"push_msg","seq":8,"payload":{"msg_id":"1"})"),  // cut short
      QStringLiteral("[\"中\"]"),
      QStringLiteral("not json ") + pair,
  };
  for (const QString& text : frames) {
    RouterTrace bytes;
    RouterTrace wide;
    test::LogCapture bytesLog;
    bytes.router.onMessage(text.toUtf8());
    const QStringList bytesLines = bytesLog.lines;
    test::LogCapture wideLog;
    wide.router.onTextFrame(text);
    EXPECT_EQ(wide.seen, bytes.seen) << text.toStdString();
    EXPECT_EQ(wideLog.lines, bytesLines) << text.toStdString();
  }
}

}  // namespace
