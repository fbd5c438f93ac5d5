#pragma once

#include "DevJanus.h"
#include "ImSocketServer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace nolu::dev {

// Voice calls of the development back end, as the client expects the server
// to run them: call packets over the IM link, one AudioBridge room per call on
// the back end's Janus (its address, a token per participant and the ICE
// servers handed out in the packets), a caller that plays a tone and listens
// (a person ringing the user), and an agent's voice that joins as a
// participant named "ai_bot_<agent id>" and plays a tone of its own.
class DevCalls : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  static constexpr int kCallerToneHz = 660;
  static constexpr int kAgentToneHz = 330;

  explicit DevCalls(ImSocketServer& im, QObject* parent = nullptr);
  ~DevCalls() override;

  DevJanus& janus() { return janus_; }
  // How long an agent takes to join the room of a call to it (ms).
  void setAgentJoinDelayMs(int ms) { agentJoinDelayMs_ = ms; }
  // The program that plays the participants' tones (nolu-dev-media-peer);
  // beside the running program by default.
  void setMediaPeerProgram(const QString& path) { peerProgram_ = path; }

  // ---- for tests and the demo ----
  // A person rings the user: "call:ring" goes to every link of the user.
  QString ringFrom(const QString& userId, const QString& callerId, const QString& callerName);
  bool hasCall(const QString& callId) const { return calls_.count(callId) > 0; }
  QString lastCallId() const { return lastCallId_; }
  QString roomOf(const QString& callId) const;
  // The room of a call that ended (its name stays known for checks).
  QString roomOfEnded(const QString& callId) const { return endedRooms_.value(callId); }
  // What the caller hears (dBFS, -200 before anything); and whether the
  // caller and the agent are in the room.
  double callerLevelDb(const QString& callId) const;
  bool callerJoined(const QString& callId) const;
  bool agentJoined(const QString& callId) const;
  // The agent's participant leaves the room, or comes back.
  void agentLeaves(const QString& callId);
  void agentRejoins(const QString& callId);
  int liveCallCount() const { return int(calls_.size()); }

 Q_SIGNALS:
  void callerLevel(const QString& callId, double db);
  void participantJoined(const QString& callId, const QString& display);
  void callEnded(const QString& callId);

 private:
  struct Participant;
  struct Call;

  void onPacket(const ImRequest& request);
  Call* callOf(const ImRequest& request);
  void startAiCall(const ImRequest& request, const QString& agentId);
  void answer(Call& call, const ImRequest& request, bool withAi, const QString& agentId);
  void createRoom(const QString& callId, std::function<void(bool ok)> done);
  void addParticipant(const QString& callId, bool agent);
  void removeParticipant(Participant& p);
  void janusDetachLater(qint64 handle);
  void endCall(const QString& callId);
  QString roomUrlFor(const Call& call) const;
  void send(const QString& userId, quint64 connection, const QString& cmd, const Json& payload);

  ImSocketServer& im_;
  DevJanus janus_;
  std::map<QString, std::unique_ptr<Call>> calls_;
  QHash<QString, QString> endedRooms_;
  QString lastCallId_;
  QString peerProgram_;
  int agentJoinDelayMs_ = 300;
  quint64 next_ = 1;
};

}  // namespace nolu::dev
