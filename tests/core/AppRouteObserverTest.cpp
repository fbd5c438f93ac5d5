// The app-wide route observer on a real navigator: subscribers hear their
// own route's push and pop and the routes pushed over it and popped off it;
// a page state's subscription moves only when its route does.
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/nav/AppRouteObserver.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "support/LogCapture.h"
#include "support/NothingUnsaved.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

struct RecordingState : RouteAware {
  explicit RecordingState(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
  void didPush() override { log_ << name_ + QStringLiteral(":push"); }
  void didPop() override { log_ << name_ + QStringLiteral(":pop"); }
  void didPushNext() override { log_ << name_ + QStringLiteral(":pushNext"); }
  void didPopNext() override { log_ << name_ + QStringLiteral(":popNext"); }
  QStringList& log_;
  QString name_;
};

RouteEntry observerRoute(const char* name) {
  RouteEntry e;
  e.name = QString::fromLatin1(name);
  e.page = QStringLiteral("TestPage");
  return e;
}

class AppRouteObserverTest : public ::testing::Test {
 protected:
  std::vector<RouteEntry> table{observerRoute("/home"), observerRoute("/a"), observerRoute("/b")};
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Container container{frames};
  test::LogCapture capture;
  AppRouteObserver observer;
  QStringList log;
};

TEST_F(AppRouteObserverTest, SubscribersHearPushesOverTheirRouteAndPopsBackToIt) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  observer.observe(&nav);
  ASSERT_TRUE(nav.resetTo(QStringLiteral("/home")));
  RecordingState home(log, QStringLiteral("home"));
  RouteSubscription homeSub(&home, observer);
  homeSub.update(nav.top());
  ASSERT_TRUE(nav.push(QStringLiteral("/a")));
  RecordingState a(log, QStringLiteral("a"));
  RouteSubscription aSub(&a, observer);
  aSub.update(nav.top());
  ASSERT_TRUE(nav.pop());
  EXPECT_EQ(log, (QStringList{QStringLiteral("home:push"), QStringLiteral("home:pushNext"), QStringLiteral("a:push"),
                              QStringLiteral("a:pop"), QStringLiteral("home:popNext")}));
  observer.observe(nullptr);
}

TEST_F(AppRouteObserverTest, ASubscriptionMovesOnlyWithItsRoute) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  ASSERT_TRUE(nav.resetTo(QStringLiteral("/home")));
  RecordingState state(log, QStringLiteral("s"));
  {
    RouteSubscription sub(&state, observer);
    sub.update(nullptr);  // no enclosing route: nothing
    EXPECT_EQ(sub.route(), nullptr);
    RoutePage* home = nav.top();
    sub.update(home);
    sub.update(home);  // the same route again: no second subscription
    EXPECT_EQ(log, QStringList{QStringLiteral("s:push")});
    ASSERT_TRUE(nav.push(QStringLiteral("/b")));
    sub.update(nav.top());
    EXPECT_FALSE(observer.isSubscribed(&state, home));
    EXPECT_TRUE(observer.isSubscribed(&state, nav.top()));
  }
  // Gone with the state.
  EXPECT_FALSE(observer.isSubscribed(&state, nav.top()));
}

// The pages under the top that stay painted: those under an unbroken run of
// routes that are not opaque, never counting past the bottom page.
TEST(RootRouteNavigatorPainting, PagesUnderRoutesThatAreNotOpaqueStayPainted) {
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Container container{frames};
  test::LogCapture capture;
  RouteEntry see = observerRoute("/see");
  see.opaque = false;
  RouteEntry over = observerRoute("/over");
  over.opaque = false;
  const std::vector<RouteEntry> table{observerRoute("/home"), observerRoute("/a"), see, over};
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  EXPECT_EQ(nav.paintedBelowTop(), 0);
  ASSERT_TRUE(nav.resetTo(QStringLiteral("/see")));
  EXPECT_EQ(nav.paintedBelowTop(), 0);
  ASSERT_TRUE(nav.resetTo(QStringLiteral("/home")));
  ASSERT_TRUE(nav.push(QStringLiteral("/see")));
  EXPECT_EQ(nav.paintedBelowTop(), 1);
  ASSERT_TRUE(nav.push(QStringLiteral("/over")));
  EXPECT_EQ(nav.paintedBelowTop(), 2);
  ASSERT_TRUE(nav.push(QStringLiteral("/a")));
  EXPECT_EQ(nav.paintedBelowTop(), 0);
  ASSERT_TRUE(nav.push(QStringLiteral("/see")));
  EXPECT_EQ(nav.paintedBelowTop(), 1);  // the opaque page below stops the run
}

}  // namespace
}  // namespace nolu
