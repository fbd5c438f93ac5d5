// Opening chats in a large account where a user does: the program's own
// assembly (shell, root view, route bindings) signed in on its login page
// against the development back end (on a thread of its own) seeded with
// 1,000 conversations and 100,000 messages. Ten conversations are opened
// one after another by a click on their tile in the Messages list; each
// open is watched from the click until its chat shows its newest messages
// and half a second has passed, and the longest gap between two turns of
// the UI thread's event loop in that span is reported (target: none over
// 50 ms). The first open of a run also loads the chat page's QML types and
// is printed apart. The UI thread's CPU time within the longest gap is
// printed beside it: on a loaded machine a gap also holds others' time.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "auth/Regions.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/nav/RoutePage.h"
#include "im/store/LocalDb.h"
#include "shell/bootstrap/AppShell.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <benchmark/benchmark.h>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace nolu;

namespace chat_open_stall_bench {

constexpr int kSessions = 1000;
constexpr int kMessages = 100000;
constexpr int kOpens = 10;
constexpr int kWaitMs = 60000;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void collectVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
  if (!item || !item->isVisible()) return;
  if (item->objectName() == name) out << item;
  for (QQuickItem* child : item->childItems()) collectVisible(child, name, out);
}

struct Open {
  double stallMs = -1;
  double stallCpuMs = 0;
  double shownMs = -1;  // click to the newest messages shown
};

// The program signed in as alice with the seeded account listed.
class Program {
 public:
  Program() {
    // As the tests do: no keyring, no profile outside the run's folder.
    qputenv("NOLU_TEST_HARNESS", "1");
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    host_ = std::make_unique<bench::ServerThread>(settings);
    if (!host_->started()) return;
    QString base, password;
    quint16 port = 0;
    host_->run([&] {
      dev::DevServer& s = host_->server();
      s.messaging()->setDemoAgentEnabled(false);
      s.messaging()->seedSessions(s.startUserId(), kSessions, kMessages);
      base = s.baseUrl();
      port = s.port();
      password = s.password();
    });
    const QString ws = QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);
    endpoints_ = BuiltInEndpoints{base, base, ws, ws};
    BuiltInEndpoints::setApp(&endpoints_);
    db_ = std::make_unique<LocalDb>(LocalDbDeps{dir_.path()});
    LocalDb::setApp(db_.get());
    Container::setApp(&container_);
    FrameScheduler::setApp(&frames_);
    AppShellDeps options;
    options.frames = &frames_;
    shell_ = std::make_unique<AppShell>(std::move(options));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    if (!shell_->loadRootView(*engine_) || engine_->rootObjects().isEmpty()) return;
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (!window_) return;
    window_->resize(1280, 1024);
    window_->show();
    if (!bench::spinUntil([&] { return container_.find<LoginController>() != nullptr; }, kWaitMs)) return;
    container_.find<LoginController>()->login(QStringLiteral("alice"), password, true);
    if (!bench::spinUntil([&] { return route() == QStringLiteral("/home"); }, kWaitMs)) return;
    started_ = bench::spinUntil([&] { return tiles().size() >= kOpens; }, kWaitMs);
  }
  ~Program() {
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    engine_.reset();
    shell_.reset();
    container_.reset();
    Container::setApp(nullptr);
    FrameScheduler::setApp(nullptr);
    LocalDb::setApp(nullptr);
    db_.reset();
    BuiltInEndpoints::setApp(nullptr);
    qunsetenv("NOLU_TEST_HARNESS");
    if (savedDataHome_.isEmpty())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome_);
  }
  bool started() const { return started_; }

  QString route() const {
    const auto& pages = shell_->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  QList<QQuickItem*> tiles() const {
    QList<QQuickItem*> out;
    collectVisible(window_->contentItem(), QStringLiteral("conversationTile"), out);
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    return out;
  }

  // Lets the program settle: no gap over 20 ms for a quarter of a second.
  void settle() {
    for (int i = 0; i < 40; ++i) {
      bench::StallProbe quiet;
      quiet.start();
      bench::spinUntil([] { return false; }, 250);
      if (quiet.stopMs() < 20) return;
    }
  }

  // Clicks the `index`th tile from the top and watches the chat open.
  Open open(int index) {
    Open out;
    settle();
    const QList<QQuickItem*> list = tiles();
    if (index >= list.size()) return out;
    QQuickItem* tile = list[index];
    // A click on a list or page that still moves would not open the chat.
    if (!test::waitUntilAtRest(tile, kWaitMs)) return out;
    const QPoint at = tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint();
    bench::StallProbe probe;
    probe.start();
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window_, Qt::LeftButton, {}, at);
    ChatCtrl* chat = nullptr;
    const bool shown = bench::spinUntil(
        [&] {
          if (route() != QStringLiteral("/chat")) return false;
          chat = qobject_cast<ChatCtrl*>(shell_->navigator().top()->object(QStringLiteral("chatCtrl")));
          return chat && !chat->windowMessages().empty();
        },
        kWaitMs);
    if (shown) out.shownMs = timer.nsecsElapsed() / 1e6;
    bench::spinUntil([] { return false; }, 500);
    probe.tick.stop();
    out.stallMs = probe.longestMs();
    out.stallCpuMs = probe.longestCpuMs();
    shell_->navigator().pop();
    bench::spinUntil([&] { return route() == QStringLiteral("/home"); }, kWaitMs);
    return out;
  }

 private:
  QTemporaryDir home_;
  QByteArray savedDataHome_;
  test::FakePlatform platform_;
  std::unique_ptr<bench::ServerThread> host_;
  BuiltInEndpoints endpoints_;
  QTemporaryDir dir_;
  std::unique_ptr<LocalDb> db_;
  FrameScheduler frames_;
  Container container_{frames_};
  std::unique_ptr<AppShell> shell_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  bool started_ = false;
};

void BM_ChatOpenInLargeAccount(benchmark::State& state) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (auto _ : state) {
    Program program;
    if (!program.started()) {
      state.SkipWithError("the program did not sign in and list the account");
      return;
    }
    std::vector<double> stalls, cpus;
    for (int i = 0; i < kOpens; ++i) {
      const Open o = program.open(i);
      std::printf("chat-open-stall open %d%s: longest stall %.1f ms (UI CPU in it %.1f ms), messages shown %.1f ms\n",
                  i + 1, i == 0 ? " (first, loads the page)" : "", o.stallMs, o.stallCpuMs, o.shownMs);
      stalls.push_back(o.stallMs);
      cpus.push_back(o.stallCpuMs);
    }
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    std::printf(
        "chat-open-stall: longest %.1f ms over %d opens, median %.1f ms (UI CPU median %.1f ms); target <= 50\n",
        longest, kOpens, median(stalls), median(cpus));
    state.counters["longest_stall_ms"] = longest;
    state.counters["median_stall_ms"] = median(stalls);
    state.counters["median_stall_cpu_ms"] = median(cpus);
  }
}
BENCHMARK(BM_ChatOpenInLargeAccount)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_open_stall_bench
