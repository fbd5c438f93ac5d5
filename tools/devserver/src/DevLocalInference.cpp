/*
 * Plays a local model over HTTP and takes the relayed answer back over the IM socket. hintFor
 * names the endpoint and the agent for a sent message, and serveCompletion then streams an answer
 * from there in small timed writes. On the socket side onStart reserves a message id, onChunk
 * gathers text under it and onFinish stores the result through DevMessaging. The id in relays_
 * ties these steps together, so a chunk or finish whose id no start registered is dropped. The
 * handlers return nullopt, and the acknowledgement of a start goes out through im_.reply.
 */
#include "DevLocalInference.h"

#include "DevJsonText.h"
#include "DevMessaging.h"

#include <QDateTime>
#include <QTimer>
#include <memory>
#include <utility>

namespace nolu::dev {

DevLocalInference::DevLocalInference(DevMessaging& messaging, ImSocketServer& im,
                                     std::function<Json(const QString& id)> agentRecord, QObject* parent)
    : QObject(parent), messaging_(messaging), im_(im), agentRecord_(std::move(agentRecord)) {
  im_.setRequestHandler(QStringLiteral("relay_local_stream_start"), [this](const ImRequest& r) { return onStart(r); });
  im_.setRequestHandler(QStringLiteral("relay_local_stream_chunk"), [this](const ImRequest& r) { return onChunk(r); });
  im_.setRequestHandler(QStringLiteral("relay_local_stream_finish"),
                        [this](const ImRequest& r) { return onFinish(r); });
}

void DevLocalInference::setStreamPacing(int intervalMs, int bytesPerWrite) {
  intervalMs_ = qMax(0, intervalMs);
  // At least one byte per write, because the stream position advances by this amount: with 0 a
  // stream would never reach its end. A running stream keeps the values it began with.
  bytesPerWrite_ = qMax(1, bytesPerWrite);
}

std::optional<DevLocalInference::Json> DevLocalInference::hintFor(const QString& sessionId, const QString& senderId,
                                                                  const QString& msgId) const {
  if (endpoint_.isEmpty()) return std::nullopt;
  for (const QString& member : messaging_.membersOf(sessionId)) {
    if (member == senderId) continue;
    const Json agent = agentRecord_ ? agentRecord_(member) : Json();
    // The default is a Json value, so a provider_type of another kind, such as a string, compares
    // unequal to 2 and does not throw. The first matching member in member order gives the hint.
    if (!agent.is_object() || agent.value("provider_type", Json(0)) != 2) continue;
    const QString model = textOf(agent, "local_model_name");
    return Json{{"session_id", sessionId.toStdString()},
                {"endpoint", endpoint_.toStdString()},
                {"model_name", (model.isEmpty() ? QStringLiteral("dev-local") : model).toStdString()},
                {"agent_id", member.toStdString()},
                {"trigger_msg_id", msgId.toStdString()},
                {"system_prompt", "You are a small model running on this computer."}};
  }
  return std::nullopt;
}

QString DevLocalInference::answerFor(const Json& body) const {
  if (!answer_.isEmpty()) return answer_;
  QString asked;
  if (body.is_object() && body.value("messages", Json()).is_array()) {
    // The last user message wins: user "a", assistant "b", user "c" asks "c".
    for (const Json& m : body["messages"]) {
      if (m.is_object() && m.value("role", Json()) == "user") asked = textOf(m, "content");
    }
  }
  return QStringLiteral("Local model here. You asked: \u201c%1\u201d. \u4f60\u597d\uff0c\u4e16\u754c \U0001F30D")
      .arg(asked.trimmed());
}

QByteArray DevLocalInference::eventStream(const QString& answer) {
  QByteArray out = ": keep-alive\n\n";
  out += "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
  // One event per word (the blank after it included), as a model streams tokens.
  qsizetype from = 0;
  while (from < answer.size()) {
    qsizetype to = answer.indexOf(u' ', from);
    // The cut falls after the blank: "hi there" gives "hi " and then "there", so joining the
    // deltas restores the answer exactly.
    to = to < 0 ? answer.size() : to + 1;
    const Json event = {
        {"choices",
         Json::array({Json{{"index", 0}, {"delta", {{"content", answer.mid(from, to - from).toStdString()}}}}})}};
    out += "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
    from = to;
  }
  out += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
  out += "data: [DONE]\n\n";
  return out;
}

void DevLocalInference::serveCompletion(const DevHttpRequest& request, const DevResponder& responder) {
  ++completions_;
  // Parsing runs without exceptions: a malformed body becomes a discarded value, which is no
  // object and so ends in the 400 below. Such a request is still counted and kept as the last
  // body.
  const Json body = Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
  lastBody_ = body;
  if (request.method != "POST" || !body.is_object() || !body.value("messages", Json()).is_array()) {
    responder.respond(DevHttpResponse::json(400, R"({"error":{"message":"a chat completion request is required"}})"));
    return;
  }
  const QByteArray stream = eventStream(answerFor(body));
  responder.beginStream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
  if (stall_) {
    // The role event holds no "content", so the first match lies in the first word's event. The
    // cut comes after the blank line that ends it, which lets the client receive one complete
    // piece of text.
    responder.writeChunk(stream.left(stream.indexOf("\n\n", stream.indexOf("content")) + 2));
    return;  // held open, never another byte
  }
  auto* timer = new QTimer(this);
  // The position lives on the heap because the lambda is const and is copied into the connection;
  // each tick has to see the same value.
  auto at = std::make_shared<qsizetype>(0);
  const int size = bytesPerWrite_;
  auto tick = [responder, stream, at, size, timer] {
    // The end is noticed one tick after the last write: 50 bytes at 23 per write go out as 23, 23
    // and 4, and the fourth tick closes the stream. A connection the client closed ends here too,
    // which frees the timer.
    if (!responder.isOpen() || *at >= stream.size()) {
      responder.endStream();
      timer->deleteLater();
      return;
    }
    // Fixed-size writes: lines and UTF-8 sequences split across them.
    responder.writeChunk(stream.mid(*at, size));
    *at += size;
  };
  connect(timer, &QTimer::timeout, timer, tick);
  timer->start(intervalMs_);
}

std::optional<DevLocalInference::Json> DevLocalInference::onStart(const ImRequest& r) {
  ++starts_;
  const QString sid = textOf(r.payload, "session_id").trimmed();
  const QString agent = textOf(r.payload, "agent_id").trimmed();
  const QString trigger = textOf(r.payload, "trigger_msg_id").trimmed();
  // A dropped start is counted but reserves no id and registers no relay.
  if (dropStartAcks_ > 0) {
    --dropStartAcks_;
    return std::nullopt;
  }
  Json ack = {
      {"session_id", sid.toStdString()}, {"agent_id", agent.toStdString()}, {"trigger_msg_id", trigger.toStdString()}};
  if (!messaging_.isMember(sid, r.userId) || !messaging_.isMember(sid, agent)) {
    ack["code"] = 403;
    ack["msg"] = "not a member of this session";
    ack["msg_id"] = "";
  } else {
    const QString msgId = messaging_.reserveMessageId();
    // The relay is registered before the acknowledgement is sent or held, so its id is already
    // known when the client learns it.
    relays_.insert(msgId, Relay{sid, agent, {}, {}, std::nullopt});
    ack["code"] = 200;
    ack["msg"] = "ok";
    ack["msg_id"] = msgId.toStdString();
  }
  if (holdStartAcks_ > 0) {
    --holdStartAcks_;
    heldAcks_.append({r, ack});
    return std::nullopt;
  }
  im_.reply(r, QStringLiteral("relay_local_stream_start_ack"), ack);
  return std::nullopt;
}

void DevLocalInference::releaseHeldStartAcks() {
  // The list is emptied before replying, so a second release does not send the same
  // acknowledgements again.
  const QList<std::pair<ImRequest, Json>> held = std::exchange(heldAcks_, {});
  for (const auto& [request, ack] : held) im_.reply(request, QStringLiteral("relay_local_stream_start_ack"), ack);
}

std::optional<DevLocalInference::Json> DevLocalInference::onChunk(const ImRequest& r) {
  const QString msgId = textOf(r.payload, "msg_id");
  const auto it = relays_.find(msgId);
  // A set finalContent marks a closed relay, so late chunks change nothing. A payload that is no
  // object gives an empty id, finds no relay and returns before value() is called on it.
  if (it == relays_.end() || it->finalContent) return std::nullopt;
  const Json& seq = r.payload.value("chunk_seq", Json());
  // Numbers are kept in order of arrival, with -1 for a missing or non-integer one, so gaps and
  // reordering stay visible in relays().
  it->chunkSeqs.append(seq.is_number_integer() ? seq.get<qint64>() : -1);
  it->chunkText += textOf(r.payload, "delta");
  return std::nullopt;
}

std::optional<DevLocalInference::Json> DevLocalInference::onFinish(const ImRequest& r) {
  const QString msgId = textOf(r.payload, "msg_id");
  const auto it = relays_.find(msgId);
  if (it == relays_.end() || it->finalContent) return std::nullopt;
  // Set even when the text is empty: this closes the relay, and a second finish cannot store the
  // message twice.
  it->finalContent = textOf(r.payload, "final_content");
  // After an error the client sends nothing final: what was relayed stays.
  const QString text = it->finalContent->isEmpty() ? it->chunkText : *it->finalContent;
  // With neither final text nor chunks no message is stored, yet relayFinished is still emitted.
  if (!text.isEmpty()) {
    messaging_.finishStream(it->sessionId, it->agentId, msgId, text, QDateTime::currentMSecsSinceEpoch());
  }
  Q_EMIT relayFinished(msgId);
  return std::nullopt;
}

}  // namespace nolu::dev
