/*
 * Keeps the state shared by the sign-in pages and emits a change signal when the error, region or
 * countdown is altered.
 */
#include "auth/login/SignInPageController.h"

#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/ProfileKeyValueStore.h"

namespace nolu {

SignInPageController::SignInPageController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent)
    : PageController(clock, parent), auth_(auth), links_(std::move(links)) {}

void SignInPageController::setError(std::optional<QString> text) {
  // No error and an empty error text compare as different, so hasError can change while errorText
  // stays "".
  if (errorText_ == text) return;
  errorText_ = std::move(text);
  Q_EMIT errorTextChanged();
}

void SignInPageController::setRegion(AppRegion region) {
  if (region_ == region) return;
  region_ = region;
  Q_EMIT regionChanged();
}

ProfileKeyValueStore SignInPageController::regionStore() const { return links_.regionStore(auth_); }

void SignInPageController::startCountdown(int seconds) {
  // A restart drops the running timer first; two timers would both count down the same value.
  cancelTimer(countdownTimer_);
  countdown_ = seconds;
  Q_EMIT countdownChanged();
  // startCountdown(3) reports 3 at once, then 2, 1 and 0 on the following ticks, and the tick that
  // reaches 0 stops the timer.
  countdownTimer_ = startPeriodic(1000, [this] {
    if (countdown_ > 1) {
      --countdown_;
    } else {
      countdown_ = 0;
      // Stopped, not destroyed: this runs inside the timer's own signal.
      if (countdownTimer_) countdownTimer_->stop();
    }
    Q_EMIT countdownChanged();
  });
}

void SignInPageController::stopCountdown() {
  cancelTimer(countdownTimer_);
  if (countdown_ == 0) return;
  countdown_ = 0;
  Q_EMIT countdownChanged();
}

QString sendCodeButtonText(int countdown, const QString& label) {
  return countdown < 1 ? label : QString::number(countdown) + QLatin1Char('s');
}

}  // namespace nolu
