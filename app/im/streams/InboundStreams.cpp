/*
 * Turns the packets of a streamed reply into a growing placeholder message and finally into one
 * stored record. The stream_chunk handler marks the id as streaming, indexes and announces a
 * placeholder, and adds the piece to the text store. The stream_finish and stream_error handlers
 * clear that state, settle the text, session and time, and pass a JSON record to storeEndOfStream,
 * which writes it and then updates the session. Changes announced by the store feed back into the
 * same placeholders. If a stop is pending for the stream, the finished record is set aside for the
 * stop to decide on.
 */
#include "im/streams/InboundStreams.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/store/StoreGuard.h"
#include "im/streams/StreamingTextStore.h"

namespace nolu {
namespace {

// The text of a packet value: a text as it is, null or missing as empty,
// anything else by its wire form.

bool isPresent(const Json& payload, const char* key) { return !jsonField(payload, key).is_null(); }

// Log lines and tags are built outside the coroutines: GCC 12 miscompiles
// QStringLiteral inside a coroutine body.
void logUnreadableRecord(const char* kind, const QString& msgId, const QString& error) {
  diagnosticLog(
      QStringLiteral("⚠️ %1 stored message unreadable msg_id=%2 err=%3").arg(QLatin1String(kind), msgId, error));
}

void logChunkVisible(const QString& sessionId, const QString& msgId, qint64 seq) {
  // The number goes in as a string so that one arg() call fills all three places in a single pass;
  // a "%2" inside an id is then not taken for a place marker.
  diagnosticLog(
      QStringLiteral("📦 stream_chunk visible session=%1 msg_id=%2 seq=%3").arg(sessionId, msgId, QString::number(seq)));
}

// Built once and returned by reference. storeEndOfStream looks for this text inside a finished
// reply to decide whether an approval notice is due.
const QString& approvalCardMarker() {
  static const QString marker = QStringLiteral("nolu://card/exec_approval");
  return marker;
}

QString privateType() { return QStringLiteral("private"); }

}  // namespace

InboundStreams::InboundStreams(ImService& im, StreamingTextStore& texts, LocalDb& db, InboundStreamsDeps deps,
                               QObject* parent)
    : QObject(parent),
      im_(im),
      texts_(texts),
      clock_(im.linkClock()),
      db_(db),
      deps_(std::move(deps)),
      storeTimeoutMs_(deps.storeTimeoutMs),
      preview_(clock_, StreamPreviewDeps{
                           [this](const QString& id) { return texts_.currentText(id); },
                           [this](const QString& id) {
                             // A stream under a stop still sits in streamingMsgIds_, so both sets
                             // are asked: its preview ends as soon as the stop begins.
                             return streamingMsgIds_.contains(id) && !stoppingStreamIds_.contains(id);
                           },
                           deps_.bumpSessionActivityTime,
                           deps_.plainPreview,
                       }),
      chunkWatch_(clock_, StreamChunkWatchDeps{
                              [this](const QString& id) { return isKnownStreamMessage(id); },
                              deps_.requestPullSync,
                          }) {
  InboundRouter& router = im_.router();
  router.setHandler(QStringLiteral("stream_chunk"),
                    [this](const InboundPacket& p) { return onStreamChunk(p.payload); });
  router.setHandler(QStringLiteral("stream_finish"),
                    [this](const InboundPacket& p) { return onStreamFinish(p.payload); });
  router.setHandler(QStringLiteral("stream_error"),
                    [this](const InboundPacket& p) { return onStreamError(p.payload); });
  // Stored copies keep the placeholders in step (tool output comes in as
  // stored msg_type 4 rows; a final copy replaces its placeholder).
  connect(&db_.changes(), &LocalStoreChangeBus::changed, this,
          [this](const LocalStoreChange& change) { onStoreChange(change); });
}

InboundStreams::~InboundStreams() = default;

void InboundStreams::setDeps(InboundStreamsDeps deps) {
  deps_ = std::move(deps);
  // The preview and the chunk watch were given their own copies of these callbacks at
  // construction, so replacing deps_ alone would leave them calling the old ones.
  preview_.setBumpSessionActivityTime(deps_.bumpSessionActivityTime);
  preview_.setPlainPreview(deps_.plainPreview);
  chunkWatch_.setRequestPullSync(deps_.requestPullSync);
}

// ---------------------------------------------------------------- look-ups

bool InboundStreams::isKnownStreamMessage(const QString& msgId) const {
  if (msgId.isEmpty()) return false;
  // A placeholder alone is enough to be known. That matters after a lost link, when
  // streamingMsgIds_ has been emptied but the end packet may still come.
  if (streamingMsgIds_.contains(msgId) || stoppingStreamIds_.contains(msgId)) return true;
  return placeholders_.contains(msgId);
}

// A placeholder left on show does not count by itself: its id must also be streaming, so after
// onLinkLost this turns false until the next chunk arrives.
bool InboundStreams::hasAgentStreamInFlight(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return false;
  for (const MessageModel& m : placeholders_.streamMessagesOf(sid)) {
    if (m.sender_type == 2 && m.msg_type == 4 && streamingMsgIds_.contains(m.msg_id)) return true;
  }
  return false;
}

// The packet's own session wins, then the placeholder's, then that of the finished record; the
// result is empty when none of them names one.
QString InboundStreams::sessionOfMessage(const QString& sessionId, const QString& msgId) const {
  const QString given = sessionId.trimmed();
  if (!given.isEmpty()) return given;
  if (auto placeholder = placeholders_.placeholder(msgId)) {
    const QString sid = placeholder->session_id.trimmed();
    if (!sid.isEmpty()) return sid;
  }
  if (auto final = finished_.find(msgId); final && !final->sessionId.isEmpty()) return final->sessionId;
  return {};
}

// For end packets: the packet's time, then the finished record's, then the placeholder's, then the
// clock. A time of zero or less counts as missing.
qint64 InboundStreams::messageTimeOf(const Json& value, const QString& msgId) const {
  const qint64 given = normalizeEpochMillis(readJsonInt(value));
  if (given > 0) return given;
  if (auto final = finished_.find(msgId); final && final->createdAt > 0) return final->createdAt;
  if (auto placeholder = placeholders_.placeholder(msgId); placeholder && placeholder->created_at > 0) {
    return placeholder->created_at;
  }
  return clock_.nowMs();
}

// Unlike messageTimeOf, this prefers the placeholder to the finished record, so chunks without a
// time do not move the message. If the first is placed at 1000 by the clock, one handled at 1300
// finds the placeholder and stays at 1000.
qint64 InboundStreams::resolveStreamCreatedAt(const Json& value, const QString& msgId) const {
  const qint64 given = normalizeEpochMillis(readJsonInt(value));
  if (given > 0) return given;
  if (auto placeholder = placeholders_.placeholder(msgId); placeholder && placeholder->created_at > 0) {
    return placeholder->created_at;
  }
  if (auto final = finished_.find(msgId); final && final->createdAt > 0) return final->createdAt;
  return clock_.nowMs();
}

// Callers must ask before they finish or forget the text in texts_, since the streamed text is the
// first substitute for empty content. The finished record comes second.
QString InboundStreams::fillMissingContent(const QString& content, const QString& msgId) const {
  if (!content.isEmpty() || msgId.isEmpty()) return content;
  const QString streamed = texts_.currentText(msgId);
  if (!streamed.isEmpty()) return streamed;
  if (auto final = finished_.find(msgId); final && !final->content.isEmpty()) return final->content;
  return content;
}

MessageModel InboundStreams::buildStreamPlaceholder(const Json& chunk, const QString& msgId,
                                                    const QString& sessionId) const {
  return streamPlaceholderFrom(chunk, msgId, sessionId, resolveStreamCreatedAt(jsonField(chunk, "created_at"), msgId));
}

// ---------------------------------------------------------------- state

void InboundStreams::endStreamTracking(const QString& msgId) {
  // Ends only the running state. The text and the placeholder stay, unlike in the discard and
  // withdraw methods below.
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return;
  streamingMsgIds_.remove(id);
  dropStreamForSession(id);
  clearAgentRunState(id);
}

// Moves a running stream to another id across the sets, the stop state, the text and the
// placeholder. Blank or equal ids change nothing.
void InboundStreams::rekeyStream(const QString& oldId, const QString& newId) {
  const QString from = oldId.trimmed();
  const QString to = newId.trimmed();
  if (from.isEmpty() || to.isEmpty() || from == to) return;
  texts_.rekey(from, to);
  if (streamingMsgIds_.remove(from)) streamingMsgIds_.insert(to);
  if (stoppingStreamIds_.remove(from)) stoppingStreamIds_.insert(to);
  if (outputStopMessages_.contains(from)) {
    MessageModel stopped = outputStopMessages_.take(from);
    stopped.msg_id = to;
    outputStopMessages_.insert(to, std::move(stopped));
  }
  // This map goes from session to stream id, so the old id has to be searched for among the
  // values.
  for (auto it = outputStopStreamIds_.begin(); it != outputStopStreamIds_.end(); ++it) {
    if (it.value() == from) it.value() = to;
  }
  chunkWatch_.rekey(from, to);
  // The preview is dropped, not moved.
  preview_.drop(from);
  // The placeholder is copied out before it is removed, then put back under the new id. Listeners
  // hear that the old one is gone before the new one is shown, so they do not hold the same reply
  // twice.
  if (std::optional<MessageModel> shown = placeholders_.placeholder(from)) {
    placeholders_.remove(from);
    const QString sid = shown->session_id.trimmed();
    if (!sid.isEmpty()) Q_EMIT streamEvent(StreamPlaceholderGone{sid, from});
    shown->msg_id = to;
    placeholders_.index(*shown);
    Q_EMIT streamEvent(StreamPlaceholderShown{*shown});
  }
}

// Ends the text as empty and takes the placeholder away. The session is not looked up here: with a
// blank sessionId no event goes out.
void InboundStreams::discardElevatedToolsErrorReply(const QString& msgId, const QString& sessionId) {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return;
  streamingMsgIds_.remove(id);
  dropStreamForSession(id);
  clearAgentRunState(id);
  texts_.finish(id, QString());
  placeholders_.remove(id);
  const QString sid = sessionId.trimmed();
  if (!sid.isEmpty()) Q_EMIT streamEvent(StreamPlaceholderGone{sid, id});
}

void InboundStreams::withdrawStreamedReply(const QString& msgId, const QString& sessionId) {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return;
  streamingMsgIds_.remove(id);
  dropStreamForSession(id);
  clearAgentRunState(id);
  texts_.forget(id);
  QString sid = sessionId.trimmed();
  // The session has to be read before the placeholder is removed on the next line, or a caller
  // without one would leave the reply on screen.
  if (auto placeholder = placeholders_.placeholder(id); placeholder && sid.isEmpty()) sid = placeholder->session_id;
  placeholders_.remove(id);
  if (!sid.isEmpty()) Q_EMIT streamEvent(StreamPlaceholderGone{sid, id});
}

// Also clears what a stop had noted. outputStopMessages_ is keyed by message id, the other two
// maps by session id.
void InboundStreams::discardElevatedEnd(const QString& msgId, const QString& sessionId) {
  discardElevatedToolsErrorReply(msgId, sessionId);
  outputStopMessages_.remove(msgId);
  outputStatesBeforeStop_.remove(sessionId);
  outputStopStreamIds_.remove(sessionId);
}

// With the stream ids and placeholders gone, a stream_finish that arrives late for the former user
// is unknown and gets dropped without being stored.
void InboundStreams::resetForSignOut() {
  streamingMsgIds_.clear();
  stoppingStreamIds_.clear();
  outputStopMessages_.clear();
  outputStatesBeforeStop_.clear();
  outputStopStreamIds_.clear();
  chunkWatch_.clearAll();
  // The previews are per user as well: the next account must not see them.
  preview_.clear();
  placeholders_.clear();
  finished_.clear();
}

void InboundStreams::publishDeliveryStatuses(std::vector<std::pair<QString, QString>> statuses) {
  if (!statuses.empty()) Q_EMIT streamEvent(StreamDeliveryStatuses{std::move(statuses)});
}

bool InboundStreams::streamsTrackMessage(const MessageModel& m) const {
  // Most inserted messages are plain ones of ids nobody streams.
  if (m.msg_type == 4) return true;
  // Spares the trimming and the look-ups for every inserted message while no stream is around.
  if (placeholders_.all().isEmpty() && streamingMsgIds_.isEmpty()) return false;
  const QString id = m.msg_id.trimmed();
  return placeholders_.contains(id) || streamingMsgIds_.contains(id);
}

void InboundStreams::onStoreChange(const LocalStoreChange& change) {
  const auto take = [this](const MessageModel& m) {
    const QString id = m.msg_id.trimmed();
    // This has to come before index(), which may replace the placeholder that the test looks for.
    // Only final copies of tracked streams are remembered, so that late chunks for them are
    // ignored.
    if (m.msg_type != 4 && (placeholders_.contains(id) || streamingMsgIds_.contains(id))) finished_.remember(m);
    placeholders_.index(m);
  };
  if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change)) {
    for (const MessageModel& m : inserted->messages) {
      if (streamsTrackMessage(m)) take(m);
    }
  } else if (const auto* updated = std::get_if<LocalMessageUpdated>(&change)) {
    // Updates skip the streamsTrackMessage filter; one that carries no message is ignored.
    if (updated->message) take(*updated->message);
  } else if (const auto* revoked = std::get_if<LocalMessageRevoked>(&change)) {
    placeholders_.remove(revoked->msgId);
  }
}

void InboundStreams::onLinkLost(bool takenDown) {
  if (takenDown) return;
  // Placeholders, texts and pending stops are kept, so an end packet that arrives after a
  // reconnect still finds its stream.
  streamingMsgIds_.clear();
  chunkWatch_.clearAll();
}

// ---------------------------------------------------------------- packets

QCoro::Task<> InboundStreams::onStreamChunk(Json payload) {
  applyStreamChunk(payload, jsonTextOrEmpty(jsonField(payload, "delta_content")));
  co_return;
}

void InboundStreams::applyStreamChunk(const Json& payload, const QString& piece) {
  const Json& rawId = jsonField(payload, "msg_id");
  const QString msgId = jsonTextOrEmpty(rawId);
  const qint64 seq = readJsonInt(jsonField(payload, "chunk_seq"));
  const QString sessionId = trimmedText(jsonField(payload, "session_id"));
  // Tested before any state changes: a chunk without text neither starts a stream nor reports the
  // agent as working.
  if (piece.isEmpty() || msgId.isEmpty()) return;
  const bool open = im_.openChat().isOpen(sessionId);

  // The final message is already there: a late chunk changes nothing.
  if (finished_.contains(msgId)) return;
  if (stoppingStreamIds_.contains(msgId)) return;

  // Repeated for each chunk, which also marks the stream as running again after onLinkLost emptied
  // the set.
  streamingMsgIds_.insert(msgId);
  Q_EMIT agentWorking(sessionId);
  // A chunk_seq of zero or less means the chunk has no number: it is not noted here, and the text
  // store gets nullopt for it below.
  if (seq > 0) noteStreamChunk(seq, msgId);

  const MessageModel placeholder = buildStreamPlaceholder(payload, msgId, sessionId);
  placeholders_.index(placeholder);
  Q_EMIT streamEvent(StreamPlaceholderShown{placeholder});
  texts_.applyStreamDelta(msgId, piece, seq > 0 ? std::optional<qint64>(seq) : std::nullopt);
  scheduleStreamTextFlush(placeholder.created_at, placeholder.is_thinking, msgId, sessionId);
  if (open) logChunkVisible(sessionId, msgId, seq);
}

QCoro::Task<> InboundStreams::onStreamFinish(Json payload) {
  // A null or missing final_content ends here, but an empty string passes and is filled in below:
  // with "Hello" streamed so far, final_content "" is stored as "Hello".
  if (!isPresent(payload, "msg_id") || !isPresent(payload, "final_content")) co_return;
  const QString msgId = jsonTextOrEmpty(jsonField(payload, "msg_id"));
  // Takes the id out of the set and remembers whether it was there. isKnownStreamMessage can no
  // longer see the stop, so the test below asks for it separately.
  const bool stopping = stoppingStreamIds_.remove(msgId);
  const QString text = fillMissingContent(jsonTextOrEmpty(jsonField(payload, "final_content")), msgId);
  qint64 senderType = readJsonInt(jsonField(payload, "sender_type"));
  if (senderType < 1) senderType = 2;
  const QString sessionId = sessionOfMessage(trimmedText(jsonField(payload, "session_id")), msgId);
  const qint64 timeMs = messageTimeOf(jsonField(payload, "created_at"), msgId);

  if (!isKnownStreamMessage(msgId) && !stopping) {
    // Nobody tracks this stream: only its traces go.
    dropStreamForSession(msgId);
    texts_.forget(msgId);
    co_return;
  }
  if (isElevatedToolsErrorText(text, senderType)) {
    discardElevatedEnd(msgId, sessionId);
    co_return;
  }

  // With the id out of streamingMsgIds_ and placeholders_, onStoreChange does not remember the
  // stored copy as finished. That choice is left to storeEndOfStream, which treats a stopped
  // stream differently.
  streamingMsgIds_.remove(msgId);
  clearAgentRunState(msgId);
  placeholders_.remove(msgId);
  texts_.finish(msgId, text);

  const QString senderId = trimmedText(jsonField(payload, "sender_id"));
  deps_.recordSenderSeen(sessionId, senderId, senderKindText(senderType), timeMs);
  deps_.clearComposingActivityOf(sessionId, msgId, senderId, senderType);

  // The packet itself becomes the record, so its other fields are kept. payload must not be read
  // from here on.
  Json map = std::move(payload);
  map["msg_id"] = msgId.toStdString();
  // An empty session is removed, not stored as an empty text.
  if (sessionId.isEmpty()) {
    map.erase("session_id");
  } else {
    map["session_id"] = sessionId.toStdString();
  }
  map["content"] = text.toStdString();
  map["msg_type"] = 1;
  map["status"] = "success";
  // Replaces whatever the packet held, so the record carries the time in milliseconds worked out
  // above.
  map["created_at"] = timeMs;
  co_await storeEndOfStream(std::move(map), msgId, sessionId, senderId, stopping, true, "upsertMessage(stream_finish)");
}

QCoro::Task<> InboundStreams::onStreamError(Json payload) {
  if (!isPresent(payload, "msg_id")) co_return;
  const QString msgId = jsonTextOrEmpty(jsonField(payload, "msg_id"));
  const bool stopping = stoppingStreamIds_.remove(msgId);
  const QString sessionId = sessionOfMessage(trimmedText(jsonField(payload, "session_id")), msgId);
  const qint64 timeMs = messageTimeOf(jsonField(payload, "created_at"), msgId);

  // Looser than for stream_finish: an error for an unknown stream is still stored when a session
  // can be found for it. Only one with no stop, no tracking, no session and no finished record is
  // dropped.
  if (!stopping && !isKnownStreamMessage(msgId) && sessionId.isEmpty() && !finished_.contains(msgId)) {
    texts_.forget(msgId);
    co_return;
  }
  qint64 senderType = readJsonInt(jsonField(payload, "sender_type"));
  if (senderType < 1) senderType = 2;
  streamingMsgIds_.remove(msgId);
  clearAgentRunState(msgId);

  // The accumulated text, not only what was last published: the pieces of
  // the final 80 ms are part of the partial reply too.
  const QString streamed = texts_.currentText(msgId);
  // A partial reply is worth more than the error text: if "Hel" was streamed, "Hel" is stored with
  // status error, and error_msg is used only when nothing came.
  const QString text = !streamed.isEmpty() ? streamed : jsonTextOrEmpty(jsonField(payload, "error_msg"));
  if (isElevatedToolsErrorText(text, senderType)) {
    discardElevatedEnd(msgId, sessionId);
    co_return;
  }

  placeholders_.remove(msgId);
  texts_.finish(msgId, text);
  const QString senderId = trimmedText(jsonField(payload, "sender_id"));
  deps_.clearComposingActivityOf(sessionId, msgId, senderId, senderType);

  // Built from nothing, unlike in onStreamFinish, so only the fields set here reach the record.
  Json map = Json::object();
  map["msg_id"] = msgId.toStdString();
  map["sender_id"] = jsonTextOrEmpty(jsonField(payload, "sender_id")).toStdString();
  map["msg_type"] = 1;
  map["content"] = text.toStdString();
  map["status"] = "error";
  map["created_at"] = timeMs;
  if (!sessionId.isEmpty()) map["session_id"] = sessionId.toStdString();
  co_await storeEndOfStream(std::move(map), msgId, sessionId, senderId, stopping, false, "upsertMessage(stream_error)");
}

QCoro::Task<> InboundStreams::storeEndOfStream(Json map, QString msgId, QString sessionId, QString senderId,
                                               bool stopping, bool approvalNotice, const char* upsertTag) {
  // Taken before the first co_await and tested after each one, because this object may be gone by
  // the time the coroutine resumes.
  const LivenessGuard alive = alive_.guard();
  const QString upsert = QString::fromLatin1(upsertTag);
  StoreGuard guard(clock_, storeTimeoutMs_);
  // A time-out is logged by the guard; the announcement goes out as if written.
  // Announced by the store once written, unless a stop decides its fate.
  // The final copy is read into its record once; the store writes its row.
  Parsed<MessageRow> parsed = MessageRow::fromJson(map);
  // Frees the JSON now; otherwise the coroutine would hold it through both waits below.
  map = Json();
  if (!parsed) {
    logUnreadableRecord(upsertTag, msgId, parsed.error());
    // The callers have already cleared the streaming state, so only the session's link to the
    // stream is left to drop. Nothing is stored or remembered.
    dropStreamForSession(msgId);
    co_return;
  }
  // Copied before the row is moved into the store, since the steps after the write still need it.
  const MessageModel record = parsed->message;
  QCoro::Task<DbResult<Done>> write = !stopping && !msgId.isEmpty() && !sessionId.isEmpty()
                                          ? db_.storeNewMessage(std::move(parsed).value())
                                          : db_.upsertMessageRow(std::move(parsed).value());
  // The returned value is not used: a failed write goes on just like one that timed out.
  co_await guard.write(std::move(write), upsert);
  if (!alive) co_return;

  if (stopping) {
    // Kept out of finished_ until the stop is settled.
    outputStopMessages_.insert(msgId, record);  // the stop's outcome decides
  } else {
    finished_.remember(record);
  }

  const QString recordSession = record.session_id.trimmed();
  if (!recordSession.isEmpty()) {
    // Read once before the wait below. The approval notice further down uses this same answer,
    // even if the chat is opened or closed meanwhile.
    const bool open = im_.openChat().isOpen(recordSession);
    const bool own = deps_.isOwnUserId(senderId);
    {
      // The session list guards its own store steps.
      co_await deps_.touchSessionForMessage(record, open ? false : !own);
      if (!alive) co_return;
    }
    dropStreamForSession(msgId);
    deps_.onNewMessageForSession(recordSession, senderId, msgId);
    if (stopping) {
      outputStatesBeforeStop_.remove(recordSession);
      // Filed by session, so that the stop can find its message from the session alone;
      // rekeyStream keeps the id current.
      outputStopStreamIds_.insert(recordSession, msgId);
    } else if (approvalNotice && !open && !own && record.content.contains(approvalCardMarker()) &&
               deps_.showApprovalNotice) {
      // The notice is for replies from others in a chat that is not open. A session with no cached
      // type is taken as private.
      const QString cached = deps_.cachedSessionType(recordSession);
      (*deps_.showApprovalNotice)(record, cached.isEmpty() ? privateType() : cached);
    }
  }
  // Needed for records without a session, which skip the whole block above.
  dropStreamForSession(msgId);
}

}  // namespace nolu
