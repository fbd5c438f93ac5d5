/*
 * Declares the QML-facing state and actions of the registration page, on top of the error,
 * countdown and region held by the base class. QML calls the invokables, which start coroutine
 * tasks and drop the returned task, so results reach the page through the properties and their
 * signals. A code is sent for an e-mail address first, and submit then takes that code with the
 * address and a password.
 */
#pragma once

#include "auth/Regions.h"
#include "auth/login/SignInPageController.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace nolu {

// The controller of "/register": an e-mailed code (300 s between sends),
// then the registration, which signs in like a login.
class RegisterController : public SignInPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the registration route")
  // Repeated from the base so that QML tooling sees them on this type.
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(int region READ regionValue NOTIFY regionChanged)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY busyChanged)
  Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY busyChanged)
  Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY busyChanged)
  Q_PROPERTY(bool phoneRegisterEnabled READ phoneRegisterEnabled NOTIFY authMethodsChanged)

 public:
  static constexpr int kResendSeconds = 300;

  RegisterController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent = nullptr);

  void onInit() override;

  bool isSubmitting() const { return isSubmitting_; }
  bool isSendingCode() const { return isSendingCode_; }
  // Reads the countdown as well as a flag, yet its property notifies through busyChanged. Every
  // countdown change therefore has to raise busyChanged too, or bindings keep a stale value.
  bool canSendCode() const { return !isSendingCode_ && countdown() <= 0; }
  bool phoneRegisterEnabled() const { return authMethods_.phoneRegisterEnabled; }

  Q_INVOKABLE void switchRegion(int region);
  Q_INVOKABLE void sendCode(const QString& email) { sendCodeTask(email); }
  Q_INVOKABLE void submit(const QString& email, const QString& code, const QString& password) {
    submitTask(email, code, password);
  }

  // The tasks take strings by value: the coroutine frame keeps its own copies, while references
  // from the QML call would dangle after the first suspension.
  QCoro::Task<> sendCodeTask(QString email);
  QCoro::Task<> submitTask(QString email, QString code, QString password);
  QCoro::Task<> loadAuthMethods();

 Q_SIGNALS:
  void busyChanged();
  void authMethodsChanged();

 private:
  void setBusy(bool* flag, bool value);

  bool isSubmitting_ = false;
  bool isSendingCode_ = false;
  AuthMethods authMethods_;
};

}  // namespace nolu
