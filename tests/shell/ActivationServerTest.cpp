// The activation server's line handling and connection limits, the client
// side that a second start runs, and bringing the window to the front.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/platform/qt/LaunchDeepLinks.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/WindowFront.h"
#include "support/platform/FakeWindowControl.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#endif

namespace nolu {
namespace {

// Runs ActivationServer on a socket in a temporary folder and talks to it with plain local sockets
// or through activateRunningInstance, the call a second start makes. Input is split into lines,
// and matching ones come out as signals, which the tests count with spies. Deadlines follow a
// ManualClock, so time passes only when a test advances it, while socket traffic needs the event
// loop, which runs inside the waits. The last tests cover bringWindowToFront on a fake window.
// This limit bounds each wait in real milliseconds.
constexpr int kWaitMs = 5000;

class ActivationServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start(dir_.path())) << server_.errorString().toStdString(); }

  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
  // A connected client may still be unknown to the server, which accepts it once the event loop
  // runs.
  std::unique_ptr<QLocalSocket> connectClient() {
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(server_.socketPath());
    EXPECT_TRUE(client->waitForConnected(kWaitMs));
    return client;
  }

  // Sends the bytes on a fresh connection, ends the input and waits until the
  // server has closed its side.
  int activationsFor(const QByteArray& bytes) {
    // Both spies exist before the connection does, so no signal can be missed.
    QSignalSpy activated(&server_, &ActivationServer::activateRequested);
    QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
    auto client = connectClient();
    client->write(bytes);
    client->flush();
    // Pending bytes are still written before the socket closes. The end of input then completes a
    // last line that has no line feed.
    client->disconnectFromServer();
    EXPECT_TRUE(closed.wait(kWaitMs));
    return int(activated.size());
  }

  test::LogCapture log_;
  QTemporaryDir dir_;
  ManualClock clock_;
  // Declared last and so destroyed first: it refers to the clock, and its socket lies in the
  // temporary folder.
  ActivationServer server_{clock_};
};

TEST_F(ActivationServerTest, EachTrimmedActivateLineTriggersOnce) {
  struct Case {
    const char* label;
    QByteArray bytes;
    int activations;
  };
  // A line counts when, trimmed, it is exactly "activate" in small letters. Malformed UTF-8 stops
  // the reading for good: in "activate\n\xc3\nactivate\n" the first line has already counted, the
  // lone \xc3 is no complete character, and the third line is never looked at, which gives 1.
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
    // A closed connection must also have given its slot back, or the cases would slowly use up the
    // limit.
    EXPECT_EQ(server_.connectionCount(), 0);
  }
}

TEST_F(ActivationServerTest, LinesOnAnOpenConnectionTriggerAsTheyArrive) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  auto client = connectClient();
  // Half a word without a line end: the server has to keep it until the rest arrives.
  client->write("activ");
  client->flush();
  client->write("ate\n");
  ASSERT_TRUE(activated.wait(kWaitMs));
  // Sent only after the first signal has come, so that the next wait has a signal of its own to
  // wait for.
  client->write("activate\n");
  ASSERT_TRUE(activated.wait(kWaitMs));
  EXPECT_EQ(activated.size(), 2);
  EXPECT_EQ(server_.connectionCount(), 1);
}

TEST_F(ActivationServerTest, SocketLivesInTheProfileFolderAndOnlyItsUserMayUseIt) {
  const QFileInfo socket(QDir(dir_.path()).filePath(QStringLiteral("activation.sock")));
  EXPECT_EQ(server_.socketPath(), socket.filePath());
  ASSERT_TRUE(socket.exists());
  // Connecting to a Unix socket on Linux needs write permission on its file, so these bits decide
  // which users can get in.
  EXPECT_FALSE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
  EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath(QStringLiteral("ipc_port"))));
}

#ifdef Q_OS_LINUX
// Another local user's process cannot send "activate": the connect fails.
TEST_F(ActivationServerTest, AnotherUsersProcessCannotConnect) {
  // Only a privileged process can switch to another user's ids, so without root the test is
  // skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  // Encoded before the fork, so the child only has to read finished bytes.
  const QByteArray path = QFile::encodeName(server_.socketPath());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The exit code tells the parent what happened: 3 if the ids could not be changed, 1 if the
  // connect failed, 0 if it went through. The group is changed before the user, since the right to
  // do so is gone afterwards. _exit skips the exit handlers and destructors that belong to the
  // parent.
  if (child == 0) {
    // Only system calls here: the child must not touch Qt's state.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and the copy below leaves out the last byte, so the path always ends with a null
    // character.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(1);
    (void)!::write(fd, "activate\n", 9);
    ::_exit(0);
  }
  int status = 0;
  // Blocks without running the event loop. The child can still finish, because the system
  // completes or refuses a local connect without waiting for an accept.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Our own request after it is the only one that comes through.
  EXPECT_EQ(activationsFor("activate\n"), 1);
  // This spy has been watching since before the fork, so a line from the child would make it 2.
  EXPECT_EQ(activated.size(), 1);
}
#endif

TEST(ActivationServerStartTest, MissingFolderLeavesNoListener) {
  QTemporaryDir tmp;
  ManualClock clock;
  ActivationServer server(clock);
  // The folder is not created on the way: start fails, and the reason can be read from
  // errorString().
  EXPECT_FALSE(server.start(tmp.filePath(QStringLiteral("missing/folder"))));
  EXPECT_FALSE(server.isListening());
  EXPECT_FALSE(server.errorString().isEmpty());
}

TEST(ActivationServerStartTest, LeftoverSocketOfAnEndedInstanceIsReplaced) {
  QTemporaryDir tmp;
  {
    // A plain file stands in for the leftover; it occupies the path, so listening there fails
    // unless start removes it first.
    QFile leftover(QDir(tmp.path()).filePath(QStringLiteral("activation.sock")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }
  ManualClock clock;
  ActivationServer server(clock);
  ASSERT_TRUE(server.start(tmp.path())) << server.errorString().toStdString();
  QSignalSpy activated(&server, &ActivationServer::activateRequested);
  // Sent means that the line was handed over, not that it was read. The server handles it only in
  // the wait below.
  EXPECT_EQ(activateRunningInstance(tmp.path()), ActivationOutcome::Sent);
  EXPECT_TRUE(activated.wait(kWaitMs));
}

// The deadline runs from the accept and is not renewed by input: a client
// that trickles a line now and then loses its slot all the same.
TEST_F(ActivationServerTest, TricklingConnectionIsClosedAtItsDeadline) {
  QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  auto client = connectClient();
  // The deadline counts from the accept, so the server must have accepted before the clock moves.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.connectionCount() == 1; }, kWaitMs));
  // Four steps of a fifth each bring the clock to four fifths of the deadline, with a line read
  // after every step. The fifth step below reaches the deadline exactly, and the connection must
  // close although it was never idle for long.
  for (int i = 0; i < 4; ++i) {
    clock_.advance(ActivationServer::kConnectionDeadlineMs / 5);
    client->write("activate\n");
    client->flush();
    // Read by the server before the clock moves on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == i + 1; }, kWaitMs));
  }
  EXPECT_EQ(closed.size(), 0);
  clock_.advance(ActivationServer::kConnectionDeadlineMs / 5);
  // Checked without a wait: the server closes the connection while the clock is being advanced.
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(server_.connectionCount(), 0);
  // The client may have noticed the close already; if not, it needs the event loop to learn of it.
  EXPECT_TRUE(client->state() == QLocalSocket::UnconnectedState ||
              QSignalSpy(client.get(), &QLocalSocket::disconnected).wait(kWaitMs));
}

// Sixteen trickling clients hold every slot only until their deadline; a
// real second start then gets through.
TEST_F(ActivationServerTest, SlotsHeldByTricklersFreeUpForARealSecondStart) {
  std::vector<std::unique_ptr<QLocalSocket>> clients;
  for (int i = 0; i < ActivationServer::kMaxConnections; ++i) clients.push_back(connectClient());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.connectionCount() == ActivationServer::kMaxConnections; }, kWaitMs));
  // A byte without a line end, so each client has an unfinished line open when its time runs out.
  for (auto& c : clients) c->write("a");
  // The clock stood still while they were accepted, so all of them share one deadline and a single
  // step ends them all.
  clock_.advance(ActivationServer::kConnectionDeadlineMs);
  EXPECT_EQ(server_.connectionCount(), 0);
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  EXPECT_EQ(activateRunningInstance(dir_.path()), ActivationOutcome::Sent);
  EXPECT_TRUE(activated.wait(kWaitMs));
}

TEST_F(ActivationServerTest, OverlongLineIsClosedWithoutBuffering) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  QSignalSpy closed(&server_, &ActivationServer::connectionClosed);
  auto client = connectClient();
  // One byte more than a line may have, with no line feed. Blanks would be trimmed away, so the
  // limit must apply to the raw bytes.
  client->write(QByteArray(ActivationServer::kMaxLineBytes + 1, ' '));
  client->flush();
  ASSERT_TRUE(closed.wait(kWaitMs));
  EXPECT_EQ(activated.size(), 0);
}

TEST_F(ActivationServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  std::vector<std::unique_ptr<QLocalSocket>> clients;
  for (int i = 0; i < ActivationServer::kMaxConnections; ++i) clients.push_back(connectClient());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.connectionCount() == ActivationServer::kMaxConnections; }, kWaitMs));

  // The connect itself succeeds even when all slots are taken; the refusal shows only as the
  // disconnect that follows.
  auto extra = connectClient();
  QSignalSpy extraClosed(extra.get(), &QLocalSocket::disconnected);
  EXPECT_TRUE(extraClosed.wait(kWaitMs));
  // The newcomer was turned away and took nobody's place.
  EXPECT_EQ(server_.connectionCount(), ActivationServer::kMaxConnections);

  // A freed slot takes new connections again.
  clients.front()->disconnectFromServer();
  // The server must have noticed the free slot first, or the next connection would be refused as
  // well.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server_.connectionCount() == ActivationServer::kMaxConnections - 1; }, kWaitMs));
  EXPECT_EQ(activationsFor("activate\n"), 1);
}

// A later start hands on the links it was given, each as its own line,
// before it asks for the front; a link with a line break is not sent.
TEST_F(ActivationServerTest, SecondStartHandsOnItsLinksBeforeTheActivation) {
  QStringList events;
  QObject::connect(&server_, &ActivationServer::linkRequested,
                   [&](const QString& link) { events << QStringLiteral("open ") + link; });
  QObject::connect(&server_, &ActivationServer::activateRequested, [&] { events << QStringLiteral("activate"); });
  // The middle link contains a line break followed by "activate". Sent as it is, it would arrive
  // as two lines and activate too early, so it is dropped whole and three events remain.
  EXPECT_EQ(activateRunningInstance(dir_.path(), {QStringLiteral("https://share.example/g/abc"),
                                                  QStringLiteral("nolu://auth/qr-login?sid=1\nactivate"),
                                                  QStringLiteral("nolu://auth/qr-login?sid=1&qt=2")}),
            ActivationOutcome::Sent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, kWaitMs)) << events.join(u',').toStdString();
  EXPECT_EQ(events, (QStringList{QStringLiteral("open https://share.example/g/abc"),
                                 QStringLiteral("open nolu://auth/qr-login?sid=1&qt=2"), QStringLiteral("activate")}));
  // From a full command line only the links are kept, in their order; the program name, the option
  // and the plain word are left out.
  EXPECT_EQ(linkArguments({QStringLiteral("nolu"), QStringLiteral("--profile=work"), QStringLiteral("nolu://auth/x"),
                           QStringLiteral("plain"), QStringLiteral("https://share.example/u/a")}),
            (QStringList{QStringLiteral("nolu://auth/x"), QStringLiteral("https://share.example/u/a")}));
}

TEST_F(ActivationServerTest, SecondStartDeliversActivateThroughTheSocket) {
  QSignalSpy activated(&server_, &ActivationServer::activateRequested);
  EXPECT_EQ(activateRunningInstance(dir_.path()), ActivationOutcome::Sent);
  EXPECT_TRUE(activated.wait(kWaitMs));
}

TEST(ActivateRunningInstanceTest, NoSocketMakesNoConnectionAndNoLog) {
  QTemporaryDir tmp;
  test::LogCapture log;
  // Without a socket file there is nobody to ask, which is a result of its own and not a failure,
  // so nothing is logged.
  EXPECT_EQ(activateRunningInstance(tmp.path()), ActivationOutcome::NoServer);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST(ActivateRunningInstanceTest, NoListenerIsLoggedAndReturns) {
  QTemporaryDir tmp;
  {
    // A plain file where the socket belongs: nobody listens there.
    QFile stale(QDir(tmp.path()).filePath(QStringLiteral("activation.sock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  test::LogCapture log;
  // The file exists but the connect fails, which sets this apart from NoServer and puts a line in
  // the log.
  EXPECT_EQ(activateRunningInstance(tmp.path()), ActivationOutcome::Failed);
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Activate existing instance failed: ")));
}

TEST(BringWindowToFrontTest, RestoresOnlyWhenMinimisedThenShowsAndFocuses) {
  struct Case {
    bool minimized;
    QStringList calls;
  };
  // The expected calls in order; restore appears only for a minimised window, and after either run
  // the window must be visible.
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
  // The fake records the failing call as well, so "show" is in the list while "focus", which would
  // come next, is not.
  window.failNext = {QStringLiteral("show")};
  test::LogCapture log;
  EXPECT_FALSE(bringWindowToFront(&window));
  EXPECT_EQ(window.calls, QStringList({"initialize", "show"}));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Bring window to front failed: show failed")));

  EXPECT_FALSE(bringWindowToFront(nullptr));
  // A null window is reported the same way as a failed step, so there are two lines: one for the
  // failed show and one for the null.
  EXPECT_EQ(log.lines().filter(QStringLiteral("⚠️ Bring window to front failed: ")).size(), 2);
}

}  // namespace
}  // namespace nolu
