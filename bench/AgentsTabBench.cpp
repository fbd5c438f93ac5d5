// The agents tab with 500 agents in 50 categories (the development back end's
// --seed-agents 500, loaded through the real services): from creating the
// tab's page to its first presented frame, against a bare ListView of the
// same rows (the tab's lines, each a plain row of 64 px squares with the
// agents' names) in the same window, alternating in one run (target: at most
// 1.5 x). A second baseline, a bare ListView with one row per agent, is
// printed beside it. The engine incubates with the window's controller, as
// the program's does (what the page loads asynchronously after its first
// frame is made in idle time), and the times stop when that frame is
// presented. Times are the GUI thread's CPU time (the page is built
// and, with the software renderer, drawn there), which a busy machine
// disturbs less than the wall clock; the wall clock is printed too. Every run
// is printed; judge by the median.
#include "BenchStats.h"
#include "DevAgentApi.h"
#include "DevServer.h"
#include "agent_chat/state/AgentPresence.h"
#include "agents/faces/AgentFaceImages.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "agents/tab/AgentsListController.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "support/SceneTexts.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace nolu;

namespace agents_tab_bench {

constexpr int kAgents = 500;
const int kRuns = qEnvironmentVariableIntValue("AGENTS_BENCH_RUNS") > 0
                      ? qEnvironmentVariableIntValue("AGENTS_BENCH_RUNS")
                      : 9;

using bench::median;

// The same rows without the tab: each line a plain row of squares and names.
const char* kBareLines = R"(
import QtQuick
ListView {
    required property var lines
    model: lines
    delegate: Item {
        required property var tiles
        required property real lineHeight
        width: ListView.view.width
        height: lineHeight
        Row {
            x: 24
            spacing: 8
            Repeater {
                model: parent.parent.tiles
                delegate: Column {
                    required property var modelData
                    Rectangle { width: 64; height: 64; color: modelData.colour }
                    Text { width: 64; text: modelData.name; elide: Text.ElideRight }
                }
            }
        }
    }
}
)";

// One row per agent: a square and a name.
const char* kBareAgents = R"(
import QtQuick
ListView {
    required property var names
    model: names
    delegate: Row {
        required property var modelData
        spacing: 8
        Rectangle { width: 64; height: 64; color: "#e63946" }
        Text { text: parent.modelData; anchors.verticalCenter: parent.verticalCenter }
    }
}
)";

struct TabBench {
  std::unique_ptr<dev::DevServer> server;
  SystemClock clock;
  Translations texts;
  std::unique_ptr<AgentService> agents;
  std::unique_ptr<AgentCategoryService> categories;
  // An IM link's presence with no entries.
  ImService link{clock, test::signedOutLink(), test::quietFollowUps()};
  AgentPresence presence{link};
  std::unique_ptr<AgentsListController> controller;
  QString token;
  QString userId;

  // The texts are the app's while the bench runs (setUp): a later benchmark's
  // engine must not find them gone.
  ~TabBench() { Translations::setApp(nullptr); }

  bool setUp() {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("bench");
    settings.password = QStringLiteral("bench pass");
    server = std::make_unique<dev::DevServer>(settings);
    if (!server->start()) return false;
    // Only the seeded agents and categories.
    for (const QString& id : server->agents()->agentIdsOf(server->startUserId())) {
      dev::DevHttpRequest r;
      r.method = "DELETE";
      r.rawPath = "/v1/agents/" + id.toUtf8();
      server->agents()->handle(r, server->startUserId());
    }
    for (const QString& id : server->agents()->categoryIdsOf(server->startUserId())) {
      dev::DevHttpRequest r;
      r.method = "DELETE";
      r.rawPath = "/v1/agents/categories/" + id.toUtf8();
      server->agents()->handle(r, server->startUserId());
    }
    server->agents()->seedAgents(server->startUserId(), kAgents);
    const QByteArray grant = server->issueSessionFor(QStringLiteral("bench"));
    const auto json = nlohmann::ordered_json::parse(grant.toStdString());
    token = QString::fromStdString(json["access_token"].get<std::string>());
    userId = QString::fromStdString(json["user"]["id"].get<std::string>());
    test::useSceneStyleAndTexts(texts);
    agents = std::make_unique<AgentService>(
        clock, texts,
        AgentServiceDeps{.renameAgentSessions = [](AgentNames, AgentNames) -> QCoro::Task<> { co_return; }});
    AgentCategoryServiceDeps categoryDeps{
        .currentUserId = [this] { return userId; },
        .prefs = std::nullopt,
    };
    categories = std::make_unique<AgentCategoryService>(clock, texts, std::move(categoryDeps));
    for (HttpClient* client : {agents->httpClient(), categories->httpClient()}) {
      client->setBaseUrl(server->baseUrl());
      HttpInterceptor bearer;
      bearer.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
        co_return InterceptorVerdict::next(std::move(request));
      };
      client->addInterceptor(std::move(bearer));
    }
    // Another home tab is current: the page shows what the lists hold and
    // starts no reload of its own (its answer would be parsed inside the
    // measured time, which a remote server never manages).
    AgentsListDeps deps{
        .agents = *agents,
        .categories = *categories,
        .clock = clock,
        .texts = texts,
        .prefs = std::nullopt,
        .currentUserId = [this] { return userId; },
        .currentTab = []() -> std::optional<int> { return 0; },
        .presence = presence,
        .linkReady = [] { return false; },
        .reauthIfLinked = [] {},
        .openRoute = [](QString, QVariantMap, QVariantMap) -> std::optional<QCoro::Task<QVariant>> {
          return std::nullopt;
        },
        .openPrivateChatWithPeer = [](QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(); },
        .isFeatureOn = [](const QString&) { return false; },
        .toast = [](const QString&, bool) {},
        .promptText = [](QString, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .openShareSheet = [](const AgentModel&) {},
        .showTextDialog = [](const QString&, const QString&) {},
    };
    controller = std::make_unique<AgentsListController>(std::move(deps));
    controller->onInit();
    QCoro::waitFor(controller->reload());
    QCoro::waitFor(agents->loadAgents());
    QCoreApplication::processEvents();
    return int(agents->agents().size()) == kAgents && categories->categories().size() == kAgents / 10;
  }
};

// CPU time of the calling (GUI) thread: the page is built and, with the
// software renderer, drawn there; unlike the wall clock it does not count the
// time other processes of a busy machine take.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Opened {
  double cpuMs = -1;
  double wallMs = -1;
};

// Creates the component filling the window and waits for its first frame.
Opened openOnce(QQmlEngine& engine, QQmlComponent& component, QQuickWindow& window, const QVariantMap& properties) {
  QEventLoop loop;
  bool swapped = false;
  Opened opened;
  QElapsedTimer wall;
  double cpu0 = 0;
  // Read when the frame is presented.
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
    if (swapped) return;
    opened = {threadCpuMs() - cpu0, wall.nsecsElapsed() / 1e6};
    swapped = true;
    loop.quit();
  });
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  cpu0 = threadCpuMs();
  wall.start();
  std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
  if (!item) return {};
  item->setParentItem(window.contentItem());
  item->setSize(window.size());
  window.update();
  if (!swapped) loop.exec();
  QObject::disconnect(connection);
  if (!swapped) return {};
  item.reset();
  engine.collectGarbage();
  // What the page left for later deletion goes now, not inside the next
  // measurement.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return opened;
}

void BM_AgentsTabOpenVsBareListView(benchmark::State& state) {
  TabBench bench;
  if (!bench.setUp()) {
    state.SkipWithError("the seeded agents did not load");
    return;
  }
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  AgentFaceImages::install(engine);
  const QString tabUrl =
      qEnvironmentVariable("AGENTS_BENCH_TAB_URL", QStringLiteral("qrc:/Nolu/Agents/qml/AgentsTabPage.qml"));
  QQmlComponent tab(&engine, QUrl(tabUrl));
  QQmlComponent bareLines(&engine);
  bareLines.setData(kBareLines, QUrl(QStringLiteral("bench:/BareLines.qml")));
  QQmlComponent bareAgents(&engine);
  bareAgents.setData(kBareAgents, QUrl(QStringLiteral("bench:/BareAgents.qml")));
  if (tab.isError() || bareLines.isError() || bareAgents.isError()) {
    state.SkipWithError(qPrintable(tab.errorString() + bareLines.errorString() + bareAgents.errorString()));
    return;
  }
  QStringList names;
  for (const AgentModel& a : bench.agents->agents()) names << a.agent_name;
  QQuickWindow window;
  // As the program's window does: parts the page loads asynchronously are
  // made in the window's idle time, not at once.
  engine.setIncubationController(window.incubationController());
  window.resize(1280, 720);
  window.show();
  bench.controller->setLayoutWidth(1280);
  QCoreApplication::processEvents();
  const QVariantMap tabProperties{
      {QStringLiteral("controller"), QVariant::fromValue<QObject*>(bench.controller.get())}};
  const QVariantMap lineProperties{{QStringLiteral("lines"), QVariant::fromValue<QObject*>(bench.controller->model())}};
  const QVariantMap agentProperties{{QStringLiteral("names"), names}};
  // One of each first: compiled and cached, as a tab the user comes back to.
  openOnce(engine, tab, window, tabProperties);
  openOnce(engine, bareLines, window, lineProperties);
  openOnce(engine, bareAgents, window, agentProperties);
  for (auto _ : state) {
    std::vector<double> tabCpu, linesCpu, agentsCpu, tabWall, linesWall;
    for (int run = 0; run < kRuns; ++run) {
      const Opened t = openOnce(engine, tab, window, tabProperties);
      const Opened l = openOnce(engine, bareLines, window, lineProperties);
      const Opened a = openOnce(engine, bareAgents, window, agentProperties);
      tabCpu.push_back(t.cpuMs);
      linesCpu.push_back(l.cpuMs);
      agentsCpu.push_back(a.cpuMs);
      tabWall.push_back(t.wallMs);
      linesWall.push_back(l.wallMs);
      std::printf(
          "agents tab run %d: cpu tab %.2f ms, bare list of its rows %.2f ms (%.2f x), bare list of %d "
          "agents %.2f ms; wall tab %.2f ms, bare rows %.2f ms (%.2f x)\n",
          run + 1, t.cpuMs, l.cpuMs, t.cpuMs / std::max(l.cpuMs, 1e-9), kAgents, a.cpuMs, t.wallMs, l.wallMs,
          t.wallMs / std::max(l.wallMs, 1e-9));
    }
    const double t = median(tabCpu);
    const double l = median(linesCpu);
    const double a = median(agentsCpu);
    const double tw = median(tabWall);
    const double lw = median(linesWall);
    state.counters["tab_cpu_ms"] = t;
    state.counters["bare_rows_cpu_ms"] = l;
    state.counters["tab_over_bare_rows"] = l > 0 ? t / l : 0;
    state.counters["bare_agents_cpu_ms"] = a;
    std::printf(
        "agents tab, %d agents in %d categories, %d lines: median cpu tab %.2f ms, bare rows %.2f ms, ratio "
        "%.2f (target <= 1.5); bare one-row-per-agent list %.2f ms (ratio %.2f); median wall tab %.2f ms, "
        "bare rows %.2f ms, ratio %.2f\n",
        kAgents, kAgents / 10, bench.controller->model()->count(), t, l, l > 0 ? t / l : 0, a, a > 0 ? t / a : 0, tw,
        lw, lw > 0 ? tw / lw : 0);
  }
}
BENCHMARK(BM_AgentsTabOpenVsBareListView)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace agents_tab_bench
