#pragma once

#include "auth/Regions.h"
#include "auth/login/SignInDeps.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QPointer>
#include <QVariantList>

namespace nolu {

class AuthService;

struct PhoneLoginControllerDeps {
  Ref<AuthService> auth;
  SignInDeps links;
  // The route's mode, read afresh on every use: true for "bind".
  Callback<bool()> isBindMode;
  // Closes the page with a result (bind mode's success).
  Callback<void(bool result)> closePage;
  // Replaces the whole stack with "/home" (login mode's success).
  Callback<void()> replaceWithHome;
};

// The controller of "/phone-login": sign-in with an SMS code ("login") or
// binding a number to the signed-in account ("bind"); a captcha is asked for
// when the server wants one (code 10010) before a code is sent.
class PhoneLoginController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the phone route")
  Q_PROPERTY(QString countryCode READ countryCode WRITE setCountryCode NOTIFY changed)
  Q_PROPERTY(QString phoneText READ phoneText WRITE setPhoneText NOTIFY changed)
  Q_PROPERTY(QString smsCode READ smsCode WRITE setSmsCode NOTIFY changed)
  Q_PROPERTY(QString captchaValue READ captchaValue WRITE setCaptchaValue NOTIFY changed)
  Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY changed)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
  Q_PROPERTY(int countdown READ countdown NOTIFY changed)
  Q_PROPERTY(bool captchaRequired READ captchaRequired NOTIFY changed)
  Q_PROPERTY(bool isLoadingCaptcha READ isLoadingCaptcha NOTIFY changed)
  Q_PROPERTY(QString captchaId READ captchaId NOTIFY changed)
  Q_PROPERTY(QString captchaImage READ captchaImage NOTIFY changed)
  Q_PROPERTY(bool authMethodsLoaded READ authMethodsLoaded NOTIFY changed)
  Q_PROPERTY(bool bindMode READ bindMode NOTIFY changed)
  Q_PROPERTY(bool phoneAllowed READ phoneAllowed NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY changed)
  Q_PROPERTY(QVariantList countryCodes READ countryCodes CONSTANT)

 public:
  static constexpr int kResendSeconds = 60;

  PhoneLoginController(Clock& clock, PhoneLoginControllerDeps options, QObject* parent = nullptr);

  void onInit() override;

  QString countryCode() const { return countryCode_; }
  QString phoneText() const { return phoneText_; }
  QString smsCode() const { return smsCode_; }
  QString captchaValue() const { return captchaValue_; }
  bool isSendingCode() const { return isSendingCode_; }
  bool isSubmitting() const { return isSubmitting_; }
  int countdown() const { return countdown_; }
  bool captchaRequired() const { return captchaRequired_; }
  bool isLoadingCaptcha() const { return isLoadingCaptcha_; }
  QString captchaId() const { return captchaId_; }
  QString captchaImage() const { return captchaImage_; }
  bool authMethodsLoaded() const { return authMethodsLoaded_; }
  bool bindMode() const { return isBindMode_(); }

  void setCountryCode(const QString& value);
  void setPhoneText(const QString& value);
  void setSmsCode(const QString& value);
  void setCaptchaValue(const QString& value);

  // The digits of the number after the country code; "" without digits.
  QString phoneE164() const;
  bool phoneAllowed() const;
  bool canSubmit() const;
  bool canSendCode() const;
  static QVariantList countryCodes();
  // Only the digits of a typed number.
  Q_INVOKABLE static QString digitsOnly(const QString& text);

  Q_INVOKABLE void sendCode() { sendCodeTask(); }
  Q_INVOKABLE void submit() { submitTask(); }
  Q_INVOKABLE void refreshCaptcha() { refreshCaptchaTask(); }

  QCoro::Task<> sendCodeTask();
  QCoro::Task<> submitTask();
  QCoro::Task<> refreshCaptchaTask();
  QCoro::Task<> loadAuthMethods();
  void startCountdown();

 Q_SIGNALS:
  void changed();

 private:
  void clearCaptchaAnswer();

  AuthService& auth_;
  SignInDeps links_;
  Callback<bool()> isBindMode_;
  Callback<void(bool)> closePage_;
  Callback<void()> replaceWithHome_;
  QString countryCode_ = QStringLiteral("+86");
  QString phoneText_;
  QString smsCode_;
  QString captchaValue_;
  bool isSendingCode_ = false;
  bool isSubmitting_ = false;
  int countdown_ = 0;
  Timer* countdownTimer_ = nullptr;
  bool captchaRequired_ = false;
  bool isLoadingCaptcha_ = false;
  QString captchaId_;
  QString captchaImage_;
  AuthMethods authMethods_;
  bool authMethodsLoaded_ = false;
};

}  // namespace nolu
