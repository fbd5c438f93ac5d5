#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace nolu::dev {

class DevMessaging;

// The scripted agent of the development back end: it answers every text
// message in its sessions. A streamed answer reports "received", sends the
// text in chunks (every second answer with two chunks swapped, as a network
// may deliver them), finishes the stream with the whole text and reports
// "responded". All waits go through DevMessaging::schedule.
class DevDemoAgent : public QObject {
  Q_OBJECT
 public:
  explicit DevDemoAgent(DevMessaging& messaging);

  // The answer to a text: a table and code for "table", a tour of markdown
  // for "markdown" or "demo", an answer over the render limit for "long",
  // "slow" with an answer streamed over several seconds (messages sent
  // meanwhile queue up), else a greeting that quotes it. "image" is answered
  // with a picture,
  // "card demo" with one message of each card kind (DevDemoCards), "use a
  // tool" through the app's own tools (DevAgentTools). Messages that arrive
  // while it answers wait in its queue (DevAgentQueue).
  static QString replyText(const QString& content);
  static QString tableReply();
  static QString markdownReply();
  static QString longReply();
  static QString slowReply();
  // The pause between two chunks of a slow answer: ten of the usual.
  static constexpr int kSlowChunkFactor = 10;
  // "approval" is answered with an exec approval card (allow once, allow
  // always, deny); a decision on it with the approval's final status card.
  // "two questions" and "pick a folder" ask with their cards, and the
  // answers are told back (DevDemoCardAnswers).
  static QString approvalCard(int n);
  static QString approvalStatusCard(const QString& resolution);
  static bool isApprovalResolution(const QString& content);
  // Pieces of `text` (at least 3 when it has 3 characters) that join to it.
  static QStringList splitIntoChunks(const QString& text);
  // The numbers of its approvals and card requests, kept across a restart so
  // that new cards never reuse an earlier card's ids.
  nlohmann::ordered_json counters() const { return {{"approvals", approvals_}, {"card_requests", cardRequests_}}; }
  void restoreCounters(const nlohmann::ordered_json& counters);

 private:
  void onStored(const QString& sessionId, const QString& msgId);
  // What the agent's program does with a message before it answers: it
  // reports it "queued"; a text with "offline" finds the program without a
  // channel, reported as a failed delivery, and gets no answer (false).
  bool takeDelivery(const nlohmann::ordered_json& trigger);
  void answer(const nlohmann::ordered_json& trigger);
  void streamFrom(const nlohmann::ordered_json& trigger, const QString& msgId, const QString& text,
                  const QList<int>& order, qsizetype next, qint64 createdAt, int intervalMs);

  DevMessaging& messaging_;
  int answers_ = 0;
  int approvals_ = 0;
  int cardRequests_ = 0;
};

}  // namespace nolu::dev
