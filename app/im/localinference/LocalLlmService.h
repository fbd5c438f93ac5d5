#pragma once

#include "core/Clock.h"
#include "im/localinference/SseLineSplitter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace nolu {

// One message of a chat completion request.
struct LocalChatMessage {
  QString role;
  QString content;
};

// What one completion reports: the text as it arrives (the deltas of one
// received chunk together), then either the error's text or the whole answer.
struct LocalLlmCallbacks {
  std::function<void(const QString& delta)> onDelta;
  std::function<void(const QString& error)> onError;
  std::function<void(const QString& fullText)> onDone;
};

// Reads the deltas of one stream's lines as LocalLlmService::appendSseDelta
// does, with the same results. A model sends every token in an event of one
// shape (the same bytes around the content's text), so the bytes before and
// after the content of the last event read whole are kept: an event made of
// them and a well-formed string between them is read by checking that string
// alone; every other line is read whole (and gives the next shape).
class SseDeltaReader {
 public:
  // The longest shape kept; an event with more around its content is read
  // whole every time.
  static constexpr qsizetype kMaxShapeBytes = 4 << 10;

  // The delta of one line's UTF-8 bytes (well-formed), appended to `out`;
  // false (and `out` as it was) for a line without one.
  bool append(QByteArrayView line, QString& out);

 private:
  // A line that is "data: ", the bytes before, a text of plain characters
  // (no quote, escape or control character) and the bytes after, nothing
  // around them but a carriage return: no trim to make and no escape to
  // read, so its text is appended as it stands. False when the line is not
  // of that form (it is then read as any other).
  bool appendPlainOfShape(QByteArrayView line, QString& out) const;

  QByteArray before_;  // up to the content's opening quote, with it
  QByteArray after_;   // from its closing quote
  QByteArray line_;    // "data: " and before_: a line's bytes up to its text
};

// Streams chat completions from an OpenAI-compatible endpoint (POST
// <base>/v1/chat/completions with "stream": true, server-sent events): one
// request per session at a time, a newer one of a session ending the older.
// Exactly one of onError and onDone ends each request, except a cancel
// before anything arrived (then neither).
//
// Bounds: 10 s to connect; an idle time-out (no byte for idleTimeoutMs) ends
// a stalled answer through onError; an answer past kMaxAnswerChars or a line
// past the splitter's bound fails. Redirects are not followed (a 3xx is an
// HTTP error), so the request never leaves the endpoint it was given.
class LocalLlmService : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kConnectTimeoutMs = 10'000;
  static constexpr qint64 kDefaultIdleTimeoutMs = 60'000;
  static constexpr qsizetype kMaxAnswerChars = 4 << 20;
  static constexpr qint64 kReadPieceBytes = 64 << 10;

  LocalLlmService(Clock& clock, QNetworkAccessManager& network, qint64 idleTimeoutMs = kDefaultIdleTimeoutMs,
                  QObject* parent = nullptr);
  ~LocalLlmService() override;

  void streamChat(const QString& endpoint, const QList<LocalChatMessage>& messages, const QString& model,
                  const QString& sessionId, LocalLlmCallbacks callbacks);
  // Ends the session's running request: what arrived so far is its answer.
  void cancel(const QString& sessionId);
  bool isRunning(const QString& sessionId) const { return runs_.count(sessionId) > 0; }

  // The delta text of one "data: " line, none for every other line.
  static std::optional<QString> parseSseLine(const QString& line);
  // The same, appended to `out`; false (and `out` as it was) for a line
  // without a delta.
  static bool appendSseDelta(QStringView line, QString& out);
  // The same over the line's UTF-8 bytes as received (well-formed), decoding
  // only the delta: the stream's own read.
  static bool appendSseDelta(QByteArrayView line, QString& out);
  // The endpoint trimmed, without one trailing "/".
  static QString trimTrailingSlash(const QString& endpoint);

 private:
  struct Run;
  void onReadyRead(const std::shared_ptr<Run>& run);
  void onFinished(const std::shared_ptr<Run>& run);
  // Reads what the reply holds, the lines' deltas onto the run's piece; false
  // when the run failed.
  bool readAvailable(const std::shared_ptr<Run>& run);
  void deliver(const std::shared_ptr<Run>& run);
  void fail(const std::shared_ptr<Run>& run, const QString& why);
  void end(const std::shared_ptr<Run>& run);

  Clock& clock_;
  QPointer<QNetworkAccessManager> network_;
  qint64 idleTimeoutMs_;
  std::map<QString, std::shared_ptr<Run>> runs_;
};

}  // namespace nolu
