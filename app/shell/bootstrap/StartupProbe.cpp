#include "shell/bootstrap/StartupProbe.h"

#include "conversations/ConversationListController.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/nav/RootRouteNavigator.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "shell/bootstrap/AppShell.h"
#include "shell/im/ImServiceSetup.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace nolu {

long residentMemoryKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  // Files under /proc report no size: read them whole, never by atEnd().
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

namespace {

// CPU time in ms of the main thread and of the whole process so far: on a
// busy machine they move far less than the wall-clock time does.
double cpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest wait of the main thread's event loop since the first frame:
// how long a key press or a click made then could have waited for its turn.
// A precise 1 ms timer notes the time between its firings; the longest gap
// and when it ended (ms after the first frame) are printed with the settled
// reading.
class MainThreadStallProbe : public QObject {
 public:
  explicit MainThreadStallProbe(QObject* parent) : QObject(parent) {
    since_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }

  double longestMs() const { return double(longestNs_) / 1e6; }
  double endedAtMs() const { return double(endedAtNs_) / 1e6; }

 private:
  void tick() {
    const qint64 now = since_.nsecsElapsed();
    if (now - lastNs_ > longestNs_) {
      longestNs_ = now - lastNs_;
      endedAtNs_ = now;
    }
    lastNs_ = now;
  }

  QElapsedTimer since_;
  QTimer timer_;
  qint64 lastNs_ = 0, longestNs_ = 0, endedAtNs_ = 0;
};

void printFirstFrame(const QString& route, int rows) {
  const QByteArray name = route.toUtf8();
  const double mainCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID), cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
  if (rows >= 0) {
    std::printf("nolu-first-frame route=%s rows=%d rss_kb=%ld main_cpu_ms=%.1f cpu_ms=%.1f\n", name.constData(), rows,
                residentMemoryKb(), mainCpu, cpu);
  } else {
    std::printf("nolu-first-frame route=%s rss_kb=%ld main_cpu_ms=%.1f cpu_ms=%.1f\n", name.constData(),
                residentMemoryKb(), mainCpu, cpu);
  }
  std::fflush(stdout);
  // NOLU_SETTLE_MS: stay that long after the first frame and print the
  // resident memory once the start's follow-up work has run, so that memory
  // moved past the first frame is seen as well.
  const int settleMs = qEnvironmentVariableIntValue("NOLU_SETTLE_MS");
  auto* stalls = settleMs > 0 ? new MainThreadStallProbe(qApp) : nullptr;
  QTimer::singleShot(std::max(settleMs, 0), qApp, [settleMs, stalls] {
    if (settleMs > 0) {
      std::printf("nolu-settled rss_kb=%ld longest_stall_ms=%.1f stall_ended_ms=%.1f\n", residentMemoryKb(),
                  stalls->longestMs(), stalls->endedAtMs());
      std::fflush(stdout);
    }
    QCoreApplication::exit(0);
  });
}

// Waits for the home's conversation list to show what the store holds: the
// session list has been read from the store and the list's rows are in its
// model. Then the next presented frame is the one measured.
class ConversationListProbe : public QObject {
 public:
  explicit ConversationListProbe(QString route) : route_(std::move(route)) {}

  void start() {
    Messaging* messaging = messagingOf(Container::app().find<ImService>());
    sessions_ = messaging ? &messaging->sessions : nullptr;
    if (sessions_) connect(sessions_, &SessionList::reloaded, this, [this] { check(); });
    check();
    // Nothing to wait for (signed out, no list page): measure what shows.
    QTimer::singleShot(30'000, this, [this] { finish(); });
  }

 private:
  ConversationListController* controller() {
    if (!Container::app().isRegistered<QObject>(QStringLiteral("conversationList"))) return nullptr;
    return qobject_cast<ConversationListController*>(
        Container::app().find<QObject>(QStringLiteral("conversationList")));
  }

  void check() {
    if (done_) return;
    ConversationListController* list = controller();
    if (list && !watching_) {
      watching_ = true;
      connect(list, &ConversationListController::rowsChanged, this, [this] { check(); });
    }
    if (!sessions_ || sessions_->sessionsVersion() < 1 || !list) return;
    const bool filled = sessions_->sessions().isEmpty() || list->model()->count() > 0;
    if (!filled) return;
    done_ = true;
    // The rows are in the model: the frame that follows shows their tiles.
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (auto* quick = qobject_cast<QQuickWindow*>(w)) quick->update();
    }
    QPointer<ConversationListProbe> self(this);
    FrameScheduler::app().afterNextFrame([self] {
      if (self) self->finish();
    });
  }

  void finish() {
    if (printed_) return;
    printed_ = true;
    ConversationListController* list = controller();
    printFirstFrame(route_, list ? list->model()->count() : 0);
  }

  QString route_;
  QPointer<SessionList> sessions_;
  bool watching_ = false;
  bool done_ = false;
  bool printed_ = false;
};

}  // namespace

void markStartupPhase(const char* name) {
  static const bool enabled = qEnvironmentVariableIntValue("NOLU_STARTUP_PHASES") == 1;
  if (!enabled) return;
  // The process's start on the monotonic clock: its start time in ticks
  // since boot (field 22 of /proc/self/stat), read once.
  static const double startedMs = [] {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0.0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK)) : 0.0;
  }();
  std::fprintf(stderr, "nolu-phase %s main_cpu_ms=%.1f wall_ms=%.1f\n", name, cpuMs(CLOCK_THREAD_CPUTIME_ID),
               cpuMs(CLOCK_BOOTTIME) - startedMs);
}

namespace {

int startupProbeItemCount(QQuickItem* item) {
  int n = 1;
  for (QQuickItem* child : item->childItems()) n += startupProbeItemCount(child);
  return n;
}

// Items under a hidden parent (or hidden themselves): made for nothing at
// the first frame. Each hidden subtree of more than two items is named.
int startupProbeHiddenCount(QQuickItem* item) {
  if (!item->isVisible()) {
    const int n = startupProbeItemCount(item);
    if (n > 2) {
      std::fprintf(stderr, "nolu-phase-hidden %s %s items=%d\n", item->metaObject()->className(),
                   qPrintable(item->objectName()), n);
    }
    return n;
  }
  int n = 0;
  for (QQuickItem* child : item->childItems()) n += startupProbeHiddenCount(child);
  return n;
}

// With the phases: how many items and objects the first frame's window holds.
void printFirstFrameObjects() {
  if (qEnvironmentVariableIntValue("NOLU_STARTUP_PHASES") != 1) return;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (!quick) continue;
    std::fprintf(stderr, "nolu-phase-objects items=%d hidden=%d objects=%lld\n",
                 startupProbeItemCount(quick->contentItem()), startupProbeHiddenCount(quick->contentItem()),
                 static_cast<long long>(quick->findChildren<QObject*>().size()));
  }
}

}  // namespace

void installStartupProbe(AppShell& shell) {
  if (qEnvironmentVariableIntValue("NOLU_EXIT_AFTER_FIRST_FRAME") != 1) return;
  // "conversations": the first frame of the home's filled conversation list
  // rather than the first frame of the route.
  const bool waitForList = qEnvironmentVariable("NOLU_FIRST_FRAME_OF") == QLatin1String("conversations");
  // Printed as the first frame is presented, before the work that waits for
  // it (the link, the deferred services, held requests) runs.
  QObject::connect(&shell, &AppShell::firstRoutePresented, &shell, [waitForList](const QString& route) {
    printFirstFrameObjects();
    if (!waitForList || route != QLatin1String("/home")) printFirstFrame(route, -1);
  });
  QObject::connect(&shell, &AppShell::firstRouteShown, &shell, [&shell, waitForList](const QString& route) {
    if (!waitForList || route != QLatin1String("/home")) return;
    auto* probe = new ConversationListProbe(route);
    probe->setParent(&shell);
    probe->start();
  });
  QObject::connect(&shell.root(), &AppRootState::finished, &shell, [](bool ok) {
    if (ok) return;
    std::printf("nolu-first-frame failed\n");
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
  });
}

void reportModuleArguments(const QStringList& arguments) {
  if (qEnvironmentVariableIntValue("NOLU_HOST_PROBE") != 1) return;
  const QByteArray list = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
  std::printf("nolu-arguments %s\n", list.constData());
  std::fflush(stdout);
}

void installRouteProbe(AppShell& shell) {
  if (qEnvironmentVariableIntValue("NOLU_ROUTE_PROBE") != 1) return;
  RootRouteNavigator* navigator = &shell.navigator();
  auto shownTop = std::make_shared<QPointer<RoutePage>>();
  QObject::connect(navigator, &RootRouteNavigator::stackChanged, &shell, [navigator, shownTop] {
    RoutePage* top = navigator->top();
    if (!top || top == shownTop->data()) return;
    *shownTop = top;
    const QByteArray arguments =
        QJsonDocument(QJsonObject::fromVariantMap(top->arguments().toMap())).toJson(QJsonDocument::Compact);
    std::printf("nolu-route %s %s\n", top->name().toUtf8().constData(), arguments.constData());
    std::fflush(stdout);
  });
}

}  // namespace nolu
