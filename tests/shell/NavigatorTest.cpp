/*
 * Runs a RootRouteNavigator over small route tables and the app's own table, and a
 * SplashController over stub callbacks, checking what each change does to the page stack, the
 * container and the log. The fixture owns the route table, a manual frame scheduler and the
 * container. Each navigator test builds its own navigator on them as a local, so the navigator
 * ends before they do. Probe controllers registered by a route binding write their close into a
 * shared journal, which shows the order of teardown. A test first resets to a start route, since
 * the stack begins empty, and then pushes, pops or resets from there.
 */
#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/SecretStore.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/routes/BindingScope.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "shell/bootstrap/SplashController.h"
#include "shell/routes/AppRoutes.h"
#include "support/LogCapture.h"
#include "support/NothingUnsaved.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;

namespace {

struct Journal {
  QStringList events;
};

// A page controller that reports its close.
struct Probe : Lifecycle {
  // Keeps a reference to the journal, so the journal must outlive each probe, including probes
  // that close while the container is torn down.
  Probe(Journal& j, QString name) : j_(j), name_(std::move(name)) {}
  void onClose() override { j_.events << name_ + QStringLiteral(":close"); }
  Journal& j_;
  QString name_;
};
// A type of its own, so that one route can register both an eager and a lazy probe under the same
// tag and the tests can look up each by type.
struct LazyProbe : Probe {
  using Probe::Probe;
};

class ProbeBinding : public RouteBinding {
 public:
  explicit ProbeBinding(Journal& j) : j_(j) {}
  // Tags both probes with the route's path, so "/a" and "/b" hold separate instances although they
  // share this binding object.
  void dependencies(BindingScope& scope) override {
    const QString path = scope.route().path;
    scope.now(std::make_unique<Probe>(j_, path + QStringLiteral(" now")), path);
    // A plain pointer for the factory to copy. Naming j_ in the lambda would capture the binding
    // itself, and the factory may run long after this call has returned.
    Journal* j = &j_;
    scope.lazy<LazyProbe>([j, path] { return std::make_unique<LazyProbe>(*j, path + QStringLiteral(" lazy")); }, path);
  }

 private:
  Journal& j_;
};

// Without a binding argument the entry's binding stays null, which makes a route that registers no
// controllers.
RouteEntry route(const char* name, std::shared_ptr<RouteBinding> binding = {}) {
  RouteEntry e;
  e.name = QString::fromLatin1(name);
  e.page = QStringLiteral("TestPage");
  e.binding = std::move(binding);
  return e;
}

class NavigatorTest : public ::testing::Test {
 protected:
  NavigatorTest() {
    // Three routes can share one binding because it holds no state per route: the path comes from
    // the scope on each call.
    auto probes = std::make_shared<ProbeBinding>(journal);
    table = {route("/login"), route("/home"), route("/report", probes), route("/a", probes), route("/b", probes)};
  }

  // Lists the stack from the bottom to the top, so the last name is the page shown.
  QStringList names(const RootRouteNavigator& nav) const {
    QStringList out;
    for (RoutePage* p : nav.pages()) out << p->name();
    return out;
  }

  // Declared before the container: members are destroyed in reverse order, so a probe closed by
  // the container's end still has its journal.
  Journal journal;
  std::vector<RouteEntry> table;
  // What services a test puts in the container use; they outlive it.
  ManualClock serviceClock;
  Translations serviceTexts;
  // In manual mode frame work waits for pumpFrame, so a test can look at the state before and
  // after that work.
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Container container{frames};
  test::LogCapture log;
};

}  // namespace

TEST_F(NavigatorTest, ResetToIsSkippedOnlyWhenTheTargetIsTheOnlyRoute) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  ASSERT_TRUE(nav.resetTo(QStringLiteral("/login")));
  RoutePage* login = nav.top();
  EXPECT_TRUE(
      log.contains(QStringLiteral("🧭 RootRouteNavigator.resetTo requested: target=/login current=(empty) "
                                  "can_pop=false is_web=false has_params=false")));

  log.clear();
  // A skipped reset still counts as success and returns true. The unchanged top pointer shows that
  // the page was not rebuilt.
  EXPECT_TRUE(nav.resetTo(QStringLiteral("/login")));
  EXPECT_EQ(nav.top(), login);
  // Index 1 is the second line since the clear, after the request line. value() gives an empty
  // string if there is no such line, so the check fails without a crash.
  EXPECT_EQ(
      log.lines().value(1),
      QStringLiteral("🧭 RootRouteNavigator.resetTo skipped: target already active target=/login current=/login"));

  // With a query the paths still match.
  nav.resetTo(QStringLiteral("/home"));
  // Cleared so that the skip found below belongs to the reset with the query and not to an earlier
  // one.
  log.clear();
  nav.resetTo(QStringLiteral("/home?tab=1"));
  EXPECT_TRUE(log.contains(QStringLiteral("resetTo skipped")));

  // "/login" on top of "/home": the reset removes "/home" and leaves one "/login".
  nav.navigateToRoute(QStringLiteral("/login"));
  // The target is already on top here, yet the reset must not be skipped, because a second route
  // lies under it.
  ASSERT_EQ(names(nav), (QStringList{"/home", "/login"}));
  // Connected only now, so the resets made above are not in the count.
  QSignalSpy resets(&nav, &RootRouteNavigator::resetPerformed);
  nav.resetTo(QStringLiteral("/login"));
  EXPECT_EQ(names(nav), QStringList{"/login"});
  EXPECT_EQ(resets.count(), 1);

  // An unknown target is refused before the stack changes: false is returned and "/login" stays.
  EXPECT_FALSE(nav.resetTo(QStringLiteral("/nowhere")));
  EXPECT_TRUE(log.contains(QStringLiteral("❌ RootRouteNavigator.resetTo failed: target=/nowhere")));
  EXPECT_EQ(names(nav), QStringList{"/login"});

  // The dispatched line follows on the next turn of the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("resetTo dispatched: target=/login")); }));
}

TEST_F(NavigatorTest, NavigateToRoutePushesUnlessCurrentAndAddsTheQuery) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  nav.resetTo(QStringLiteral("/home"));
  // An empty optional means nothing was pushed, here because "/home" is already current; the depth
  // stays at 1.
  EXPECT_FALSE(nav.navigateToRoute(QStringLiteral("/home")).has_value());
  EXPECT_EQ(nav.depth(), 1);

  // The third argument becomes the query and the second does not show in the route: with {"a",
  // "1"} the current route reads "/report?a=1" and the path stays "/report".
  auto result = nav.navigateToRoute(QStringLiteral("/report"), QVariantMap{{"id", 7}}, {{"a", "1"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(nav.currentRoute(), QStringLiteral("/report?a=1"));
  EXPECT_EQ(nav.top()->path(), QStringLiteral("/report"));
  EXPECT_EQ(nav.top()->query().value("a"), QVariant(QStringLiteral("1")));
  EXPECT_FALSE(nav.navigateToRoute(QStringLiteral("/unknown")).has_value());

  // The result is pending for as long as the page is open; the pop below completes it with the
  // popped value.
  EXPECT_FALSE(result->isReady());
  // Another waiter on the same route hears the same value.
  auto second = nav.top()->result();
  EXPECT_TRUE(nav.pop(QStringLiteral("sent")));
  ASSERT_TRUE(result->isReady());
  EXPECT_EQ(QCoro::waitFor(*result), QVariant(QStringLiteral("sent")));
  EXPECT_EQ(QCoro::waitFor(std::move(second)), QVariant(QStringLiteral("sent")));
  EXPECT_FALSE(nav.pop());  // the last route stays
}

TEST_F(NavigatorTest, MaybePopRouteClosesOnlyTheTopmostRoute) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  nav.resetTo(QStringLiteral("/home"));
  nav.navigateToRoute(QStringLiteral("/a"));
  nav.navigateToRoute(QStringLiteral("/b"));
  // Index 0 is "/home" at the bottom, so index 1 is "/a", which "/b" covers.
  const int below = nav.pages()[1]->routeId();
  EXPECT_FALSE(nav.maybePopRoute(below));
  EXPECT_EQ(names(nav), (QStringList{"/home", "/a", "/b"}));
  EXPECT_TRUE(nav.maybePopRoute(nav.top()->routeId()));
  EXPECT_EQ(names(nav), (QStringList{"/home", "/a"}));
}

// Unsaved work on the shown page holds a push over it and a pop of it. Kept,
// nothing happens; let go, the same change is made; a held pop never closes
// a page that took the top since. A reset (the session ended) goes on.
TEST_F(NavigatorTest, AWayOutTheLeaveGuardHoldsIsMadeOnlyOnceTheUserLetsGo) {
  bool unsaved = false;
  std::function<void()> waiting;
  // The guard's answer decides: false lets the change go on at once, true means it is held and
  // proceed will make it later. The lambda refers to both locals above, which therefore come
  // before the navigator.
  RootRouteNavigator nav(table, container, [&](std::function<void()> proceed) {
    if (!unsaved) return false;
    waiting = std::move(proceed);
    return true;
  });
  // take tries one way out and returns whether it happened at once; after is the stack expected
  // once the held change has been let go.
  struct Case {
    const char* way;
    std::function<bool()> take;
    QStringList after;
  };
  const Case held[] = {
      {"push", [&] { return nav.navigateToRoute(QStringLiteral("/b")).has_value(); }, {"/home", "/a", "/b"}},
      {"pop", [&] { return nav.pop(); }, {"/home"}},
  };
  for (const Case& c : held) {
    // Off during the set-up, or the guard would hold the push of "/a" itself.
    unsaved = false;
    nav.resetTo(QStringLiteral("/home"));
    nav.navigateToRoute(QStringLiteral("/a"));
    unsaved = true;
    EXPECT_FALSE(c.take()) << c.way;
    EXPECT_EQ(names(nav), (QStringList{"/home", "/a"})) << c.way;
    ASSERT_TRUE(waiting) << c.way;
    waiting = nullptr;  // kept: the question's answer drops it
    // The same way out is tried again after the first was dropped: the guard must be asked anew,
    // with a new function to go on.
    EXPECT_FALSE(c.take()) << c.way;
    ASSERT_TRUE(waiting) << c.way;
    unsaved = false;  // let go: the page's work is gone
    // Empties waiting before the function runs, so a held change can be made only once and the
    // next check starts from nothing.
    std::exchange(waiting, nullptr)();
    EXPECT_EQ(names(nav), c.after) << c.way;
  }

  nav.resetTo(QStringLiteral("/home"));
  nav.navigateToRoute(QStringLiteral("/a"));
  unsaved = true;
  // This held pop was meant for "/a". Once "/b" has been pushed on top, running it must leave all
  // three routes in place.
  ASSERT_FALSE(nav.pop());
  unsaved = false;
  nav.navigateToRoute(QStringLiteral("/b"));
  std::exchange(waiting, nullptr)();
  EXPECT_EQ(names(nav), (QStringList{"/home", "/a", "/b"}));

  unsaved = true;
  EXPECT_TRUE(nav.resetTo(QStringLiteral("/login")));
  EXPECT_EQ(names(nav), QStringList{"/login"});
  // The exchange above left waiting empty, so a function here would mean that the reset had been
  // held.
  EXPECT_FALSE(waiting);
}

TEST_F(NavigatorTest, LeavingARouteClosesWhatItsBindingRegistered) {
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  nav.resetTo(QStringLiteral("/home"));
  // The baseline, taken with only "/home" open, a route without a binding. The last check of the
  // test returns to this size.
  const int before = container.size();
  nav.navigateToRoute(QStringLiteral("/a"));
  nav.navigateToRoute(QStringLiteral("/b"));
  EXPECT_TRUE(container.isRegistered<Probe>(QStringLiteral("/a")));
  // The lazy controller is built by the page's first lookup only.
  EXPECT_NE(container.find<LazyProbe>(QStringLiteral("/b")), nullptr);

  nav.pop();
  // The lazy probe closes before the eager one, and both belong to "/b"; the covered "/a" has
  // written nothing.
  EXPECT_EQ(journal.events, (QStringList{"/b lazy:close", "/b now:close"}));
  EXPECT_FALSE(container.isRegistered<Probe>(QStringLiteral("/b")));
  EXPECT_FALSE(container.isRegistered<LazyProbe>(QStringLiteral("/b")));
  EXPECT_TRUE(container.isRegistered<Probe>(QStringLiteral("/a")));

  // A reset closes every route; a route without a binding registers nothing.
  nav.resetTo(QStringLiteral("/login"));
  // The lazy probe of "/a" was never looked up, so no instance of it exists to report a close.
  EXPECT_EQ(journal.events.last(), QStringLiteral("/a now:close"));
  EXPECT_EQ(container.size(), before);
}

TEST_F(NavigatorTest, AppTableRoutesBindTheirControllers) {
  // The home route's neighbours: a signed-out sign-in and an idle link.
  container.put(std::make_unique<AuthService>(
      serviceClock, serviceTexts,
      std::make_unique<AuthStorage>(ProfileKeyValueStore(), std::make_unique<NoSecretStore>()),
      test::quietAuthServiceDeps()));
  // Both services go in before the first "/home" below, whose controllers are bound with them in
  // place.
  container.put(std::make_unique<ImService>(serviceClock, test::signedOutLink(), test::quietFollowUps()));
  RootRouteNavigator nav(AppRoutes::all(), container, test::nothingUnsaved);
  Container::setApp(&container);
  RootRouteNavigator::setRoot(&nav);

  // "/app-agreement" has no binding: pushing it registers nothing.
  nav.resetTo(QStringLiteral("/home"));
  const int withHome = container.size();
  EXPECT_TRUE(container.isRegistered<HomeController>());
  nav.navigateToRoute(QStringLiteral("/app-agreement"));
  EXPECT_EQ(container.size(), withHome);
  nav.pop();

  // A second home route reuses the home controller; it stays when that one goes.
  auto* home = qobject_cast<HomeController*>(nav.top()->object(QStringLiteral("homeController")));
  ASSERT_NE(home, nullptr);
  // A different path from "/home", so this is a real push of a second page, but its binding finds
  // the controller already registered and shares it.
  nav.navigateToRoute(QStringLiteral("/home/contacts"));
  EXPECT_EQ(home->currentTab(), 3);  // the route selects its tab
  EXPECT_EQ(nav.top()->object(QStringLiteral("homeController")), home);
  nav.pop();
  EXPECT_EQ(container.find<HomeController>(), home);

  // Two chat pages, each bound to its own session.
  nav.navigateToRoute(QStringLiteral("/chat"), QVariantMap{{"session_id", "s1"}});
  // The current route is compared by path and not by arguments, so "/chat" for s2 counts as
  // already open over "/chat" for s1. pushNamed makes no such check and stacks the second page.
  EXPECT_FALSE(nav.navigateToRoute(QStringLiteral("/chat"), QVariantMap{{"session_id", "s2"}}).has_value());
  nav.pushNamed(QStringLiteral("/chat"), QVariantMap{{"session_id", "s2"}});
  EXPECT_EQ(nav.pages()[1]->controllerTag(), QStringLiteral("chat:s1"));
  EXPECT_EQ(nav.top()->controllerTag(), QStringLiteral("chat:s2"));
  log.clear();
  // The query has x but no session_id, and no arguments are passed, so the binding finds no
  // session and logs what it was given.
  nav.pushNamed(QStringLiteral("/chat?x=1"));
  EXPECT_TRUE(log.contains(QStringLiteral("ChatBinding: sessionId is EMPTY, route=/chat?x=1 args=null params={x=1}")));

  // The splash route decides again once it is ready: signed out, to "/login".
  nav.resetTo(QStringLiteral("/"));
  ASSERT_TRUE(container.isRegistered<SplashController>());
  EXPECT_FALSE(container.isRegistered<HomeController>());
  // The splash decision waits for a frame. Until this call the splash controller is registered;
  // the move to "/login" then closes its route and removes it.
  frames.pumpFrame();
  EXPECT_EQ(nav.currentRoute(), QStringLiteral("/login"));
  EXPECT_FALSE(container.isRegistered<SplashController>());
  EXPECT_TRUE(log.contains(QStringLiteral("🧭 Splash bootstrap navigating to login (region: ")));

  // Both pointers are shared by the whole process, while the navigator and the container end with
  // this test.
  RootRouteNavigator::setRoot(nullptr);
  Container::setApp(nullptr);
}

TEST(SplashControllerTest, SignedInUsesTheStoredEndpointAndConnectsTheLink) {
  // signedIn, endpoint and imConnected are the inputs; baseUrl, reconnected and target are what
  // bootstrap must produce from them.
  struct Case {
    const char* name;
    bool signedIn;
    QString endpoint;
    bool imConnected;
    QString baseUrl;
    bool reconnected;
    QString target;
  };
  // In the second row the stored endpoint is empty, so the address is built from the region "cn",
  // and a link that is already up is not reconnected. Signed out, the stored endpoint is passed
  // over for the region's address.
  const Case cases[] = {
      {"stored endpoint wins", true, QStringLiteral("https://api.example.test/v1"), false,
       QStringLiteral("https://api.example.test/v1"), true, QStringLiteral("home")},
      {"region when none stored", true, QString(), true, QStringLiteral("https://cn.example.test/v1"), false,
       QStringLiteral("home")},
      {"signed out", false, QStringLiteral("https://api.example.test/v1"), false,
       QStringLiteral("https://cn.example.test/v1"), false, QStringLiteral("login")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString baseUrl;
    QString target;
    bool reconnected = false;
    // The callbacks refer to this round's locals, so the controller is made after them and ends
    // before them.
    SplashControllerDeps collab;
    collab.isLoggedIn = [&] { return c.signedIn; };
    collab.currentUserId = [] { return QStringLiteral("u1"); };
    collab.isImConnected = [&] { return c.imConnected; };
    collab.reconnectIm = [&] { reconnected = true; };
    collab.storedApiEndpoint = [&] { return c.endpoint; };
    collab.storedRegionName = [] { return QStringLiteral("cn"); };
    collab.apiBaseUrlForRegion = [](const QString& region) { return "https://" + region + ".example.test/v1"; };
    collab.setApiBaseUrl = [&](const QString& url) { baseUrl = url; };
    // The comma expression records the target and then returns true, which reports the navigation
    // as done.
    collab.navigateToHome = [&] { return target = QStringLiteral("home"), true; };
    collab.navigateToLogin = [&] { return target = QStringLiteral("login"), true; };
    ManualClock clock;
    SplashController splash(collab, clock);
    // The results are checked straight after this call, with no event loop in between, so
    // bootstrap must finish all of it before it returns.
    splash.bootstrap();
    EXPECT_EQ(baseUrl, c.baseUrl);
    EXPECT_EQ(reconnected, c.reconnected);
    EXPECT_EQ(target, c.target);
  }
}
