/*
 * Plays an agent in the chats of the development server. A stored message is filtered, reported as
 * queued and handed to the agent queue, which calls back to start a turn; a card's answer skips
 * both the report and the queue. answer() then picks the kind of reply by testing the text in a
 * fixed order, and posts it whole or streams it in chunks. Delays run through the scheduler of the
 * messaging object, and the scheduled callbacks hold their own copies of the message.
 */
#include "DevDemoAgent.h"

#include "DevAgentLiveState.h"
#include "DevAgentQueue.h"
#include "DevAgentTools.h"
#include "DevDemoCardAnswers.h"
#include "DevDemoCards.h"
#include "DevDemoDiagram.h"
#include "DevDemoDiagramKinds.h"
#include "DevJsonText.h"
#include "DevMediaApi.h"
#include "DevMessaging.h"

#include <algorithm>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

DevDemoAgent::DevDemoAgent(DevMessaging& messaging) : messaging_(messaging) {
  connect(&messaging_, &DevMessaging::messageStored, this, &DevDemoAgent::onStored);
  // One message at a time: the queue hands over the next when a turn ends.
  messaging_.agentQueue().setStartTurn([this](const Json& trigger) {
    // The trigger is captured by value, because the reference passed in need not live until the
    // delay has passed.
    messaging_.schedule(messaging_.agentReplyDelayMs(), [this, trigger] { answer(trigger); });
  });
}

// The first matching word wins, so "a long table" gets the table and "demo diagram" the diagram.
QString DevDemoAgent::replyText(const QString& content) {
  const QString asked = content.trimmed().toLower();
  if (const auto diagram = DevDemoDiagram::reply(asked)) return *diagram;
  if (asked.contains(QLatin1String("table"))) return tableReply();
  if (asked.contains(QLatin1String("markdown")) || asked.contains(QLatin1String("demo"))) return markdownReply();
  if (asked.contains(QLatin1String("long"))) return longReply();
  if (asked.contains(QLatin1String("slow"))) return slowReply();
  // Matching uses the lower-cased text, but the greeting quotes the user's own spelling.
  return QStringLiteral("Hello from the demo agent. You said: \u201c%1\u201d").arg(content.trimmed());
}

QString DevDemoAgent::tableReply() {
  return QStringLiteral(
      "Here is the table you asked for:\n\n"
      "| Agent | Runs | Success |\n"
      "|---|---:|---:|\n"
      "| Planner | 42 | 97 % |\n"
      "| Coder | 128 | 91 % |\n"
      "| Reviewer | 64 | 99 % |\n\n"
      "And the code that made it:\n\n"
      "```python\n"
      "rows = [(\"Planner\", 42, 0.97), (\"Coder\", 128, 0.91)]\n"
      "for name, runs, ok in rows:\n"
      "    print(f\"{name}: {runs} runs, {ok:.0%}\")\n"
      "```\n");
}

QString DevDemoAgent::markdownReply() {
  return QStringLiteral(
      "## What I can show\n\n"
      "- **Bold**, *italic* and `inline code`\n"
      "- A link to [the docs](https://example.com/docs)\n"
      "- A numbered plan:\n\n"
      "1. Read the question\n"
      "2. Answer it\n\n"
      "| Step | Time |\n"
      "|---|---|\n"
      "| parse | 2 ms |\n"
      "| render | 5 ms |\n\n"
      "```cpp\n"
      "int answer() { return 42; }\n"
      "```\n");
}

QString DevDemoAgent::longReply() {
  QString text = QStringLiteral("# A very long answer\n\n");
  const QString paragraph =
      QStringLiteral("This paragraph repeats so that the answer passes the render limit of the chat. ");
  // The length is tested before each round, so the text ends above 100500 UTF-16 units by at most
  // one round. The first round adds 163: 3 for "1. ", twice 79 for the paragraph and 2 for the
  // line breaks.
  for (int i = 0; text.size() <= 100500; ++i) {
    text += QStringLiteral("%1. ").arg(i + 1) + paragraph + paragraph + QStringLiteral("\n\n");
  }
  return text;
}

QString DevDemoAgent::slowReply() {
  QString text = QStringLiteral("Taking my time with this one.\n\n");
  // Twelve lines make the text long enough for splitIntoChunks to reach its maximum of 12 pieces,
  // which gives the slow answer its many pauses.
  for (int i = 1; i <= 12; ++i) text += QStringLiteral("%1. Thinking it over, step by step.\n").arg(i);
  return text + QStringLiteral("\nDone.");
}

QStringList DevDemoAgent::splitIntoChunks(const QString& text) {
  // One piece per 12 characters, held between 3 and 12: 20 characters give 3 pieces, 60 give 5 and
  // 1200 give 12. Texts under 3 characters stay in one piece.
  const qsizetype n = text.size() < 3 ? 1 : std::clamp<qsizetype>(text.size() / 12, 3, 12);
  QStringList out;
  qsizetype from = 0;
  for (qsizetype i = 1; i <= n; ++i) {
    // Cuts are computed from the whole length, so rounding does not add up, and the last one is
    // the end of the text. For 20 characters in 3 pieces they fall at 6, 13 and 20.
    qsizetype to = i == n ? text.size() : text.size() * i / n;
    // Never split a surrogate pair.
    if (to > from && to < text.size() && text[to - 1].isHighSurrogate()) ++to;
    // Empty pieces are dropped, so an empty text gives an empty list. A cut moved past a surrogate
    // pair can also meet the next cut, which leaves fewer than n pieces.
    if (to > from) out.append(text.mid(from, to - from));
    from = to;
  }
  return out;
}

// Runs for every stored message, the agent's own included. Dropping those keeps the agent from
// answering itself without end.
void DevDemoAgent::onStored(const QString& sessionId, const QString& msgId) {
  const QString agent = messaging_.agentUserId();
  if (!messaging_.demoAgentEnabled() || agent.isEmpty() || !messaging_.isMember(sessionId, agent)) return;
  const Json trigger = messaging_.messageById(msgId);
  if (trigger.is_null() || textOf(trigger, "sender_id") == agent || trigger.value("msg_type", 1) != 1) return;
  // value() returns a temporary; binding it to a const reference keeps it alive until the function
  // ends.
  const Json& visible = trigger.value("visible_to", Json());
  // An absent or empty list does not restrict the message. A list with entries must name the
  // agent, or it stays silent.
  if (visible.is_array() && !visible.empty() &&
      std::find(visible.begin(), visible.end(), agent.toStdString()) == visible.end()) {
    return;
  }
  // After the sender's send_ack, which names the message's id.
  messaging_.schedule(0, [this, trigger] {
    if (!takeDelivery(trigger)) return;
    // A card's answer is no task: it skips the queue.
    const QString content = textOf(trigger, "content");
    // The answer still waits for the reply delay, but not for a turn that is already running.
    if (isApprovalResolution(content) || DevDemoCardAnswers::isAnswer(content)) {
      messaging_.schedule(messaging_.agentReplyDelayMs(), [this, trigger] { answer(trigger); });
      return;
    }
    messaging_.agentQueue().submit(trigger);
  });
}

bool DevDemoAgent::takeDelivery(const Json& trigger) {
  // Tested before "offline", so a card's answer that happens to contain that word is still
  // handled.
  const QString content = textOf(trigger, "content");
  // Answered by a card, not a delivery.
  if (isApprovalResolution(content) || DevDemoCardAnswers::isAnswer(content)) return true;
  if (content.toLower().contains(QLatin1String("offline"))) {
    messaging_.sendChannelUnavailable({trigger});
    return false;
  }
  messaging_.sendDeliveryStatus(trigger, QStringLiteral("queued"), 1);
  return true;
}

QString DevDemoAgent::approvalCard(int n) {
  // arg() fills only the lowest-numbered marker, here all places of %1, and leaves escapes such as
  // %20 and %2F alone. A second arg() chained on would take the %2 of %2F for its marker. With n =
  // 3 the ids are ap-3 and cmd-3.
  return QStringLiteral(
             "[Run a command](nolu://card/exec_approval?approval_id=ap-%1&approval_slug=ap-%1"
             "&approval_command_id=cmd-%1&command=ls%20-la%20%2Ftmp&host=devbox"
             "&allowed_decisions=allow-once,allow-always,deny)")
      .arg(n);
}

QString DevDemoAgent::approvalStatusCard(const QString& resolution) {
  // "[[exec-approval-resolution|approval_id=..|approval_command_id=..|decision=..]]"
  QString approvalId;
  QString decision;
  // Strips the two brackets at each end. chopped() needs at least two characters, so callers must
  // check isApprovalResolution first.
  const QString inner = resolution.trimmed().mid(2).chopped(2);
  for (const QString& part : inner.split(QLatin1Char('|'))) {
    // 12 and 9 are the lengths of the two prefixes. The approval_command_id part does not start
    // with "approval_id=" and is passed over.
    if (part.startsWith(QLatin1String("approval_id="))) approvalId = part.mid(12);
    if (part.startsWith(QLatin1String("decision="))) decision = part.mid(9);
  }
  // Whatever is neither "deny" nor "allow-always" is reported as allowed once; the summary below
  // must follow the same cases.
  const QString status = decision == QLatin1String("deny")           ? QStringLiteral("resolved-deny")
                         : decision == QLatin1String("allow-always") ? QStringLiteral("resolved-allow-always")
                                                                     : QStringLiteral("resolved-allow-once");
  // The summary is the plug-in's fixed sentence, which the client shows in
  // the user's language.
  const QString summary = decision == QLatin1String("deny") ? QStringLiteral("Exec%20approval%20denied.")
                          : decision == QLatin1String("allow-always")
                              ? QStringLiteral("Exec%20approval%20allowed%20always.")
                              : QStringLiteral("Exec%20approval%20allowed%20once.");
  // One arg() call with three strings fills the markers in a single pass, so the percent escapes
  // inside the inserted summary are not taken for markers.
  return QStringLiteral("nolu://card/exec_status?approval_id=%1&status=%2&summary=%3").arg(approvalId, status, summary);
}

// Both ends are checked because approvalStatusCard cuts off two characters on either side.
bool DevDemoAgent::isApprovalResolution(const QString& content) {
  const QString t = content.trimmed();
  return t.startsWith(QLatin1String("[[exec-approval-resolution|")) && t.endsWith(QLatin1String("]]"));
}

void DevDemoAgent::answer(const Json& trigger) {
  const QString sessionId = textOf(trigger, "session_id");
  const QString agent = messaging_.agentUserId();
  // Membership is tested again, as the agent may have left the session while the message waited.
  if (!messaging_.isMember(sessionId, agent)) return;
  const QString content = textOf(trigger, "content");
  // Approvals: "approval" asks for one; a decision is answered with the
  // approval's final status.
  if (isApprovalResolution(content)) {
    messaging_.postMessage(sessionId, agent, 2, approvalStatusCard(content));
    return;
  }
  if (DevDemoCardAnswers::isAnswer(content)) {
    messaging_.postMessage(sessionId, agent, 2, DevDemoCardAnswers::statusCardFor(content));
    return;
  }
  // The next number is only offered here and counted once a card was made, so other messages leave
  // no gaps: the first card gets 1, the next 2.
  if (const auto card = DevDemoCardAnswers::requestedCard(content, cardRequests_ + 1)) {
    ++cardRequests_;
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
    messaging_.postMessage(sessionId, agent, 2, *card);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  if (DevDemoCards::isRequest(content)) {
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
    for (const QString& card : DevDemoCards::messages(sessionId)) messaging_.postMessage(sessionId, agent, 2, card);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  // Must come before replyText, whose test for "diagram" also matches "diagrams" and would give
  // the single flowchart.
  if (DevDemoDiagramKinds::isRequest(content)) {
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
    for (const QString& diagram : DevDemoDiagramKinds::messages()) messaging_.postMessage(sessionId, agent, 2, diagram);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  if (content.toLower().contains(QLatin1String("use a tool"))) {
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
    messaging_.agentTools().useTool(textOf(trigger, "sender_id"), sessionId);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  if (content.toLower().contains(QLatin1String("approval"))) {
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
    // Counted up before use, so the first approval of a fresh agent is ap-1.
    messaging_.postMessage(sessionId, agent, 2, approvalCard(++approvals_));
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  // Worked out before the media and image cases, which post their own text and leave this one
  // unused.
  const QString text = replyText(textOf(trigger, "content"));
  messaging_.sendDeliveryStatus(trigger, QStringLiteral("received"), 1);
  if (auto media = DevMediaApi::demoReply(textOf(trigger, "content"), messaging_.mediaBaseUrl())) {
    messaging_.postMessage(sessionId, agent, 2, media->text, 1, media->extra);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  if (textOf(trigger, "content").toLower().contains(QLatin1String("image"))) {
    // A picture as an attachment: the text ends with the attachment's line,
    // as the composer writes it.
    const QString url = messaging_.mediaBaseUrl() + QStringLiteral("/_dev/media/demo.png");
    Json attachment = Json::object();
    attachment["media_url"] = url.toStdString();
    attachment["attachment_type"] = "image";
    attachment["file_name"] = "demo.png";
    attachment["content_type"] = "image/png";
    Json extra = Json::object();
    extra["attachments"] = Json::array({attachment});
    messaging_.postMessage(sessionId, agent, 2, QStringLiteral("Here is a picture.\n![image](<%1>)").arg(url), 1,
                           extra);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  if (!messaging_.demoAgentStreaming()) {
    messaging_.postMessage(sessionId, agent, 2, text);
    messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
    return;
  }
  const QStringList chunks = splitIntoChunks(text);
  QList<int> order;
  for (int i = 0; i < chunks.size(); ++i) order.append(i);
  // The counter rises with each streamed answer. The first goes out in order, the second as 0, 2,
  // 1, 3 and so on. The first chunk keeps its place, and fewer than three chunks are never
  // swapped.
  if (answers_++ % 2 == 1 && order.size() >= 3) std::swap(order[1], order[2]);
  const bool slow = content.toLower().contains(QLatin1String("slow"));
  // Depends on the question and not on the chosen reply, so "slow table" streams the table at a
  // tenth of the usual pace.
  const int interval = messaging_.agentChunkIntervalMs() * (slow ? kSlowChunkFactor : 1);
  // The message id and creation time are taken once and passed through all steps, so the chunks
  // and the final text belong to one message.
  streamFrom(trigger, messaging_.reserveMessageId(), text, order, 0, messaging_.now(), interval);
}

// One chunk per step, each step scheduled after the previous one, so the
// order on the wire is exactly `order` whatever the scheduler.
void DevDemoAgent::streamFrom(const Json& trigger, const QString& msgId, const QString& text, const QList<int>& order,
                              qsizetype next, qint64 createdAt, int intervalMs) {
  const QString sessionId = textOf(trigger, "session_id");
  const QString agent = messaging_.agentUserId();
  // Checked at each step, also the one after the last chunk, so a stop takes effect at the next
  // step and not during a pause.
  if (messaging_.liveState().wasStopped(msgId)) {
    // Stopped by the user: the reply ends with what was sent so far.
    const QStringList chunks = splitIntoChunks(text);
    // `next` counts the chunks already sent, which are the first entries of `order`. Sorting puts
    // them back in text order: stopped after two steps of 0, 2, 1, the partial text is chunk 0
    // followed by chunk 2.
    QList<int> sent = order.mid(0, next);
    std::sort(sent.begin(), sent.end());
    QString partial;
    for (int index : sent) partial += chunks[index];
    messaging_.finishStream(sessionId, agent, msgId, partial, createdAt);
    // No "responded" status is sent on this path; the queue is told directly that the turn is
    // over.
    messaging_.agentQueue().turnEnded(sessionId);
    return;
  }
  if (next < order.size()) {
    // Splitting the same text gives the same pieces each time, so the indices in `order` stay
    // valid from step to step.
    const QStringList chunks = splitIntoChunks(text);
    const int index = order[next];
    // The number sent is the chunk's place in the text, counted from 1, and not the sending step:
    // the order 0, 2, 1 goes out as 1, 3, 2.
    messaging_.sendStreamChunk(sessionId, agent, msgId, index + 1, chunks[index], createdAt);
    messaging_.schedule(intervalMs, [this, trigger, msgId, text, order, next, createdAt, intervalMs] {
      streamFrom(trigger, msgId, text, order, next + 1, createdAt, intervalMs);
    });
    return;
  }
  messaging_.finishStream(sessionId, agent, msgId, text, createdAt);
  messaging_.sendDeliveryStatus(trigger, QStringLiteral("responded"), 2);
}

// The keys must match those written by counters(). An absent or non-integer value leaves its
// counter as it is, and a smaller one never lowers it: 5 in memory and 3 stored stays 5.
void DevDemoAgent::restoreCounters(const nlohmann::ordered_json& counters) {
  auto read = [&](const char* key, int& out) {
    if (counters.is_object() && counters.contains(key) && counters[key].is_number_integer())
      out = qMax(out, counters[key].get<int>());
  };
  read("approvals", approvals_);
  read("card_requests", cardRequests_);
}

}  // namespace nolu::dev
