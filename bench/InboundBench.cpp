// 50,000 push_msg frames from the development back end (on a thread of its
// own, writing them out 500 at a time as it frames them) through the IM link
// into the local store and the session list (20 sessions), next to the
// store's raw batch insert of the same rows (one call, one transaction).
// Reports messages per second of the inbound road and the ratio of the two
// times, each the better of two runs (target: at most 1.5), and the client
// main thread's CPU time for each road (steadier than the ratio on a busy
// machine; the time it spent waiting for events is not in it), with the main
// thread's page faults, context switches and the cores it ran on at the start
// and end of the road (to tell the fast and the slow runs apart).
//
// Also: one message carrying 50,000 attachments (a 7 MB frame) pushed into
// the open chat through the same road, then 200 ordinary pushes into it.
// Reports how long the big message took to be acknowledged, how late the
// later pushes were acknowledged (the longest and the median, from push to
// acknowledgement), and the longest stall of the client's main thread (gaps
// between the ticks of a 1 ms timer). Three runs, every run printed, judged
// by the median.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/QuickChatListSurface.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/view/ChatMessageRows.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "im/sync/InboxCursors.h"
#include "im/window/MessageWindow.h"

#include "DevServer.h"
#include "shell/markdown/AppRendering.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace nolu;

namespace {

constexpr int kMessages = 50000;
constexpr int kSessions = 20;

Json messageRow(int i) {
  return Json{{"msg_id", std::to_string(2000000 + i)},
              {"session_id", "g" + std::to_string(i % kSessions)},
              {"sender_id", "10002"},
              {"sender_type", 1},
              {"msg_type", 1},
              {"content", "message number " + std::to_string(i) + " with some ordinary chat text in it"},
              {"extra", Json::object()},
              {"created_at", 1760000000000LL + i},
              {"inbox_seq", i + 1},
              {"session_type", "group"}};
}

// CPU time of the calling thread: the client's main-thread share of the road.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The calling thread's page faults and context switches so far.
struct ThreadCounts {
  long minorFaults = 0;
  long majorFaults = 0;
  long voluntarySwitches = 0;
  long forcedSwitches = 0;
};
ThreadCounts threadCounts() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {u.ru_minflt, u.ru_majflt, u.ru_nvcsw, u.ru_nivcsw};
}

// CPU time of every thread of the process (main thread, store worker and the
// back end's thread): what the road costs in all, steadier than its wall
// time on a shared machine.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits for events instead of polling for them, so that the main thread's
// CPU time is its work on the road, not the loop's spinning; a timer wakes
// the loop to look at the limit.
bool spinUntil(const std::function<bool()>& done, qint64 limitMs) {
  QElapsedTimer t;
  t.start();
  QTimer tick;
  tick.start(20);
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

using bench::ServerThread;

// Seconds for the inbound road: from the first frame sent until the cursor
// (moved only after each row is stored) reaches the last inbox_seq.
double inboundRoadSeconds(benchmark::State& state) {
  dev::DevServer::Settings settings;
  settings.userName = "alice";
  settings.password = "alice pass";
  ServerThread host(settings);
  if (!host.started()) {
    state.SkipWithError("dev server did not start");
    return 0;
  }
  QString imUrl;
  QByteArray grantText;
  host.run([&] {
    host.server().messaging()->setDemoAgentEnabled(false);
    grantText = host.server().issueSessionFor("alice");
    imUrl = host.server().imUrl();
  });
  const Json grant = Json::parse(grantText.toStdString());
  const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
  const QString userId = QString::fromStdString(grant["user"]["id"].get<std::string>());

  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(userId));
  ManualClock clock;
  auto signIn = std::make_shared<test::TestImSignIn>();
  ImServiceDeps options(signIn);
  signIn->tokenValidFor = [](qint64) { return true; };
  signIn->token = [token] { return token; };
  signIn->deviceId = [] { return QStringLiteral("windows_bench"); };
  signIn->userId = [userId] { return userId; };
  std::unique_ptr<ImService> assembled = assembleImService(std::move(options), plainMessagingDeps(db, clock));
  ImService& im = *assembled;
  im.connectTo(imUrl);
  const auto pulled = [&] {
    bool seen = false;
    host.run([&] { seen = !host.server().imServer()->receivedOf("pull_sync").isEmpty(); });
    return seen;
  };
  if (!spinUntil(pulled, 10000)) {
    state.SkipWithError("the link did not come up");
    return 0;
  }

  auto frames = std::make_shared<std::vector<QByteArray>>();
  frames->reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) frames->push_back(dev::ImSocketServer::frame("push_msg", i, messageRow(i)));
  InboxCursors* cursors = &im.features().cursors;
  SessionList* list = &im.features().sessions;

  QElapsedTimer timer;
  timer.start();
  const double cpuBefore = threadCpuSeconds();
  const double processBefore = processCpuSeconds();
  const ThreadCounts countsBefore = threadCounts();
  const int cpuAtStart = sched_getcpu();
  // The back end writes the pushes out as it frames them, a few hundred at a
  // time, as a real one streams them: framing all of them before the first
  // goes out would keep the client idle for the whole framing time.
  auto next = std::make_shared<size_t>(0);
  auto pushSome = std::make_shared<std::function<void()>>();
  *pushSome = [&host, frames, next, weak = std::weak_ptr<std::function<void()>>(pushSome)] {
    constexpr size_t kChunk = 500;
    const size_t end = std::min(frames->size(), *next + kChunk);
    for (; *next < end; ++*next) host.server().imServer()->push((*frames)[*next]);
    if (*next < frames->size()) {
      if (auto again = weak.lock()) QTimer::singleShot(0, host.server().imServer(), [again] { (*again)(); });
    }
  };
  host.post([pushSome] { (*pushSome)(); });
  if (!spinUntil([&] { return cursors->inboxSeqCursor() == kMessages; }, 600000)) {
    state.SkipWithError("not every message was stored");
    return 0;
  }
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  const ThreadCounts counts = threadCounts();
  std::printf(
      "  road %.3f s, main thread busy %.3f s, all threads %.3f s; main thread: %ld minor and %ld major faults, "
      "%ld waits, %ld preemptions, core %d then %d\n",
      seconds, threadCpuSeconds() - cpuBefore, processCpuSeconds() - processBefore,
      counts.minorFaults - countsBefore.minorFaults, counts.majorFaults - countsBefore.majorFaults,
      counts.voluntarySwitches - countsBefore.voluntarySwitches, counts.forcedSwitches - countsBefore.forcedSwitches,
      cpuAtStart, sched_getcpu());
  if (list->sessions().size() != kSessions) state.SkipWithError("the session list is incomplete");
  im.disconnect();
  return seconds;
}

double rawBatchInsertSeconds() {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("raw")));
  std::vector<Json> rows;
  rows.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) rows.push_back(messageRow(i));
  QElapsedTimer timer;
  timer.start();
  QCoro::waitFor(db.batchInsertMessages(std::move(rows)));
  return double(timer.nsecsElapsed()) / 1e9;
}

void BM_PushMsgThroughLinkVsRawBatchInsert(benchmark::State& state) {
  setDiagnosticLogSink(discardingLogSink());
  double road = 0;
  double raw = 0;
  // The better of two runs of each side.
  for (auto _ : state) {
    road = std::min(inboundRoadSeconds(state), inboundRoadSeconds(state));
    raw = std::min(rawBatchInsertSeconds(), rawBatchInsertSeconds());
  }
  state.counters["road_s"] = road;
  state.counters["raw_batch_s"] = raw;
  state.counters["msgs_per_s"] = road > 0 ? kMessages / road : 0;
  state.counters["ratio"] = raw > 0 ? road / raw : 0;
  std::printf("inbound road: %d push_msg in %.2f s (%.0f msg/s); raw batch insert %.2f s; ratio %.2f\n", kMessages,
              road, road > 0 ? kMessages / road : 0, raw, raw > 0 ? road / raw : 0);
}

BENCHMARK(BM_PushMsgThroughLinkVsRawBatchInsert)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------- attachments

namespace attachment_flood {

constexpr int kFloodAttachments = 50000;
constexpr int kFollowingPushes = 200;
constexpr int kFloodRuns = 3;
const char* kFloodSession = "s-flood";

const char* kChatListQml = R"(
import QtQuick
ListView {
  width: 800; height: 900
  delegate: Column {
    required property string text
    required property var attachments
    width: ListView.view.width
    Text { width: parent.width; text: parent.text; textFormat: Text.PlainText; wrapMode: Text.Wrap }
    Repeater {
      model: attachments
      Text { required property var modelData; text: String(modelData.fileName || ""); textFormat: Text.PlainText }
    }
  }
})";

Json floodMessage(const std::string& id, qint64 seq, int attachments) {
  Json list = Json::array();
  for (int i = 0; i < attachments; ++i) {
    list.push_back(Json{{"media_url", "https://files.example/a/" + std::to_string(i) + ".png"},
                        {"attachment_type", "image"},
                        {"file_name", std::to_string(i) + ".png"},
                        {"content_type", "image/png"}});
  }
  Json m = Json{{"msg_id", id},
                {"session_id", kFloodSession},
                {"sender_id", "10002"},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", "look"},
                {"created_at", 1760000000000LL + seq},
                {"inbox_seq", seq},
                {"session_type", "private"}};
  if (attachments > 0) m["extra"] = Json{{"attachments", std::move(list)}};
  return m;
}

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using bench::StallProbe;

struct FloodRun {
  double bigAckMs = -1;
  double laterAckMaxMs = -1;
  double laterAckMedianMs = -1;
  double stallMs = -1;
  bool complete = false;
};

FloodRun floodOnce() {
  FloodRun out;
  dev::DevServer::Settings settings;
  settings.userName = "alice";
  settings.password = "alice pass";
  ServerThread host(settings);
  if (!host.started()) return out;
  QString imUrl;
  QByteArray grantText;
  host.run([&] {
    host.server().messaging()->setDemoAgentEnabled(false);
    grantText = host.server().issueSessionFor("alice");
    imUrl = host.server().imUrl();
  });
  const Json grant = Json::parse(grantText.toStdString());
  const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
  const QString userId = QString::fromStdString(grant["user"]["id"].get<std::string>());

  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(userId));
  ManualClock clock;
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(800, 900);
  QQmlComponent component(&engine);
  component.setData(kChatListQml, QUrl());
  std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(component.create()));
  if (!list) return out;
  list->setParentItem(window.contentItem());
  window.show();
  FrameScheduler frames;
  frames.attachWindow(&window);
  auto signIn = std::make_shared<test::TestImSignIn>();
  ImServiceDeps options(signIn);
  signIn->tokenValidFor = [](qint64) { return true; };
  signIn->token = [token] { return token; };
  signIn->deviceId = [] { return QStringLiteral("windows_bench"); };
  signIn->userId = [userId] { return userId; };
  std::unique_ptr<ImService> im =
      assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
  im->connectTo(imUrl);
  // Asks the back end's thread without waiting for it: a main thread
  // blocked on the back end (busy writing a 7 MB frame) would count as a
  // stall of the client's.
  struct AckPoll {
    std::atomic<bool> seen = false;
    std::atomic<bool> asking = false;
  };
  std::map<std::string, std::shared_ptr<AckPoll>> polls;
  const auto acked = [&](const std::string& id) {
    std::shared_ptr<AckPoll>& poll = polls[id];
    if (!poll) poll = std::make_shared<AckPoll>();
    if (poll->seen) return true;
    if (!poll->asking.exchange(true)) {
      host.post([&host, poll, id] {
        for (const QByteArray& f : host.server().imServer()->receivedOf("push_ack"))
          if (Json::parse(f.toStdString())["payload"]["msg_id"] == id) poll->seen = true;
        poll->asking = false;
      });
    }
    return false;
  };
  const auto pulled = [&] {
    bool seen = false;
    host.run([&] { seen = !host.server().imServer()->receivedOf("pull_sync").isEmpty(); });
    return seen;
  };
  if (!bench::spinUntil(pulled, 10000)) return out;
  const auto pushFrame = [&](const QByteArray& frame) {
    host.post([&host, frame] { host.server().imServer()->push(frame); });
  };
  const auto push = [&](const Json& message) { pushFrame(dev::ImSocketServer::frame("push_msg", 1, message)); };
  // The session exists and is open, as when the user looks at the chat.
  push(floodMessage("3000000", 1, 0));
  if (!bench::spinUntil([&] { return acked("3000000"); }, 10000)) return out;

  test::StandaloneChatNeighbours neighbours(clock);
  ChatServices services = bench::chatBenchServices(im->features(), frames, clock, userId, neighbours);
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), QString::fromLatin1(kFloodSession)}};
  ChatCtrl chat(services, route);
  chat.onInit();
  QuickChatListSurface surface;
  surface.setListView(list.get());
  surface.setChat(&chat);
  ChatMessageRows rows;
  rows.setChat(&chat);
  list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&rows)));
  chat.onReady();
  MessageWindow* messages = &im->features().window;
  (void)bench::spinUntil(
      [&] {
        clock.advance(ChatCtrl::kEnterDelayMs);
        return messages->isCurrentSession(QString::fromLatin1(kFloodSession)) && rows.rowCount() > 0;
      },
      5000);

  // Framed before the clock starts: writing 7 MB of JSON is the back end's
  // work, not the client's.
  const QByteArray big = dev::ImSocketServer::frame("push_msg", 1, floodMessage("3000001", 2, kFloodAttachments));
  StallProbe probe;
  probe.start();
  QElapsedTimer timer;
  timer.start();
  pushFrame(big);
  if (!bench::spinUntil([&] { return acked("3000001"); }, 600000)) return out;
  out.bigAckMs = timer.nsecsElapsed() / 1e6;
  // Printed at once: a slow road takes minutes for the pushes that follow.
  std::printf("  %d attachments acknowledged after %.1f ms, main-thread stall so far %.1f ms\n", kFloodAttachments,
              out.bigAckMs, probe.longestMs());
  std::fflush(stdout);
  std::vector<double> later;
  for (int i = 0; i < kFollowingPushes; ++i) {
    const std::string id = std::to_string(3000002 + i);
    timer.restart();
    push(floodMessage(id, 3 + i, 0));
    if (!bench::spinUntil([&] { return acked(id); }, 600000)) return out;
    later.push_back(timer.nsecsElapsed() / 1e6);
    if (i == 0) {
      std::printf("  the next push acknowledged after %.1f ms\n", later.back());
      std::fflush(stdout);
    }
  }
  out.stallMs = probe.longestMs();
  out.laterAckMaxMs = *std::max_element(later.begin(), later.end());
  out.laterAckMedianMs = medianOf(later);
  out.complete = true;
  chat.onClose();
  list->setProperty("model", QVariant());
  im->disconnect();
  return out;
}

void BM_AttachmentFloodIntoOpenChat(benchmark::State& state) {
  setDiagnosticLogSink(discardingLogSink());
  std::vector<double> bigAck, laterMax, laterMedian, stalls;
  for (auto _ : state) {
    for (int run = 0; run < kFloodRuns; ++run) {
      const FloodRun r = floodOnce();
      if (!r.complete) {
        state.SkipWithError("the pushes were not all acknowledged");
        return;
      }
      bigAck.push_back(r.bigAckMs);
      laterMax.push_back(r.laterAckMaxMs);
      laterMedian.push_back(r.laterAckMedianMs);
      stalls.push_back(r.stallMs);
      std::printf(
          "attachment flood run %d: %d attachments acknowledged after %.1f ms; next %d pushes acknowledged within "
          "%.1f ms (median %.1f ms); longest main-thread stall %.1f ms\n",
          run + 1, kFloodAttachments, r.bigAckMs, kFollowingPushes, r.laterAckMaxMs, r.laterAckMedianMs, r.stallMs);
      std::fflush(stdout);
    }
  }
  std::printf(
      "attachment flood median: acknowledged after %.1f ms, later pushes within %.1f ms (median %.1f ms), longest "
      "stall %.1f ms\n",
      medianOf(bigAck), medianOf(laterMax), medianOf(laterMedian), medianOf(stalls));
  state.counters["big_ack_ms"] = medianOf(bigAck);
  state.counters["later_ack_max_ms"] = medianOf(laterMax);
  state.counters["stall_ms"] = medianOf(stalls);
}

BENCHMARK(BM_AttachmentFloodIntoOpenChat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace attachment_flood

}  // namespace
