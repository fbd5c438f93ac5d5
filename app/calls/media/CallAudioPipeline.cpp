// GStreamer's headers first: GLib names struct members `signals`.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "calls/media/CallAudioPipeline.h"

#include "calls/media/GstRuntime.h"
#include "core/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <cmath>
#include <mutex>
#include <thread>

namespace nolu {
namespace {

std::atomic<int> g_livePipelines{0};

GstElement* asElement(void* p) { return static_cast<GstElement*>(p); }

QString sourceDescription(const CallAudioDevices& devices) {
  if (devices.kind == CallAudioDevices::Kind::testTone) {
    return QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.4 freq=%1").arg(devices.toneHz);
  }
  // pulsesrc where the sound server answers, else what the system offers.
  return QStringLiteral("autoaudiosrc");
}

QString sinkDescription(const CallAudioDevices& devices) {
  if (devices.kind == CallAudioDevices::Kind::testTone) return QStringLiteral("fakesink sync=true");
  return QStringLiteral("autoaudiosink");
}

const char* iceStateName(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "new";
}

// "stun:host:port" -> "stun://host:port"; "turn:host:port?transport=udp" with
// a user and a credential -> "turn://user:credential@host:port?transport=udp"
// (percent-encoded). None for other schemes.
std::optional<QString> gstIceUri(const QString& url, const IceServer& server, bool* isTurn) {
  const int colon = url.indexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  const QString scheme = url.left(colon).toLower();
  QString rest = url.mid(colon + 1);
  while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
  if (rest.isEmpty() || rest.contains(QLatin1Char('@'))) return std::nullopt;
  if (scheme == QLatin1String("stun") || scheme == QLatin1String("stuns")) {
    *isTurn = false;
    return QStringLiteral("stun://") + rest;
  }
  if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
    *isTurn = true;
    const QString user = QString::fromUtf8(QUrl::toPercentEncoding(server.username.value_or(QString())));
    const QString pass = QString::fromUtf8(QUrl::toPercentEncoding(server.credential.value_or(QString())));
    return scheme + QStringLiteral("://") + user + QLatin1Char(':') + pass + QLatin1Char('@') + rest;
  }
  return std::nullopt;
}

QString gErrorText(GError* error) {
  const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  return text;
}

}  // namespace

CallAudioDevices CallAudioDevices::fromSetting(const QString& value) {
  const QString v = value.trimmed().toLower();
  if (v == QLatin1String("test")) return testTone(440);
  if (v.startsWith(QLatin1String("test:"))) {
    bool ok = false;
    const int hz = v.mid(5).toInt(&ok);
    if (ok && hz >= 20 && hz <= 20000) return testTone(hz);
  }
  return {};
}

// What GStreamer's threads reach: a pointer to the pipeline object while it
// wants calls, the sink to play into, and nothing else. It outlives the
// GStreamer pipeline (the stopping thread holds it until the pipeline is gone).
struct CallAudioPipeline::Bridge {
  std::mutex mutex;
  CallAudioPipeline* owner = nullptr;
  QString sink;

  void post(std::function<void()> call) {
    std::lock_guard lock(mutex);
    if (!owner) return;
    CallAudioPipeline* target = owner;
    QMetaObject::invokeMethod(
        target, [target, call = std::move(call)]() mutable { target->onBridgeCall(std::move(call)); },
        Qt::QueuedConnection);
  }
  void detach() {
    std::lock_guard lock(mutex);
    owner = nullptr;
  }
  // The owner, for a posted call on the owner's thread. The lock is not held
  // while the call runs: a slot may stop the pipeline, which detaches.
  CallAudioPipeline* current() {
    std::lock_guard lock(mutex);
    return owner;
  }
};

int CallAudioPipeline::liveCount() { return g_livePipelines.load(); }

CallAudioPipeline::CallAudioPipeline(CallAudioDevices devices, std::vector<IceServer> iceServers, QObject* parent)
    : QObject(parent), devices_(devices), iceServers_(std::move(iceServers)), bridge_(std::make_shared<Bridge>()) {
  bridge_->owner = this;
  bridge_->sink = sinkDescription(devices_);
}

CallAudioPipeline::~CallAudioPipeline() {
  // A pipeline still running when its owner goes is stopped all the same.
  if (pipeline_ && !stopping_) stop();
  bridge_->detach();
}

void CallAudioPipeline::onBridgeCall(std::function<void()> call) {
  if (stopping_) return;
  call();
}

bool CallAudioPipeline::start() {
  if (pipeline_) return true;
  ensureGstInitialized();
  const QString description =
      sourceDescription(devices_) +
      QStringLiteral(
          " ! audioconvert ! audioresample ! volume name=mic ! queue max-size-time=200000000 leaky=downstream"
          " ! opusenc audio-type=voice bitrate=32000 ! rtpopuspay pt=111"
          " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000"
          " ! webrtcbin name=webrtc bundle-policy=max-bundle latency=60");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (!pipeline || error) {
    const QString text = gErrorText(error);
    if (pipeline) gst_object_unref(pipeline);
    diagnosticLog(QStringLiteral("❌ [Call] pipeline not built: ") + text);
    Q_EMIT failed(text);
    return false;
  }
  g_livePipelines.fetch_add(1);
  pipeline_ = pipeline;
  webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline), "webrtc");
  mic_ = gst_bin_get_by_name(GST_BIN(pipeline), "mic");
  GstElement* webrtc = asElement(webrtc_);

  bool turnAdded = false;
  for (const IceServer& server : iceServers_) {
    if (!server.urls) continue;
    for (const QString& url : *server.urls) {
      bool isTurn = false;
      const std::optional<QString> uri = gstIceUri(url, server, &isTurn);
      if (!uri) continue;
      if (isTurn) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", uri->toUtf8().constData(), &added);
        turnAdded = turnAdded || added;
      } else {
        g_object_set(webrtc, "stun-server", uri->toUtf8().constData(), nullptr);
      }
    }
  }
  (void)turnAdded;

  Bridge* bridge = bridge_.get();
  g_signal_connect(webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer data) {
                     auto* b = static_cast<Bridge*>(data);
                     b->post([b] {
                       if (CallAudioPipeline* o = b->current()) Q_EMIT o->negotiationNeeded();
                     });
                   }),
                   bridge);
  g_signal_connect(webrtc, "on-ice-candidate",
                   G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                     auto* b = static_cast<Bridge*>(data);
                     const QString text = QString::fromUtf8(candidate);
                     const int index = int(mline);
                     b->post([b, index, text] {
                       if (CallAudioPipeline* o = b->current()) Q_EMIT o->localCandidate(index, text);
                     });
                   }),
                   bridge);
  g_signal_connect(webrtc, "notify::ice-connection-state",
                   G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                     auto* b = static_cast<Bridge*>(data);
                     GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
                     g_object_get(element, "ice-connection-state", &state, nullptr);
                     const QString name = QString::fromLatin1(iceStateName(state));
                     b->post([b, name] {
                       if (CallAudioPipeline* o = b->current()) Q_EMIT o->iceStateChanged(name);
                     });
                   }),
                   bridge);
  // The room's audio: decoded, measured, played.
  g_signal_connect(webrtc, "pad-added", G_CALLBACK(+[](GstElement* element, GstPad* pad, gpointer data) {
                     if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                     auto* b = static_cast<Bridge*>(data);
                     QString sink;
                     {
                       std::lock_guard lock(b->mutex);
                       sink = b->sink;
                     }
                     const QString description = QStringLiteral(
                                                     "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample"
                                                     " ! level interval=50000000 post-messages=true ! ") +
                                                 sink;
                     GError* error = nullptr;
                     GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
                     if (!bin || error) {
                       const QString text = gErrorText(error);
                       if (bin) gst_object_unref(bin);
                       b->post([b, text] {
                         if (CallAudioPipeline* o = b->current()) Q_EMIT o->failed(text);
                       });
                       return;
                     }
                     GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(element));
                     gst_bin_add(GST_BIN(pipeline), bin);
                     gst_element_sync_state_with_parent(bin);
                     GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
                     gst_pad_link(pad, sinkPad);
                     gst_object_unref(sinkPad);
                     gst_object_unref(pipeline);
                   }),
                   bridge);

  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(
      bus,
      +[](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        auto* b = static_cast<Bridge*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
          case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = gErrorText(error);
            b->post([b, text] {
              if (CallAudioPipeline* o = b->current()) Q_EMIT o->failed(text);
            });
            break;
          }
          case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(message);
            if (!s || !gst_structure_has_name(s, "level")) break;
            const GValue* rms = gst_structure_get_value(s, "rms");
            if (!rms || !G_VALUE_HOLDS_BOXED(rms)) break;
            double loudest = -200.0;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms));
            for (guint i = 0; values && i < values->n_values; ++i) {
              const double db = g_value_get_double(&values->values[i]);
              if (std::isfinite(db)) loudest = std::max(loudest, db);
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
            b->post([b, loudest] {
              CallAudioPipeline* self = b->current();
              if (!self) return;
              self->lastLevelDb_ = loudest;
              if (loudest > kAudibleLevelDb && self->firstAudibleAtMs_ == 0)
                self->firstAudibleAtMs_ = QDateTime::currentMSecsSinceEpoch();
              Q_EMIT self->level(loudest);
            });
            break;
          }
          default:
            break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      bridge, nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    const QString text = QStringLiteral("the audio pipeline did not start (no audio device?)");
    diagnosticLog(QStringLiteral("❌ [Call] ") + text);
    stop();
    // A failure here is the caller's to report: nothing more is signalled.
    return false;
  }
  return true;
}

void CallAudioPipeline::createOffer() {
  if (!webrtc_ || stopping_) return;
  Bridge* bridge = bridge_.get();
  GstPromise* promise = gst_promise_new_with_change_func(
      +[](GstPromise* promise, gpointer data) {
        auto* b = static_cast<Bridge*>(data);
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* offer = nullptr;
        if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        gst_promise_unref(promise);
        if (!offer) {
          b->post([b] {
            if (CallAudioPipeline* o = b->current()) Q_EMIT o->failed(QStringLiteral("no offer"));
          });
          return;
        }
        gchar* text = gst_sdp_message_as_text(offer->sdp);
        const QString sdp = QString::fromUtf8(text);
        g_free(text);
        // The stopping thread disconnects nothing from the promise: the
        // element is alive while its promise is pending.
        GstElement* webrtc = nullptr;
        {
          std::lock_guard lock(b->mutex);
          if (b->owner) webrtc = asElement(b->owner->webrtc_);
          if (webrtc) gst_object_ref(webrtc);
        }
        if (webrtc) {
          g_signal_emit_by_name(webrtc, "set-local-description", offer, nullptr);
          gst_object_unref(webrtc);
        }
        gst_webrtc_session_description_free(offer);
        b->post([b, sdp] {
          if (CallAudioPipeline* o = b->current()) Q_EMIT o->offerCreated(sdp);
        });
      },
      bridge, nullptr);
  g_signal_emit_by_name(asElement(webrtc_), "create-offer", nullptr, promise);
}

void CallAudioPipeline::setRemoteAnswer(const QString& sdp) {
  if (!webrtc_ || stopping_) return;
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) {
    if (message) gst_sdp_message_free(message);
    Q_EMIT failed(QStringLiteral("the room's answer does not parse"));
    return;
  }
  GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
  Bridge* bridge = bridge_.get();
  GstPromise* promise = gst_promise_new_with_change_func(
      +[](GstPromise* promise, gpointer data) {
        auto* b = static_cast<Bridge*>(data);
        const bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
        const GstStructure* reply = gst_promise_get_reply(promise);
        GError* error = nullptr;
        if (reply && gst_structure_has_field(reply, "error"))
          gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        const QString text = error ? gErrorText(error) : QString();
        gst_promise_unref(promise);
        b->post([b, ok, text] {
          CallAudioPipeline* self = b->current();
          if (!self) return;
          if (!ok || !text.isEmpty()) {
            Q_EMIT self->failed(text.isEmpty() ? QStringLiteral("the room's answer was refused") : text);
          } else {
            Q_EMIT self->answerApplied();
          }
        });
      },
      bridge, nullptr);
  g_signal_emit_by_name(asElement(webrtc_), "set-remote-description", answer, promise);
  gst_webrtc_session_description_free(answer);
}

void CallAudioPipeline::addRemoteCandidate(int mlineIndex, const QString& candidate) {
  if (!webrtc_ || stopping_ || candidate.isEmpty()) return;
  g_signal_emit_by_name(asElement(webrtc_), "add-ice-candidate", guint(std::max(0, mlineIndex)),
                        candidate.toUtf8().constData());
}

void CallAudioPipeline::setMicMuted(bool muted) {
  micMuted_ = muted;
  if (mic_) g_object_set(asElement(mic_), "mute", muted ? TRUE : FALSE, nullptr);
}

void CallAudioPipeline::stop() {
  if (stopping_) return;
  stopping_ = true;
  bridge_->detach();
  GstElement* pipeline = asElement(pipeline_);
  GstElement* webrtc = asElement(webrtc_);
  GstElement* mic = asElement(mic_);
  pipeline_ = webrtc_ = mic_ = nullptr;
  QPointer<CallAudioPipeline> self(this);
  auto done = [self] {
    if (self) Q_EMIT self->stopped();
  };
  if (!pipeline) {
    QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    return;
  }
  // Going to NULL joins GStreamer's streaming threads and closes the ICE
  // agent: tens of milliseconds, off the caller's thread.
  stopMediaThread(
      [pipeline, webrtc, mic, bridge = bridge_] {
        if (webrtc) g_signal_handlers_disconnect_by_data(webrtc, bridge.get());
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        if (webrtc) gst_object_unref(webrtc);
        if (mic) gst_object_unref(mic);
        gst_object_unref(pipeline);
        g_livePipelines.fetch_sub(1);
      },
      done);
}

}  // namespace nolu
