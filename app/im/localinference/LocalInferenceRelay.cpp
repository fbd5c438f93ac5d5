/*
 * Answers a chat message with a model at a local endpoint and relays the text to the service as it
 * grows. A hint passes the endpoint check, claims its session in inFlight_, gathers context and
 * waits in pending_ until the service acknowledges the start with a message id. Then the model
 * runs, and a Stream buffers what the service has not been sent. Deltas reach the chat at once,
 * the service in timed chunks. An ending that cannot be sent moves to undelivered_, which is
 * retried when the link authenticates.
 */
#include "im/localinference/LocalInferenceRelay.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include <QHostAddress>
#include <QUrl>
#include <limits>

namespace nolu {

namespace {

// The role of a message by its sender type: an agent's (2) is the
// assistant's, everyone else's the user's.
QString roleOf(qint64 senderType) { return senderType == 2 ? QStringLiteral("assistant") : QStringLiteral("user"); }

}  // namespace

// The endpoint comes from the hint, so it has to match the agent's configured one or point at this
// machine. The configured match is tested first and skips the host checks, which lets a user's own
// non-loopback server pass. Otherwise the URL must be http or https, carry no user info and name
// localhost or a loopback address.
bool isAllowedLocalEndpoint(const QString& endpoint, const QString& configured) {
  const QString e = LocalLlmService::trimTrailingSlash(endpoint);
  if (e.isEmpty()) return false;
  const QString c = LocalLlmService::trimTrailingSlash(configured);
  if (!c.isEmpty() && e == c) return true;
  const QUrl url(e, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return false;
  const QString host = url.host().toLower();
  if (host == u"localhost") return true;
  // QHostAddress parses address literals only and looks nothing up, so a host name other than
  // localhost gives a null address and is refused.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Session s1, agent a1 and trigger m7 give "s1::a1::m7". One blank part makes the whole key empty,
// which takePending() reads as "search by the parts given" and fail() as "nothing to do".
QString LocalInferenceRelay::requestKey(const QString& sessionId, const QString& agentId, const QString& triggerMsgId) {
  const QString s = sessionId.trimmed();
  const QString a = agentId.trimmed();
  const QString t = triggerMsgId.trimmed();
  if (s.isEmpty() || a.isEmpty() || t.isEmpty()) return {};
  return s + QStringLiteral("::") + a + QStringLiteral("::") + t;
}

LocalInferenceRelay::LocalInferenceRelay(ImService& im, LocalDb& db, InboundStreams& streams, LocalLlmService& llm,
                                         LocalInferenceDeps deps, QObject* parent)
    : QObject(parent), im_(im), db_(db), streams_(streams), llm_(llm), deps_(std::move(deps)) {
  im_.router().setHandler(QStringLiteral("relay_local_stream_start_ack"),
                          [this](const InboundPacket& p) { return onStartAck(p.payload); });
  // What waited for the link goes out once it is authenticated again.
  connect(&im_, &ImService::linkAuthenticated, this, [this] { deliverUndelivered(); });
  connect(&im_, &ImService::reAuthAccepted, this, [this] { deliverUndelivered(); });
}

LocalInferenceRelay::~LocalInferenceRelay() = default;

// Covers both phases: inFlight_ holds the session from the accepted hint on, while the stream
// entry still stands as onEnded() sends the ending, after inFlight_ has let go.
bool LocalInferenceRelay::hasActiveRun(const QString& sessionId) const {
  return inFlight_.contains(sessionId) || streamsBySession_.count(sessionId) > 0;
}

void LocalInferenceRelay::resetForSignOut() {
  // The cancels need the session ids, so they come before the clear. Callbacks that still arrive
  // find no stream entry and change nothing, and a begin() still loading context stops at its
  // inFlight_ check.
  for (const QString& sid : std::as_const(inFlight_)) llm_.cancel(sid);
  inFlight_.clear();
  pending_.clear();
  ackTimers_.clear();
  streamsBySession_.clear();
  undelivered_.clear();
  flushTimer_.reset();
}

// ---------------------------------------------------------------- start

void LocalInferenceRelay::startLocalInference(const Json& hint, const QString& ackedMsgId) {
  const QString sessionId = jsonTextOrEmpty(jsonField(hint, "session_id"));
  const QString endpoint = jsonTextOrEmpty(jsonField(hint, "endpoint"));
  const QString model = jsonTextOrEmpty(jsonField(hint, "model_name"));
  const QString agentId = jsonTextOrEmpty(jsonField(hint, "agent_id"));
  const Json& promptValue = jsonField(hint, "system_prompt");
  const std::optional<QString> prompt =
      promptValue.is_null() ? std::nullopt : std::optional<QString>(jsonTextForm(promptValue));
  // A hint without its own trigger answers the message that was just acknowledged.
  QString trigger = trimmedText(jsonField(hint, "trigger_msg_id"));
  if (trigger.isEmpty()) trigger = ackedMsgId.trimmed();
  if (sessionId.isEmpty() || endpoint.isEmpty() || model.isEmpty() || agentId.isEmpty() || trigger.isEmpty()) {
    diagnosticLog(QStringLiteral("local_inference: invalid hint ") + QString::fromStdString(hint.dump()));
    return;
  }
  // One run per session: streams and model callbacks are keyed by session alone, so a second run
  // would write into the first one's entry.
  if (inFlight_.contains(sessionId)) {
    diagnosticLog(QStringLiteral("local_inference: already in flight for session=") + sessionId);
    return;
  }
  const QString configured = deps_.configuredEndpoint(agentId);
  if (!isAllowedLocalEndpoint(endpoint, configured)) {
    diagnosticLog(QStringLiteral("local_inference: endpoint refused for session=") + sessionId +
                  QStringLiteral(" agent=") + agentId);
    deps_.endpointRefused(endpoint);
    return;
  }
  // Claimed before begin() suspends for the stored messages; otherwise a second hint arriving
  // during that wait would start a parallel run.
  inFlight_.insert(sessionId);
  const QString key = requestKey(sessionId, agentId, trigger);
  Json copy = hint;
  // begin() reads the trigger from the hint again, so the resolved value is written back to agree
  // with the key.
  copy["trigger_msg_id"] = trigger.toStdString();
  begin(key, std::move(copy), sessionId, prompt);
}

QCoro::Task<> LocalInferenceRelay::begin(QString key, Json hint, QString sessionId,
                                         std::optional<QString> systemPrompt) {
  const LivenessGuard alive = alive_.guard();
  QList<LocalChatMessage> messages = co_await buildContext(hint, sessionId, systemPrompt.value_or(QString()));
  // During the wait this object may have been destroyed or a sign-out may have emptied inFlight_.
  // The liveness guard is tested first because reading inFlight_ needs a living object.
  if (!alive || !inFlight_.contains(sessionId)) co_return;
  LocalInferenceRequest r;
  r.sessionId = sessionId;
  r.agentId = jsonTextOrEmpty(jsonField(hint, "agent_id"));
  r.triggerMsgId = jsonTextOrEmpty(jsonField(hint, "trigger_msg_id"));
  r.endpoint = jsonTextOrEmpty(jsonField(hint, "endpoint"));
  r.modelName = jsonTextOrEmpty(jsonField(hint, "model_name"));
  r.messages = std::move(messages);
  r.replyToMsgId = r.triggerMsgId;
  // The request must be in pending_ before sendStart(), which looks it up by key to count attempts
  // and build the frame.
  pending_[key] = std::move(r);
  sendStart(key);
}

QCoro::Task<QList<LocalChatMessage>> LocalInferenceRelay::buildContext(Json hint, QString sessionId, QString prompt) {
  QList<LocalChatMessage> out;
  if (!prompt.isEmpty()) out.append({QStringLiteral("system"), prompt});
  const Json& context = jsonField(hint, "context_messages");
  // Messages supplied with the hint take the place of the stored history; the two are not mixed.
  // The system prompt leads the list in either case.
  if (context.is_array() && !context.empty()) {
    QList<LocalChatMessage> given = out;
    for (const Json& item : context) {
      if (!item.is_object()) continue;
      const QString content = jsonTextOrEmpty(jsonField(item, "content")).trimmed();
      if (content.isEmpty()) continue;
      given.append({roleOf(readJsonInt(jsonField(item, "sender_type"))), content});
    }
    if (!given.isEmpty()) co_return given;
  }
  // The bounds are the largest 64-bit value, so the read is not tied to a particular message and
  // only the row limit cuts it.
  const DbResult<std::vector<StoredMessageRecord>> rows = co_await db_.getMessageRecordsBefore(
      sessionId, std::numeric_limits<qint64>::max(), QStringLiteral("9223372036854775807"), kStoredContextMessages);
  // A failed read does not stop the run; the model then gets the prompt alone, or an empty list
  // without one.
  if (!rows.hasValue()) co_return out;
  for (const StoredMessageRecord& record : rows.value()) {
    const std::optional<MessageModel> m = storedMessageFrom(record);
    if (!m || m->content.isEmpty() || m->msg_type == 4) continue;
    out.append({roleOf(m->sender_type), m->content});
  }
  co_return out;
}

// Sends the start and calls itself again from the timeout until the request leaves pending_. The
// limit is tested before the counter grows, so the last allowed attempt still gets its full wait,
// and the call after it fails the request.
void LocalInferenceRelay::sendStart(const QString& key) {
  const auto it = pending_.find(key);
  if (it == pending_.end()) return;
  LocalInferenceRequest& r = it->second;
  if (r.startAttempts >= kMaxStartAttempts) {
    fail(key, QStringLiteral("relay_local_stream_start ack timeout"));
    return;
  }
  ++r.startAttempts;
  const Json frame = {{"cmd", "relay_local_stream_start"},
                      {"seq", im_.linkClock().nowMs()},
                      {"payload",
                       {{"session_id", r.sessionId.toStdString()},
                        {"agent_id", r.agentId.toStdString()},
                        {"trigger_msg_id", r.triggerMsgId.toStdString()}}}};
  if (!im_.sendPacket(frame, true) && !im_.isConnected() && !im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
  // The timeout runs even when the packet could not be sent, so a link that is down uses up
  // attempts too. The callback runs out of the timer it must drop; deleteLater() keeps that timer,
  // and the captured key, alive until the callback has returned.
  ackTimers_[key] = im_.linkClock().singleShot(kStartAckTimeoutMs, [this, key] {
    // The timer is replaced (and so ended) by the next start.
    if (auto t = ackTimers_.find(key); t != ackTimers_.end()) t->second.release()->deleteLater();
    ackTimers_.erase(key);
    sendStart(key);
  });
}

// Moves the request out and ends its timeout, so a start is taken at most once. With a part
// missing, blank parts match anything, but only a single match counts: if an acknowledgement names
// just agent a1 and two sessions wait on a1, neither is taken.
std::optional<LocalInferenceRequest> LocalInferenceRelay::takePending(const QString& agentId, const QString& sessionId,
                                                                      const QString& triggerId) {
  QString key = requestKey(sessionId, agentId, triggerId);
  if (key.isEmpty()) {
    QStringList matches;
    for (const auto& [k, r] : pending_) {
      if ((sessionId.isEmpty() || r.sessionId == sessionId) && (agentId.isEmpty() || r.agentId == agentId) &&
          (triggerId.isEmpty() || r.triggerMsgId == triggerId))
        matches.append(k);
    }
    if (matches.size() != 1) return std::nullopt;
    key = matches.first();
  }
  const auto it = pending_.find(key);
  if (it == pending_.end()) return std::nullopt;
  LocalInferenceRequest r = std::move(it->second);
  pending_.erase(it);
  ackTimers_.erase(key);
  return r;
}

QCoro::Task<> LocalInferenceRelay::onStartAck(Json p) {
  const qint64 code = readJsonInt(jsonField(p, "code"));
  const QString session = trimmedText(jsonField(p, "session_id"));
  const QString agent = trimmedText(jsonField(p, "agent_id"));
  const QString trigger = trimmedText(jsonField(p, "trigger_msg_id"));
  const QString m = jsonTextOrEmpty(jsonField(p, "msg_id"));
  if (code != 200 || m.isEmpty()) {
    diagnosticLog(QStringLiteral("relay_local_stream_start_ack failed: session=") + session +
                  QStringLiteral(" agent=") + agent + QStringLiteral(" trigger=") + trigger + QStringLiteral(" code=") +
                  QString::number(code) + QStringLiteral(" msg=") + jsonTextOrEmpty(jsonField(p, "msg")));
    // With a blank id in the answer the key is empty and fail() ignores it; the request then stays
    // pending until its timeout.
    fail(requestKey(session, agent, trigger), jsonTextOrEmpty(jsonField(p, "msg")));
    co_return;
  }
  if (std::optional<LocalInferenceRequest> r = takePending(agent, session, trigger)) {
    // The entry is set before run(), because onDelta() and onEnded() drop what has no entry. Its
    // chunk counter starts at 0, which makes the first chunk number 1.
    Stream& s = streamsBySession_[r->sessionId];
    s = Stream{m, r->agentId, r->replyToMsgId, 0, QString()};
    run(*r, m);
    co_return;
  }
  // A late acknowledgement of a start sent again: the stream takes the id
  // the service gave last.
  QString sid;
  if (streamsBySession_.count(session)) {
    sid = session;
  } else {
    // The acknowledgement's session has no stream, so a stream is guessed only if exactly one is
    // still running; with two or more the id could land on the wrong answer.
    QStringList candidates;
    for (const auto& [id, s] : streamsBySession_) {
      if (inFlight_.contains(id) && !s.msgId.isEmpty()) candidates.append(id);
    }
    if (candidates.size() == 1) sid = candidates.first();
  }
  if (sid.isEmpty()) {
    diagnosticLog(QStringLiteral("relay_local_stream_start_ack: no pending request session=") + session +
                  QStringLiteral(" agent=") + agent + QStringLiteral(" trigger=") + trigger +
                  QStringLiteral(" msgId=") + m);
    co_return;
  }
  Stream& s = streamsBySession_[sid];
  const QString old = s.msgId.trimmed();
  s.msgId = m;
  // An acknowledgement repeating the current id changes nothing. For a new id the rekey comes
  // first, since the text is then read under that id. If "Hello wor" was sent as chunks 1 to 3 and
  // "ld" was buffered, the buffer becomes "Hello world" and goes out as chunk 1.
  if (!old.isEmpty() && old != m) {
    // The chat's reply moves whole; the service hears the answer so far
    // again under the new id, its chunks numbered from 1.
    streams_.rekeyStream(old, m);
    s.chunkSeq = 0;
    s.buffer = streams_.texts().currentText(m);
    if (!flushTimer_) flushTimer_ = im_.linkClock().singleShot(kFlushIntervalMs, [this] { flushAll(); });
  }
}

// ---------------------------------------------------------------- the answer

Json LocalInferenceRelay::streamPayload(const QString& sessionId, const Stream& s) const {
  // Shaped like a service packet's payload, since the chat's streams are fed from it. Sender type
  // 2 is the agent, as in roleOf().
  Json p = {{"msg_id", s.msgId.toStdString()},
            {"session_id", sessionId.toStdString()},
            {"sender_id", s.agentId.toStdString()},
            {"sender_type", 2},
            {"created_at", im_.linkClock().nowMs()}};
  if (!s.replyTo.isEmpty()) p["quoted_message_id"] = s.replyTo.toStdString();
  return p;
}

void LocalInferenceRelay::run(const LocalInferenceRequest& r, const QString& msgId) {
  (void)msgId;
  const QString sid = r.sessionId;
  // The callbacks carry the session id, not the message id: a late acknowledgement can change the
  // message id in mid-answer, so it is read from the stream entry at each call.
  llm_.streamChat(r.endpoint, r.messages, r.modelName, sid,
                  LocalLlmCallbacks{
                      .onDelta = [this, sid](const QString& d) { onDelta(sid, d); },
                      .onError = [this, sid](const QString& e) { onEnded(sid, QString(), true, e); },
                      .onDone = [this, sid](const QString& t) { onEnded(sid, t, false, QString()); },
                  });
}

void LocalInferenceRelay::onDelta(const QString& sessionId, const QString& delta) {
  const auto it = streamsBySession_.find(sessionId);
  if (it == streamsBySession_.end()) return;
  Stream& s = it->second;
  // The chat's stream takes the text as it is, not through a packet's JSON.
  streams_.applyStreamChunk(streamPayload(sessionId, s), delta);
  s.buffer += delta;
  // One timer serves every session. Deltas arriving while it runs only grow their buffers and
  // leave together as one chunk per session.
  if (!flushTimer_) flushTimer_ = im_.linkClock().singleShot(kFlushIntervalMs, [this] { flushAll(); });
}

void LocalInferenceRelay::onEnded(const QString& sessionId, const QString& finalText, bool failed,
                                  const QString& error) {
  const auto it = streamsBySession_.find(sessionId);
  // Released before the lookup, so the session is free for another hint even when its stream entry
  // is already gone.
  inFlight_.remove(sessionId);
  if (it == streamsBySession_.end()) return;
  Stream s = it->second;
  Json end = streamPayload(sessionId, s);
  if (failed) {
    // The error stays on this device; the service gets what was relayed and
    // an empty final content.
    const QString shown = QStringLiteral("[Local LLM Error] ") + error;
    streams_.texts().forget(s.msgId);
    streams_.streamingMsgIds().insert(s.msgId);
    end["error_msg"] = shown.toStdString();
    streams_.onStreamError(std::move(end));
    diagnosticLog(QStringLiteral("local_inference error session=") + sessionId + QStringLiteral(": ") + error);
  } else {
    if (!finalText.isEmpty()) streams_.streamingMsgIds().insert(s.msgId);
    end["final_content"] = finalText.toStdString();
    streams_.onStreamFinish(std::move(end));
  }
  // The rest of the buffer has to go out ahead of the finish, as the finish closes the message.
  flush(sessionId);
  Stream& left = streamsBySession_[sessionId];
  const QString finalContent = failed ? QString() : finalText;
  // A buffer still filled after flush() means the chunk failed, and then the finish is not even
  // tried, so it cannot overtake the tail. With four chunks sent and "xyz" left, the queued entry
  // later sends "xyz" as chunk 5, then the finish.
  if (!left.buffer.isEmpty() || !sendFinish(finalContent, left.msgId, sessionId)) {
    // The link is down: the tail and the finish wait for it.
    undelivered_.append({sessionId, left.msgId, left.chunkSeq, left.buffer, finalContent});
    reconnectUnlessUp();
  }
  streamsBySession_.erase(sessionId);
}

void LocalInferenceRelay::flushAll() {
  // Called from the timer's own callback as well as from deliverUndelivered(), so the timer is
  // handed to deleteLater() instead of being destroyed here. The emptied pointer lets the next
  // delta start a new one.
  if (flushTimer_) flushTimer_.release()->deleteLater();
  QStringList sessions;
  for (const auto& [sid, s] : streamsBySession_) sessions.append(sid);
  for (const QString& sid : sessions) flush(sid);
}

void LocalInferenceRelay::flush(const QString& sessionId) {
  const auto it = streamsBySession_.find(sessionId);
  if (it == streamsBySession_.end() || it->second.buffer.isEmpty() || it->second.msgId.isEmpty()) return;
  Stream& s = it->second;
  // Buffer and counter move only after a successful send, which keeps the numbers free of gaps: if
  // chunk 3 fails, the next try is chunk 3 again with any newer text added. No retry timer is set
  // here; the next delta, the ending or the link's authentication brings the next try.
  if (sendChunk(s.chunkSeq + 1, s.buffer, s.msgId, sessionId)) {
    s.buffer.clear();
    ++s.chunkSeq;
    return;
  }
  reconnectUnlessUp();
}

void LocalInferenceRelay::reconnectUnlessUp() {
  // Without an endpoint URL there is nothing to connect to, so no reconnect is scheduled.
  if ((!im_.isConnected() || !im_.isAuthenticated()) && !im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
}

bool LocalInferenceRelay::sendChunk(qint64 seq, const QString& delta, const QString& msgId, const QString& sessionId) {
  return im_.sendPacket({{"cmd", "relay_local_stream_chunk"},
                         {"seq", im_.linkClock().nowMs()},
                         {"payload",
                          {{"session_id", sessionId.toStdString()},
                           {"msg_id", msgId.toStdString()},
                           {"delta", delta.toStdString()},
                           {"chunk_seq", seq}}}},
                        true);
}

bool LocalInferenceRelay::sendFinish(const QString& finalContent, const QString& msgId, const QString& sessionId) {
  return im_.sendPacket({{"cmd", "relay_local_stream_finish"},
                         {"seq", im_.linkClock().nowMs()},
                         {"payload",
                          {{"session_id", sessionId.toStdString()},
                           {"msg_id", msgId.toStdString()},
                           {"final_content", finalContent.toStdString()}}}},
                        true);
}

void LocalInferenceRelay::deliverUndelivered() {
  // Running answers flush first, then the ended ones go out in the order they were queued. The
  // first failed send stops the loop and keeps that entry and those behind it for the next
  // authentication.
  flushAll();
  while (!undelivered_.isEmpty()) {
    Undelivered& u = undelivered_.first();
    if (!u.tail.isEmpty()) {
      if (!sendChunk(u.chunkSeq + 1, u.tail, u.msgId, u.sessionId)) return;
      // Recorded in the queued entry at once, so if the finish below fails, the next round sends
      // only the finish and does not repeat the tail.
      ++u.chunkSeq;
      u.tail.clear();
    }
    if (!sendFinish(u.finalContent, u.msgId, u.sessionId)) return;
    undelivered_.removeFirst();
  }
}

// Ends a request that never got its message id. Frees the session for a new hint; the reason goes
// to the log only. A key no longer pending is ignored, so a refusal arriving after the start was
// taken does not stop the running answer.
void LocalInferenceRelay::fail(const QString& key, const QString& reason) {
  if (key.trimmed().isEmpty()) return;
  ackTimers_.erase(key);
  const auto it = pending_.find(key);
  if (it == pending_.end()) return;
  // Moved out before the erase because the session id and log fields are still needed afterwards.
  const LocalInferenceRequest r = std::move(it->second);
  pending_.erase(it);
  inFlight_.remove(r.sessionId);
  streamsBySession_.erase(r.sessionId);
  diagnosticLog(QStringLiteral("local_inference start failed session=") + r.sessionId + QStringLiteral(" agent=") +
                r.agentId + QStringLiteral(" trigger=") + r.triggerMsgId + QStringLiteral(" reason=") + reason);
}

}  // namespace nolu
