#pragma once

#include "core/Lifecycle.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class Timer;

// One banner shown over every page while the app is in front.
struct InAppBanner {
  QString sessionId;
  QString sessionType;  // "private" or "group", passed on to the chat page
  QString title;        // already translated
  QString body;         // may be empty
};

// Holds the one banner currently shown and hides it 6 s after it was shown.
// A new banner replaces the shown one at once; there is no queue.
class InAppNotificationService : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Use CoreViews.inAppBanner")
  Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY currentChanged)
  Q_PROPERTY(QString sessionId READ sessionId NOTIFY currentChanged)
  Q_PROPERTY(QString sessionType READ sessionType NOTIFY currentChanged)
  Q_PROPERTY(QString title READ title NOTIFY currentChanged)
  Q_PROPERTY(QString body READ body NOTIFY currentChanged)

 public:
  static constexpr qint64 kVisibleMs = 6000;

  explicit InAppNotificationService(Clock& clock, QObject* parent = nullptr);
  ~InAppNotificationService() override;

  void show(const QString& sessionId, const QString& sessionType, const QString& body, const QString& title);
  Q_INVOKABLE void hide();

  // The tap on the banner: hides it, then asks for the chat of its session.
  Q_INVOKABLE void activate();

  const std::optional<InAppBanner>& current() const { return current_; }
  bool hasBanner() const { return current_.has_value(); }
  QString sessionId() const { return current_ ? current_->sessionId : QString(); }
  QString sessionType() const { return current_ ? current_->sessionType : QString(); }
  QString title() const { return current_ ? current_->title : QString(); }
  QString body() const { return current_ ? current_->body : QString(); }

  void onClose() override;

 Q_SIGNALS:
  void currentChanged();
  // The chat page opens on this (session id, the banner's title, session type).
  void openChatRequested(const QString& sessionId, const QString& title, const QString& sessionType);

 private:
  Clock& clock_;
  std::optional<InAppBanner> current_;
  std::unique_ptr<Timer> hideTimer_;
};

}  // namespace nolu
