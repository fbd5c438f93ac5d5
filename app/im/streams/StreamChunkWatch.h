#pragma once

#include "core/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>

namespace nolu {

struct StreamChunkWatchDeps {
  std::function<bool(const QString& msgId)> isKnownStream;
  std::function<void()> requestPullSync;
};

// Watches the chunk numbers of each stream: a stream whose numbers stop
// arriving while it is still known asks the server for the missing data
// (a pull), at most three times, 2 s apart.
class StreamChunkWatch {
 public:
  static constexpr qint64 kCheckDelayMs = 2000;
  static constexpr int kMaxChecks = 3;

  StreamChunkWatch(Clock& clock, StreamChunkWatchDeps deps) : clock_(clock), deps_(std::move(deps)) {}
  ~StreamChunkWatch();

  void setRequestPullSync(std::function<void()> request) { deps_.requestPullSync = std::move(request); }

  // noteStreamChunk: one chunk number of a stream.
  void note(qint64 chunkSeq, const QString& msgId);
  // clearAgentRunState: drops the stream's numbers, count and timer.
  void clear(const QString& msgId);
  void clearAll();
  // The stream moved to the id the server gave it: its numbers, count and
  // check move along.
  void rekey(const QString& oldId, const QString& newId);

  // runChunkSeq: the lowest number not seen yet (from 1); 0 when untracked.
  qint64 lowestMissing(const QString& msgId) const { return runChunkSeq_.value(msgId); }
  int checkCount(const QString& msgId) const { return runChunkCheckCount_.value(msgId); }
  bool isCheckArmed(const QString& msgId) const { return runChunkTimers_.count(msgId) > 0; }

 private:
  void arm(const QString& msgId);
  void check(const QString& msgId);

  Clock& clock_;
  StreamChunkWatchDeps deps_;
  QHash<QString, qint64> runChunkSeq_;
  QHash<QString, QSet<qint64>> runChunkSeen_;
  QHash<QString, int> runChunkCheckCount_;
  std::unordered_map<QString, std::unique_ptr<Timer>> runChunkTimers_;
};

}  // namespace nolu
