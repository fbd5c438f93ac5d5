/*
 * Settles server replies about agents and keeps two maps: which agent answers for the user in a
 * session, and which one takes its voice calls. The constructor routes the replies to the methods
 * here. An accepted retry is written to the store and then to the open window, a bind reply is
 * rewritten and passed to the pending requests, and delegate replies change the maps, with a
 * signal after the change. The send functions stand apart: they build and send a packet, and the
 * maps change only when a reply arrives.
 */
#include "im/agents/InboundAgentReplies.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"
#include "core/json/MessageValueReaders.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/packets/ImFrame.h"
#include "im/store/LocalDb.h"
#include "im/store/StoreGuard.h"

namespace nolu {
namespace {

// Tags and texts are built outside the coroutines: GCC 12 miscompiles
// QStringLiteral inside a coroutine body.
QString retryStatusTag() { return QStringLiteral("updateAgentDeliveryStatusByMsgId(retry_msg_ack)"); }
QString queuedStatus() { return QStringLiteral("queued"); }
QString refusalText(const QString& reason) { return reason.isEmpty() ? i18n("common_error") : reason; }

}  // namespace

InboundAgentReplies::InboundAgentReplies(ImService& im, LocalDb& db, AgentDeliveryStatus& delivery,
                                         InboundAgentRepliesDeps options, QObject* parent)
    : QObject(parent),
      im_(im),
      clock_(options.clock),
      db_(db),
      delivery_(delivery),
      toast_(std::move(options.toast)),
      storeTimeoutMs_(options.storeTimeoutMs) {
  InboundRouter& router = im_.router();
  router.fastPath().voiceDelegateAck = [this](const Json& payload) { applyVoiceDelegateAck(payload); };
  // onRetryMsgAck takes the payload by value, because it suspends during the store write and must
  // not depend on the router's packet.
  router.setHandler(QStringLiteral("retry_msg_ack"),
                    [this](const InboundPacket& p) { return onRetryMsgAck(p.payload); });
  router.setHandler(QStringLiteral("delegate_ack"), [this](const InboundPacket& p) -> QCoro::Task<> {
    onDelegateAck(p.payload);
    co_return;
  });
  router.setHandler(QStringLiteral("delegate_list_resp"), [this](const InboundPacket& p) -> QCoro::Task<> {
    onDelegateListResp(p.payload);
    co_return;
  });
  // Replaces the link's plain completion: the reply's error carries its code
  // and a payload that is no map fails the bind.
  router.setHandler(QStringLiteral("agent_session_bind_resp"), [this](const InboundPacket& p) -> QCoro::Task<> {
    onAgentSessionBindResp(p.frame, p.payload);
    co_return;
  });
  connect(&delivery_, &AgentDeliveryStatus::delegateChannelUnavailable, this,
          &InboundAgentReplies::markDelegateChannelUnavailable);
}

// The fast-path function captured this object, so it is emptied before the object goes.
InboundAgentReplies::~InboundAgentReplies() { im_.router().fastPath().voiceDelegateAck = nullptr; }

// ---------------------------------------------------------------- retry

QCoro::Task<> InboundAgentReplies::onRetryMsgAck(Json payload) {
  const QString msgId = trimmedText(jsonField(payload, "msg_id"));
  if (msgId.isEmpty()) co_return;
  const qint64 code = readJsonInt(jsonField(payload, "code"));
  // A refusal ends here: neither the stored row nor the window changes, and the user sees the
  // server's text or, when that is empty, the general error.
  if (code != 0) {
    toast_(refusalText(trimmedText(jsonField(payload, "msg"))));
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  StoreGuard guard(clock_, storeTimeoutMs_);
  // The store announces the stored row to its session's listeners.
  co_await guard.read(db_.setDeliveryStatusAnnounced(msgId, queuedStatus()), retryStatusTag(),
                      std::optional<MessageModel>());
  // The store write may outlast this object, and delivery_ is a member that can't be read once it
  // is gone.
  if (!alive) co_return;
  delivery_.markWindowMessageQueued(msgId);
}

// ---------------------------------------------------------------- delegates

bool sendDelegateList(ImService& im) {
  return im.sendPacket(makeImFrame(QStringLiteral("delegate_list"), std::nullopt), true);
}

bool sendDelegateStart(ImService& im, const QString& sessionId, const QString& agentId, qint64 maxConsecutiveReplies,
                       qint64 nowMs) {
  // A limit of 0 or -3 goes out as 10; 1 and above go out as given.
  Json payload{
      {"session_id", sessionId.toStdString()},
      {"agent_id", agentId.toStdString()},
      {"max_consecutive_replies",
       maxConsecutiveReplies < 1 ? InboundAgentReplies::kDefaultMaxConsecutiveReplies : maxConsecutiveReplies}};
  return im.sendPacket(makeImFrame(QStringLiteral("delegate_start"), nowMs, std::move(payload)), true);
}

bool sendDelegateStop(ImService& im, const QString& sessionId, qint64 nowMs) {
  return im.sendPacket(
      makeImFrame(QStringLiteral("delegate_stop"), nowMs, Json{{"session_id", sessionId.toStdString()}}), true);
}

bool sendVoiceDelegateStart(ImService& im, const QString& sessionId, const QString& agentId) {
  Json payload{{"session_id", sessionId.toStdString()}, {"agent_id", agentId.toStdString()}};
  return im.sendPacket(makeImFrame(QStringLiteral("call:voice_delegate_start"), std::nullopt, std::move(payload)),
                       true);
}

bool sendVoiceDelegateStop(ImService& im, const QString& sessionId) {
  return im.sendPacket(makeImFrame(QStringLiteral("call:voice_delegate_stop"), std::nullopt,
                                   Json{{"session_id", sessionId.toStdString()}}),
                       true);
}

// With 0 given and 5 stored the result is 5; with nothing stored it is 10. It must therefore run
// before writeDelegate replaces the session's entry.
qint64 InboundAgentReplies::readMaxConsecutiveReplies(const Json& value, const QString& sessionId) const {
  const qint64 given = readJsonInt(value);
  if (given > 0) return given;
  if (auto current = delegateOf(sessionId)) {
    const qint64 kept = readJsonInt(jsonField(*current, "max_consecutive_replies"));
    if (kept > 0) return kept;
  }
  return kDefaultMaxConsecutiveReplies;
}

// Replaces the whole entry and emits nothing; the callers emit once when they are done.
void InboundAgentReplies::writeDelegate(const QString& sessionId, const QString& agentId, qint64 limit) {
  // A new entry drops an older channel mark and error code.
  delegates_.insert(sessionId, Json{{"agent_id", agentId.toStdString()},
                                    {"active", true},
                                    {"max_consecutive_replies", limit},
                                    {"channel_unavailable", false}});
}

void InboundAgentReplies::onDelegateAck(const Json& payload) {
  const Json& rawSession = jsonField(payload, "session_id");
  const QString sessionId = rawSession.is_null() ? QString() : jsonTextForm(rawSession);
  const QString agentId = readJsonString(jsonField(payload, "agent_id"));
  const bool active = jsonField(payload, "active") == Json(true);
  const qint64 limit = readMaxConsecutiveReplies(jsonField(payload, "max_consecutive_replies"), sessionId);
  // An active acknowledgement is announced even when it repeats the entry; an inactive one for a
  // session without a delegate returns without a signal.
  if (active) {
    writeDelegate(sessionId, agentId, limit);
  } else if (delegates_.remove(sessionId) == 0) {
    return;
  }
  Q_EMIT delegatesChanged();
}

void InboundAgentReplies::onDelegateListResp(const Json& payload) {
  // With the old entries gone, an item whose limit is not above 0 gets 10 rather than the
  // session's former limit, unless an earlier item of the same list set one. A reply without a
  // delegates array leaves the map empty.
  delegates_.clear();  // the list is the whole truth
  const Json& list = jsonField(payload, "delegates");
  if (list.is_array()) {
    for (const Json& item : list) {
      if (!item.is_object()) continue;
      const Json& rawSession = jsonField(item, "session_id");
      const QString sessionId = rawSession.is_null() ? QString() : jsonTextForm(rawSession);
      const QString agentId = readJsonString(jsonField(item, "agent_id"));
      const qint64 limit = readMaxConsecutiveReplies(jsonField(item, "max_consecutive_replies"), sessionId);
      // An item needs both ids; one that lacks either is left out and the rest of the list still
      // counts.
      if (!sessionId.isEmpty() && !agentId.isEmpty()) writeDelegate(sessionId, agentId, limit);
    }
  }
  Q_EMIT delegatesChanged();
}

std::optional<Json> InboundAgentReplies::delegateOf(const QString& sessionId) const {
  auto it = delegates_.constFind(sessionId);
  return it == delegates_.cend() ? std::nullopt : std::optional<Json>(*it);
}

QVariantMap InboundAgentReplies::delegatesMap() const {
  QVariantMap out;
  for (auto it = delegates_.cbegin(); it != delegates_.cend(); ++it) out.insert(it.key(), jsonToVariant(it.value()));
  return out;
}

void InboundAgentReplies::markDelegateChannelUnavailable(const QString& sessionId, const QString& code) {
  auto it = delegates_.find(sessionId);
  // An entry made here would name no agent and yet count as a delegate in hasDelegate, so an
  // unknown session is ignored.
  if (it == delegates_.end()) return;
  (*it)["channel_unavailable"] = true;
  (*it)["last_error_code"] = code.toStdString();
  Q_EMIT delegatesChanged();
}

void InboundAgentReplies::clearDelegateChannelError(const QString& sessionId) {
  auto it = delegates_.find(sessionId);
  // Returns without a signal unless the entry is marked, so calling it for message after message
  // does not disturb the views.
  if (it == delegates_.end() || jsonField(*it, "channel_unavailable") != Json(true)) return;
  (*it)["channel_unavailable"] = false;
  // The code is present only while the mark is set, so both go together.
  it->erase("last_error_code");
  Q_EMIT delegatesChanged();
}

// ---------------------------------------------------------------- bind

void InboundAgentReplies::onAgentSessionBindResp(const Json& frame, const Json& payload) {
  const QString kind = QStringLiteral("agent_session_bind_resp");
  // The waiters resolve a reply from its payload; the payload handed on says
  // what this reply means: the error text (with its code) or the bind map.
  Json resolved;
  // A payload that is no map gives a null error and so reaches the malformed text below. The const
  // reference keeps the temporary alive to the end of the method.
  const Json& error = payload.is_object() ? jsonField(payload, "error") : Json();
  const QString errorText = error.is_null() ? QString() : jsonTextForm(error);
  if (!errorText.isEmpty()) {
    const QString code = trimmedText(jsonField(payload, "code"));
    // Code "E1" with error "busy" becomes "E1: busy"; without a code the error text goes alone.
    resolved = Json{{"error", (code.isEmpty() ? errorText : code + QStringLiteral(": ") + errorText).toStdString()}};
  } else if (payload.is_object()) {
    resolved = payload;  // an empty error is no error
  } else {
    resolved = Json{{"error", i18n("session_list_bind_reply_malformed").toStdString()}};
  }
  // The seq comes from the frame, not the payload, so the rewritten reply keeps the number it
  // arrived with.
  Json reply = Json::object();
  reply["cmd"] = kind.toStdString();
  reply["seq"] = jsonField(frame, "seq");
  reply["payload"] = std::move(resolved);
  im_.pendingRequests().complete(kind, reply);
}

std::optional<QString> InboundAgentReplies::voiceDelegateOf(const QString& sessionId) const {
  const auto it = voiceDelegates_.constFind(sessionId);
  if (it == voiceDelegates_.constEnd()) return std::nullopt;
  return *it;
}

void InboundAgentReplies::applyVoiceDelegateAck(const Json& payload) {
  const QString sessionId = jsonTextOrEmpty(jsonField(payload, "session_id")).trimmed();
  if (sessionId.isEmpty()) return;
  const Json& active = jsonField(payload, "active");
  if (active.is_boolean() && active.get<bool>()) {
    const QString agentId = jsonTextOrEmpty(jsonField(payload, "agent_id")).trimmed();
    // A session without an entry gives nullopt, which does not equal an empty text, so a first
    // acknowledgement that names no agent is still stored and announced; its repeat is not.
    if (voiceDelegateOf(sessionId) == agentId) return;
    voiceDelegates_.insert(sessionId, agentId);
  } else if (!voiceDelegates_.remove(sessionId)) {
    return;
  }
  Q_EMIT voiceDelegatesChanged();
}

void InboundAgentReplies::resetForSignOut() {
  // The voice map comes first because the return below would skip it when there are no delegates.
  // Each map is emptied before its signal, so a slot that reads it finds it empty.
  if (!voiceDelegates_.isEmpty()) {
    voiceDelegates_.clear();
    Q_EMIT voiceDelegatesChanged();
  }
  if (delegates_.isEmpty()) return;
  delegates_.clear();
  Q_EMIT delegatesChanged();
}

}  // namespace nolu
