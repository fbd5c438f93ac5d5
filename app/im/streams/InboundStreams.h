#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/streams/StreamChunkWatch.h"
#include "im/streams/StreamPorts.h"
#include "im/streams/StreamPreview.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class LocalDb;
class StreamingTextStore;

// The agent's streamed replies as they arrive: stream_chunk feeds the text
// store and shows a placeholder in the open chat (or keeps it aside for
// another session), stream_finish and stream_error turn the placeholder into
// one stored message and announce it. The three kinds run on their own serial
// chain, so a stream's packets are handled in arrival order.
class InboundStreams : public QObject, public ImFeature {
  Q_OBJECT

 public:
  InboundStreams(ImService& im, StreamingTextStore& texts, LocalDb& db, InboundStreamsDeps deps,
                 QObject* parent = nullptr);
  ~InboundStreams() override;

  // ---- the three packet kinds (payload maps) ----
  QCoro::Task<> onStreamChunk(Json payload);
  // The same for a chunk whose text is at hand already (a local model's
  // answer): the payload's keys but delta_content, which `piece` gives.
  void applyStreamChunk(const Json& payload, const QString& piece);
  QCoro::Task<> onStreamFinish(Json payload);
  QCoro::Task<> onStreamError(Json payload);

  // ---- look-ups of the stream handlers ----
  bool isKnownStreamMessage(const QString& msgId) const;
  // An agent's streamed reply (msg_type 4, still streaming) of this session
  // is in the open window or among the placeholders.
  bool hasAgentStreamInFlight(const QString& sessionId) const;
  QString sessionOfMessage(const QString& sessionId, const QString& msgId) const;
  qint64 messageTimeOf(const Json& value, const QString& msgId) const;
  // An empty reply text is filled from the streamed text, else the window.
  QString fillMissingContent(const QString& content, const QString& msgId) const;
  MessageModel buildStreamPlaceholder(const Json& chunk, const QString& msgId, const QString& sessionId) const;
  qint64 resolveStreamCreatedAt(const Json& value, const QString& msgId) const;

  // ---- stream state ----
  // A final message replaces a streamed reply: the stream stops being tracked.
  void endStreamTracking(const QString& msgId);
  // The agent's error about unavailable elevated tools is neither stored nor
  // shown: every trace of its stream goes.
  void discardElevatedToolsErrorReply(const QString& msgId, const QString& sessionId);
  // A reply the agent's run withdrew while it streamed (the run is being
  // stopped): its text is forgotten, not kept, and it leaves the open chat.
  void withdrawStreamedReply(const QString& msgId, const QString& sessionId);
  // A stream that streams under one id moves to the id the server gave it
  // last: its text, streaming and stop marks, chunk numbers and placeholder
  // (the open chat drops the old one and shows the new), so one reply shows.
  void rekeyStream(const QString& oldId, const QString& newId);
  void dropStreamForSession(const QString& msgId) { preview_.drop(msgId); }
  void clearAgentRunState(const QString& msgId) { chunkWatch_.clear(msgId); }
  void noteStreamChunk(qint64 chunkSeq, const QString& msgId) { chunkWatch_.note(chunkSeq, msgId); }
  void scheduleStreamTextFlush(qint64 timeMs, bool thinking, const QString& msgId, const QString& sessionId) {
    preview_.schedule(timeMs, thinking, msgId, sessionId);
  }

  QSet<QString>& streamingMsgIds() { return streamingMsgIds_; }
  QSet<QString>& stoppingStreamIds() { return stoppingStreamIds_; }
  QHash<QString, MessageModel>& outputStopMessages() { return outputStopMessages_; }
  QHash<QString, Json>& outputStatesBeforeStop() { return outputStatesBeforeStop_; }
  QHash<QString, QString>& outputStopStreamIds() { return outputStopStreamIds_; }
  StreamPreview& preview() { return preview_; }
  StreamChunkWatch& chunkWatch() { return chunkWatch_; }
  StreamPlaceholders& placeholders() { return placeholders_; }
  // Delivery statuses that changed in the store, for the open chat.
  void publishDeliveryStatuses(std::vector<std::pair<QString, QString>> statuses);
  StreamingTextStore& texts() { return texts_; }
  // Replaces the given steps (tests that watch one of them).
  void setDeps(InboundStreamsDeps deps);
  const InboundStreamsDeps& deps() const { return deps_; }

  void resetForSignOut() override;
  // Streams of the old link end: none counts as streaming, the chunk
  // watchdogs stop.
  void onLinkLost(bool takenDown) override;

 Q_SIGNALS:
  // The one way the open chat hears of streams: placeholders shown and gone,
  // delivery statuses changed.
  void streamEvent(const nolu::StreamEvent& event);
  // A reply of the session's agent streams in: the agent is visibly working,
  // so its pending delivery time-outs no longer apply.
  void agentWorking(const QString& sessionId);

 private:
  void onStoreChange(const LocalStoreChange& change);
  // Whether an inserted message can concern a placeholder or a finished reply.
  bool streamsTrackMessage(const MessageModel& message) const;
  // Steps shared by stream_finish and stream_error once the map is built.
  QCoro::Task<> storeEndOfStream(Json map, QString msgId, QString sessionId, QString senderId, bool stopping,
                                 bool approvalNotice, const char* upsertTag);
  void discardElevatedEnd(const QString& msgId, const QString& sessionId);

  ImService& im_;
  StreamingTextStore& texts_;
  Clock& clock_;
  LocalDb& db_;
  StreamPlaceholders placeholders_;
  FinishedStreams finished_;
  InboundStreamsDeps deps_;
  qint64 storeTimeoutMs_;
  StreamPreview preview_;
  StreamChunkWatch chunkWatch_;

  QSet<QString> streamingMsgIds_;
  QSet<QString> stoppingStreamIds_;
  QHash<QString, MessageModel> outputStopMessages_;
  QHash<QString, Json> outputStatesBeforeStop_;  // by session id
  QHash<QString, QString> outputStopStreamIds_;  // session id -> message id
  AliveFlag alive_;
};

}  // namespace nolu
