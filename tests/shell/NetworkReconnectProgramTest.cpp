// Where a user starts: the program signed in from its login page against the
// development back end, its link up. The network changes under it (the
// platform's connectivity, played by the test): a change to a set of kinds
// with a connection brings a cut link back at once, at most once per 2 s, and
// not while the program is in the background or nobody is signed in.
#include "DevServer.h"
#include "ImSocketServer.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "im/ImService.h"
#include "im/link/NetworkReconnectService.h"
#include "shell/ProgramAgainstDevServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

namespace nolu {
namespace {

constexpr int kReconnectWaitMs = 20'000;
using NetKind = ConnectivityKind;

class NetworkReconnectProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    // The program's time: it follows real time while the test pumps, and
    // stands while the test looks at what a change did at one moment.
    Clock::setApp(&clock);
    QObject::connect(server->imServer(), &dev::ImSocketServer::userAuthenticated, [this] { ++linksAccepted; });
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    Clock::setApp(nullptr);
  }

  // Waits in real time, the program's clock moving with it.
  bool pump(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 moved = 0;
    while (!done()) {
      if (elapsed.elapsed() > kReconnectWaitMs) return false;
      QTest::qWait(5);
      const qint64 now = elapsed.elapsed();
      clock.advance(now - moved);
      moved = now;
    }
    return true;
  }
  // Waits in real time with the clock standing: only what is due now runs
  // (a reconnect asked for at once, not the link's own back-off).
  bool standing(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          clock.advance(0);
          return done();
        },
        kReconnectWaitMs);
  }

  ImService& im() { return container.need<ImService>(); }
  bool linkUp() { return im().isAuthenticated() && server->imServer()->authenticatedCount() == 1; }

  void signIn() {
    window = showProgram({1280, 800});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump([&] { return container.find<LoginController>() != nullptr; }));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(pump([&] { return currentRoute() == QStringLiteral("/home"); }));
    ASSERT_TRUE(pump([&] { return container.find<ImService>() && linkUp(); }));
    // Registered after the first frame, watching the platform's network.
    watcher = container.find<NetworkReconnectService>();
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(watcher->isSubscribed());
    EXPECT_EQ(watcher->lastKinds(), ConnectivityKinds{NetKind::Wifi});
  }

  // The server cuts the link; the program's own retry waits out its back-off.
  void cutLink() {
    server->imServer()->dropConnections();
    ASSERT_TRUE(standing([&] { return !im().isConnected() && im().isReconnectScheduled(); }));
  }
  // Whether the link stays down at this moment: the back-off retry is still
  // the one pending, and the server saw no new link.
  bool stayedDown() {
    clock.advance(0);
    return serverRoundTrip() && im().isReconnectScheduled() && !im().isConnected() &&
           server->imServer()->connectionCount() == 0;
  }

  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  QQuickWindow* window = nullptr;
  NetworkReconnectService* watcher = nullptr;
  int linksAccepted = 0;
};

TEST_F(NetworkReconnectProgram, ANewConnectionBringsTheCutLinkBackOncePerTwoSeconds) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  test::FakeConnectivity& network = *platform.connectivity;

  // Wi-Fi to Ethernet: the cut link comes back at once, not after its back-off.
  ASSERT_NO_FATAL_FAILURE(cutLink());
  const int before = linksAccepted;
  const qint64 firstTrigger = clock.nowMs();
  network.report({NetKind::Ethernet});
  ASSERT_TRUE(standing([&] { return linkUp(); }));
  EXPECT_EQ(linksAccepted, before + 1);
  EXPECT_EQ(im().stage(), ImConnectionStage::connected);

  // Another change at the same moment is dropped: the link stays down.
  ASSERT_NO_FATAL_FAILURE(cutLink());
  network.report({NetKind::Wifi, NetKind::Ethernet});
  EXPECT_EQ(watcher->lastKinds(), (ConnectivityKinds{NetKind::Wifi, NetKind::Ethernet}));
  EXPECT_TRUE(stayedDown());

  // The link's own retry brings it back; 2 s after the first change, the
  // next change resumes a cut link again.
  ASSERT_TRUE(pump([&] { return linkUp() && clock.nowMs() - firstTrigger >= NetworkReconnectService::kThrottleMs; }));
  ASSERT_NO_FATAL_FAILURE(cutLink());
  const qint64 secondTrigger = clock.nowMs();
  network.report({NetKind::Wifi});
  ASSERT_TRUE(standing([&] { return linkUp(); }));

  // Losing the network resumes nothing; its return does (2 s later).
  ASSERT_TRUE(pump([&] { return clock.nowMs() - secondTrigger >= NetworkReconnectService::kThrottleMs; }));
  ASSERT_NO_FATAL_FAILURE(cutLink());
  network.report({});
  EXPECT_EQ(watcher->lastKinds(), ConnectivityKinds{NetKind::None});
  EXPECT_TRUE(stayedDown());
  network.report({NetKind::None, NetKind::Wifi});
  ASSERT_TRUE(standing([&] { return linkUp(); }));
}

TEST_F(NetworkReconnectProgram, InTheBackgroundOrSignedOutAChangeLeavesTheLinkAlone) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  test::FakeConnectivity& network = *platform.connectivity;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);

  // Hidden: the change finds the program in the background.
  Q_EMIT app->applicationStateChanged(Qt::ApplicationHidden);
  ASSERT_NO_FATAL_FAILURE(cutLink());
  network.report({NetKind::Ethernet});
  EXPECT_TRUE(stayedDown());
  // Back in the foreground the program resumes the link itself.
  Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(standing([&] { return linkUp(); }));

  // Signed out (2 s after the dropped change): no link is wanted, none opens.
  const qint64 dropped = clock.nowMs();
  auto leaving = container.need<AuthService>().logout(false);
  ASSERT_TRUE(
      pump([&] { return leaving.isReady() && clock.nowMs() - dropped >= NetworkReconnectService::kThrottleMs; }));
  ASSERT_TRUE(pump([&] { return server->imServer()->connectionCount() == 0; }));
  network.report({NetKind::Wifi});
  clock.advance(0);
  ASSERT_TRUE(serverRoundTrip());
  EXPECT_FALSE(im().linkWanted());
  EXPECT_EQ(im().stage(), ImConnectionStage::disconnected);
  EXPECT_EQ(server->imServer()->connectionCount(), 0);
}

TEST(NetworkReconnect, ReportedKindsAreNormalisedToASet) {
  const struct {
    QList<NetKind> reported;
    ConnectivityKinds expected;
  } cases[] = {
      {{}, {NetKind::None}},
      {{NetKind::None}, {NetKind::None}},
      {{NetKind::None, NetKind::Wifi}, {NetKind::Wifi}},
      {{NetKind::Wifi, NetKind::Wifi, NetKind::Ethernet}, {NetKind::Wifi, NetKind::Ethernet}},
      {{NetKind::Mobile, NetKind::None, NetKind::Vpn}, {NetKind::Mobile, NetKind::Vpn}},
      {{NetKind::None, NetKind::None}, {NetKind::None}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeConnectivity(c.reported), c.expected) << c.reported.size() << " kinds reported";
  }
}

}  // namespace
}  // namespace nolu
