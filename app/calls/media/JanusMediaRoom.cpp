/*
 * Joins one AudioBridge room and carries a call's audio through it, from parsing the room address
 * to the final teardown. Connecting runs in a fixed order: open the signalling session, attach the
 * plugin, let the pipeline make an offer, send it with the join, apply the answer, then wait for
 * the server to report the media path up. After that, signalling and pipeline signals are turned
 * into room events. The flags connected_ and disconnected_ steer it all: the first gates the
 * events, the second is set once by whichever of loss, leave or destruction comes first and is
 * never cleared, so a room serves one call.
 */
#include "calls/media/JanusMediaRoom.h"

#include "core/DiagnosticLog.h"
#include "core/http/EndpointRule.h"
#include "core/json/JsonReaders.h"

#include <QCoroSignal>
#include <QRegularExpression>
#include <QUrlQuery>
#include <atomic>

namespace nolu {
namespace {

constexpr const char* kPlugin = "janus.plugin.audiobridge";
std::atomic<int> g_liveRooms{0};

// A room or participant name: plain and short, so it goes into requests as is.
bool isPlainName(const QString& text, int maxLength) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
  return !text.isEmpty() && text.size() <= maxLength && plain.match(text).hasMatch();
}

// One step of the connect: done with a value, failed, or timed out. The
// scope's deletion drops the connections made for the step.
struct StepWait {
  // The first outcome wins: once finished is set, a later ok() or fail() changes nothing. The
  // result is stored before the wakeup is emitted, so a resumed waiter can read it straight away.
  JanusWakeup wakeup;
  std::optional<QString> error;
  QString value;
  bool finished = false;
  std::unique_ptr<Timer> timer;
  QObject scope;

  void ok(QString v = {}) {
    if (finished) return;
    finished = true;
    value = std::move(v);
    Q_EMIT wakeup.done();
  }
  void fail(QString e) {
    if (finished) return;
    finished = true;
    error = std::move(e);
    Q_EMIT wakeup.done();
  }
};

std::shared_ptr<StepWait> stepWithin(Clock& clock, qint64 ms, const QString& what) {
  auto step = std::make_shared<StepWait>();
  // The step owns its timer, so the callback holds only a weak pointer; a shared one would make
  // the step keep itself alive.
  std::weak_ptr<StepWait> weak = step;
  step->timer = clock.singleShot(ms, [weak, what] {
    if (auto s = weak.lock()) s->fail(what + QStringLiteral(" took too long"));
  });
  return step;
}

QCoro::Task<> awaitStep(std::shared_ptr<StepWait> step) {
  // A step may finish before anyone waits for it, and that wakeup would be missed, so the flag is
  // looked at first. Taking the shared pointer by value keeps the step alive while suspended.
  if (!step->finished) co_await qCoro(&step->wakeup, &JanusWakeup::done);
}

}  // namespace

// Missing or null fields keep the defaults of IceServer, while a field of the wrong shape in urls
// rejects the whole entry with a text saying why. Credentials are turned into text rather than
// rejected.
IceServerParse parseIceServer(const Json& entry) {
  if (!entry.is_object()) return {std::nullopt, QStringLiteral("an ice_servers entry is not an object")};
  IceServer server;
  const Json& urls = jsonField(entry, "urls");
  if (!urls.is_null()) {
    if (!urls.is_array()) return {std::nullopt, QStringLiteral("ice_servers.urls is not a list")};
    QStringList list;
    for (const Json& url : urls) {
      if (!url.is_string()) return {std::nullopt, QStringLiteral("ice_servers.urls holds a value that is not a text")};
      list << QString::fromStdString(url.get<std::string>());
    }
    // An empty list counts as no list, leaving server.urls at its default.
    if (!list.isEmpty()) server.urls = list;
  }
  if (const Json& user = jsonField(entry, "username"); !user.is_null()) server.username = jsonTextForm(user);
  if (const Json& credential = jsonField(entry, "credential"); !credential.is_null())
    server.credential = jsonTextForm(credential);
  return {server, {}};
}

std::optional<JanusRoomAddress> parseJanusRoomUrl(const QString& text) {
  QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) return std::nullopt;
  if (!isTransportSafeUrl(url) || !url.userInfo().isEmpty()) return std::nullopt;
  const QUrlQuery query(url);
  JanusRoomAddress address;
  address.room = query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded);
  address.identity = query.queryItemValue(QStringLiteral("identity"), QUrl::FullyDecoded);
  if (!isPlainName(address.room, 128)) return std::nullopt;
  if (!isPlainName(address.identity, 64)) address.identity = QStringLiteral("user");
  // A null string removes the query altogether, so room and identity do not go out with the
  // WebSocket handshake; they are sent in the join request.
  url.setQuery(QString());
  url.setFragment(QString());
  address.server = url;
  return address;
}

int JanusMediaRoom::liveCount() { return g_liveRooms.load(); }

JanusMediaRoom::JanusMediaRoom(Clock& clock, CallAudioDevices devices, QObject* parent)
    : MediaRoom(parent), clock_(clock), devices_(devices), signalling_(clock) {
  g_liveRooms.fetch_add(1);
  QObject::connect(&signalling_, &JanusSignalling::pluginEvent, this, &JanusMediaRoom::onPluginEvent);
  // Hangups are reported per plugin handle, so those for another handle are ignored.
  QObject::connect(&signalling_, &JanusSignalling::hangup, this, [this](qint64 handle, const QString& reason) {
    if (handle == handle_) lost(QStringLiteral("hangup: ") + reason);
  });
  QObject::connect(&signalling_, &JanusSignalling::closed, this, [this](const QString& reason) { lost(reason); });
}

JanusMediaRoom::~JanusMediaRoom() {
  g_liveRooms.fetch_sub(1);
  // Set before anything is closed, so that signals raised by the teardown find lost() already a
  // no-op.
  disconnected_ = true;
  signalling_.close();
  if (pipeline_ && !mediaStopped_) {
    pipeline_->stop();
    // It deletes itself once its media is gone.
    CallAudioPipeline* pipeline = pipeline_.data();
    QObject::connect(pipeline, &CallAudioPipeline::stopped, pipeline, &QObject::deleteLater);
    // As a child of this room the pipeline would be deleted with it, before its media has stopped.
    // Without a parent it outlives the room until the stopped signal deletes it.
    pipeline->setParent(nullptr);
  }
}

void JanusMediaRoom::emitEvent(RoomEvent::Kind kind, QString identity, QString reason) {
  RoomEvent event;
  event.kind = kind;
  event.identity = std::move(identity);
  event.reason = std::move(reason);
  Q_EMIT roomEvent(event);
}

// Ends the room for a cause other than leave(). Only the first cause counts, since closing the
// parts below may raise further ones. The disconnected event goes out only for a room that was
// connected; before that, connect() reports the failure through its own result.
void JanusMediaRoom::lost(const QString& reason) {
  if (disconnected_) return;
  disconnected_ = true;
  const bool wasConnected = connected_;
  connected_ = false;
  diagnosticLog(QStringLiteral("⚠️ [Call] room lost reason=") + reason);
  if (pipeline_) pipeline_->stop();
  signalling_.close();
  if (wasConnected) emitEvent(RoomEvent::Kind::disconnected, {}, reason);
}

void JanusMediaRoom::addParticipants(const Json& list) {
  if (!list.is_array()) return;
  int seen = 0;
  for (const Json& p : list) {
    // Skipped entries count too: entries 1 to 256 are looked at and the rest of the list is
    // ignored.
    if (++seen > 256) break;  // a bridge of more people than any call has
    const QString id = jsonTextOrEmpty(jsonField(p, "id"));
    // Lists can repeat people already known, so a known id raises no second event and keeps its
    // first display name.
    if (id.isEmpty() || id == ownId_ || participants_.contains(id)) continue;
    const QString display = jsonTextOrEmpty(jsonField(p, "display")).left(128);
    participants_.insert(id, display);
    if (connected_) emitEvent(RoomEvent::Kind::participantConnected, display);
  }
}

// Handles what the bridge sends unasked. Newcomers are added before departures are taken out, so
// someone named in both parts of one event ends up absent.
void JanusMediaRoom::onPluginEvent(qint64 handle, const Json& data) {
  if (handle != handle_ || disconnected_) return;
  const QString kind = jsonTextOrEmpty(jsonField(data, "audiobridge"));
  if (kind == QLatin1String("destroyed")) {
    lost(QStringLiteral("room_destroyed"));
    return;
  }
  if (kind != QLatin1String("event") && kind != QLatin1String("joined")) return;
  addParticipants(jsonField(data, "participants"));
  for (const char* key : {"leaving", "kicked"}) {
    const QString id = jsonTextOrEmpty(jsonField(data, key));
    if (id.isEmpty()) continue;
    // ownId_ is empty until the join is answered, but empty ids were skipped above, so nothing
    // matches it by accident. Either key naming this client ends the room as "kicked".
    if (id == ownId_) {
      lost(QStringLiteral("kicked"));
      return;
    }
    if (!participants_.contains(id)) continue;
    // take() removes the entry and returns its display name, which the event needs; the count is
    // already lower when listeners run.
    const QString display = participants_.take(id);
    if (connected_) emitEvent(RoomEvent::Kind::participantDisconnected, display);
  }
}

// Works once per object. The room can be destroyed during any co_await, so alive is tested after
// each one before a member is touched. A failed step returns its reason without undoing the
// earlier ones; leave() or the destructor does that.
QCoro::Task<RoomResult> JanusMediaRoom::connect(QString url, QString token, RoomConnectOptions options) {
  auto alive = alive_.guard();
  if (pipeline_ || disconnected_) co_return RoomResult::failure(QStringLiteral("the room was used already"));
  const std::optional<JanusRoomAddress> address = parseJanusRoomUrl(url);
  if (!address) co_return RoomResult::failure(QStringLiteral("unusable room address"));
  room_ = address->room;
  identity_ = address->identity;

  const JanusReply opened = co_await signalling_.open(address->server);
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  if (!opened.ok()) co_return RoomResult::failure(opened.error);
  const JanusReply attached = co_await signalling_.attach(QString::fromLatin1(kPlugin));
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  if (!attached.ok()) co_return RoomResult::failure(attached.error);
  handle_ = readJsonInt(jsonField(attached.body, "id"));

  pipeline_ = new CallAudioPipeline(devices_, std::move(options.iceServers), this);
  // Remembered so that leave() and the destructor do not wait for a signal that has already come.
  QObject::connect(pipeline_, &CallAudioPipeline::stopped, this, [this] { mediaStopped_ = true; });
  // Candidates gathered before the bridge knows this participant wait.
  auto pendingCandidates = std::make_shared<std::vector<Json>>();
  auto joined = std::make_shared<bool>(false);
  QObject::connect(pipeline_, &CallAudioPipeline::localCandidate, this,
                   [this, pendingCandidates, joined](int mline, const QString& candidate) {
                     Json c = Json::object();
                     c["candidate"] = candidate.toStdString();
                     c["sdpMLineIndex"] = mline;
                     if (*joined) {
                       signalling_.trickle(handle_, std::move(c));
                     } else {
                       pendingCandidates->push_back(std::move(c));
                     }
                   });
  QObject::connect(pipeline_, &CallAudioPipeline::failed, this,
                   [this](const QString& error) { lost(QStringLiteral("media_error: ") + error); });
  // Before the connect is complete, ICE states raise no events. Afterwards "disconnected" followed
  // by "connected" gives one reconnecting and one reconnected; a further "completed" gives
  // nothing, as reconnecting_ is false again.
  QObject::connect(pipeline_, &CallAudioPipeline::iceStateChanged, this, [this](const QString& state) {
    if (!connected_) return;
    if (state == QLatin1String("disconnected") && !reconnecting_) {
      reconnecting_ = true;
      emitEvent(RoomEvent::Kind::reconnecting);
    } else if ((state == QLatin1String("connected") || state == QLatin1String("completed")) && reconnecting_) {
      reconnecting_ = false;
      emitEvent(RoomEvent::Kind::reconnected);
    } else if (state == QLatin1String("failed")) {
      lost(QStringLiteral("ice_failed"));
    }
  });

  // The offer, once the pipeline asks for negotiation.
  auto offer = stepWithin(clock_, kConnectTimeoutMs, QStringLiteral("preparing the audio"));
  // These handlers are attached before start(), so a signal raised while the pipeline starts is
  // not missed.
  QObject::connect(pipeline_, &CallAudioPipeline::negotiationNeeded, &offer->scope,
                   [this] { pipeline_->createOffer(); });
  QObject::connect(pipeline_, &CallAudioPipeline::offerCreated, &offer->scope,
                   [offer](const QString& sdp) { offer->ok(sdp); });
  QObject::connect(pipeline_, &CallAudioPipeline::failed, &offer->scope,
                   [offer](const QString& error) { offer->fail(error); });
  if (!pipeline_->start()) co_return RoomResult::failure(QStringLiteral("the audio pipeline did not start"));
  co_await awaitStep(offer);
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  if (offer->error) co_return RoomResult::failure(*offer->error);
  // An offer can arrive although the room was lost or left during the wait, so success of the step
  // is not enough to go on.
  if (disconnected_) co_return RoomResult::failure(QStringLiteral("the room was left"));

  // Up is when the server says the media path is up (ICE and DTLS done).
  auto up = stepWithin(clock_, kConnectTimeoutMs, QStringLiteral("connecting the audio"));
  QObject::connect(&signalling_, &JanusSignalling::webrtcUp, &up->scope, [this, up](qint64 handle) {
    if (handle == handle_) up->ok();
  });
  QObject::connect(pipeline_, &CallAudioPipeline::failed, &up->scope, [up](const QString& error) { up->fail(error); });
  QObject::connect(&signalling_, &JanusSignalling::closed, &up->scope,
                   [up](const QString& reason) { up->fail(reason); });

  Json join = Json::object();
  join["request"] = "join";
  join["room"] = room_.toStdString();
  join["display"] = identity_.toStdString();
  join["token"] = token.toStdString();
  join["codec"] = "opus";
  Json jsep = Json::object();
  jsep["type"] = "offer";
  jsep["sdp"] = offer->value.toStdString();
  const JanusReply reply = co_await signalling_.message(handle_, std::move(join), std::move(jsep));
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  if (!reply.ok()) co_return RoomResult::failure(reply.error);
  if (disconnected_) co_return RoomResult::failure(QStringLiteral("the room was left"));
  // Set before the list is read, so that this client's own entry is not counted as a remote
  // participant.
  ownId_ = jsonTextOrEmpty(jsonField(reply.body, "id"));
  addParticipants(jsonField(reply.body, "participants"));
  if (!reply.jsep) co_return RoomResult::failure(QStringLiteral("the media server sent no answer"));
  *joined = true;
  // Sent in the order they were gathered. With joined already true, later candidates bypass the
  // queue and go out directly.
  for (Json& c : *pendingCandidates) signalling_.trickle(handle_, std::move(c));
  pendingCandidates->clear();
  pipeline_->setRemoteAnswer(QString::fromStdString(jsonTextOrEmpty(jsonField(*reply.jsep, "sdp")).toStdString()));

  co_await awaitStep(up);
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  if (up->error) co_return RoomResult::failure(*up->error);
  if (disconnected_) co_return RoomResult::failure(QStringLiteral("the room was left"));
  // Turned on last: people listed in the join reply are in the participant count but raised no
  // participantConnected events.
  connected_ = true;
  co_return RoomResult::success();
}

QCoro::Task<RoomResult> JanusMediaRoom::setMicrophoneEnabled(bool enabled) {
  auto alive = alive_.guard();
  // This also guarantees that pipeline_ is set for the call below.
  if (!hasLocalParticipant()) co_return RoomResult::failure(QStringLiteral("no local participant"));
  // The pipeline stops sending sound at once; the bridge is told too, so the
  // others see the state.
  pipeline_->setMicMuted(!enabled);
  Json configure = Json::object();
  configure["request"] = "configure";
  configure["muted"] = !enabled;
  // If the bridge refuses or does not answer, the caller gets a failure but the local mute stays
  // as it was just set.
  const JanusReply reply = co_await signalling_.message(handle_, std::move(configure));
  if (!alive) co_return RoomResult::failure(QStringLiteral("closed"));
  co_return reply.ok() ? RoomResult::success() : RoomResult::failure(reply.error);
}

QList<AudioPublication> JanusMediaRoom::audioPublications() const {
  if (!hasLocalParticipant()) return {};
  // At most one publication exists, the microphone; with ownId_ "7" its id is "TR_7".
  return {AudioPublication{QStringLiteral("TR_%1").arg(ownId_), pipeline_->micMuted(), pipeline_->hasMicTrack()}};
}

// Leaves in order: tell the bridge, close the signalling, wait for the media to stop, then report.
// Calling it again or after lost() sends no leave request and raises no second event, but still
// waits for media that has not stopped.
QCoro::Task<RoomResult> JanusMediaRoom::leave() {
  auto alive = alive_.guard();
  const bool wasDisconnected = disconnected_;
  disconnected_ = true;
  const bool wasConnected = connected_;
  connected_ = false;
  if (!wasDisconnected && signalling_.isOpen() && handle_ != 0) {
    // The bridge drops the participant at once rather than on the session's
    // end; not waited for long.
    Json leave = Json::object();
    leave["request"] = "leave";
    auto left = stepWithin(clock_, kLeaveWaitMs, QStringLiteral("leaving"));
    // Runs detached, so the wait below is capped at kLeaveWaitMs, 2 seconds, even if the request
    // takes longer. The lambda object dies at the end of this statement, so everything is passed
    // as a parameter, which the coroutine keeps, and nothing is captured.
    [](JanusSignalling& s, qint64 handle, Json body, std::shared_ptr<StepWait> step) -> QCoro::Task<> {
      const JanusReply reply = co_await s.message(handle, std::move(body));
      if (reply.ok()) {
        step->ok();
      } else {
        step->fail(reply.error);
      }
    }(signalling_, handle_, std::move(leave), left);
    co_await awaitStep(left);
    // The room was destroyed meanwhile, which counts as having left.
    if (!alive) co_return RoomResult::success();
  }
  signalling_.close();
  if (pipeline_ && !mediaStopped_) {
    CallAudioPipeline* pipeline = pipeline_.data();
    pipeline->stop();
    co_await qCoro(pipeline, &CallAudioPipeline::stopped);
    if (!alive) co_return RoomResult::success();
  }
  // wasConnected is false if lost() ran first, as it has already reported the end.
  if (wasConnected) emitEvent(RoomEvent::Kind::disconnected, {}, QString::fromLatin1(kClientInitiatedDisconnect));
  co_return RoomResult::success();
}

std::unique_ptr<MediaRoom> JanusMediaRoomFactory::createRoom() {
  return std::make_unique<JanusMediaRoom>(clock_, devices_);
}

}  // namespace nolu
