/*
 * Keeps at most one banner, with a one-shot timer that calls hide() after kVisibleMs. Time-out,
 * tap and close all end in hide(), which signals a change only when a banner was showing.
 */
#include "core/banner_inapp/InAppNotificationService.h"

#include "core/Clock.h"

namespace nolu {

InAppNotificationService::InAppNotificationService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

InAppNotificationService::~InAppNotificationService() = default;

void InAppNotificationService::show(const QString& sessionId, const QString& sessionType, const QString& body,
                                    const QString& title) {
  // Left running, the earlier banner's timer would hide one shown at 5 s after only 1 s.
  hideTimer_.reset();
  current_ = InAppBanner{sessionId, sessionType, title, body};
  Q_EMIT currentChanged();
  hideTimer_ = clock_.singleShot(kVisibleMs, [this] { hide(); });
}

void InAppNotificationService::hide() {
  if (hideTimer_) {
    hideTimer_->stop();
    // hide() may run inside the timer's own signal: delete it later.
    hideTimer_.release()->deleteLater();
  }
  if (!current_) return;
  current_.reset();
  Q_EMIT currentChanged();
}

void InAppNotificationService::activate() {
  if (!current_) return;
  // Copied because hide() clears current_ before the signal needs it.
  const InAppBanner banner = *current_;
  hide();
  Q_EMIT openChatRequested(banner.sessionId, banner.title, banner.sessionType);
}

void InAppNotificationService::onClose() { hide(); }

}  // namespace nolu
