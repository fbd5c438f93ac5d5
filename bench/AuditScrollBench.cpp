// Opening the audit of a 1,000-step turn of the demo agent (the page over a
// real IM link to the development back end, every span page loaded) and
// scrolling its timeline from the top to the end and back under the software
// renderer, against the same scroll through 1,000 plain rows of the same
// height in a bare ListView, same window and run. Each step moves the list by
// 240 px and waits for the presented frame. Printed per run: the slowest
// frame of each pass and the main thread's most CPU in one frame. Target: no
// frame of the second pass over 16 ms; judged by the median over the runs.
#include "BenchServerThread.h"
#include "ChatScrollStage.h"
#include "DevAudit.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "audit_skills/audit/AuditDetailPageState.h"
#include "core/Clock.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "support/platform/FakeDesktopServices.h"

#include <benchmark/benchmark.h>

using namespace nolu;

namespace audit_scroll_bench {

using namespace chat_scroll_bench;

constexpr int kRuns = 5;
constexpr int kSpans = 1000;
constexpr double kStepPx = 240;

const char* kPageQml = R"(
import QtQuick
import Nolu.AuditSkills
Item {
  width: 800; height: 900
  property Item list: null
  property alias page: page
  AuditDetailPage { id: page; anchors.fill: parent }
})";

struct AuditLink {
  std::unique_ptr<bench::ServerThread> server;
  std::unique_ptr<ImService> im;
  QString sessionId;
  QString msgId = QStringLiteral("9000001");
  QString agentId;

  AuditLink() {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    server = std::make_unique<bench::ServerThread>(settings);
    QString token, userId, imUrl;
    server->run([&] {
      dev::DevServer& s = server->server();
      s.messaging()->setDemoAgentEnabled(false);
      const Json session = Json::parse(s.issueSessionFor(QStringLiteral("alice")).toStdString());
      token = QString::fromStdString(session["access_token"].get<std::string>());
      userId = s.startUserId();
      imUrl = s.imUrl();
      sessionId = s.messaging()->demoSessionId();
      agentId = s.messaging()->agentUserId();
      s.audit()->addTurn(sessionId, msgId, userId, kSpans);
    });
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps deps(signIn);
    deps.reconnectJitterMs = [] { return qint64(0); };
    signIn->tokenValidFor = [](qint64) { return true; };
    signIn->freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> { co_return TokenRefreshStatus::ready; };
    signIn->token = [token] { return token; };
    signIn->unauthorized = [] {};
    signIn->signOut = []() -> QCoro::Task<> { co_return; };
    signIn->route = [] { return QStringLiteral("/home"); };
    signIn->toLogin = [] {};
    signIn->deviceId = [] { return QStringLiteral("windows_audit-bench"); };
    im = std::make_unique<ImService>(Clock::app(), std::move(deps), test::quietFollowUps());
    im->connectTo(imUrl);
    (void)bench::spinUntil([&] { return im->stage() == ImConnectionStage::connected; }, 10000);
  }
};

void BM_AuditTimelineScroll(benchmark::State& state) {
  AuditLink link;
  test::FakeClipboard clipboard;
  QStringList plain;
  for (int i = 0; i < kSpans; ++i) plain << QStringLiteral("step %1 tool_call read_file").arg(i);
  for (auto _ : state) {
    std::vector<double> slowestSecond, slowestSecondCpu, bareSlowest;
    for (int run = 1; run <= kRuns; ++run) {
      std::vector<Pass> page;
      {
        AuditDetailPageState detail(*link.im, clipboard, link.sessionId, link.msgId);
        detail.loadDetail();
        (void)bench::spinUntil([&] { return detail.body() == QStringLiteral("selector"); }, 10000);
        detail.selectTarget(link.agentId);
        (void)bench::spinUntil([&] { return detail.spanModel().count() > 0 && !detail.spansLoading(); }, 10000);
        while (detail.hasMoreSpans()) {
          detail.loadMoreSpans();
          (void)bench::spinUntil([&] { return !detail.spansLoading(); }, 10000);
        }
        if (detail.spanModel().count() != kSpans)
          std::printf("audit-scroll: %d spans loaded\n", detail.spanModel().count());
        Stage stage(kPageQml);
        QObject* view = stage.root->property("page").value<QObject*>();
        view->setProperty("pageState", QVariant::fromValue(&detail));
        stage.settle();
        stage.list = view->findChild<QQuickItem*>(QStringLiteral("auditDetailList"));
        stage.list->setProperty("pinnedTop", false);
        ListScroll scroll{stage.list, kStepPx};
        page = scrollLegs(stage, scroll, {Toward::end, Toward::start, Toward::end});
      }
      const std::vector<Pass> bare =
          BareList(plain, 72, kStepPx, Toward::start).legs({Toward::end, Toward::start, Toward::end});
      const Pass &pageDown = page[0], &bareDown = bare[0];
      const Pass pageSecond = joined(page[1], page[2]), bareSecond = joined(bare[1], bare[2]);
      reportPass("audit-scroll page", run, "first pass (top to end)", pageDown);
      reportPass("audit-scroll page", run, "second pass (end to top, top to end)", pageSecond);
      reportPass("audit-scroll bare", run, "first pass (top to end)", bareDown);
      reportPass("audit-scroll bare", run, "second pass (end to top, top to end)", bareSecond);
      slowestSecond.push_back(slowest(pageSecond));
      slowestSecondCpu.push_back(slowestCpu(pageSecond));
      bareSlowest.push_back(slowest(bareSecond));
    }
    std::printf(
        "audit-scroll median slowest second-pass frame %.2f ms (target <= 16), bare list %.2f ms; median of the most "
        "CPU time in one second-pass frame %.2f ms\n",
        median(slowestSecond), median(bareSlowest), median(slowestSecondCpu));
    state.counters["slowest_second_ms"] = median(slowestSecond);
    state.counters["bare_slowest_second_ms"] = median(bareSlowest);
    state.counters["slowest_second_cpu_ms"] = median(slowestSecondCpu);
  }
}
BENCHMARK(BM_AuditTimelineScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace audit_scroll_bench
