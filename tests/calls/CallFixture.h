/*
 * Runs the real call controller against scripted neighbours, so that a test decides what the link,
 * the media room and the clock do. Tests feed in packets through packet() or ring(), run commands
 * with run() and move time by advancing the manual clock. The controller in turn creates rooms
 * through ScriptedRooms and sends into RecordingLink, while the screens, audio and wake lock note
 * the calls they get. A room may be destroyed before the test looks at it, so its outcome is read
 * from a RoomTrace shared by the room and the factory. agentCall() shows the needed order: start,
 * acknowledgement, then the participant.
 */
#pragma once
// The call controller over a room of our own making (connects, participants
// and events on the test's word), a link that records what leaves, and the
// real toast service on the manual clock.
#include "calls/controller/CallController.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/ScreenWakeLock.h"
#include "core/toast/ToastService.h"

#include "QtPrinters.h"
#include "platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QCoroSignal>
#include <QSet>
#include <memory>
#include <vector>

namespace nolu::test {

// What became of a room, kept beyond its end.
struct RoomTrace {
  bool left = false;
  bool micOn = false;
  bool gone = false;
};

class ScriptedRoom final : public MediaRoom {
  Q_OBJECT
 public:
  // The trace is shared with the factory, so this mark can still be read after the room itself is
  // gone.
  ~ScriptedRoom() override { trace->gone = true; }

  // Connects complete at once unless held; then release() completes them.
  QCoro::Task<RoomResult> connect(QString url, QString token, RoomConnectOptions options) override {
    this->url = url;
    this->token = token;
    this->options = std::move(options);
    connectCalls++;
    // Suspends until released() is emitted. Until then connected stays false, so
    // hasLocalParticipant() also answers false for a held connect.
    if (hold) co_await qCoro(this, &ScriptedRoom::released);
    connected = connectResult.ok();
    co_return connectResult;
  }
  bool hasLocalParticipant() const override { return connected && !left; }
  QCoro::Task<RoomResult> setMicrophoneEnabled(bool enabled) override {
    micCalls.push_back(enabled);
    micOn = enabled;
    trace->micOn = enabled;
    co_return RoomResult::success();
  }
  QList<AudioPublication> audioPublications() const override {
    // One fixed publication whose muted flag is the inverse of micOn: with the microphone on it
    // reports muted=false, the value the diagnostics test expects.
    return {AudioPublication{QStringLiteral("TR_1"), !micOn, true}};
  }
  int remoteParticipantCount() const override { return int(participants.size()); }
  QCoro::Task<RoomResult> leave() override {
    left = true;
    micOn = false;
    trace->left = true;
    trace->micOn = false;
    co_return RoomResult::success();
  }

  void join(const QString& identity) {
    // The set changes before the event goes out, so a handler that asks for
    // remoteParticipantCount() already sees the new number. part() keeps the same order.
    participants.insert(identity);
    Q_EMIT roomEvent({RoomEvent::Kind::participantConnected, identity, {}});
  }
  void part(const QString& identity) {
    participants.remove(identity);
    Q_EMIT roomEvent({RoomEvent::Kind::participantDisconnected, identity, {}});
  }
  // Only emits the event: connected and left keep their values, so whatever follows is the
  // controller's own reaction to the reason.
  void drop(const QString& reason) { Q_EMIT roomEvent({RoomEvent::Kind::disconnected, {}, reason}); }
  void release() { Q_EMIT released(); }

  QString url, token;
  RoomConnectOptions options;
  RoomResult connectResult = RoomResult::success();
  bool hold = false;
  bool connected = false;
  bool left = false;
  bool micOn = false;
  int connectCalls = 0;
  std::vector<bool> micCalls;
  QSet<QString> participants;
  std::shared_ptr<RoomTrace> trace = std::make_shared<RoomTrace>();

 Q_SIGNALS:
  void released();
};

class ScriptedRooms final : public MediaRoomFactory {
 public:
  std::unique_ptr<MediaRoom> createRoom() override {
    // The script is copied into the room at creation, so holdConnects, nextResult and
    // presentAtJoin must be set before the packet that makes the controller connect. Later changes
    // reach only later rooms.
    auto room = std::make_unique<ScriptedRoom>();
    room->hold = holdConnects;
    room->connectResult = nextResult;
    // These participants are in the set from the start and no roomEvent is emitted for them,
    // unlike those who come through join().
    for (const QString& p : presentAtJoin) room->participants.insert(p);
    created.push_back(room.get());
    traces.push_back(room->trace);
    return room;
  }
  // The newest room (alive while it is the controller's).
  ScriptedRoom* last() const { return created.empty() ? nullptr : created.back(); }

  std::vector<ScriptedRoom*> created;  // dangling once gone: read traces
  std::vector<std::shared_ptr<RoomTrace>> traces;
  bool holdConnects = false;
  RoomResult nextResult = RoomResult::success();
  QStringList presentAtJoin;
};

class RecordingLink final : public CallLink {
  Q_OBJECT
 public:
  bool isConnected() const override { return up; }
  bool isAuthenticated() const override { return up; }
  bool sendAuthed(const Json& packet) override {
    // A packet refused while the link is down is not recorded, so sent holds only what really
    // left.
    if (!up) return false;
    sent.push_back(packet);
    return true;
  }
  void comeBack() {
    // up is set before the signal, so packets sent by a handler of authenticated() are accepted.
    up = true;
    Q_EMIT authenticated();
  }
  // The kinds sent so far, in order.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Json& p : sent) out.push_back(p["cmd"].get<std::string>());
    return out;
  }
  // The packets of one kind, client diagnostics left out.
  std::vector<Json> of(const std::string& cmd) const {
    std::vector<Json> out;
    for (const Json& p : sent)
      if (p["cmd"] == cmd) out.push_back(p);
    return out;
  }
  // Diagnostics are filtered out so that a test can compare the exact order of commands without
  // counting the controller's reports.
  std::vector<std::string> commandKinds() const {
    std::vector<std::string> out;
    for (const std::string& k : kinds())
      if (k != "call:client_diag") out.push_back(k);
    return out;
  }

  bool up = true;
  std::vector<Json> sent;
};

struct RecordingScreens final : CallScreens {
  void showIncomingCall() override { ++shown; }
  void closeOpenDialog() override { ++closed; }
  int shown = 0;
  int closed = 0;
};

struct RecordingWakeLock final : ScreenWakeLock {
  QCoro::Task<PlatformResult<>> enable() override {
    calls.push_back(true);
    co_return PlatformResult<>::success();
  }
  QCoro::Task<PlatformResult<>> disable() override {
    calls.push_back(false);
    co_return PlatformResult<>::success();
  }
  std::vector<bool> calls;
};

struct RecordingAudio final : CallAudioOutput {
  QCoro::Task<RoomResult> setSpeakerOn(bool on) override {
    calls.push_back(on);
    co_return RoomResult::success();
  }
  std::vector<bool> calls;
};

class CallControllerFixture : public ::testing::Test {
 protected:
  CallControllerFixture() {
    toasts.attachHost();
    controller = std::make_unique<CallController>(
        CallControllerNeighbours{clock, [this](const QString& flag) { return flags.contains(flag); }, toasts,
                                 translations, permissions, link, screens, rooms, audio, wakeLock, channels});
    controller->onInit();
  }

  CallPacketSender sender() {
    // The sender reports the link's own answer, so a command run while up is false sees its send
    // fail.
    return [this](const Json& p) { return link.sendAuthed(p); };
  }
  void packet(const char* cmd, Json payload) { controller->onCallPacket(QString::fromLatin1(cmd), payload); }
  void ring(const std::string& callId = "c1") {
    packet("call:ring", {{"call_id", callId}, {"caller_id", "u9"}, {"caller_name", "Lin"}, {"call_mode", 1}});
  }
  // Runs a command coroutine to its end (its steps complete at once here).
  static void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
  // No current call reads as idle, so tests can ask for the state at any moment without checking
  // for null.
  CallState state() const { return controller->currentCall() ? controller->currentCall()->state() : CallState::idle; }
  QStringList toastTexts() const {
    QStringList out;
    for (int i = 0; i < toasts.count(); ++i) out << toasts.messageAt(i);
    return out;
  }
  // A call of the user to an agent, acknowledged, its room joined by the
  // agent: aiDelegated.
  void agentCall() {
    run(controller->startDirectAiCall("a1", "Echo", sender()));
    // The acknowledgement brings the token and URL that a connect needs, so it has to be handled
    // before last() is used to let the agent join.
    packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://media.example/?room=r"}});
    rooms.last()->join("ai_bot_a1");
  }

  ManualClock clock;
  FrameScheduler frames;
  ToastService toasts{clock, frames};
  Translations translations;
  FakePermissions permissions;
  RecordingLink link;
  RecordingScreens screens;
  ScriptedRooms rooms;
  RecordingAudio audio;
  RecordingWakeLock wakeLock;
  NativeChannels channels;
  // The controller's flag lookup reads this set at each query, so a test can add or remove a flag
  // after construction.
  QSet<QString> flags{QStringLiteral("voice_call"), QStringLiteral("voice_brain")};
  // Declared last and therefore destroyed first, while the clock, link, rooms and other neighbours
  // it was built over still exist.
  std::unique_ptr<CallController> controller;
};

}  // namespace nolu::test
