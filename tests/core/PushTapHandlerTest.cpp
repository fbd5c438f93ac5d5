// The rules of taps that come at awkward moments: for another account, while
// signed out, during another tap. The navigation itself is the program's
// (tests/shell/DesktopNotificationProgramTest.cpp); here it is a list of the
// chats opened.
#include "core/Clock.h"
#include "core/desktop/PushTapHandler.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;

namespace {

// The callbacks capture `this`, so a TapWorld must stay where it was built. The handler is
// declared last and so destroyed first, while the clock and the state its callbacks read still
// exist.
struct TapWorld {
  TapWorld() {
    PushTapHandler::Deps deps{
        .isLoggedIn = [this] { return loggedIn; },
        .currentUserId = [] { return QStringLiteral("u1"); },
        .navigatorReady = [] { return true; },
        .currentRoute = [this] { return route; },
        .currentSessionId = [this] { return openSession; },
        .ensureLinkConnected = [] {},
        .resetToHome = [this] { route = QStringLiteral("/home"); },
        .findSession = [](const QString& sid) -> std::optional<PushTapSession> {
          // Every chat is found at once under its own id, so no test depends on fetchSession,
          // which finds nothing.
          return PushTapSession{sid, sid, QStringLiteral("private")};
        },
        .fetchSession = [](QString) -> QCoro::Task<std::optional<PushTapSession>> { co_return std::nullopt; },
        .openChat =
            [this](const PushTapSession& s) {
              // Besides noting the chat, this moves the route and the open session on, so that the
              // next tap meets the state a real navigation would leave.
              opened << s.sessionId;
              route = QStringLiteral("/chat");
              openSession = s.sessionId;
            },
        .windowHasMessage = [](const QString&) { return true; },
        .windowEmpty = [] { return false; },
        .forceReload = [](QString) -> QCoro::Task<> { co_return; },
    };
    handler = std::make_unique<PushTapHandler>(clock, std::move(deps));
  }
  void tap(const QString& sid, const QString& recipient = {}) {
    handler->onPushTapped({sid, QStringLiteral("m1"), recipient});
  }

  ManualClock clock;
  bool loggedIn = true;
  QString route = QStringLiteral("/home");
  QString openSession;
  QStringList opened;
  std::unique_ptr<PushTapHandler> handler;
};

}  // namespace

TEST(PushTapHandlerTest, TapsForAnotherAccountOrWithoutAChatAreDropped) {
  TapWorld w;
  w.tap(QStringLiteral("s1"), QStringLiteral("someone-else"));
  w.tap(QStringLiteral("  "));
  EXPECT_TRUE(w.opened.isEmpty());
  // Neither tap needs a clock step: the first starts at /home and the second at /chat, and both
  // open within the call.
  w.tap(QStringLiteral("s2"), QStringLiteral("u1"));
  w.tap(QStringLiteral("s3"));  // no recipient: accepted
  EXPECT_EQ(w.opened, (QStringList{QStringLiteral("s2"), QStringLiteral("s3")}));
}

TEST(PushTapHandlerTest, OnlyTheLastTapWhileSignedOutOpensAfterTheSignIn) {
  TapWorld w;
  w.loggedIn = false;
  w.route = QStringLiteral("/login");
  w.tap(QStringLiteral("s1"));
  // The second tap replaces the first instead of queueing behind it, so s1 is never opened.
  w.tap(QStringLiteral("s2"));
  EXPECT_TRUE(w.opened.isEmpty());
  w.loggedIn = true;
  w.handler->onLoggedInChanged(true);
  // It waits for the home page the sign-in goes on to.
  EXPECT_TRUE(w.opened.isEmpty());
  // Nothing in TapWorld leaves /login by itself, so the test plays the sign-in's page change and
  // then lets time pass for the handler to notice it.
  w.route = QStringLiteral("/home");
  w.clock.advance(100);
  EXPECT_EQ(w.opened, QStringList{QStringLiteral("s2")});
  // The kept tap is used up, so a later sign-in has nothing to open again.
  EXPECT_FALSE(w.handler->pendingSignedOutTap().has_value());
}

TEST(PushTapHandlerTest, ATapDuringAnotherWaitsAndOnlyTheNewestOfThoseRuns) {
  TapWorld w;
  w.route = QStringLiteral("/settings");  // the first tap goes home first, which takes a moment
  w.tap(QStringLiteral("s1"));
  ASSERT_TRUE(w.handler->isNavigating());
  w.tap(QStringLiteral("s2"));
  w.tap(QStringLiteral("s3"));
  // The spy is attached before the clock moves, because both navigations end within that one
  // advance.
  QSignalSpy done(w.handler.get(), &PushTapHandler::navigationDone);
  w.clock.advance(50);
  EXPECT_EQ(w.opened, (QStringList{QStringLiteral("s1"), QStringLiteral("s3")}));
  // One signal for s1 and one for s3; s2 was replaced while waiting and gives none.
  EXPECT_EQ(done.size(), 2);
  EXPECT_FALSE(w.handler->isNavigating());
}
