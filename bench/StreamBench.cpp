// An agent's reply of 10,000 chunks (every 50th pair arriving swapped), one
// chunk per millisecond of the manual clock, so the 80 ms coalescing publishes
// about 125 whole texts to a listener:
// - BM_StreamTextStore10k: straight into the streaming text store;
// - BM_StreamChunkPackets10k: as stream_chunk frames through the dispatcher of
//   the composed IM service with the chat open (placeholder, chunk watch,
//   session preview), ended by stream_finish, which stores the message.
// Counters: chunks_per_s (applying and publishing together), updates (texts
// published) and us_per_update (the time of the clock steps that published a
// text, listener included, per update).
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/streams/StreamingTextStore.h"
#include "im/window/MessageWindow.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <vector>

namespace {

using nolu::Json;
using Steady = std::chrono::steady_clock;

constexpr int kChunks = 10000;

// (chunk number, piece) in arrival order.
const std::vector<std::pair<qint64, QString>>& chunks() {
  static const std::vector<std::pair<qint64, QString>> list = [] {
    std::vector<std::pair<qint64, QString>> out;
    for (int i = 1; i <= kChunks; ++i) out.emplace_back(i, QStringLiteral("word%1 and more, ").arg(i));
    for (int i = 0; i + 1 < kChunks; i += 50) std::swap(out[std::size_t(i)], out[std::size_t(i + 1)]);
    return out;
  }();
  return list;
}

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

void report(benchmark::State& state, double applySeconds, double publishSeconds, qint64 updates) {
  const double runs = double(state.iterations());
  state.counters["chunks_per_s"] =
      (applySeconds + publishSeconds) > 0 ? runs * kChunks / (applySeconds + publishSeconds) : 0;
  state.counters["updates"] = runs > 0 ? double(updates) / runs : 0;
  state.counters["us_per_update"] = updates > 0 ? publishSeconds * 1e6 / double(updates) : 0;
  state.SetItemsProcessed(state.iterations() * kChunks);
}

void BM_StreamTextStore10k(benchmark::State& state) {
  Steady::duration apply{}, publish{};
  qint64 updates = 0;
  qint64 shown = 0;
  for (auto _ : state) {
    nolu::ManualClock clock;
    nolu::StreamingTextStore store(clock, [](const QString& text) { return text; });
    nolu::LiveTextStream* live = store.liveTextStream(QStringLiteral("9001"));
    QObject::connect(live, &nolu::LiveTextStream::published, live, [&](const QString& text) {
      ++updates;
      shown += text.size();  // a listener that reads the whole text
    });
    for (const auto& [seq, piece] : chunks()) {
      const auto a = Steady::now();
      store.applyStreamDelta(QStringLiteral("9001"), piece, seq);
      const qint64 before = updates;
      const auto b = Steady::now();
      clock.advance(1);  // fires the publication when it is due
      (updates > before ? publish : apply) += Steady::now() - b;
      apply += b - a;
    }
    const auto b = Steady::now();
    clock.advance(nolu::StreamingTextStore::kPublishIntervalMs);
    publish += Steady::now() - b;
    benchmark::DoNotOptimize(shown);
  }
  report(state, seconds(apply), seconds(publish), updates);
}
BENCHMARK(BM_StreamTextStore10k)->Unit(benchmark::kMillisecond);

QByteArray frame(const char* cmd, Json payload) {
  Json f = Json::object();
  f["cmd"] = cmd;
  f["seq"] = 1;
  f["payload"] = std::move(payload);
  return QByteArray::fromStdString(f.dump());
}

void BM_StreamChunkPackets10k(benchmark::State& state) {
  nolu::setDiagnosticLogSink(nolu::discardingLogSink());
  nolu::FrameScheduler frames(nolu::FrameScheduler::Mode::Manual);  // the window never loads
  nolu::FrameScheduler::setApp(&frames);
  std::vector<QByteArray> packets;
  for (const auto& [seq, piece] : chunks()) {
    packets.push_back(frame("stream_chunk", Json{{"msg_id", "9001"},
                                                 {"session_id", "s1"},
                                                 {"delta_content", piece.toStdString()},
                                                 {"chunk_seq", seq},
                                                 {"sender_id", "agent1"},
                                                 {"sender_type", 2},
                                                 {"created_at", 1700000000000LL}}));
  }
  const QByteArray finish =
      frame("stream_finish", Json{{"msg_id", "9001"}, {"session_id", "s1"}, {"final_content", ""}});

  Steady::duration apply{}, publish{};
  qint64 updates = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    nolu::LocalDb db(nolu::LocalDbDeps{dir.path()});
    (void)QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1")));
    nolu::ManualClock clock;
    std::unique_ptr<nolu::ImService> assembled =
        nolu::assembleImService(nolu::test::signedOutLink(), nolu::plainMessagingDeps(db, clock));
    nolu::ImService& im = *assembled;
    im.features().window.enterSession(QStringLiteral("s1"));
    auto* texts = &im.features().texts;
    QObject::connect(texts->liveTextStream(QStringLiteral("9001")), &nolu::LiveTextStream::published, texts,
                     [&updates] { ++updates; });
    nolu::InboundRouter& router = im.router();
    for (const QByteArray& p : packets) {
      const auto a = Steady::now();
      router.onMessage(p);
      const qint64 before = updates;
      const auto b = Steady::now();
      clock.advance(1);  // publications, session previews and chunk checks
      (updates > before ? publish : apply) += Steady::now() - b;
      apply += b - a;
    }
    const auto a = Steady::now();
    router.onMessage(finish);
    while (router.isChainBusy(nolu::InboundChain::Stream)) QCoreApplication::processEvents();
    apply += Steady::now() - a;
  }
  nolu::FrameScheduler::setApp(nullptr);
  nolu::setDiagnosticLogSink({});
  report(state, seconds(apply), seconds(publish), updates);
}
BENCHMARK(BM_StreamChunkPackets10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
