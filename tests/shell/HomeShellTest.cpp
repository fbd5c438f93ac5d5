/*
 * Checks the home shell at three levels: free functions that turn widths, counts and routes into
 * tabs, HomeController driven by hand, and HomeShell drawn in a QML scene with real clicks and
 * keys. FakeHome stands in for what the controller asks of the program: a test sets its fields to
 * steer the controller and reads its counters to see what was called. IdleSystemTab supplies the
 * services behind the system tab's page. The HomeShellScene fixture joins these through one
 * container, and its tests put the controller there before they build a scene.
 */
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/CommonViewsTestScene.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/home/HomeController.h"
#include "core/home/HomeTabs.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "support/KeyboardButtons.h"
#include "support/SceneWaits.h"
#include "support/platform/FakeDesktopServices.h"
#include "system/connector/SystemTabController.h"
#include "system/gateway/GatewayApi.h"
#include "system/localagents/LocalAgentAccount.h"
#include "system/views/SystemViews.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// The limit is exact and widths are not rounded: 767.9 still gives the bar, 768 is the first width
// with the rail.
TEST(HomeTabs, SideRailFromSevenHundredSixtyEightAndBottomBarBelow) {
  const std::pair<double, bool> cases[] = {{0, false},     {599, false}, {767, false},
                                           {767.9, false}, {768, true},  {1280, true}};
  for (auto [width, rail] : cases) EXPECT_EQ(useSideRail(width), rail) << width;
  // The bottom bar keeps every tab, the system one too.
  const std::pair<int, int> highlights[] = {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {9, 5}};
  // Tab 9 lies past the last tab and still gives item 5, so an index too large ends on the last
  // item.
  for (auto [tab, item] : highlights) EXPECT_EQ(bottomBarHighlightIndex(tab), item) << tab;
}

// 99 is the last count shown as a number and 100 the first shown as "99+". A negative count is
// treated like zero and gives an empty text.
TEST(HomeTabs, BadgeTextHidesBelowOneAndCapsAtNinetyNinePlus) {
  const std::pair<int, QString> cases[] = {{-2, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {120, "99+"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(countBadgeText(count), text) << count;
}

// The query is cut off and blanks around the route are trimmed before matching, but a segment has
// to match whole: "/home/agentsX" is no tab. An empty optional keeps "not a home route" apart from
// tab 0.
TEST(HomeTabs, HomeRoutesMapToTheirTabsByPath) {
  const std::pair<QString, std::optional<int>> cases[] = {
      {"/home", 0},
      {"/home/agents", 1},
      {"/home/agents?from=deeplink", 1},
      {"/home/eggs-pond", 2},
      {"/home/contacts", 3},
      {"/home/settings", 4},
      {" /home/system ", 5},
      {"/home/agentsX", std::nullopt},
      {"/chat", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [route, tab] : cases) EXPECT_EQ(homeTabIndexOfRoute(route), tab) << route.toStdString();
}

// The fields are read at each call, so a test may change one midway and the controller sees it the
// next time it asks.
struct FakeHome {
  // unreadAll answers the question that includes muted conversations, unreadUnmuted the one that
  // leaves them out. The two are set independently, which lets a test show which one the
  // controller used.
  int unreadAll = 0;
  int unreadUnmuted = 0;
  int requests = 0;
  // By default the user is signed in and the link is down, the state in which a ready home
  // reconnects.
  bool loggedIn = true;
  bool connected = false;
  QString route = "/home";
  int reconnects = 0;
  int announcements = 0;
  int loginNavigations = 0;

  // The lambdas hold this, so the FakeHome must stay where it is and outlive the controller made
  // from them.
  HomeControllerDeps deps() {
    // Designated initializers have to follow the order in which HomeControllerDeps declares its
    // fields.
    HomeControllerDeps c{
        .isLoggedIn = [this] { return loggedIn; },
        .isImConnected = [this] { return connected; },
        .reconnectIm = [this] { ++reconnects; },
        .announceReconnect = [this] { ++announcements; },
        .navigateToLogin = [this] { ++loginNavigations; },
        .totalUnread = [this](bool includeMuted) { return includeMuted ? unreadAll : unreadUnmuted; },
        .pendingFriendRequests = [this] { return requests; },
        .currentRoute = [this] { return route; },
        .promptPhoneBind = [] {},
    };
    return c;
  }
};

TEST(HomeController, TapSelectsTabAndReTapOfConversationsWithUnreadBumpsTheScrollTrigger) {
  struct Case {
    const char* name;
    int current;
    int tapped;
    // Goes into unreadAll only while unreadUnmuted stays 0, so a bump shows that muted unread
    // messages count for the trigger.
    int unreadIncludingMuted;
    int expectedTab;
    bool bumps;
  } cases[] = {
      {"re-tap conversations with unread", 0, 0, 3, 0, true},
      {"re-tap with only muted unread", 0, 0, 1, 0, true},
      {"re-tap without unread", 0, 0, 0, 0, false},
      {"tap conversations from agents", 1, 0, 5, 0, false},
      {"tap another tab", 0, 2, 5, 2, false},
      {"re-tap another tab", 3, 3, 5, 3, false},
      {"index 7 means conversations", 0, 7, 2, 0, true},
      {"negative index from agents", 1, -1, 2, 0, false},
      {"system tab", 0, 5, 0, 5, false},
  };
  // Each case gets a fresh controller, so its trigger starts at 0 and can be compared with 0 or 1
  // directly.
  for (const Case& c : cases) {
    FakeHome links;
    links.unreadAll = c.unreadIncludingMuted;
    HomeController home(links.deps(), nullptr);
    // Sets the starting tab without acting as a tap. If it bumped the trigger too, re-tapping
    // conversations with 3 unread would end at 2, not 1.
    home.selectTabByIndex(c.current);
    home.onTabTapped(c.tapped);
    // An index out of range falls back to tab 0 here, on either side: 7 and -1 both do. From tab
    // 0, index 7 therefore counts as a re-tap and bumps the trigger.
    EXPECT_EQ(home.currentTab(), c.expectedTab) << c.name;
    EXPECT_EQ(home.scrollToUnreadTrigger(), c.bumps ? 1 : 0) << c.name;
  }
}

TEST(HomeController, TabPagesAreBuiltOnFirstVisitAndKept) {
  FakeHome links;
  HomeController home(links.deps(), nullptr);
  QSignalSpy visited(&home, &HomeController::visitedTabsChanged);
  // The first tab counts as visited before any tap.
  EXPECT_EQ(home.visitedTabList(), QVariantList{0});
  home.onTabTapped(1);
  home.onTabTapped(0);
  home.onTabTapped(1);
  // The inner parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(home.visitedTabList(), (QVariantList{0, 1}));
  EXPECT_FALSE(home.isVisited(2));  // the eggs pond waits for its first visit
  // Three taps give one signal: only the first tap on tab 1 changes the list.
  EXPECT_EQ(visited.count(), 1);
}

TEST(HomeController, FollowsHomeRoutesAndConnectsTheLinkWhenReady) {
  FakeHome links;
  links.route = "/home/contacts?tab=requests";
  links.requests = 2;
  links.unreadUnmuted = 120;
  // In manual mode frame work waits for pumpFrame(), which lets the test look at the state between
  // putting the controller and its first frame.
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  // The container takes ownership and starts the controller's life cycle; the raw pointer is good
  // only while the container keeps it. Tab, badges and announcement are there right away, the
  // reconnect waits for the frame.
  auto* home = container.put(std::make_unique<HomeController>(links.deps(), nullptr));
  EXPECT_EQ(home->currentTab(), 3);
  EXPECT_EQ(home->pendingFriendRequestCount(), 2);
  // This is the unmuted count, as unreadAll is still 0. The controller keeps the full 120; the cap
  // at "99+" belongs to the badge text.
  EXPECT_EQ(home->unreadCount(), 120);
  EXPECT_EQ(links.reconnects, 0);     // not before the first frame,
  EXPECT_EQ(links.announcements, 1);  // but the first frame knows it comes
  frames.pumpFrame();
  EXPECT_EQ(links.reconnects, 1);
  EXPECT_EQ(links.announcements, 1);
  EXPECT_EQ(links.loginNavigations, 0);

  home->onRouteChanged("/chat");  // not a home route: nothing changes
  EXPECT_EQ(home->currentTab(), 3);
  home->onRouteChanged("/home/system");
  EXPECT_EQ(home->currentTab(), 5);
  // A tap picks another tab; a page pushed from it and closed again comes
  // back to the same home route, which keeps the chosen tab.
  home->onTabTapped(4);
  home->onRouteChanged("/settings");
  home->onRouteChanged("/home/system");
  EXPECT_EQ(home->currentTab(), 4);

  links.requests = 1;
  // The spy is made before the refresh, as changing the fake's field tells the controller nothing:
  // only refreshBadges() asks again, finds 1 where it had 2, and signals once.
  QSignalSpy badges(home, &HomeController::badgesChanged);
  home->refreshBadges();
  EXPECT_EQ(home->pendingFriendRequestCount(), 1);
  EXPECT_EQ(badges.count(), 1);
}

TEST(HomeController, ReadyHomeSendsASignedOutUserToLoginAndLeavesAConnectedLinkAlone) {
  for (bool loggedIn : {false, true}) {
    FakeHome links;
    links.loggedIn = loggedIn;
    links.connected = true;
    HomeController home(links.deps(), nullptr);
    // No container runs the life cycle here, so the test calls the two steps itself, in the
    // container's order: init, then ready.
    home.onInit();
    home.onReady();
    EXPECT_EQ(links.loginNavigations, loggedIn ? 0 : 1);
    EXPECT_EQ(links.reconnects, 0);
    EXPECT_EQ(links.announcements, 0);
  }
  FakeHome signedOut;
  // The link is down here, unlike in the loop above, so only being signed out can hold the
  // announcement back.
  signedOut.loggedIn = false;
  HomeController home(signedOut.deps(), nullptr);
  home.onInit();
  EXPECT_EQ(signedOut.announcements, 0);  // no link is coming for a signed-out user
}

// What the system tab's screens reach: a controller that watches nothing
// and an account that creates nothing.
struct IdleSystemTab {
  // Each answer is empty, so the system page can be built and walked without agents, sessions or
  // chats.
  struct NoAccount final : LocalAgentAccount {
    QCoro::Task<std::optional<CreatedLocalAgent>> createAgent(Json) override { co_return std::nullopt; }
    QString lastError() const override { return {}; }
    QString builtInAgentApiUrl() const override { return {}; }
    QCoro::Task<QString> openLatestSession(QString) override { co_return QString(); }
    void clearSessionListCache() override {}
    void openChat(QString, QString) override {}
  };
  // Only toasts needs the scheduler from outside. Members are built in declaration order, so clock
  // exists by the time toasts takes it.
  explicit IdleSystemTab(FrameScheduler& frames) : toasts(clock, frames) {}
  // The engine is given a pointer to a member, so this object has to outlive it.
  void provide(QQmlEngine& engine) {
    SystemViews::provide(
        engine, SystemViewsNeighbours{
                    {controller, account, toasts, texts, clock, gateway}, DialogService::instance(), &clipboard, urls});
  }
  // The order of these members is an order of dependence: the controller takes clock, texts and
  // toasts, the HTTP client takes the clock, and the gateway takes the client. A member moved
  // above one it uses would be handed an object not yet built.
  ManualClock clock;
  Translations texts;
  ToastService toasts;
  static ConnectorSettings unwatched() {
    ConnectorSettings s;
    s.watch = false;
    return s;
  }
  SystemTabController controller{SystemTabNeighbours{clock, texts, toasts}, unwatched()};
  NoAccount account;
  FakeClipboard clipboard;
  // A gateway nobody answers (its requests fail to their fallbacks).
  static HttpClientOptions nowhere() {
    HttpClientOptions o;
    // A loopback address keeps the requests on this machine.
    o.baseUrl = QStringLiteral("http://127.0.0.1:1");
    return o;
  }
  HttpClient gatewayClient{nowhere(), nullptr, &clock};
  GatewayApi gateway{gatewayClient};
  FakeUrlLauncher urls;
};

class HomeShellScene : public ::testing::Test {
 protected:
  void SetUp() override { Container::setApp(&container); }
  // Members are destroyed only after TearDown, so the global pointer is cleared while the
  // container still exists.
  void TearDown() override { Container::setApp(nullptr); }

  // The fake's counts are set first because the controller reads them when it is put. The
  // container owns the result.
  HomeController* putHome() {
    links.unreadUnmuted = 120;
    links.requests = 2;
    return container.put(std::make_unique<HomeController>(links.deps(), nullptr));
  }

  // Looks for the names prefix0 up to prefix(n-1). A missing item counts as not visible, so a
  // result of n proves that each one exists and is shown.
  static int visibleCount(const test::ViewScene& scene, const QString& prefix, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i)
      if (auto* item = scene.find(prefix + QString::number(i)); item && item->isVisible()) ++count;
    return count;
  }

  // Declared first and so destroyed last: the controller in the container holds lambdas that refer
  // to it. The scheduler likewise stands before the container and the system tab that use it.
  FakeHome links;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Container container{frames};
  IdleSystemTab system{frames};
  std::function<void(QQmlEngine&)> prepare() {
    return [this](QQmlEngine& engine) { system.provide(engine); };
  }
};

TEST_F(HomeShellScene, WidthChoosesRailOrBottomBarAndSystemTabHighlightsSettingsInTheBar) {
  HomeController* home = putHome();
  test::ViewScene scene("import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }",
                        QSize(768, 600), {}, &container, prepare());
  // The rail is made for the first frame; the bar of narrow windows is made
  // after it, before the window can be narrowed.
  auto* rail = scene.find("homeSideRail");
  ASSERT_TRUE(rail);
  QQuickItem* bar = nullptr;
  // The predicate stores what it finds, so bar is set once the wait succeeds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = scene.find("homeBottomBar")) != nullptr; }));
  EXPECT_TRUE(rail->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(visibleCount(scene, "railItem", 6), 6);

  home->selectTabByIndex(5);
  // One pixel below the limit, so this step alone swaps rail for bar.
  scene.resize(QSize(767, 600));
  EXPECT_FALSE(rail->isVisible());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(visibleCount(scene, "barItem", 6), 6);  // the system tab too
  EXPECT_EQ(bar->property("highlighted").toInt(), 5);
  EXPECT_TRUE(scene.find("home_tab_5")->isVisible());  // the system page stays shown

  // Badges: 120 unread shows "99+", two pending requests show 2.
  QStringList pills;
  // Only visible pills are read, since the hidden rail is still in the scene next to the bar.
  for (QQuickItem* pill : scene.findAll("countPill"))
    if (pill->isVisible()) pills << pill->childItems().first()->property("text").toString();
  // Sorting makes the check independent of the order in which the scene lists the pills.
  pills.sort();
  EXPECT_EQ(pills, (QStringList{"2", "99+"}));
}

TEST_F(HomeShellScene, TapOnTheRailSwitchesTabsAndBuildsEachPageOnlyOnItsFirstVisit) {
  HomeController* home = putHome();
  test::ViewScene scene("import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }",
                        QSize(1280, 720), {}, &container, prepare());
  // The home_tab_N holder is there from the start; its item property stays null until the page is
  // built.
  auto pageOf = [&](int i) { return scene.find("home_tab_" + QString::number(i))->property("item").value<QObject*>(); };
  EXPECT_NE(pageOf(0), nullptr);
  EXPECT_EQ(pageOf(1), nullptr);
  EXPECT_EQ(pageOf(2), nullptr);

  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("railItem1")));
  EXPECT_EQ(home->currentTab(), 1);
  // Remembered so that the later check compares identity: a rebuilt page would be another object.
  QObject* agents = pageOf(1);
  ASSERT_NE(agents, nullptr);
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("railItem0")));
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("railItem1")));
  EXPECT_EQ(pageOf(1), agents);  // kept alive, not rebuilt
  EXPECT_EQ(pageOf(2), nullptr);
  EXPECT_FALSE(scene.find("home_tab_0")->isVisible());
}

// Every row of tabs is walked alike from the keyboard: the arrows along the
// row move the keyboard to the next tab and stop at the ends without
// opening anything, Return or Enter opens the tab reached, and the tab
// holding the keyboard is marked.
TEST_F(HomeShellScene, EveryRowOfTabsIsWalkedByItsArrowsAndOpensOnReturn) {
  HomeController* home = putHome();
  // The rail runs down the window, so Up and Down walk it; the other two rows run across and use
  // Left and Right.
  struct Case {
    const char* row;
    QSize size;
    int homeTab;  // the home tab that shows the row
    const char* prefix;
    int count;
    Qt::Key back;
    Qt::Key forward;
  } cases[] = {
      {"rail", {1280, 720}, 0, "railItem", 6, Qt::Key_Up, Qt::Key_Down},
      {"bottom bar", {700, 720}, 0, "barItem", 6, Qt::Key_Left, Qt::Key_Right},
      {"system tabs", {1280, 720}, 5, "systemTab_", 3, Qt::Key_Left, Qt::Key_Right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    home->selectTabByIndex(c.homeTab);
    // A control after the shell, so that Tab has somewhere to go from a row
    // where the page holds none.
    test::ViewScene scene(
        "import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent }\n"
        "AppButton { objectName: \"after\"; width: 8; height: 8; text: \"After\" } }",
        c.size, {}, &container, prepare());
    // An item has active focus only in an active window, so the focus checks below would fail
    // without this.
    scene.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    // Waits because a row may be made after the first frame, as the bottom bar is. Gives null when
    // the wait runs out.
    auto tab = [&](int i) {
      QQuickItem* item = nullptr;
      (void)QTest::qWaitFor([&] { return (item = scene.find(c.prefix + QString::number(i))) != nullptr; });
      return item;
    };
    // Read only in the system row's case, through opened(); it may be null in the others.
    QQuickItem* bar = scene.find(QStringLiteral("systemTabBar"));
    // The rows keep their choice in different places: the system row in its bar's own index, the
    // rail and the bottom bar in the controller.
    auto opened = [&] { return c.homeTab == 5 ? bar->property("currentIndex").toInt() : home->currentTab(); };
    auto marked = [&](QQuickItem* item) {
      // The rail marks its pill's outline, the others show the shared ring.
      if (QString::fromLatin1(c.prefix) != QLatin1String("railItem")) return test::focusRingShown(item);
      for (QQuickItem* pill : scene.findAll(QStringLiteral("railTabPill")))
        if (item->isAncestorOf(pill)) return pill->property("border").value<QObject*>()->property("width").toInt() > 0;
      return false;
    };
    const int before = opened();
    ASSERT_NE(tab(0), nullptr);
    tab(0)->forceActiveFocus(Qt::TabFocusReason);
    // Presses once more than there are steps. With 6 tabs i runs from 1 to 6, and the last press
    // must leave the keyboard on tab 5.
    for (int i = 1; i < c.count + 1; ++i) {
      QTest::keyClick(&scene.window(), c.forward);
      const int at = std::min(i, c.count - 1);
      EXPECT_TRUE(tab(at)->hasActiveFocus()) << "after " << i << " presses";
      EXPECT_TRUE(marked(tab(at))) << at;
    }
    EXPECT_EQ(opened(), before) << "passing a tab opens nothing";
    // One step back from the end: tab 4 of six, or tab 1 of the three system tabs. Return then
    // opens that one.
    QTest::keyClick(&scene.window(), c.back);
    EXPECT_TRUE(tab(c.count - 2)->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(opened(), c.homeTab == 5 ? 1 : c.count - 2);
    QTest::keyClick(&scene.window(), c.back);
    // The keypad's Enter is a different key from Return, so both are tried: this one opens tab 3
    // of six, or system tab 0.
    QTest::keyClick(&scene.window(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(opened(), c.homeTab == 5 ? 0 : c.count - 3);
    EXPECT_TRUE(tab(c.count - 3)->hasActiveFocus()) << "the opened tab keeps the keyboard";
    for (int i = 0; i < c.count; ++i)  // a screen reader hears which tab is open
      EXPECT_EQ(QAccessible::queryAccessibleInterface(tab(i))->state().selected, i == c.count - 3) << i;
    // More presses than needed, to show that the row stops at its start. In a row of six, wrapping
    // round would end on tab 3 again.
    for (int i = 0; i < c.count; ++i) QTest::keyClick(&scene.window(), c.back);
    EXPECT_TRUE(tab(0)->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_End);
    EXPECT_TRUE(tab(c.count - 1)->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_Home);
    EXPECT_TRUE(tab(0)->hasActiveFocus());
    EXPECT_EQ(opened(), c.homeTab == 5 ? 0 : c.count - 3) << "Home and End open nothing";
    // The row is one Tab stop: Tab leaves it from any tab, Shift+Tab comes
    // back to the open one.
    QTest::keyClick(&scene.window(), c.forward);
    // In the rows of six the keyboard is now on tab 1 while tab 3 is open, so coming back to the
    // open tab differs from coming back to the last one focused.
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    auto inRow = [&](const QQuickItem* focused) {
      for (int i = 0; i < c.count; ++i)
        if (focused == tab(i)) return i;
      return -1;
    };
    EXPECT_EQ(inRow(scene.window().activeFocusItem()), -1) << "Tab stayed in the row";
    // Qt reports Shift+Tab as a key of its own, Backtab, with Shift held.
    QTest::keyClick(&scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    const int back = inRow(scene.window().activeFocusItem());
    // Stops the test here because back is used as an index next, and -1 names no tab.
    ASSERT_GE(back, 0) << "Shift+Tab did not come back to the row";
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(tab(back))->state().selected) << back;
    EXPECT_TRUE(marked(tab(back)));
    home->selectTabByIndex(0);
  }
}

// A click on another tab hides the page holding the keyboard: the keys
// follow to the page shown (they went on into the hidden one: letters into
// the hidden search field, arrows and Space to a hidden tab), and come back
// to where they were when its tab is shown again.
TEST_F(HomeShellScene, AClickOnAnotherTabTakesTheKeyboardAlongFromThePageItHides) {
  HomeController* home = putHome();
  // Chosen before the scene is built, so that the system page with its tabs is the one shown
  // first.
  home->selectTabByIndex(5);
  test::ViewScene scene("import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }",
                        QSize(1280, 720), {}, &container, prepare());
  scene.window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
  QQuickItem* systemTab = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (systemTab = scene.find(QStringLiteral("systemTab_1"))) != nullptr; }));
  systemTab->forceActiveFocus(Qt::TabFocusReason);
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("railItem1")));
  // Without the switch the page would not be hidden and the focus checks below would prove
  // nothing.
  ASSERT_EQ(home->currentTab(), 1);
  QQuickItem* focused = scene.window().activeFocusItem();
  ASSERT_NE(focused, nullptr);
  // The hidden page stays in the scene, so the keyboard could still be inside it.
  EXPECT_FALSE(scene.find(QStringLiteral("home_tab_5"))->isAncestorOf(focused)) << "the keys stay in the hidden page";
  QQuickItem* shown = scene.find(QStringLiteral("home_tab_1"));
  // isAncestorOf() is false for the item itself, so focus on the page's own holder is checked
  // separately.
  EXPECT_TRUE(focused == shown || shown->isAncestorOf(focused));
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("railItem5")));
  // The pointer found earlier still serves because the page was kept while hidden.
  EXPECT_TRUE(systemTab->hasActiveFocus()) << "back on its tab, the keyboard is where it was";
  home->selectTabByIndex(0);
}

TEST_F(HomeShellScene, TheAgentToolbarSwitchShowsOnlyWithASystemTabToolbarAndFlipsTheFlag) {
  HomeController* home = putHome();
  test::ViewScene scene("import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }",
                        QSize(1280, 720), {}, &container, prepare());
  QQuickItem* toggle = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (toggle = scene.find("agentToolbarSwitch")) != nullptr; }));
  // The switch exists but stays hidden until a toolbar is available. Whether the toolbar is wanted
  // is a separate flag, already on.
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_TRUE(home->showAgentToolbar()) << "on from the start";
  home->setAgentToolbarAvailable(true);
  ASSERT_TRUE(toggle->isVisible());
  // A newly shown item gets its place when the frame is laid out; a click aimed before that could
  // miss it.
  ASSERT_TRUE(test::waitForFrame(&scene.window()));  // the title bar's row takes it in
  // Kept for comparison, so the test checks that the label changes and returns without depending
  // on its wording.
  const QString hideLabel = toggle->property("label").toString();
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(toggle));
  EXPECT_FALSE(home->showAgentToolbar());
  EXPECT_NE(toggle->property("label").toString(), hideLabel);
  // The same switch is now worked from the keyboard, which takes the flag and the label back to
  // where they began.
  toggle->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), Qt::Key_Space);
  EXPECT_TRUE(home->showAgentToolbar());
  EXPECT_EQ(toggle->property("label").toString(), hideLabel);
}

// Renders the shell wide and narrow; with NOLU_VIEWS_SHOTS=<folder> set the
// frames are saved there as PNG for a person to look at.
TEST_F(HomeShellScene, RendersWideWithRailAndNarrowWithBottomBar) {
  putHome();
  Translations texts;
  texts.setTables(loadTranslations());
  texts.setLocale(fallbackLocale());
  Translations::setApp(&texts);
  // Clears the global pointer also when an ASSERT leaves the test early. Declared after texts, the
  // guard runs before texts is destroyed.
  const auto restore = qScopeGuard([] { Translations::setApp(nullptr); });
  const QString shots = qEnvironmentVariable("NOLU_VIEWS_SHOTS");
  // Has to stay equal to the accent set in the QML below, since the pixels are compared with it
  // exactly.
  const QColor accent(0xE6, 0x39, 0x46);
  // One size on each side of the 768 limit, so both layouts are drawn.
  for (QSize size : {QSize(1280, 720), QSize(700, 720)}) {
    test::ViewScene scene(
        "import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }", size);
    const QImage frame = scene.grab();
    // The grabbed frame is measured in device pixels, so the scene's size is scaled before
    // comparing.
    ASSERT_EQ(frame.size(), size * scene.window().effectiveDevicePixelRatio());
    // The selected item is drawn in the accent colour: at the top left for
    // the rail, at the bottom left for the bar.
    const QRect area = size.width() >= 768 ? QRect(0, 0, 64, 80) : QRect(0, size.height() - 58, size.width() / 5, 58);
    int accentPixels = 0;
    // QRect::bottom() and right() are the last row and column inside, hence <=. At 700 by 720 this
    // reads rows 662 to 719 and columns 0 to 139.
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) accentPixels += QColor(frame.pixel(x, y)) == accent;
    // Blended edge pixels do not match the exact colour, so the limit is low, yet high enough that
    // a few stray pixels do not pass.
    EXPECT_GT(accentPixels, 20) << size.width();
    // The width in the name keeps the two pictures apart.
    if (!shots.isEmpty()) frame.save(QDir(shots).filePath(QStringLiteral("home_shell_%1.png").arg(size.width())));
  }
}

}  // namespace
