// Inbound routing over a mixed stream of frames (fast-path kinds, main-chain
// and stream-chain kinds, a few bad frames): decode, route and hand each to a
// no-op owner, next to parsing the same frames alone. The routing parses a
// queued frame twice (the fast path keeps no decoded object), so the ratio to
// one parse is the figure to watch (target: at most 1.5 per parse pair).
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/json/Json.h"
#include "im/routing/InboundRouter.h"

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <chrono>
#include <string>
#include <vector>

namespace {

using nolu::Json;

const std::vector<QByteArray>& mixedFrames() {
  static const std::vector<QByteArray> frames = [] {
    std::vector<QByteArray> out;
    const std::string text(400, 'x');
    for (int i = 0; i < 100; ++i) {
      Json payload = Json::object();
      payload["session_id"] = "s_" + std::to_string(i % 7);
      payload["msg_id"] = std::to_string(1000 + i);
      payload["content"] = text;
      payload["extra"] = {{"mention_user_ids", {"u1", "u2"}}, {"seq", i}};
      const char* kinds[] = {"push_msg",
                             "stream_chunk",
                             "send_ack",
                             "pong",
                             "call:ring",
                             "session_read_sync",
                             "agent_delivery_status",
                             "stream_finish",
                             "agent_skill_enable_resp",
                             "friend_event"};
      Json frame = Json::object();
      frame["cmd"] = kinds[i % 10];
      frame["seq"] = 1718000000000 + i;
      frame["payload"] = payload;
      out.push_back(QByteArray::fromStdString(frame.dump()));
    }
    out.push_back("not json");
    out.push_back(R"({"cmd":"send_ack","payload":7})");
    return out;
  }();
  return frames;
}

qint64 totalBytes() {
  qint64 n = 0;
  for (const QByteArray& f : mixedFrames()) n += f.size();
  return n;
}

void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const QByteArray& f : mixedFrames()) {
      Json value = Json::parse(f.constData(), f.constData() + f.size(), nullptr, false);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * qint64(mixedFrames().size()));
  state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_ParseOnly);

template <class F>
double secondsFor(int rounds, F&& pass) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RouteMixedStream(benchmark::State& state) {
  nolu::setDiagnosticLogSink(nolu::discardingLogSink());  // the bad frames log
  nolu::ManualClock clock;
  nolu::InboundRouter router(clock);
  router.fastPath().pong = [] {};
  router.fastPath().call = [](const QString&, const Json&) {};
  router.fastPath().reply = [](const QString&, const Json&) {};
  router.fastPath().pushAck = [](const QString&) {};
  for (const nolu::InboundRoute& route : nolu::inboundRoutes()) {
    router.setHandler(QString::fromLatin1(route.kind), [](const nolu::InboundPacket&) -> QCoro::Task<> { co_return; });
  }
  for (auto _ : state) {
    for (const QByteArray& f : mixedFrames()) router.onMessage(f);
  }
  // Routing time over parsing time, measured side by side outside the timed loop.
  const int rounds = 50;
  const double route = secondsFor(rounds, [&] {
    for (const QByteArray& f : mixedFrames()) router.onMessage(f);
  });
  const double parse = secondsFor(rounds, [] {
    for (const QByteArray& f : mixedFrames()) {
      Json value = Json::parse(f.constData(), f.constData() + f.size(), nullptr, false);
      benchmark::DoNotOptimize(value);
    }
  });
  state.counters["ratio_to_parse"] = parse > 0 ? route / parse : 0;
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(mixedFrames().size()), benchmark::Counter::kIsRate);
  nolu::setDiagnosticLogSink({});
  state.SetItemsProcessed(state.iterations() * qint64(mixedFrames().size()));
  state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_RouteMixedStream);

}  // namespace
