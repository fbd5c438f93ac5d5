#pragma once

#include "core/Clock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <unordered_map>

namespace nolu {

struct StreamPreviewDeps {
  std::function<QString(const QString& msgId)> currentText;
  // The message still streams and is not being stopped.
  std::function<bool(const QString& msgId)> mayFlush;
  std::function<void(const QString& sessionId, qint64 timeMs)> bumpSessionActivityTime;
  // The plain-text form of a markdown body; the text itself when none.
  std::function<QString(const QString& text)> plainPreview;
};

// The short preview of the reply streaming in each session, which the
// conversation tiles and the agent status show: the first 120 code points of
// the plain text, first shown 180 ms after the stream has text and then at
// most every 650 ms, so a fast stream never repaints the list per piece.
class StreamPreview : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap liveStreamText READ liveStreamTextMap NOTIFY streamVersionChanged)
  Q_PROPERTY(int streamVersion READ streamVersion NOTIFY streamVersionChanged)

 public:
  static constexpr qint64 kFirstFlushDelayMs = 180;
  static constexpr qint64 kFlushIntervalMs = 650;
  static constexpr int kPreviewCodePoints = 120;

  StreamPreview(Clock& clock, StreamPreviewDeps deps, QObject* parent = nullptr);
  ~StreamPreview() override;

  void setBumpSessionActivityTime(std::function<void(const QString&, qint64)> bump);
  void setPlainPreview(std::function<QString(const QString&)> plainPreview) {
    deps_.plainPreview = std::move(plainPreview);
  }

  // After each applied piece: schedules the session's preview of this message.
  void schedule(qint64 timeMs, bool thinking, const QString& msgId, const QString& sessionId);
  void flush(const QString& msgId);
  // Drops the message's preview; when it is its session's previewed stream,
  // the session's preview goes too.
  void drop(const QString& msgId);
  void clear();

  QString liveStreamText(const QString& sessionId) const { return liveStreamText_.value(sessionId); }
  QVariantMap liveStreamTextMap() const;
  QString previewedStreamOf(const QString& sessionId) const { return streamSessionOf_.value(sessionId); }
  qint64 streamTextAtMs(const QString& sessionId) const { return streamTextAtMs_.value(sessionId); }
  int streamVersion() const { return streamVersion_; }
  bool hasRecord(const QString& msgId) const { return records_.count(msgId) > 0; }

 Q_SIGNALS:
  void streamVersionChanged();

 private:
  struct Record {
    QString sessionId;
    qint64 createdAt = 0;
    QString preview;
    qint64 lastFlushAt = 0;
    bool flushedOnce = false;
    bool cut = false;
    std::unique_ptr<Timer> timer;
  };

  void arm(const QString& msgId, Record& record, qint64 delayMs);
  void bumpVersion();

  Clock& clock_;
  StreamPreviewDeps deps_;
  std::unordered_map<QString, Record> records_;  // streamFlushBuffers, by message id
  QHash<QString, QString> streamSessionOf_;      // session id -> previewed message id
  QHash<QString, qint64> streamTextAtMs_;
  QHash<QString, QString> liveStreamText_;
  int streamVersion_ = 0;
};

}  // namespace nolu
