/*
 * Runs the bootstrap with fake services on a manual clock, so waits of many seconds take no real
 * time. Steps register their services in the fixture's container through ensureRegistered, and the
 * tests read the result from the returned outcome, the container and the captured log. Some call
 * runInitStep or runAppBootstrap directly; others go through AppRootState, which turns the outcome
 * into page state and can run the plan again. Work that sleeps only moves on when the clock is
 * advanced after the start.
 */
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/bootstrap/Bootstrap.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "shell/bootstrap/AppRootState.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <type_traits>

using namespace nolu;

namespace {

// A service whose init takes a while on the manual clock and may fail.
template <int N>
struct Service : Lifecycle {
  // Each N is a class of its own, with its own counter and its own registration in the container.
  static inline int constructed = 0;
  Service() { ++constructed; }
};

struct Behaviour {
  qint64 initMs = 0;
  bool fail = false;
};

template <int N>
StepFactory serviceStep(Container& c, Clock& clock, Behaviour b) {
  // The container and clock are held by reference, the behaviour by value, so a retry can call the
  // same factory again and ask for the same init. Whether a new instance is built is left to
  // ensureRegistered.
  return [&c, &clock, b]() {
    return ensureRegistered<Service<N>>(c, {[] { return std::make_unique<Service<N>>(); },
                                            [&clock, b](Service<N>&) -> QCoro::Task<StepOutcome> {
                                              // With zero there is no suspension at all, so a plan
                                              // of such services completes inside the call that
                                              // starts it and needs no clock advance.
                                              if (b.initMs > 0) co_await sleepFor(clock, b.initMs);
                                              co_return b.fail ? StepOutcome::failure(QStringLiteral("boom"))
                                                               : StepOutcome::success();
                                            }});
  };
}

class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are static and outlive each fixture, so without this reset a test would also
    // count the instances of the tests before it.
    Service<1>::constructed = Service<2>::constructed = Service<3>::constructed = Service<4>::constructed = 0;
  }

  // Auth (Service<1>) then two parallel services, a call controller, no
  // desktop modules.
  BootstrapPlan plan(Behaviour auth, Behaviour im, Behaviour flags) {
    return BootstrapPlan{
        .container = container,
        .clock = clock,
        .localDb = {QStringLiteral("LocalDb.initDatabaseFactory"),
                    []() -> QCoro::Task<StepOutcome> { co_return StepOutcome::success(); }},
        .auth = {QStringLiteral("AuthService"), serviceStep<1>(container, clock, auth)},
        .parallel = {{QStringLiteral("ImService"), serviceStep<2>(container, clock, im)},
                     {QStringLiteral("FeatureFlagService"), serviceStep<3>(container, clock, flags)}},
        .registerCallController =
            [](Container& c) {
              // A plan can run more than once over the same container; the check keeps a later run
              // from putting a second controller there.
              if (!c.isRegistered<Service<4>>()) c.put(std::make_unique<Service<4>>(), {{}, true});
            },
        .desktop = {},
        .followSignedInUser = [](Container&) -> QCoro::Task<> { co_return; },
        .isLoggedIn = [](Container& c) { return c.isRegistered<Service<1>>(); },
        .loadLocale = []() -> QCoro::Task<LocaleLoad> { co_return LocaleLoad{}; },
    };
  }

  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  // Built from frames, which therefore has to be declared before it. Plans refer to this container
  // and to the clock, so they must not be used after the fixture is gone.
  Container container{frames};
  test::LogCapture log;
};

}  // namespace

TEST_F(BootstrapTest, InitStepLogsItsEndByOutcome) {
  struct Case {
    const char* name;
    qint64 initMs;
    bool fail;
    bool ok;
    bool timedOut;
    QString line;
  };
  // The limit is 12 s: an init of 11900 ms is still ready, one of 12100 ms is reported as timed
  // out, which is neither ok nor a failure with an error text.
  const Case cases[] = {
      {"at once", 0, false, true, false, QStringLiteral("✅ Init step ready: Step (0ms)")},
      {"just in time", 11'900, false, true, false, QStringLiteral("✅ Init step ready: Step (11900ms)")},
      {"too slow", 12'100, false, false, true, QStringLiteral("⏱️ Initialization timeout in Step after 12s")},
      {"failing", 10, true, false, false, QStringLiteral("❌ Init step failed: Step, error: boom")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A container per row, because a Service<2> registered by an earlier row would be reused and
    // the init of this row would not run.
    Container fresh(frames);
    log.clear();
    auto task = runInitStep(clock, QStringLiteral("Step"), serviceStep<2>(fresh, clock, {c.initMs, c.fail}));
    // Goes past both the 12 s limit and the longest init of 12.1 s, so the late registration has
    // happened when it is checked below.
    clock.advance(20'000);
    // Asserted before waitFor, which would otherwise spin the event loop for a task that only the
    // manual clock can finish.
    ASSERT_TRUE(task.isReady());
    const StepOutcome outcome = QCoro::waitFor(task);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.timedOut, c.timedOut);
    EXPECT_EQ(log.lines().value(0), c.line);
    // A timed-out init goes on and still registers; a failed one never does.
    EXPECT_EQ(fresh.isRegistered<Service<2>>(), !c.fail);
  }
}

// A step, a desktop module or a plan left without its factory, container or
// clock does not compile.
static_assert(!std::is_default_constructible_v<StepFactory>);
// A plain std::function accepts nullptr and can be default constructed, so StepFactory cannot
// become a mere alias of one.
static_assert(!std::is_constructible_v<StepFactory, std::nullptr_t>);
static_assert(!std::is_default_constructible_v<InitStepSpec>);
static_assert(!std::is_default_constructible_v<DesktopModuleStep>);
static_assert(!std::is_default_constructible_v<BootstrapPlan>);

TEST_F(BootstrapTest, SlowParallelServiceTimesOutBootstrapCompletesAndServiceRegistersLater) {
  auto task = runAppBootstrap(plan({}, {12'100, false}, {50, false}));
  // Stops exactly at the limit: the flag service was ready at 50 ms, the IM service still has 100
  // ms to go, and its timeout does not stop the bootstrap.
  clock.advance(12'000);
  ASSERT_TRUE(task.isReady());
  const BootstrapOutcome outcome = QCoro::waitFor(task);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.result->initialRoute, QStringLiteral("/home"));
  EXPECT_TRUE(log.contains(QStringLiteral("⏱️ Initialization timeout in ImService after 12s")));
  EXPECT_TRUE(log.contains(QStringLiteral("✅ Init step ready: FeatureFlagService (50ms)")));
  EXPECT_TRUE(log.contains(QStringLiteral("✅ App bootstrap completed")));
  EXPECT_FALSE(container.isRegistered<Service<2>>());
  // The timeout only ended the waiting, not the init: 12000 + 100 reaches the end of its 12100 ms
  // sleep, and the service registers.
  clock.advance(100);
  EXPECT_TRUE(container.isRegistered<Service<2>>());
}

TEST_F(BootstrapTest, CallControllerIsRegisteredEvenWhenEveryParallelStepFailed) {
  auto task = runAppBootstrap(plan({}, {0, true}, {0, true}));
  ASSERT_TRUE(task.isReady());
  EXPECT_TRUE(QCoro::waitFor(task).result.has_value());
  EXPECT_TRUE(container.isRegistered<Service<4>>());
  EXPECT_FALSE(container.isRegistered<Service<2>>());
  EXPECT_FALSE(container.isRegistered<Service<3>>());
}

TEST_F(BootstrapTest, AuthFailureShowsTheErrorAndRetryReusesRegisteredServices) {
  bool authFails = true;
  BootstrapPlan p = plan({}, {}, {});
  // The capture copies the original factory before the assignment replaces it, so inner does not
  // call itself. The flag is held by reference, which lets the test turn the failure off between
  // the attempts.
  p.auth.factory = [&authFails, inner = p.auth.factory]() -> QCoro::Task<StepOutcome> {
    // The services the failed attempt registered stay; auth fails the first time.
    if (authFails) co_return StepOutcome::failure(QStringLiteral("storage unreadable"));
    co_return co_await inner();
  };
  // The IM service registers in the first attempt although auth fails after it.
  container.put(std::make_unique<Service<2>>());
  AppRootState state(
      p, [] {}, [](auto) { return false; });
  // Connected before start(), because no step sleeps here and the signal is emitted before start()
  // returns.
  QSignalSpy finished(&state, &AppRootState::finished);
  state.start();
  ASSERT_EQ(finished.count(), 1);
  EXPECT_FALSE(state.loading());
  EXPECT_TRUE(state.hasError());
  EXPECT_TRUE(state.canRetry());
  EXPECT_FALSE(state.ready());
  EXPECT_EQ(state.errorText(), QStringLiteral("storage unreadable"));
  EXPECT_TRUE(log.contains(QStringLiteral("App bootstrap failed: storage unreadable")));

  authFails = false;
  state.runBootstrap();
  ASSERT_EQ(finished.count(), 2);
  EXPECT_TRUE(state.ready());
  EXPECT_FALSE(state.hasError());
  EXPECT_EQ(state.initialRoute(), QStringLiteral("/home"));
  // The one construction is the put at the top of the test; the retry's parallel step finds that
  // instance registered.
  EXPECT_EQ(Service<2>::constructed, 1);  // reused, not built again
}

TEST_F(BootstrapTest, RetryWaitsForAnInitStillRunningFromTheFailedAttempt) {
  // First attempt: auth takes 13 s and times out; the retry starts while the
  // first init is still running and must not build a second instance.
  BootstrapPlan p = plan({13'000, false}, {}, {});
  AppRootState state(
      p, [] {}, [](auto) { return false; });
  state.start();
  // Auth began at 0 and ends at 13000, so at 12000 the attempt has failed while its init goes on.
  clock.advance(12'000);
  ASSERT_TRUE(state.hasError());
  state.runBootstrap();
  EXPECT_TRUE(state.loading());
  // The retry began at 12000 and waits for the same init, which ends at 13000, well within the
  // retry's own 12 s.
  clock.advance(1'000);
  EXPECT_TRUE(state.ready());
  EXPECT_EQ(Service<1>::constructed, 1);
}

TEST_F(BootstrapTest, DesktopModulesRunInOrderAndOnlyAnOptionalOneMayFail) {
  struct Case {
    const char* name;
    bool trayFails;
    bool windowFails;
    bool ok;
  };
  const Case cases[] = {
      {"all fine", false, false, true},
      // A desktop without a tray host starts normally.
      {"no tray host", true, false, true},
      {"window fails", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList order;
    auto record = [&order](const char* name, bool fail) -> StepFactory {
      return [&order, name, fail]() -> QCoro::Task<StepOutcome> {
        order << QString::fromLatin1(name);
        co_return fail ? StepOutcome::failure(QStringLiteral("no tray host")) : StepOutcome::success();
      };
    };
    // The plan is new for each row but the container is not: later rows find their services
    // registered, and only the desktop steps differ.
    BootstrapPlan p = plan({}, {}, {});
    // The last value of an entry says whether it must succeed. A failing tray has false and is
    // passed over; a failing window has true and ends the bootstrap.
    p.desktop = {{QStringLiteral("DesktopWindowService"), record("window", c.windowFails), true},
                 {QStringLiteral("DesktopTray"), record("tray", c.trayFails), false},
                 {QStringLiteral("LaunchAtStartupService"), record("launch", false), false},
                 {QStringLiteral("SystemTabController"), record("system tab", false), true}};
    // Not an entry of the desktop list, yet it has a fixed place among them: the expected order
    // has "title" after the tray and before launch.
    p.followSignedInUser = [&order](Container&) -> QCoro::Task<> {
      order << QStringLiteral("title");
      co_return;
    };
    // Clears the completion line of the earlier rows, which would otherwise break the check that
    // the failing row logs none.
    log.clear();
    auto task = runAppBootstrap(p);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task).result.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(order, (QStringList{"window", "tray", "title", "launch", "system tab"}));
      EXPECT_TRUE(log.contains(QStringLiteral("🖥️ 桌面模块初始化完成")));
    } else {
      EXPECT_EQ(order, QStringList{"window"});
      EXPECT_FALSE(log.contains(QStringLiteral("✅ App bootstrap completed")));
    }
  }
}

TEST_F(BootstrapTest, InitialRouteFollowsTheSignedInState) {
  struct Case {
    QString resultRoute;
    bool signedIn;
    QString expected;
  };
  // A given route wins over the signed-in state and is trimmed. One that is blank after trimming
  // counts as none, so the state decides between /home and /login.
  const Case cases[] = {
      {QStringLiteral("/chat"), false, QStringLiteral("/chat")},
      {QStringLiteral("  /home  "), false, QStringLiteral("/home")},
      {QString(), true, QStringLiteral("/home")},
      {QStringLiteral("  "), false, QStringLiteral("/login")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initialRouteOf(BootstrapResult{std::nullopt, c.resultRoute}, c.signedIn), c.expected)
        << c.resultRoute.toStdString();
  }
  // Without AuthService the bootstrap starts on the login page.
  BootstrapPlan p = plan({}, {}, {});
  // Succeeds without registering Service<1>, which is what the plan's isLoggedIn looks for, so the
  // route falls to /login.
  p.auth.factory = []() -> QCoro::Task<StepOutcome> { co_return StepOutcome::success(); };
  auto task = runAppBootstrap(p);
  ASSERT_TRUE(task.isReady());
  EXPECT_EQ(QCoro::waitFor(task).result->initialRoute, QStringLiteral("/login"));
}

TEST_F(BootstrapTest, OutcomeIsDroppedWhenTheRootStateWentAway) {
  auto state = std::make_unique<AppRootState>(
      plan({100, false}, {}, {}), [] {}, [](auto) { return false; });
  state->start();
  // Auth is still in its 100 ms sleep here, so the state is destroyed in the middle of the run.
  state.reset();
  clock.advance(200);  // the bootstrap ends after its state is gone: nothing crashes
  EXPECT_TRUE(container.isRegistered<Service<1>>());
}
