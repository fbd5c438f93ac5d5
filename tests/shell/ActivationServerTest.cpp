// The activation server's line handling and connection limits, the client
// side that a second start runs, and bringing the window to the front.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/WindowFront.h"
#include "support/platform/FakeWindowControl.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace nolu {
namespace {

constexpr int kWaitMs = 5000;

class ActivationServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start(dir_.path())) << server_.errorString().toStdString(); }

  std::unique_ptr<QTcpSocket> connectClient() {
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server_.port());
    EXPECT_TRUE(client->waitForConnected(kWaitMs));
    return client;
  }

  // Sends the bytes on a fresh connection, ends the input and waits until the
  // server has closed its side.
  int activationsFor(const QByteArray& bytes) {
    QSignalSpy activated(&server_, &ActivationServer::activateRequested);
    QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
    auto client = connectClient();
    client->write(bytes);
    client->disconnectFromHost();
    EXPECT_TRUE(closed.wait(kWaitMs));
    return int(activated.size());
  }

  test::LogCapture log_;
  QTemporaryDir dir_;
  ManualClock clock_;
  ActivationServer server_{clock_};
};

TEST_F(ActivationServerTest, EachTrimmedActivateLineTriggersOnce) {
  struct Case {
    const char* label;
    QByteArray bytes;
    int activations;
  };
  const Case cases[] = {
      {"plain line", "activate\n", 1},
      {"last line without line feed", "activate", 1},
      {"blanks around", "  activate \t\n", 1},
      {"carriage returns", "activate\r\nactivate\r", 2},
      {"several lines", "activate\nnoise\n\nactivate\nactivate\n", 3},
      {"capitals", "ACTIVATE\nActivate\n", 0},
      {"other words", "activate now\nactivated\n", 0},
      {"nothing sent (running-profile probe)", "", 0},
      {"malformed UTF-8 ends the reading", "\xff\xfe\nactivate\n", 0},
      {"lines before malformed input count", "activate\n\xc3\nactivate\n", 1},
      {"multi-byte text is fine", "\xe6\xbf\x80\xe6\xb4\xbb\nactivate\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(activationsFor(c.bytes), c.activations);
    EXPECT_EQ(server_.connectionCount(), 0);
  }
}

TEST_F(ActivationServerTest, LinesOnAnOpenConnectionTriggerAsTheyArrive) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  auto client = connectClient();
  client->write("activ");
  client->flush();
  client->write("ate\n");
  ASSERT_TRUE(activated.wait(kWaitMs));
  client->write("activate\n");
  ASSERT_TRUE(activated.wait(kWaitMs));
  EXPECT_EQ(activated.size(), 2);
  EXPECT_EQ(server_.connectionCount(), 1);
}

TEST_F(ActivationServerTest, PortFileHoldsThePortAndALineFeed) {
  QFile file(QDir(dir_.path()).filePath(QStringLiteral("ipc_port")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray::number(server_.port()) + '\n');
}

TEST(ActivationServerStartTest, UnwritablePortFileLeavesNoListener) {
  QTemporaryDir tmp;
  ActivationServer server;
  EXPECT_FALSE(server.start(tmp.filePath(QStringLiteral("missing/folder"))));
  EXPECT_FALSE(server.isListening());
  EXPECT_FALSE(server.errorString().isEmpty());
}

TEST_F(ActivationServerTest, IdleConnectionIsClosedAfterTheTimeOut) {
  QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
  auto client = connectClient();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.connectionCount() == 1; }, kWaitMs));
  clock_.advance(ActivationServer::kIdleTimeoutMs - 1);
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  client->write("activate\n");
  ASSERT_TRUE(activated.wait(kWaitMs));
  // Input restarts the idle time.
  clock_.advance(ActivationServer::kIdleTimeoutMs - 1);
  EXPECT_EQ(closed.size(), 0);
  clock_.advance(1);
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(server_.connectionCount(), 0);
  EXPECT_TRUE(client->state() == QAbstractSocket::UnconnectedState ||
              QSignalSpy(client.get(), &QTcpSocket::disconnected).wait(kWaitMs));
}

TEST_F(ActivationServerTest, OverlongLineIsClosedWithoutBuffering) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
  auto client = connectClient();
  client->write(QByteArray(ActivationServer::kMaxLineBytes + 1, ' '));
  ASSERT_TRUE(closed.wait(kWaitMs));
  EXPECT_EQ(activated.size(), 0);
}

TEST_F(ActivationServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < ActivationServer::kMaxConnections; ++i) clients.push_back(connectClient());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.connectionCount() == ActivationServer::kMaxConnections; }, kWaitMs));

  auto extra = connectClient();
  QSignalSpy extraClosed(extra.get(), &QTcpSocket::disconnected);
  EXPECT_TRUE(extraClosed.wait(kWaitMs));
  EXPECT_EQ(server_.connectionCount(), ActivationServer::kMaxConnections);

  // A freed slot takes new connections again.
  clients.front()->disconnectFromHost();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server_.connectionCount() == ActivationServer::kMaxConnections - 1; }, kWaitMs));
  EXPECT_EQ(activationsFor("activate\n"), 1);
}

TEST_F(ActivationServerTest, SecondStartDeliversActivateToThePortInTheFile) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  EXPECT_EQ(activateRunningInstance(dir_.path()), ActivationOutcome::Sent);
  EXPECT_TRUE(activated.wait(kWaitMs));
}

TEST(ActivateRunningInstanceTest, PortFileWithoutAPortMakesNoConnection) {
  struct Case {
    const char* label;
    std::optional<QByteArray> content;  // none: no file
    ActivationOutcome outcome;
  };
  const Case cases[] = {
      {"no file", std::nullopt, ActivationOutcome::NoPortFile},
      {"empty", QByteArray(""), ActivationOutcome::InvalidPort},
      {"blank", QByteArray(" \n"), ActivationOutcome::InvalidPort},
      {"zero", QByteArray("0\n"), ActivationOutcome::InvalidPort},
      {"negative", QByteArray("-5\n"), ActivationOutcome::InvalidPort},
      {"text", QByteArray("port\n"), ActivationOutcome::InvalidPort},
      {"beyond the port range", QByteArray("65537\n"), ActivationOutcome::InvalidPort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QTemporaryDir tmp;
    if (c.content) {
      QFile f(QDir(tmp.path()).filePath(QStringLiteral("ipc_port")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(*c.content);
    }
    test::LogCapture log;
    EXPECT_EQ(activateRunningInstance(tmp.path()), c.outcome);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
  }
}

TEST(ActivateRunningInstanceTest, NoListenerIsLoggedAndReturns) {
  QTemporaryDir tmp;
  quint16 deadPort = 0;
  {
    ActivationServer gone;
    ASSERT_TRUE(gone.start(tmp.path()));
    deadPort = gone.port();
  }
  test::LogCapture log;
  EXPECT_EQ(activateRunningInstance(tmp.path()), ActivationOutcome::Failed);
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Activate existing instance failed: "))) << deadPort;
}

TEST(BringWindowToFrontTest, RestoresOnlyWhenMinimisedThenShowsAndFocuses) {
  struct Case {
    bool minimized;
    QStringList calls;
  };
  const Case cases[] = {
      {true, {"initialize", "restore", "show", "focus"}},
      {false, {"initialize", "show", "focus"}},
  };
  for (const auto& c : cases) {
    test::FakeWindowControl window;
    window.minimized = c.minimized;
    EXPECT_TRUE(bringWindowToFront(&window));
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_FALSE(window.minimized);
    EXPECT_TRUE(window.visible);
  }
}

TEST(BringWindowToFrontTest, FailureIsLoggedAndStopsTheSequence) {
  test::FakeWindowControl window;
  window.failNext = {QStringLiteral("show")};
  test::LogCapture log;
  EXPECT_FALSE(bringWindowToFront(&window));
  EXPECT_EQ(window.calls, QStringList({"initialize", "show"}));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Bring window to front failed: show failed")));

  EXPECT_FALSE(bringWindowToFront(nullptr));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Bring window to front failed: no window control")));
}

}  // namespace
}  // namespace nolu
