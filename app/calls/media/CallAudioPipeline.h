#pragma once

#include "calls/room/MediaRoom.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// Where a call's audio comes from and goes to, chosen by one setting: the
// system's microphone and output, or a test tone and a silent output. The
// pipeline is the same either way (the level meter runs on what is heard in
// both); only the source and the sink elements differ.
struct CallAudioDevices {
  enum class Kind { system, testTone };
  Kind kind = Kind::system;
  int toneHz = 440;

  // "" or "system": the system's devices; "test" or "test:<hz>" (20..20000):
  // a tone. Anything else falls back to the system's devices.
  static CallAudioDevices fromSetting(const QString& value);
  static CallAudioDevices testTone(int hz) { return {Kind::testTone, hz}; }
};

// The level below which received audio counts as silence (dBFS, RMS over
// 50 ms).
inline constexpr double kAudibleLevelDb = -50.0;

// One call's media: a GStreamer pipeline with webrtcbin publishing the
// microphone (Opus) and playing what the room sends, measured by a level
// meter. Signals of GStreamer's threads reach this object on its own thread;
// nothing here blocks the caller: the pipeline starts asynchronously and is
// stopped on a thread of its own.
class CallAudioPipeline : public QObject {
  Q_OBJECT
 public:
  CallAudioPipeline(CallAudioDevices devices, std::vector<IceServer> iceServers, QObject* parent = nullptr);
  ~CallAudioPipeline() override;

  // Builds the pipeline and sets it playing; negotiationNeeded() follows.
  // False (with error()) when the pipeline cannot be built.
  bool start();
  // Asks for the offer; offerCreated() or failed() follows.
  void createOffer();
  // The answer of the remote side; failed() when it does not parse.
  void setRemoteAnswer(const QString& sdp);
  void addRemoteCandidate(int mlineIndex, const QString& candidate);
  void setMicMuted(bool muted);
  bool micMuted() const { return micMuted_; }
  bool hasMicTrack() const { return pipeline_ != nullptr; }
  // Stops the media on a thread of its own; stopped() follows once the
  // pipeline is gone. Nothing else is signalled after this call.
  void stop();
  bool isStopping() const { return stopping_; }

  // The last level of the audio heard (dBFS), and when audio first rose
  // above kAudibleLevelDb (epoch ms, 0 until then).
  double lastLevelDb() const { return lastLevelDb_; }
  qint64 firstAudibleAtMs() const { return firstAudibleAtMs_; }

  // Pipelines built and not yet stopped in this process.
  static int liveCount();

 Q_SIGNALS:
  void negotiationNeeded();
  void offerCreated(const QString& sdp);
  void answerApplied();
  void localCandidate(int mlineIndex, const QString& candidate);
  // "new", "checking", "connected", "completed", "failed", "disconnected", "closed".
  void iceStateChanged(const QString& state);
  void level(double rmsDb);
  void failed(const QString& error);
  void stopped();

 private:
  struct Bridge;
  void onBridgeCall(std::function<void()> call);

  CallAudioDevices devices_;
  std::vector<IceServer> iceServers_;
  void* pipeline_ = nullptr;  // GstElement*
  void* webrtc_ = nullptr;    // GstElement*
  void* mic_ = nullptr;       // GstElement* (volume)
  std::shared_ptr<Bridge> bridge_;
  bool micMuted_ = false;
  bool stopping_ = false;
  double lastLevelDb_ = -200.0;
  qint64 firstAudibleAtMs_ = 0;
};

}  // namespace nolu
