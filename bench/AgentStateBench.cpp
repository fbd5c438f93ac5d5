// The live agent state of 1,000 sessions, as frames through the dispatcher of
// the composed IM service with the agent side attached, on a manual clock:
// each round every session gets a run report (running, then streaming, then
// completed), its agent's composing activity (on, then off) and its agent's
// presence; then the clock runs past every lease, activity expiry and run
// state so the three timers each make their pass over all of them.
// Counters: max_stall_ms (the longest single packet or timer event: what the
// UI thread would wait), us_per_packet (mean), packets (per round) and
// expiry_pass_ms (the longest millisecond of timer events).
#include "agent_chat/AgentChat.h"
#include "agent_chat/RefusingAppToolHost.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentRunOutput.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/agents/AgentOutputStates.h"
#include "im/packets/ImFrame.h"
#include "im/store/LocalDb.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using nolu::Json;
using Steady = std::chrono::steady_clock;

constexpr int kAgentStateSessions = 1000;

QByteArray frameText(const char* cmd, qint64 seq, Json payload) {
  return QByteArray::fromStdString(nolu::makeImFrame(QString::fromLatin1(cmd), seq, std::move(payload)).dump());
}

// One round's frames in arrival order.
std::vector<QByteArray> roundFrames(qint64 now) {
  std::vector<QByteArray> out;
  out.reserve(kAgentStateSessions * 6);
  const auto run = [&](int i, const char* state, int revision) {
    const std::string sid = "s" + std::to_string(i);
    return Json{{"session_id", sid},
                {"state", state},
                {"run_id", "r" + std::to_string(i)},
                {"dispatch_generation", 1},
                {"revision", revision},
                {"stream_msg_id", revision >= 2 ? "m" + std::to_string(i) : ""},
                {"can_stop", true},
                {"agent_id", "a" + std::to_string(i)},
                {"trigger_msg_id", "t" + std::to_string(i)},
                {"updated_at", now + revision}};
  };
  const auto composing = [&](int i, bool active) {
    return Json{{"session_id", "s" + std::to_string(i)},      {"kind", "composing"},   {"active", active},
                {"actor_id", "a" + std::to_string(i)},        {"actor_type", "agent"}, {"updated_at", now},
                {"expires_at", active ? now + 30'000 + i : 0}};
  };
  for (int i = 0; i < kAgentStateSessions; ++i) {
    out.push_back(frameText("agent_state_sync", now,
                            Json{{"agent_id", "a" + std::to_string(i)},
                                 {"state", "online"},
                                 {"extra", {{"lease_until", now + 60'000 + i}, {"connected", true}}}}));
    out.push_back(frameText("agent_output_status", now, run(i, "running", 1)));
    out.push_back(frameText("session_activity_sync", now, composing(i, true)));
  }
  for (int i = 0; i < kAgentStateSessions; ++i)
    out.push_back(frameText("agent_output_status", now, run(i, "streaming", 2)));
  // Half the runs complete (their composing goes with them); the other half
  // are left to expire.
  for (int i = 0; i < kAgentStateSessions; i += 2)
    out.push_back(frameText("agent_output_status", now, run(i, "completed", 3)));
  return out;
}

void BM_AgentState1000Sessions(benchmark::State& state) {
  nolu::setDiagnosticLogSink(nolu::discardingLogSink());
  double maxStall = 0;
  double maxPass = 0;
  double packetSeconds = 0;
  qint64 packets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nolu::ManualClock clock;
    QTemporaryDir dir;
    nolu::LocalDb db(nolu::LocalDbDeps{dir.path()});
    (void)QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1")));
    auto im = nolu::assembleImService(nolu::test::signedOutLink(), nolu::plainMessagingDeps(db, clock));
    nolu::test::RefusingAppToolHost tools;
    nolu::AgentChat& agent = nolu::attachAgentChat(*im, im->features(), nolu::AgentChatDeps{.tools = tools});
    const std::vector<QByteArray> frames = roundFrames(clock.nowMs());
    state.ResumeTiming();

    for (const QByteArray& f : frames) {
      const auto a = Steady::now();
      QCoro::waitFor(im->router().dispatch(f, clock.nowMs()));
      const double s = std::chrono::duration<double>(Steady::now() - a).count();
      packetSeconds += s;
      maxStall = std::max(maxStall, s);
      ++packets;
    }
    // Every timer makes its passes (activities from 30 s, leases from 60 s,
    // run states at 90 s), one millisecond of the clock at a time, so each
    // timer event is timed on its own as the event loop would run it.
    for (int ms = 0; ms < 92'000 + kAgentStateSessions; ++ms) {
      const auto a = Steady::now();
      clock.advance(1);
      const double s = std::chrono::duration<double>(Steady::now() - a).count();
      maxPass = std::max(maxPass, s);
    }
    if (agent.presence.isOnline(QStringLiteral("a1")) || im->features().outputs.size() != 0) {
      state.SkipWithError("the state did not expire");
      break;
    }
    state.PauseTiming();
    im.reset();
    state.ResumeTiming();
  }
  const double rounds = double(state.iterations());
  state.counters["max_stall_ms"] = std::max(maxStall, maxPass) * 1e3;
  state.counters["expiry_pass_ms"] = maxPass * 1e3;
  state.counters["us_per_packet"] = packets > 0 ? packetSeconds * 1e6 / double(packets) : 0;
  state.counters["packets"] = rounds > 0 ? double(packets) / rounds : 0;
  nolu::setDiagnosticLogSink({});
}
BENCHMARK(BM_AgentState1000Sessions)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
