/*
 * Checks that closing a page releases what its controller holds, and that a closed controller
 * takes on nothing new. The first test navigates to a route whose binding builds a controller with
 * timers, a request, a worker, a listener and a child object, then pops the route. The callbacks
 * write to one shared journal, so its order shows what ran and when. The second test closes a
 * controller directly and then asks it for more.
 */
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/lifecycle/PageController.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/routes/BindingScope.h"
#include "support/NothingUnsaved.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QPointer>

using namespace nolu;

namespace {

// Q_OBJECT in a .cpp file needs the moc include at the end of the file, or the signal has no
// generated code.
class Notifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void ping();
};

// A controller holding one of each kind of resource; what it does with them
// is recorded so the test can see what still runs after its page closed.
class BusyController : public PageController {
 public:
  BusyController(Clock& clock, Notifier& source, QStringList& journal) : PageController(clock), journal_(journal) {
    startPeriodic(1'000, [this] { journal_ << QStringLiteral("tick"); });
    startSingleShot(5'000, [this] { journal_ << QStringLiteral("timeout"); });
    request = trackRequest();
    request.onCancel(this, [this](const QString& reason) { journal_ << QStringLiteral("cancelled:") + reason; });
    addRegistryEntry([this] { journal_ << QStringLiteral("unregistered"); });
    addWorker(connect(&source, &Notifier::ping, this, [this] { journal_ << QStringLiteral("worker"); }));
    addListener([this] { journal_ << QStringLiteral("listener removed"); });
    child = own(std::make_unique<QObject>());
    // The controller is the context of this connection, so the entry appears only if the child is
    // destroyed while the controller is still connected.
    connect(child.data(), &QObject::destroyed, this, [this] { journal_ << QStringLiteral("child destroyed"); });
  }

  void onClose() override {
    // Written before the base call, so it comes ahead of the entries made by the base class's
    // release.
    journal_ << QStringLiteral("own fields");
    PageController::onClose();
  }

  CancelToken request;
  QPointer<QObject> child;

 private:
  QStringList& journal_;
};

class BusyBinding : public RouteBinding {
 public:
  BusyBinding(Clock& clock, Notifier& source, QStringList& journal) : clock_(clock), source_(source), j_(journal) {}
  void dependencies(BindingScope& scope) override {
    // The factory captures this binding, which therefore has to outlive it; the route entries
    // share its ownership.
    scope.lazy<BusyController>([this] { return std::make_unique<BusyController>(clock_, source_, j_); });
  }

 private:
  Clock& clock_;
  Notifier& source_;
  QStringList& j_;
};

}  // namespace

TEST(LifecycleTest, ClosingAPageReleasesItsControllerTimersRequestsAndWorkers) {
  ManualClock clock;
  Notifier source;
  QStringList journal;
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  RouteEntry home;
  home.name = QStringLiteral("/home");
  RouteEntry busy;
  busy.name = QStringLiteral("/busy");
  busy.binding = std::make_shared<BusyBinding>(clock, source, journal);
  std::vector<RouteEntry> table{home, busy};
  RootRouteNavigator nav(table, container, test::nothingUnsaved);
  nav.resetTo(QStringLiteral("/home"));
  nav.navigateToRoute(QStringLiteral("/busy"));

  auto* controller = container.find<BusyController>();
  ASSERT_NE(controller, nullptr);
  // The pop destroys the controller, so the guard, token and child pointer are copied out first
  // and the raw pointer is not used afterwards.
  const LivenessGuard guard = controller->guard();
  const CancelToken request = controller->request;
  QPointer<QObject> child = controller->child;
  clock.advance(1'000);
  Q_EMIT source.ping();
  EXPECT_EQ(journal, (QStringList{"tick", "worker"}));
  // After 1,000 ms the periodic timer has fired once and stays active, and the 5,000 ms single
  // shot is still pending, which makes two.
  EXPECT_EQ(clock.activeTimerCount(), 2);

  journal.clear();
  nav.pop();
  EXPECT_EQ(journal,
            (QStringList{"own fields", "cancelled:disposed", "unregistered", "listener removed", "child destroyed"}));
  EXPECT_FALSE(container.isRegistered<BusyController>());
  EXPECT_EQ(clock.activeTimerCount(), 0);
  EXPECT_TRUE(request.isCancelled());
  EXPECT_EQ(request.reason(), QStringLiteral("disposed"));
  EXPECT_FALSE(guard);
  EXPECT_TRUE(child.isNull());

  // Nothing of the closed controller runs any more.
  journal.clear();
  // Long enough for ten more ticks and the 5,000 ms timeout, so a surviving timer would write to
  // the journal.
  clock.advance(10'000);
  Q_EMIT source.ping();
  EXPECT_TRUE(journal.isEmpty());
}

TEST(LifecycleTest, AClosedControllerKeepsNothingThatArrivesLate) {
  ManualClock clock;
  class Late : public PageController {
   public:
    using PageController::addWorker;
    using PageController::PageController;
    using PageController::startSingleShot;
    using PageController::trackRequest;
  } controller(clock);
  // Closed by hand, the controller is still a live object on the stack, so the late calls below
  // are valid to make.
  controller.onClose();
  EXPECT_EQ(controller.startSingleShot(10, [] {}), nullptr);
  EXPECT_EQ(clock.activeTimerCount(), 0);
  EXPECT_TRUE(controller.trackRequest().isCancelled());
  bool released = false;
  controller.addWorker([&released] { released = true; });
  EXPECT_TRUE(released);
}

#include "LifecycleTest.moc"
