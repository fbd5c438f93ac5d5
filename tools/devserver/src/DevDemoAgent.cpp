#include "DevDemoAgent.h"

#include "DevJsonText.h"
#include "DevMessaging.h"

#include <algorithm>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

DevDemoAgent::DevDemoAgent(DevMessaging& messaging) : messaging_(messaging) {
  connect(&messaging_, &DevMessaging::messageStored, this, &DevDemoAgent::onStored);
}

QString DevDemoAgent::replyText(const QString& content) {
  return QStringLiteral("Hello from the demo agent. You said: \u201c%1\u201d").arg(content.trimmed());
}

QStringList DevDemoAgent::splitIntoChunks(const QString& text) {
  const qsizetype n = text.size() < 3 ? 1 : std::clamp<qsizetype>(text.size() / 12, 3, 12);
  QStringList out;
  qsizetype from = 0;
  for (qsizetype i = 1; i <= n; ++i) {
    qsizetype to = i == n ? text.size() : text.size() * i / n;
    // Never split a surrogate pair.
    if (to > from && to < text.size() && text[to - 1].isHighSurrogate()) ++to;
    if (to > from) out.append(text.mid(from, to - from));
    from = to;
  }
  return out;
}

void DevDemoAgent::onStored(const QString& sessionId, const QString& msgId) {
  const QString agent = messaging_.agentUserId();
  if (!messaging_.demoAgentEnabled() || agent.isEmpty() || !messaging_.isMember(sessionId, agent)) return;
  const Json trigger = messaging_.messageById(msgId);
  if (trigger.is_null() || textOf(trigger, "sender_id") == agent || trigger.value("msg_type", 1) != 1) return;
  const Json& visible = trigger.value("visible_to", Json());
  if (visible.is_array() && !visible.empty() &&
      std::find(visible.begin(), visible.end(), agent.toStdString()) == visible.end()) {
    return;
  }
  messaging_.schedule(messaging_.agentReplyDelayMs(), [this, trigger] { answer(trigger); });
}

void DevDemoAgent::answer(const Json& trigger) {
  const QString sessionId = textOf(trigger, "session_id");
  const QString agent = messaging_.agentUserId();
  if (!messaging_.isMember(sessionId, agent)) return;
  const QString text = replyText(textOf(trigger, "content"));
  messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
  if (!messaging_.demoAgentStreaming()) {
    messaging_.postMessage(sessionId, agent, 2, text);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  const QStringList chunks = splitIntoChunks(text);
  QList<int> order;
  for (int i = 0; i < chunks.size(); ++i) order.append(i);
  if (answers_++ % 2 == 1 && order.size() >= 3) std::swap(order[1], order[2]);
  streamFrom(trigger, messaging_.reserveMessageId(), text, order, 0, messaging_.now());
}

// One chunk per step, each step scheduled after the previous one, so the
// order on the wire is exactly `order` whatever the scheduler.
void DevDemoAgent::streamFrom(const Json& trigger, const QString& msgId, const QString& text, const QList<int>& order,
                              qsizetype next, qint64 createdAt) {
  const QString sessionId = textOf(trigger, "session_id");
  const QString agent = messaging_.agentUserId();
  if (next < order.size()) {
    const QStringList chunks = splitIntoChunks(text);
    const int index = order[next];
    messaging_.sendStreamChunk(sessionId, agent, msgId, index + 1, chunks[index], createdAt);
    messaging_.schedule(messaging_.agentChunkIntervalMs(), [this, trigger, msgId, text, order, next, createdAt] {
      streamFrom(trigger, msgId, text, order, next + 1, createdAt);
    });
    return;
  }
  messaging_.finishStream(sessionId, agent, msgId, text, createdAt);
  messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
}

}  // namespace nolu::dev
