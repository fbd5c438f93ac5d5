#pragma once

#include "auth/login/SignInPageController.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace nolu {

class LoginFormMemory;

// The controller of "/change-password": an e-mailed code (60 s between
// sends), the new password twice, then a sign-out on this device so that the
// user signs in again with the new password.
class ChangePasswordController : public SignInPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the change-password route")
  // Repeated from the base so that QML tooling sees them on this type.
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(int region READ regionValue NOTIFY regionChanged)
  Q_PROPERTY(bool submitting READ submitting NOTIFY busyChanged)
  Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY busyChanged)

 public:
  static constexpr int kResendSeconds = 60;

  // formMemory: the remembered login form, cleared once the password changed.
  ChangePasswordController(AuthService& auth, SignInDeps links, LoginFormMemory& formMemory, Clock& clock,
                           QObject* parent = nullptr);

  bool submitting() const { return submitting_; }
  bool sendingCode() const { return sendingCode_; }

  Q_INVOKABLE void sendEmailCode() { sendEmailCodeTask(); }
  Q_INVOKABLE void submit(const QString& code, const QString& newPassword, const QString& confirmation) {
    submitTask(code, newPassword, confirmation);
  }

  QCoro::Task<> sendEmailCodeTask();
  QCoro::Task<> submitTask(QString code, QString newPassword, QString confirmation);
  // The old password is no longer right in any region: every region keeps
  // its remembered account and loses its remembered password.
  QCoro::Task<> forgetRememberedPassword();

 Q_SIGNALS:
  void busyChanged();

 private:
  void setBusy(bool* flag, bool value);

  LoginFormMemory* formMemory_;
  bool submitting_ = false;
  bool sendingCode_ = false;
};

}  // namespace nolu
