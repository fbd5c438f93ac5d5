// A voice call through our stack (IM link, call controller, Janus room client,
// the back end's Janus AudioBridge with a caller on plain RTP) against a bare
// GStreamer webrtcbin loopback pair in the same process, in the same run:
// the time from the answer (the pair: from the start of its negotiation) to
// the first audible frame heard, and the CPU of one call over 10 s.
#include "calls/controller/CallController.h"
#include "calls/controller/ImCallLink.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/DesktopAudioOutput.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Permissions.h"
#include "core/platform/ScreenWakeLock.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"

#include "BenchStats.h"
#include "DevServer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

using nolu::Json;

// Rounds of the first-audio benchmark only; the CPU benchmark runs three, since each of its rounds
// holds two full windows.
constexpr int kRounds = 5;
constexpr qint64 kCpuWindowMs = 10'000;

// User plus system time of all threads of this process, in ms. CallClient's server object lives in
// this process, so its work is counted too, while Janus is read apart by its process id.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// utime + stime of another process, from /proc.
double otherProcessCpuMs(qint64 pid) {
  // No process and an unreadable stat file both give 0, so the difference of two such readings is
  // 0 rather than an error.
  if (pid <= 0) return 0;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The command name stands in brackets and may itself hold spaces or brackets, so fields are
  // counted from after the last ')'. Index 0 is then the state letter, the third field of the
  // file, which puts utime (the 14th) at index 11 and stime (the 15th) at 12.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  // Clock ticks to ms: at 100 ticks a second, 250 ticks are 2500 ms.
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Keeps the event loop turning while it waits, so the client's timers and socket events are still
// served during a CPU window; a plain sleep would hold them up.
void spin(qint64 ms) { QTest::qWait(int(ms)); }

// ---- the baseline: two webrtcbins in one pipeline, one sending a tone ----

struct BarePair {
  GstElement* pipeline = nullptr;
  GstElement* send = nullptr;
  GstElement* recv = nullptr;
  // Written on the GStreamer thread that posts the level message and read by the bench's thread,
  // hence atomic. 0 means nothing audible yet.
  std::atomic<qint64> firstAudibleAtMs{0};

  static void onAnswer(GstPromise* promise, gpointer data) {
    auto* self = static_cast<BarePair*>(data);
    GstWebRTCSessionDescription* answer = nullptr;
    // The structure belongs to the promise, but the getter hands out a copy of the description.
    // That is why the promise can be released first and the copy has to be freed at the end.
    gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    g_signal_emit_by_name(self->recv, "set-local-description", answer, nullptr);
    g_signal_emit_by_name(self->send, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
  }
  // First half of the handshake, run when send's offer is ready. The offer has to be recv's remote
  // description before recv is asked for an answer; onAnswer then sets the answer the other way
  // round, local on recv and remote on send.
  static void onOffer(GstPromise* promise, gpointer data) {
    auto* self = static_cast<BarePair*>(data);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    g_signal_emit_by_name(self->send, "set-local-description", offer, nullptr);
    g_signal_emit_by_name(self->recv, "set-remote-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    g_signal_emit_by_name(self->recv, "create-answer", nullptr,
                          gst_promise_new_with_change_func(onAnswer, self, nullptr));
  }

  bool start() {
    nolu::ensureGstInitialized();
    GError* error = nullptr;
    // There is no "!" between the two webrtcbins, so recv is not linked to anything in the
    // pipeline: the tone can reach it only over the connection negotiated with send.
    pipeline = gst_parse_launch(
        "audiotestsrc is-live=true wave=sine volume=0.4 freq=440 ! audioconvert ! audioresample ! queue"
        " ! opusenc audio-type=voice bitrate=32000 ! rtpopuspay pt=111"
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000"
        " ! webrtcbin name=send bundle-policy=max-bundle latency=60"
        " webrtcbin name=recv bundle-policy=max-bundle latency=60",
        &error);
    if (!pipeline || error) return false;
    send = gst_bin_get_by_name(GST_BIN(pipeline), "send");
    recv = gst_bin_get_by_name(GST_BIN(pipeline), "recv");
    // Both ends are in this process, so each one's ICE candidates go straight into the other with
    // no signalling between. The handlers capture nothing and get this object as user data, so it
    // must stay at its address while the pipeline runs.
    g_signal_connect(send, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint m, gchar* c, gpointer d) {
                       g_signal_emit_by_name(static_cast<BarePair*>(d)->recv, "add-ice-candidate", m, c);
                     }),
                     this);
    g_signal_connect(recv, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint m, gchar* c, gpointer d) {
                       g_signal_emit_by_name(static_cast<BarePair*>(d)->send, "add-ice-candidate", m, c);
                     }),
                     this);
    g_signal_connect(send, "on-negotiation-needed", G_CALLBACK(+[](GstElement* e, gpointer d) {
                       g_signal_emit_by_name(e, "create-offer", nullptr,
                                             gst_promise_new_with_change_func(onOffer, d, nullptr));
                     }),
                     this);
    g_signal_connect(recv, "pad-added", G_CALLBACK(+[](GstElement* e, GstPad* pad, gpointer) {
                       // The signal is raised for sink pads as well; only a source pad carries
                       // received audio.
                       if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                       // TRUE exposes the unlinked input of rtpopusdepay as the bin's "sink" pad,
                       // fetched below. The level interval is in ns: a report for every 50 ms of
                       // audio, which is also how finely the first audible moment is resolved.
                       GstElement* bin = gst_parse_bin_from_description(
                           "rtpopusdepay ! opusdec ! audioconvert ! level interval=50000000 post-messages=true"
                           " ! fakesink sync=true",
                           TRUE, nullptr);
                       GstElement* parent = GST_ELEMENT(gst_element_get_parent(e));
                       gst_bin_add(GST_BIN(parent), bin);
                       // An element added to a running pipeline does not take over its state by
                       // itself; it is brought up before the link, so that it can accept data as
                       // soon as the pads are joined.
                       gst_element_sync_state_with_parent(bin);
                       GstPad* sink = gst_element_get_static_pad(bin, "sink");
                       gst_pad_link(pad, sink);
                       gst_object_unref(sink);
                       gst_object_unref(parent);
                     }),
                     this);
    GstBus* bus = gst_element_get_bus(pipeline);
    // A sync handler runs on the thread that posts the message, so the time noted does not depend
    // on when the bench's event loop gets its turn.
    gst_bus_set_sync_handler(
        bus,
        +[](GstBus*, GstMessage* message, gpointer d) -> GstBusSyncReply {
          auto* self = static_cast<BarePair*>(d);
          const GstStructure* s = gst_message_get_structure(message);
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && s && gst_structure_has_name(s, "level")) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            auto* values = static_cast<GValueArray*>(g_value_get_boxed(gst_structure_get_value(s, "rms")));
            // Only the first channel is looked at; a message without values counts as -200 dB.
            const double db = values && values->n_values ? g_value_get_double(&values->values[0]) : -200.0;
            G_GNUC_END_IGNORE_DEPRECATIONS
            qint64 none = 0;
            // The exchange succeeds only while the field is still 0, so the first audible report
            // sets the time and later ones leave it alone.
            if (std::isfinite(db) && db > nolu::kAudibleLevelDb)
              self->firstAudibleAtMs.compare_exchange_strong(none, QDateTime::currentMSecsSinceEpoch());
          }
          // A dropped message is not queued on the bus, so its reference is released here.
          gst_message_unref(message);
          return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
    return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~BarePair() {
    if (!pipeline) return;
    // Stopping comes first: it ends the streaming threads whose callbacks hold a pointer to this
    // object. Then the references taken by name in start() are given back, and the pipeline's own
    // last.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(send);
    gst_object_unref(recv);
    gst_object_unref(pipeline);
  }
};

// ---- ours: a client of the back end's calls ----

struct NoWakeLock final : nolu::ScreenWakeLock {
  QCoro::Task<nolu::PlatformResult<>> enable() override { co_return nolu::PlatformResult<>::success(); }
  QCoro::Task<nolu::PlatformResult<>> disable() override { co_return nolu::PlatformResult<>::success(); }
};
// Answers at once, so no permission prompt can add to the time from answer to audio.
struct GrantedPermissions final : nolu::Permissions {
  nolu::PermissionStatus status(nolu::Permission) const override { return nolu::PermissionStatus::Granted; }
  QCoro::Task<nolu::PermissionStatus> request(nolu::Permission) override { co_return nolu::PermissionStatus::Granted; }
};
struct NoScreens final : nolu::CallScreens {
  void showIncomingCall() override {}
  void closeOpenDialog() override {}
};

// The order of the members matters: later ones are built from earlier ones (toasts from clock and
// frames, the controller from nearly all), and destruction runs in reverse, so the controller goes
// first and the server last.
struct CallClient {
  nolu::dev::DevServer server;
  QString token;
  nolu::SystemClock clock;
  std::unique_ptr<nolu::ImService> im;
  std::unique_ptr<nolu::ImCallLink> link;
  nolu::FrameScheduler frames;
  nolu::ToastService toasts{clock, frames};
  nolu::Translations translations;
  GrantedPermissions permissions;
  NoScreens screens;
  nolu::JanusMediaRoomFactory rooms{clock, nolu::CallAudioDevices::testTone(523)};
  nolu::DesktopAudioOutput audio;
  NoWakeLock wakeLock;
  nolu::NativeChannels channels;
  std::unique_ptr<nolu::CallController> controller;

  bool start() {
    if (!server.start()) return false;
    const Json session = Json::parse(server.issueSessionFor(server.settings().userName).toStdString());
    token = QString::fromStdString(session["access_token"].get<std::string>());
    auto signIn = std::make_shared<nolu::test::TestImSignIn>();
    nolu::ImServiceDeps options(signIn);
    // The token always counts as valid and a refresh reports ready at once, so the sign-in uses
    // the token issued above throughout.
    signIn->tokenValidFor = [](qint64) { return true; };
    signIn->freshToken = [](bool) -> QCoro::Task<nolu::TokenRefreshStatus> {
      co_return nolu::TokenRefreshStatus::ready;
    };
    signIn->token = [this] { return token; };
    signIn->deviceId = [] { return QStringLiteral("windows_bench"); };
    im = std::make_unique<nolu::ImService>(clock, std::move(options), nolu::test::quietFollowUps());
    link = std::make_unique<nolu::ImCallLink>(*im);
    controller = std::make_unique<nolu::CallController>(
        nolu::CallControllerNeighbours{clock, [](const QString& f) { return f == QLatin1String("voice_call"); }, toasts,
                                       translations, permissions, *link, screens, rooms, audio, wakeLock, channels});
    // Hooked up before connecting, so the controller is in place for the first call packet the
    // link can bring.
    im->router().fastPath().call = [this](const QString& cmd, const Json& p) { controller->onCallPacket(cmd, p); };
    im->connectTo(server.imUrl());
    return QTest::qWaitFor([&] { return im->isAuthenticated(); }, 10'000);
  }
  nolu::CallPacketSender sender() {
    return [this](const Json& p) { return im->sendPacket(p, true); };
  }
  // Null while there is no room, or when the room is of another class; callers test it before use.
  nolu::JanusMediaRoom* room() const { return qobject_cast<nolu::JanusMediaRoom*>(controller->room()); }
  // Rings, answers; the ms from the answer to the first audible frame, or -1.
  double answerToFirstAudio(QString* callId) {
    *callId = server.calls()->ringFrom(server.startUserId(), QStringLiteral("u1"), QStringLiteral("Caller"));
    if (!QTest::qWaitFor(
            [&] { return controller->currentCall() && controller->currentCall()->state() == nolu::CallState::ringing; },
            10'000))
      return -1;
    // Taken before answer() is called, so the answer's own work is part of the figure: answered at
    // 1000 and audible at 1420 gives 420.
    const qint64 answeredAt = QDateTime::currentMSecsSinceEpoch();
    QCoro::waitFor(controller->answer(sender()));
    // Room and pipeline appear only as the call is set up, so each is tested on every poll. The
    // pipeline keeps the moment itself, so the polling interval adds nothing to the result.
    if (!QTest::qWaitFor([&] { return room() && room()->pipeline() && room()->pipeline()->firstAudibleAtMs() > 0; },
                         10'000))
      return -1;
    return double(room()->pipeline()->firstAudibleAtMs() - answeredAt);
  }
  // Waits until no audio pipeline or media room is left, so that the finished call does not run
  // into the bare pair measured next. The waits are bounded and their outcome ignored: a slow
  // teardown delays the round but does not fail it.
  void hangUp() {
    controller->hangUp(sender());
    (void)QTest::qWaitFor(
        [] { return nolu::CallAudioPipeline::liveCount() == 0 && nolu::JanusMediaRoom::liveCount() == 0; }, 10'000);
    (void)QTest::qWaitFor([&] { return !controller->hasCurrentCall(); }, 2'000);
  }
};

void BM_CallAnswerToFirstAudibleFrame(benchmark::State& state) {
  // One client serves all rounds, so starting the server and signing in are outside the figures.
  CallClient client;
  if (!client.start()) {
    state.SkipWithError("no development back end");
    return;
  }
  std::vector<double> ours, bare;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      QString callId;
      const double ms = client.answerToFirstAudio(&callId);
      client.hangUp();
      BarePair pair;
      const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
      // A failed call (-1) is caught before the pair is started. The pair's clock starts ahead of
      // start(), so building its pipeline counts along with the negotiation.
      if (ms < 0 || !pair.start() || !QTest::qWaitFor([&] { return pair.firstAudibleAtMs.load() > 0; }, 10'000)) {
        state.SkipWithError("a call did not come through");
        return;
      }
      ours.push_back(ms);
      bare.push_back(double(pair.firstAudibleAtMs.load() - startedAt));
      std::printf("round %d: answer to first audible frame %.0f ms, bare webrtcbin pair %.0f ms\n", round + 1, ms,
                  bare.back());
    }
  }
  // With five rounds the median is the third in order: 290, 300, 305, 310, 400 gives 305, and the
  // one slow round does not shift it.
  const double oursMedian = nolu::bench::median(ours), bareMedian = nolu::bench::median(bare);
  state.counters["ours_ms"] = oursMedian;
  state.counters["bare_ms"] = bareMedian;
  state.counters["ratio"] = bareMedian > 0 ? oursMedian / bareMedian : 0;
  std::printf("answer to first audible frame: median %.0f ms; bare webrtcbin pair %.0f ms; ratio %.2f\n", oursMedian,
              bareMedian, bareMedian > 0 ? oursMedian / bareMedian : 0.0);
}
// The function does its own rounds, so one iteration is fixed; otherwise the library could repeat
// it all to fill its minimum time. The results are in the counters, as the library's own time
// spans whole rounds with ringing and teardown.
BENCHMARK(BM_CallAnswerToFirstAudibleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CallCpuOverTenSeconds(benchmark::State& state) {
  CallClient client;
  if (!client.start()) {
    state.SkipWithError("no development back end");
    return;
  }
  std::vector<double> ours, janus, bare;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      QString callId;
      // Returns once audio is heard, so call setup stays out of the CPU window.
      if (client.answerToFirstAudio(&callId) < 0) {
        state.SkipWithError("the call did not come through");
        return;
      }
      const qint64 janusPid = client.server.calls()->janus().processId();
      // CPU times are running totals, so both processes are read before the window and again after
      // it, and the differences kept.
      const double self0 = processCpuMs(), janus0 = otherProcessCpuMs(janusPid);
      spin(kCpuWindowMs);
      ours.push_back(processCpuMs() - self0);
      janus.push_back(otherProcessCpuMs(janusPid) - janus0);
      client.hangUp();

      BarePair pair;
      // Held to the same condition as the call: the window opens only when the pair's tone is
      // heard.
      if (!pair.start() || !QTest::qWaitFor([&] { return pair.firstAudibleAtMs.load() > 0; }, 10'000)) {
        state.SkipWithError("the bare pair did not come through");
        return;
      }
      const double bare0 = processCpuMs();
      spin(kCpuWindowMs);
      // Over the 10,000 ms window, 500 ms of CPU would be 5% of one core. The client has hung up
      // but stays signed in, so whatever it does while idle is included.
      bare.push_back(processCpuMs() - bare0);
      std::printf("round %d over 10 s: client %.0f ms CPU (Janus %.0f ms), bare webrtcbin pair %.0f ms\n", round + 1,
                  ours.back(), janus.back(), bare.back());
    }
  }
  const double o = nolu::bench::median(ours), j = nolu::bench::median(janus), b = nolu::bench::median(bare);
  state.counters["client_cpu_ms"] = o;
  state.counters["janus_cpu_ms"] = j;
  state.counters["bare_pair_cpu_ms"] = b;
  std::printf(
      "CPU of one call over 10 s: client median %.0f ms (Janus %.0f ms); bare webrtcbin pair (both ends) %.0f ms\n", o,
      j, b);
}
BENCHMARK(BM_CallCpuOverTenSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
