// Client CPU per token of a local model's answer streamed through the local
// inference relay (the streaming client, the chat's stream text and the
// numbered chunks and finish over the IM link), against reading the same
// event stream with a bare QNetworkReply, in the same run; also against the
// bare reply that splits and parses the same lines (the least any client of
// the protocol does). Each relay round is one answer in a session of its own,
// so the request carries only the question (in one shared session every
// earlier 20,000-token answer would join the context, and each round's cost
// would grow with the rounds before it); the bare reads get the same stream.
// The relay's figure runs from the service's hint (the acknowledgement of
// the user's message) to the stored reply; the user's own send before it
// (the send road, the same for every answer) is listed apart and in a second
// ratio. The back end runs on a thread of its own. Target: relay / bare <= 2.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "DevAgentApi.h"
#include "DevLocalInference.h"
#include "DevMessaging.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/localinference/LocalInferenceRelay.h"
#include "im/localinference/LocalLlmService.h"
#include "im/localinference/SseLineSplitter.h"
#include "im/send/SendRoad.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace nolu;

constexpr int kTokens = 20'000;
constexpr int kRounds = 5;

double relayMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_LocalInferenceRelayVsBareReply(benchmark::State& state) {
  dev::DevServer::Settings settings;
  settings.userName = QStringLiteral("alice");
  settings.password = QStringLiteral("alice pass");
  bench::ServerThread thread(settings);
  if (!thread.started()) {
    state.SkipWithError("cannot start the development back end");
    return;
  }
  QString token, userId, agent, endpoint, imUrl;
  thread.run([&] {
    dev::DevServer& s = thread.server();
    s.messaging()->setDemoAgentEnabled(false);
    const Json grant = Json::parse(s.issueSessionFor(QStringLiteral("alice")).toStdString());
    token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    agent = s.agents()->addAgent(userId, QStringLiteral("Local"), 2);
    QString answer;
    for (int i = 0; i < kTokens; ++i) answer += QStringLiteral("tok%1 ").arg(i % 100);
    s.localInference()->setAnswer(answer);
    s.localInference()->setStreamPacing(0, 16384);
    endpoint = s.localInference()->endpoint();
    imUrl = s.imUrl();
  });

  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  QCoro::waitFor(db.switchUserNamespace(userId));
  auto signIn = std::make_shared<test::TestImSignIn>();
  ImServiceDeps options(signIn);
  options.reconnectJitterMs = [] { return qint64(0); };
  signIn->tokenValidFor = [](qint64) { return true; };
  signIn->freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> { co_return TokenRefreshStatus::ready; };
  signIn->token = [token] { return token; };
  signIn->unauthorized = [] {};
  signIn->signOut = []() -> QCoro::Task<> { co_return; };
  signIn->route = [] { return QStringLiteral("/home"); };
  signIn->toLogin = [] {};
  signIn->deviceId = [] { return QStringLiteral("windows_bench"); };
  signIn->userId = [userId] { return userId; };
  std::unique_ptr<ImService> im = assembleImService(std::move(options), plainMessagingDeps(db, Clock::app()));
  QCoro::waitFor(im->reloadForUser());
  im->connectTo(imUrl);
  if (!bench::spinUntil([&] { return im->isAuthenticated(); }, 10'000)) {
    state.SkipWithError("the link did not authenticate");
    return;
  }
  LocalInferenceRelay& relay = im->features().localInference;

  // The main thread's CPU in three phases: the user's send until the hint
  // starts the run, the streamed answer, and the finish until the service has
  // it and the reply is stored. The relay's own is the last two.
  double sendNs = 0, streamNs = 0, finishNs = 0;
  const auto relayRun = [&]() -> double {
    QString session;
    thread.run([&] {
      session = thread.server().messaging()->createSession(QStringLiteral("private"), {userId, agent});
    });
    const qint64 cpu0 = bench::threadCpuNs();
    QCoro::waitFor(im->features().sendRoad.sendTextMessage({.content = QStringLiteral("go"), .sessionId = session}));
    bench::spinUntil([&] { return relay.hasActiveRun(session); }, 10'000);
    const qint64 cpu1 = bench::threadCpuNs();
    bench::spinUntil([&] { return !relay.hasActiveRun(session); }, 120'000);
    const qint64 cpu2 = bench::threadCpuNs();
    bench::spinUntil([&] { return relay.undeliveredCount() == 0; }, 120'000);
    // The reply stored and the session touched: the relay's last work, which
    // would otherwise run into the bare read's time.
    const bool stored = bench::spinUntil(
        [&] {
          const std::optional<SessionModel> entry = im->features().sessions.findSession(session);
          return entry && entry->last_message.startsWith(QStringLiteral("tok0"));
        },
        10'000);
    if (!stored) std::printf("the reply was not stored\n");
    const qint64 cpu3 = bench::threadCpuNs();
    sendNs = double(cpu1 - cpu0);
    streamNs = double(cpu2 - cpu1);
    finishNs = double(cpu3 - cpu2);
    return double(cpu3 - cpu1);
  };
  QNetworkAccessManager bare;
  const auto bareRun = [&](bool parse) -> double {
    const qint64 cpu0 = bench::threadCpuNs();
    QNetworkRequest request(QUrl(endpoint + QStringLiteral("/v1/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    QNetworkReply* reply = bare.post(
        request, QByteArrayLiteral(R"({"model":"m","messages":[{"role":"user","content":"go"}],"stream":true})"));
    qint64 bytes = 0;
    SseLineSplitter splitter;
    SseDeltaReader deltas;
    QString text;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
      const QByteArray chunk = reply->readAll();
      bytes += chunk.size();
      if (!parse) return;
      splitter.addBytes(chunk, [&](QByteArrayView line) {
        deltas.append(line, text);
        return true;
      });
    });
    bench::spinUntil([&] { return reply->isFinished(); }, 120'000);
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(text);
    reply->deleteLater();
    return double(bench::threadCpuNs() - cpu0);
  };

  relayRun();  // warm-up: connections, the store, the caches
  bareRun(false);
  bareRun(true);
  for (auto _ : state) {
    std::vector<double> relayNs, bareNs, parsedNs, ratios, parsedRatios, withSend;
    for (int round = 0; round < kRounds; ++round) {
      const double r = relayRun() / kTokens;
      const double send = sendNs / kTokens;
      const double b = bareRun(false) / kTokens;
      const double p = bareRun(true) / kTokens;
      relayNs.push_back(r);
      bareNs.push_back(b);
      parsedNs.push_back(p);
      ratios.push_back(r / b);
      parsedRatios.push_back(r / p);
      withSend.push_back((r + send) / b);
      std::printf(
          "round %d: relay %.0f ns/token (stream %.2f ms, finish %.2f ms; the send before it %.2f ms), bare %.0f, "
          "bare with the line parse %.0f; ratios %.2f, to the parsing reply %.2f, with the send %.2f\n",
          round + 1, r, streamNs / 1e6, finishNs / 1e6, sendNs / 1e6, b, p, r / b, r / p, (r + send) / b);
    }
    state.counters["relay_ns_per_token"] = relayMedian(relayNs);
    state.counters["bare_ns_per_token"] = relayMedian(bareNs);
    state.counters["ratio"] = relayMedian(ratios);
    state.counters["ratio_to_parsing"] = relayMedian(parsedRatios);
    state.counters["ratio_with_send"] = relayMedian(withSend);
    std::printf(
        "median: relay %.0f ns/token, bare %.0f, bare with the line parse %.0f; ratio %.2f (target <= 2), to the "
        "parsing reply %.2f, with the send %.2f\n",
        relayMedian(relayNs), relayMedian(bareNs), relayMedian(parsedNs), relayMedian(ratios),
        relayMedian(parsedRatios), relayMedian(withSend));
  }
}
BENCHMARK(BM_LocalInferenceRelayVsBareReply)->Unit(benchmark::kMillisecond)->Iterations(1);

// The event read alone (lines split and parsed, deltas appended) over the
// same 20,000-token stream held in memory, in reads of 16 KiB: ns per token.
void BM_LocalInferenceEventRead(benchmark::State& state) {
  QString answer;
  for (int i = 0; i < kTokens; ++i) answer += QStringLiteral("tok%1 ").arg(i % 100);
  const QByteArray stream = dev::DevLocalInference::eventStream(answer);
  constexpr qsizetype kRead = 16 << 10;
  for (auto _ : state) {
    SseLineSplitter splitter;
    SseDeltaReader deltas;
    QString text;
    for (qsizetype at = 0; at < stream.size(); at += kRead) {
      splitter.addBytes(QByteArrayView(stream).sliced(at, std::min(kRead, stream.size() - at)),
                        [&](QByteArrayView line) {
                          deltas.append(line, text);
                          return true;
                        });
    }
    if (text != answer) state.SkipWithError("the read lost text");
    benchmark::DoNotOptimize(text);
  }
  state.counters["ns_per_token"] = benchmark::Counter(
      double(kTokens) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LocalInferenceEventRead)->Unit(benchmark::kMicrosecond);

}  // namespace
