/*
 * Drives the phone page from typed number to SMS code to sign-in or binding. The canSendCode() and
 * canSubmit() rules serve both the buttons and the tasks themselves, so a call that bypasses a
 * disabled button still ends at once. Each task takes a guard() before its first await and returns
 * without touching members if the controller has gone meanwhile. Busy flags are set before a
 * request and cleared once its outcome is handled, and `changed` tells the page to read everything
 * again.
 */
#include "auth/login/PhoneLoginController.h"

#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

#include <QVariantMap>

namespace nolu {

PhoneLoginController::PhoneLoginController(Clock& clock, PhoneLoginControllerDeps options, QObject* parent)
    : PageController(clock, parent),
      auth_(options.auth),
      links_(std::move(options.links)),
      isBindMode_(std::move(options.isBindMode)),
      closePage_(std::move(options.closePage)),
      replaceWithHome_(std::move(options.replaceWithHome)) {}

// Started without waiting; the task holds its own guard in case the page closes first.
void PhoneLoginController::onInit() { loadAuthMethods(); }

QVariantList PhoneLoginController::countryCodes() {
  // A label is a text key (looked up, and given to the page as `labelKey`
  // so the list follows a language change) or a fixed English name.
  struct CountryCode {
    const char* value;
    const char* labelKey;
    const char* label;
  };
  static const CountryCode kCodes[] = {
      {"+86", textKey("phone_login_country_cn_mainland"), nullptr},
      {"+852", textKey("phone_login_country_hk"), nullptr},
      {"+853", textKey("phone_login_country_mo"), nullptr},
      {"+886", textKey("phone_login_country_tw"), nullptr},
      {"+65", textKey("phone_login_country_sg"), nullptr},
      {"+60", textKey("phone_login_country_my"), nullptr},
      {"+81", textKey("phone_login_country_jp"), nullptr},
      {"+82", textKey("phone_login_country_kr"), nullptr},
      {"+1", nullptr, "USA / Canada"},
      {"+44", nullptr, "United Kingdom"},
      {"+49", nullptr, "Germany"},
      {"+33", nullptr, "France"},
      {"+61", nullptr, "Australia"},
      {"+64", nullptr, "New Zealand"},
      {"+91", nullptr, "India"},
      {"+971", nullptr, "UAE"},
      {"+966", nullptr, "Saudi Arabia"},
      {"+34", nullptr, "Spain"},
      {"+39", nullptr, "Italy"},
      {"+55", nullptr, "Brazil"},
      {"+52", nullptr, "Mexico"},
  };
  QVariantList out;
  for (const CountryCode& c : kCodes) {
    QVariantMap entry{{QStringLiteral("value"), QString::fromUtf8(c.value)}};
    // Each row has either a key or a fixed name. For a key the looked-up `label` is in the
    // language of this moment, and `labelKey` lets the page look it up again.
    if (c.labelKey) {
      entry.insert(QStringLiteral("labelKey"), QString::fromLatin1(c.labelKey));
      entry.insert(QStringLiteral("label"), i18n(c.labelKey));
    } else {
      entry.insert(QStringLiteral("label"), QString::fromUtf8(c.label));
    }
    out << entry;
  }
  return out;
}

QString PhoneLoginController::digitsOnly(const QString& text) {
  QString out;
  for (const QChar c : text) {
    // Compares against ASCII digits on purpose: QChar::isDigit() would also accept digits of other
    // scripts. "(555) 010-1234" becomes "5550101234".
    if (c >= u'0' && c <= u'9') out += c;
  }
  return out;
}

void PhoneLoginController::setCountryCode(const QString& value) {
  if (countryCode_ == value) return;
  countryCode_ = value;
  Q_EMIT changed();
}

void PhoneLoginController::setPhoneText(const QString& value) {
  if (phoneText_ == value) return;
  phoneText_ = value;
  Q_EMIT changed();
}

void PhoneLoginController::setSmsCode(const QString& value) {
  if (smsCode_ == value) return;
  smsCode_ = value;
  Q_EMIT changed();
}

void PhoneLoginController::setCaptchaValue(const QString& value) {
  if (captchaValue_ == value) return;
  captchaValue_ = value;
  Q_EMIT changed();
}

QString PhoneLoginController::phoneE164() const {
  const QString digits = digitsOnly(phoneText_);
  // Without digits the result is empty rather than a bare country code. "+1" with "555 0100" gives
  // "+15550100".
  return digits.isEmpty() ? QString() : countryCode_ + digits;
}

bool PhoneLoginController::phoneAllowed() const { return bindMode() || authMethods_.phoneLoginEnabled; }

bool PhoneLoginController::canSubmit() const {
  // The length includes the plus sign and country code, so 8 means at least five digits after
  // "+86" but four after "+971". The SMS code is checked for its length of six only, not for being
  // digits.
  return !isSubmitting_ && smsCode_.trimmed().size() == 6 && phoneE164().size() >= 8;
}

bool PhoneLoginController::canSendCode() const {
  return !isSendingCode_ && countdown_ <= 0 && phoneE164().size() >= 8 && phoneAllowed();
}

void PhoneLoginController::clearCaptchaAnswer() { setCaptchaValue(QString()); }

void PhoneLoginController::startCountdown() {
  // A countdown still running is cancelled first; two timers would count down twice per second.
  cancelTimer(countdownTimer_);
  countdown_ = kResendSeconds;
  Q_EMIT changed();
  countdownTimer_ = startPeriodic(1000, [this] {
    // From 60 the first tick gives 59, the 59th gives 1, and the 60th lands here, sets 0 and lets
    // canSendCode() pass again.
    if (countdown_ <= 1) {
      countdown_ = 0;
      if (countdownTimer_) countdownTimer_->stop();  // inside its own signal: stopped, released on close
    } else {
      --countdown_;
    }
    Q_EMIT changed();
  });
}

QCoro::Task<> PhoneLoginController::loadAuthMethods() {
  const auto alive = guard();
  // The country code names the region: "+86" cn, any other global.
  const AppRegion region = countryCode_ == u"+86" ? AppRegion::cn : AppRegion::global;
  ApiResult<AuthMethods> result = ApiResult<AuthMethods>::failure(kApiCodeNoBusinessCode, 0, QString());
  AuthService& auth = auth_;
  result = co_await auth.loadAuthMethods(regionName(region));
  if (!alive) co_return;
  // A failed load counts as phone sign-in being off, which blocks sending codes in login mode but
  // not in bind mode.
  authMethods_ = result.ok && result.data ? *result.data : AuthMethods{regionName(region), false, false};
  // Set after a failure too: it says that the request has finished, not that it succeeded.
  authMethodsLoaded_ = true;
  Q_EMIT changed();
}

QCoro::Task<> PhoneLoginController::refreshCaptchaTask() {
  // A second call during a load ends at once instead of waiting for the first.
  if (isLoadingCaptcha_) co_return;
  const auto alive = guard();
  isLoadingCaptcha_ = true;
  Q_EMIT changed();
  ApiResult<CaptchaChallenge> r = ApiResult<CaptchaChallenge>::failure(kApiCodeNoBusinessCode, 0, QString());
  AuthService& auth = auth_;
  r = co_await fetchCaptcha(auth);
  if (!alive) co_return;
  if (r.ok && r.data) {
    captchaId_ = r.data->captchaId;
    captchaImage_ = r.data->image;
  } else {
    // Id and image belong together, so a failed load drops both rather than leave an old picture
    // on show.
    captchaId_.clear();
    captchaImage_.clear();
  }
  isLoadingCaptcha_ = false;
  Q_EMIT changed();
}

QCoro::Task<> PhoneLoginController::sendCodeTask() {
  if (!canSendCode()) co_return;
  const QString failedTitle = i18n("phone_login_code_send_failed");
  // Checked before the busy flag is set, so this early return has nothing to undo.
  if (captchaRequired_ && captchaValue_.trimmed().isEmpty()) {
    links_.show(failedTitle, i18n("auth_error_captcha_required"));
    co_return;
  }
  const auto alive = guard();
  isSendingCode_ = true;
  Q_EMIT changed();
  std::optional<QString> id;
  std::optional<QString> answer;
  // Both stay unset, rather than empty, as long as no captcha has been demanded.
  if (captchaRequired_) {
    id = captchaId_;
    answer = captchaValue_.trimmed();
  }
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("auth_send_code_failed"));
  AuthService& auth = auth_;
  const QString scene = bindMode() ? QStringLiteral("bind") : QStringLiteral("login");
  r = co_await sendSmsCode(auth, id, answer, phoneE164(), scene);
  if (!alive) co_return;
  if (r.ok) {
    startCountdown();
    clearCaptchaAnswer();
    // A fresh captcha after every send: an answer is good for one request.
    co_await refreshCaptchaTask();
    if (!alive) co_return;
    links_.show(i18n("phone_login_code_sent_title"), i18n("phone_login_code_sent_body"), false);
  } else if (r.code == 10010) {
    // Stays true for the rest of this controller's life, so later sends need an answer as well. No
    // countdown starts here, and the user may send again once the captcha is answered.
    captchaRequired_ = true;
    Q_EMIT changed();
    co_await refreshCaptchaTask();
    if (!alive) co_return;
    links_.show(failedTitle, i18n("auth_error_captcha_required"));
  } else {
    // The answer went out with the failed request, so the user gets a new captcha to solve before
    // the next try.
    if (captchaRequired_) {
      clearCaptchaAnswer();
      co_await refreshCaptchaTask();
      if (!alive) co_return;
    }
    links_.show(failedTitle, r.message.isEmpty() ? i18n("auth_send_code_failed") : r.message);
  }
  // Cleared only now, so the send button stays disabled while the captcha is being reloaded.
  isSendingCode_ = false;
  Q_EMIT changed();
}

QCoro::Task<> PhoneLoginController::submitTask() {
  if (!canSubmit()) co_return;
  const auto alive = guard();
  isSubmitting_ = true;
  Q_EMIT changed();
  // Mode, code and number are fixed before the await; the user can go on typing while the request
  // runs.
  const bool bind = bindMode();
  const QString code = smsCode_.trimmed();
  const QString phone = phoneE164();
  AuthService& auth = auth_;
  if (bind) {
    ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("phone_bind_failed"));
    r = co_await bindPhone(auth, code, phone);
    if (!alive) co_return;
    if (r.ok) {
      // The outcome is not looked at: the number is already bound, so a failed profile fetch must
      // not turn success into an error.
      co_await fetchProfile(auth);
      if (!alive) co_return;
      // Copied because closePage_ may destroy this object, links_ included. For the same reason
      // the flag is cleared and announced before the call, and only the local copy is used after
      // it.
      SignInDeps links = links_;
      isSubmitting_ = false;
      Q_EMIT changed();
      closePage_(true);  // may close this controller
      links.show(i18n("phone_bind_success_title"), i18n("phone_bind_success_body"), false);
      co_return;
    }
    links_.show(i18n("phone_bind_failed"), r.message.isEmpty() ? i18n("phone_bind_failed") : r.message);
  } else {
    ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("login_error_failed"));
    r = co_await loginWithPhoneCode(auth, code, phone);
    if (!alive) co_return;
    if (r.ok) {
      // Settled before replaceWithHome_, since replacing the page stack may end this controller;
      // no member is touched after that call.
      isSubmitting_ = false;
      Q_EMIT changed();
      replaceWithHome_();
      co_return;
    }
    links_.show(i18n("login_error_failed"), r.message.isEmpty() ? i18n("login_error_failed") : r.message);
  }
  // Reached only after a refusal. The typed number and code are kept, so the user can correct them
  // and submit again.
  isSubmitting_ = false;
  Q_EMIT changed();
}

}  // namespace nolu
