// The IM requests of the messaging side: pull_sync, session_read, send_msg.
#include "DevJsonText.h"
#include "DevMessageIds.h"
#include "DevMessaging.h"

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// A count written as a number or as decimal text; 0 otherwise.
qint64 lenientInt(const Json& value) {
  // Integers are tested before numbers in general, because going through a double would lose
  // digits above 2^53. A fraction is cut towards zero, so 3.9 gives 3. Text must be a whole
  // decimal number once trimmed: " 42 " gives 42, but "12a" gives 0, as toLongLong returns 0 on
  // failure.
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number()) return qint64(value.get<double>());
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed().toLongLong();
  return 0;
}

// Compared with QString::size, which counts UTF-16 units, so a character outside the basic plane
// counts as two. Exactly 20000 is still accepted.
constexpr int kMaxContentChars = 20000;

}  // namespace

// Two reply styles meet here: onPullSync returns its payload, while the other two answer through
// im_.reply themselves and return nullopt. The lambdas hold `this`, so this object must outlive
// their use.
void DevMessaging::registerHandlers() {
  im_.setRequestHandler(QStringLiteral("pull_sync"), [this](const ImRequest& r) { return onPullSync(r); });
  im_.setRequestHandler(QStringLiteral("session_read"), [this](const ImRequest& r) { return onSessionRead(r); });
  im_.setRequestHandler(QStringLiteral("send_msg"), [this](const ImRequest& r) { return onSendMsg(r); });
}

// One page of the user's inbox after `last_inbox_seq`, oldest first; the last
// page carries the user's unread count of every session they belong to.
std::optional<Json> DevMessaging::onPullSync(const ImRequest& request) {
  // A missing, unreadable or negative cursor becomes 0, which starts at the beginning of the
  // inbox.
  const qint64 since = qMax<qint64>(0, lenientInt(request.payload.value("last_inbox_seq", Json())));
  const Mailbox& box = boxes_[request.userId];
  Json messages = Json::array();
  bool hasMore = false;
  for (const auto& [seq, msgId] : box.inbox) {
    if (seq <= since) continue;
    // Tested only when one more newer entry turns up, so a page that ends exactly at the inbox's
    // end is the last one. With a page size of 2 and entries 5, 6 and 7 after 4, 5 and 6 are sent
    // and 7 sets has_more.
    if (int(messages.size()) == pullPageSize_) {
      hasMore = true;
      break;
    }
    // An inbox entry whose message is not found is skipped and takes no room on the page.
    Json m = messageById(msgId);
    if (!m.is_null()) messages.push_back(deliveryOf(m, request.userId));
  }
  Json payload = {{"messages", messages}, {"has_more", hasMore}};
  if (!hasMore) {
    Json snapshot = Json::object();
    for (const auto& [id, s] : sessions_) {
      if (s.members.contains(request.userId)) snapshot[id.toStdString()] = box.unread.value(id);
    }
    payload["unread_snapshot"] = snapshot;
  }
  return payload;  // pull_sync_resp
}

// Moves the user's read position forward, recounts the unread messages and
// tells the user's other devices (with the count) and the other members.
std::optional<Json> DevMessaging::onSessionRead(const ImRequest& request) {
  const QString sid = textOf(request.payload, "session_id").trimmed();
  const QString readId = textOf(request.payload, "last_read_msg_id").trimmed();
  // Returns nullopt so that `return ack(...)` both replies and leaves the handler without a second
  // answer.
  auto ack = [&](int code, const QString& msg, const QString& id) {
    im_.reply(request, QStringLiteral("session_read_ack"),
              {{"session_id", sid.toStdString()},
               {"code", code},
               {"msg", msg.toStdString()},
               {"last_read_msg_id", id.toStdString()}});
    return std::nullopt;
  };
  if (sid.isEmpty() || !isServerMsgId(readId)) return ack(4001, QStringLiteral("invalid request"), readId);
  const Session* s = session(sid);
  if (!s || !s->members.contains(request.userId)) {
    return ack(4003, QStringLiteral("not a member of this session"), readId);
  }
  Mailbox& box = boxes_[request.userId];
  const QString old = box.lastRead.value(sid);
  // The position never moves back. A late or repeated read is acknowledged as ok, but with the
  // position already held, and nothing is pushed.
  if (compareMsgIds(readId, old) <= 0) return ack(0, QStringLiteral("ok"), old);
  // recountUnread is handed no position, so the new one has to be stored before the count is
  // taken.
  box.lastRead.insert(sid, readId);
  const int unread = recountUnread(*s, request.userId);
  box.unread.insert(sid, unread);
  ack(0, QStringLiteral("ok"), readId);

  Json sync = {{"session_id", sid.toStdString()},
               {"reader_id", request.userId.toStdString()},
               {"last_read_msg_id", readId.toStdString()}};
  // This frame is built before unread_count is added to sync, which keeps the reader's own count
  // out of what other members receive.
  const QByteArray toOthers = ImSocketServer::frame(QStringLiteral("session_read_sync"), now(), sync);
  sync["unread_count"] = unread;
  im_.pushTo(request.userId, ImSocketServer::frame(QStringLiteral("session_read_sync"), now(), sync),
             request.connectionId);
  for (const QString& id : s->members) {
    if (id != request.userId) im_.pushTo(id, toOthers);
  }
  return std::nullopt;
}

// Stores a message once per client_msg_id (a resend gets the first answer
// again), acknowledges it and pushes it to the other members and to the
// sender's other devices.
std::optional<Json> DevMessaging::onSendMsg(const ImRequest& request) {
  const Json& p = request.payload;
  const QString clientId = textOf(p, "client_msg_id").trimmed();
  const QString sid = textOf(p, "session_id").trimmed();
  auto nack = [&](int code, const QString& msg) {
    im_.reply(request, QStringLiteral("send_nack"),
              {{"client_msg_id", clientId.toStdString()}, {"code", code}, {"msg", msg.toStdString()}});
    return std::nullopt;
  };
  if (clientId.isEmpty()) return nack(4001, QStringLiteral("client_msg_id is required"));

  // The user id is part of the key, so two users may pick the same client id. The lookup precedes
  // the membership and content checks: a resend is answered from the stored message even if the
  // sender has left the session since.
  const QString known = clientIds_.value(request.userId + u'\n' + clientId);
  if (!known.isEmpty()) {
    const Json m = messageById(known);
    sendAck(request, {{"client_msg_id", clientId.toStdString()},
                      {"msg_id", known.toStdString()},
                      {"inbox_seq", boxes_.value(request.userId).seqOfMessage.value(known)},
                      {"created_at", m.value("created_at", Json(0))},
                      {"session_id", textOf(m, "session_id").toStdString()}});
    return std::nullopt;
  }

  Session* s = session(sid);
  if (!s || !s->members.contains(request.userId)) return nack(4003, QStringLiteral("not a member of this session"));
  if (s->dissolved) return nack(4004, QStringLiteral("session dissolved"));
  const QString content = textOf(p, "content");
  if (content.trimmed().isEmpty()) return nack(4001, QStringLiteral("message content rejected"));
  // Trimming only serves the emptiness test; the size check and the stored text use the content
  // with its outer spaces.
  if (content.size() > kMaxContentChars) return nack(4002, QStringLiteral("message too large"));
  // Only a send that passed every check above uses up one of the planned refusals. Nothing is
  // stored, so the same client_msg_id counts as new next time.
  if (nackCount_ > 0) {
    --nackCount_;
    return nack(nackCode_, nackMsg_);
  }

  // A missing type means 1. Values below 1 are stored as 1, though msgType keeps the raw value for
  // the hint test further down.
  const int msgType = p.contains("msg_type") ? int(lenientInt(p["msg_type"])) : 1;
  Json m = baseMessage(*s, reserveMessageId(), request.userId, 1, msgType < 1 ? 1 : msgType, content, now());
  m["client_msg_id"] = clientId.toStdString();
  if (p.value("extra", Json()).is_object()) m["extra"] = p["extra"];
  const QString quoted = textOf(p, "quoted_message_id").trimmed();
  if (!quoted.isEmpty()) m["quoted_message_id"] = quoted.toStdString();
  // Must be settled before readersOf, which is given the message. Blank and non-string entries are
  // dropped, and if none remain the field is left out.
  if (p.value("visible_to", Json()).is_array()) {
    Json ids = Json::array();
    for (const Json& v : p["visible_to"]) {
      const QString id = v.is_string() ? QString::fromStdString(v.get<std::string>()).trimmed() : QString();
      if (!id.isEmpty()) ids.push_back(id.toStdString());
    }
    if (!ids.empty()) m["visible_to"] = ids;
  }
  const QStringList others = readersOf(*s, m, request.userId);
  // m is moved away here, so later code reads `stored`. The first list adds the sender to the
  // readers, and the ack then looks up the sender's own inbox_seq.
  const Json stored = store(*s, std::move(m), QStringList(others) << request.userId, others);
  const QString msgId = textOf(stored, "msg_id");

  Json ack = {{"client_msg_id", clientId.toStdString()},
              {"msg_id", msgId.toStdString()},
              {"inbox_seq", boxes_.value(request.userId).seqOfMessage.value(msgId)},
              {"created_at", stored["created_at"]},
              {"session_id", sid.toStdString()}};
  // Runs before the ack goes out because its result travels inside it. The answer to a resend
  // carries no such field.
  if (localInferenceHint && msgType <= 1) {
    if (std::optional<Json> hint = localInferenceHint(sid, request.userId, msgId)) ack["local_inference"] = *hint;
  }
  // A dropped ack leaves the message stored and pushed. A client that resends then reaches the
  // duplicate branch, which does not consult dropAcks_.
  if (dropAcks_ > 0) {
    --dropAcks_;
  } else {
    sendAck(request, ack);
  }
  pushMessage(*s, stored, others);
  pushMessage(*s, stored, {request.userId}, request.connectionId);
  Q_EMIT messageStored(sid, msgId);
  return std::nullopt;
}

void DevMessaging::sendAck(const ImRequest& request, const Json& payload) {
  if (autoAck_) {
    im_.reply(request, QStringLiteral("send_ack"), payload);
  } else {
    heldAcks_.append({request, payload});
  }
}

// Replaces what is left of an earlier plan instead of adding to it; zero or a negative count
// cancels it.
void DevMessaging::nackNextSends(int count, int code, const QString& msg) {
  nackCount_ = qMax(0, count);
  nackCode_ = code;
  nackMsg_ = msg;
}

void DevMessaging::dropNextAcks(int count) { dropAcks_ = qMax(0, count); }

void DevMessaging::setAutoAck(bool on) {
  autoAck_ = on;
  if (!on) return;
  // The list is emptied before the first reply, so each held ack is sent once, in the order the
  // sends came in.
  const QList<HeldAck> held = std::exchange(heldAcks_, {});
  for (const HeldAck& h : held) im_.reply(h.request, QStringLiteral("send_ack"), h.payload);
}

}  // namespace nolu::dev
