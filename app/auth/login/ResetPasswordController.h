/*
 * Declares what the password reset page binds to: three busy flags, the captcha and the actions
 * that start its requests. The invokables forward to coroutine tasks and do not wait for them, so
 * the page follows progress through busyChanged, captchaChanged and the base class's signals. A
 * captcha must be loaded before a code can be sent, which onInit and loadCaptcha take care of.
 */
#pragma once

#include "auth/login/SignInPageController.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace nolu {

// The controller of "/reset-password": a captcha before every code request,
// an e-mailed code (300 s between sends), then the new password.
class ResetPasswordController : public SignInPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the reset route")
  // Repeated from the base so that QML tooling sees them on this type.
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(int region READ regionValue NOTIFY regionChanged)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY busyChanged)
  Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY busyChanged)
  Q_PROPERTY(bool isLoadingCaptcha READ isLoadingCaptcha NOTIFY busyChanged)
  Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY busyChanged)
  Q_PROPERTY(QString captchaId READ captchaId NOTIFY captchaChanged)
  Q_PROPERTY(QString captchaImage READ captchaImage NOTIFY captchaChanged)

 public:
  static constexpr int kResendSeconds = 300;

  ResetPasswordController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent = nullptr);

  void onInit() override;

  bool isSubmitting() const { return isSubmitting_; }
  bool isSendingCode() const { return isSendingCode_; }
  bool isLoadingCaptcha() const { return isLoadingCaptcha_; }
  // Right after a successful send the countdown is 300 and this is false; at 1 it still is, and at
  // 0 it turns true. A captcha load in progress does not block it.
  bool canSendCode() const { return !isSendingCode_ && countdown() <= 0; }
  QString captchaId() const { return captchaId_; }
  QString captchaImage() const { return captchaImage_; }

  Q_INVOKABLE void switchRegion(int region);
  Q_INVOKABLE void loadCaptcha() { loadCaptchaTask(); }
  Q_INVOKABLE void sendCode(const QString& captchaAnswer, const QString& email) { sendCodeTask(captchaAnswer, email); }
  Q_INVOKABLE void submit(const QString& email, const QString& code, const QString& newPassword) {
    submitTask(email, code, newPassword);
  }

  QCoro::Task<> loadCaptchaTask();
  QCoro::Task<> sendCodeTask(QString captchaAnswer, QString email);
  QCoro::Task<> submitTask(QString email, QString code, QString newPassword);

 Q_SIGNALS:
  void busyChanged();
  void captchaChanged();

 private:
  // flag must point to one of the three busy members below; setting the value it already has emits
  // nothing.
  void setBusy(bool* flag, bool value);

  bool isSubmitting_ = false;
  bool isSendingCode_ = false;
  bool isLoadingCaptcha_ = false;
  // Id and image are replaced together after a successful load. A failed load leaves both, so the
  // id still matches the picture on screen.
  QString captchaId_;
  QString captchaImage_;
};

}  // namespace nolu
