#pragma once

#include "core/Clock.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace nolu {

// The text a view shows for one streamed message. It holds the latest
// published text (a new listener reads it at once) and is closed when the
// stream ends; a closed stream takes no further text.
class LiveTextStream : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(bool closed READ isClosed NOTIFY closedChanged)

 public:
  using QObject::QObject;

  QString text() const { return text_; }
  bool isClosed() const { return closed_; }
  // Publishes a whole text (never a delta). Every push is announced with
  // published(), also an unchanged one; textChanged only on a change.
  void push(const QString& text);
  void close();

 Q_SIGNALS:
  void textChanged();
  void published(const QString& text);
  void closedChanged();

 private:
  QString text_;
  bool closed_ = false;
};

// Per message id: the text accumulated so far, pieces waiting for a missing
// chunk number, and the live text views bind to. Publication is coalesced to
// one push per 80 ms carrying the whole text; the last known text of the most
// recent 256 messages stays readable after their streams ended. Only the
// event loop touches it.
class StreamingTextStore : public QObject, public ImFeature {
  Q_OBJECT

 public:
  static constexpr qint64 kPublishIntervalMs = 80;
  static constexpr int kFinalTextCap = 256;

  // unwrapText: the display text of a message body that may be a JSON object
  // (a blank result is never remembered).
  StreamingTextStore(Clock& clock, Callback<QString(const QString&)> unwrapText, QObject* parent = nullptr);
  ~StreamingTextStore() override;

  // The message's live text, created (empty) when absent. Owned by the store:
  // it is closed and deleted later when the stream ends or moves.
  LiveTextStream* liveTextStream(const QString& msgId);

  // An empty piece does nothing; a chunk number above 0 goes through the
  // reorder buffer, any other piece is appended at once.
  void applyStreamDelta(const QString& msgId, const QString& piece, std::optional<qint64> chunkSeq = std::nullopt);
  void applyOrderedDelta(const QString& msgId, qint64 chunkSeq, const QString& piece);
  void drainOrdered(const QString& msgId);
  void append(const QString& msgId, const QString& piece);
  void remember(const QString& msgId, const QString& text);

  // The accumulated text, else the live text (remembered texts not asked).
  QString currentText(const QString& msgId) const;
  // currentText when not empty, else the remembered text.
  QString lastStreamText(const QString& msgId) const;
  bool hasPendingState(const QString& msgId) const;

  // Moves a stream to the id the server gave it.
  void rekey(const QString& tempId, const QString& finalId);
  // Ends a stream; an empty final text keeps the accumulated one remembered.
  void finish(const QString& msgId, const QString& finalText);
  // Drops a stream and its remembered text.
  void forget(const QString& msgId);

  // The streamed texts belong to the signed-in user: nothing survives sign-out.
  void resetForSignOut() override;

  // Read-outs for views and tests.
  std::optional<qint64> nextChunkSeq(const QString& msgId) const;
  int waitingPieceCount(const QString& msgId) const;
  bool hasRememberedText(const QString& msgId) const;
  int rememberedCount() const { return int(finalTexts_.size()); }
  bool hasFlushPending(const QString& msgId) const;

 Q_SIGNALS:
  // A piece was applied to the message's accumulated text.
  void textAppended(const QString& msgId);

 private:
  struct Entry {
    QPointer<LiveTextStream> live;
    std::optional<QString> pending;  // the accumulated text
    std::unique_ptr<Timer> flushTimer;
    std::map<qint64, QString> reorder;  // chunk number -> piece
    std::optional<qint64> nextSeq;
  };
  struct Remembered {
    // None while the message still streams: its text is then the buffer.
    std::optional<QString> text;
    std::list<QString>::iterator order;
  };

  Entry* entryOf(const QString& msgId);
  const Entry* entryOf(const QString& msgId) const;
  Entry& ensureEntry(const QString& msgId);
  void dropEntryIfEmpty(const QString& msgId);
  void publish(const QString& msgId);
  void forgetRemembered(const QString& msgId);
  static void retire(LiveTextStream* stream);

  Clock& clock_;
  Callback<QString(const QString&)> unwrapText_;

 public:
  std::unordered_map<QString, Entry> entries_;
  std::unordered_map<QString, Remembered> finalTexts_;
  std::list<QString> finalOrder_;  // oldest write first
};

}  // namespace nolu
