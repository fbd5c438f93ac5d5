#pragma once

#include "auth/AuthService.h"
#include "auth/login/SignInDeps.h"
#include "core/AppEnums.h"
#include "core/lifecycle/PageController.h"

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <optional>

namespace nolu {

class ProfileKeyValueStore;

// What the registration, reset, phone and password pages share: the auth
// service, the error line, the resend countdown and the region they work in.
class SignInPageController : public PageController {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(int region READ regionValue NOTIFY regionChanged)

 public:
  SignInPageController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent = nullptr);

  QString errorText() const { return errorText_.value_or(QString()); }
  bool hasError() const { return errorText_.has_value(); }
  int countdown() const { return countdown_; }
  AppRegion region() const { return region_; }
  int regionValue() const { return int(region_); }
  AuthService& auth() const { return auth_; }
  const SignInDeps& links() const { return links_; }

  // A countdown of whole seconds, one step per second, ending at 0.
  void startCountdown(int seconds);
  void stopCountdown();

 Q_SIGNALS:
  void errorTextChanged();
  void countdownChanged();
  void regionChanged();

 protected:
  void setError(std::optional<QString> text);
  void setRegion(AppRegion region);
  ProfileKeyValueStore regionStore() const;

  AuthService& auth_;
  SignInDeps links_;

 private:
  std::optional<QString> errorText_;
  int countdown_ = 0;
  Timer* countdownTimer_ = nullptr;
  AppRegion region_ = AppRegion::cn;
};

// The text of a send-code button: the label, or the seconds left and "s".
QString sendCodeButtonText(int countdown, const QString& label);

}  // namespace nolu
