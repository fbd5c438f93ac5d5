#pragma once

#include "core/AppEnums.h"
#include "core/routes/RouteArguments.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace nolu {

class LoginController;
class QrLoginController;

// "qrScan" when both `sid` and `qt`, trimmed, are non-empty among the route's
// arguments, or else among its query parameters, or else among the query of
// the address the program was started with; "normal" otherwise.
LoginEntryMode loginEntryModeOf(const RouteArguments& route, const QUrl& launchAddress = {});

struct LoginPageStateDeps {
  LoginEntryMode entryMode = LoginEntryMode::normal;
  // The route's controllers: the form's sign-in and the QR panel's.
  LoginController& login;
  QrLoginController& qr;
};

// The view state of the login page and its rules: the form's two texts, the
// agreement gate in front of every sign-in, the eye and remember toggles, the
// QR panel (offered on wide windows) and keeping the QR controller running
// exactly while its panel shows, and filling the form from the remembered
// account. The page binds to it and forwards the user's actions; the sign-in
// work itself is the login controller's.
class LoginPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the login route")
  Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(bool passwordObscured READ passwordObscured NOTIFY changed)
  Q_PROPERTY(bool agreementAccepted READ agreementAccepted WRITE setAgreementAccepted NOTIFY changed)
  Q_PROPERTY(QString agreementError READ agreementError NOTIFY changed)
  Q_PROPERTY(bool rememberCredentials READ rememberCredentials WRITE setRememberCredentials NOTIFY changed)
  // False once the remembered form was read without a secret store
  // answering: the account is remembered, the password is not.
  Q_PROPERTY(bool passwordsKept READ passwordsKept NOTIFY changed)
  Q_PROPERTY(bool qrPanelVisible READ qrPanelVisible NOTIFY changed)
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
  Q_PROPERTY(bool wideWindow READ wideWindow NOTIFY changed)
  Q_PROPERTY(bool qrScanEntry READ qrScanEntry CONSTANT)
  Q_PROPERTY(bool qrShown READ qrShown NOTIFY changed)
  Q_PROPERTY(bool qrMode READ qrMode NOTIFY changed)

 public:
  // The QR panel is offered on windows at least this wide.
  static constexpr double kWideWindow = 720;

  explicit LoginPageState(LoginPageStateDeps options, QObject* parent = nullptr);

  QString account() const { return account_; }
  QString password() const { return password_; }
  void setAccount(const QString& text);
  void setPassword(const QString& text);
  bool passwordObscured() const { return passwordObscured_; }
  bool agreementAccepted() const { return agreementAccepted_; }
  QString agreementError() const { return agreementError_; }
  bool rememberCredentials() const { return rememberCredentials_; }
  void setRememberCredentials(bool value);
  bool passwordsKept() const { return passwordsKept_; }
  bool qrPanelVisible() const { return qrPanelVisible_; }
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  bool wideWindow() const { return windowWidth_ >= kWideWindow; }
  bool qrScanEntry() const { return entryMode_ == LoginEntryMode::qrScan; }
  // The panel shows on a wide window while its flag is set.
  bool qrShown() const { return wideWindow() && qrPanelVisible_; }
  // QR mode leaves out the password form, the login and Google buttons and
  // the links.
  bool qrMode() const { return qrScanEntry() || qrShown(); }
  // Whether the QR controller has been started for the shown panel.
  bool qrActive() const { return qrActive_; }

  // The agreement gate, then the sign-in with the form's texts. Also reached
  // from the password field's done action while the button is disabled.
  Q_INVOKABLE void submit();
  // The agreement box: ticking clears its error, unticking hides the panel.
  Q_INVOKABLE void setAgreementAccepted(bool value);
  Q_INVOKABLE void togglePasswordObscured();
  Q_INVOKABLE void toggleQrPanel();
  // Fills the form from the remembered account of the current region: each
  // field when forced or when it is empty.
  Q_INVOKABLE void prefillSavedCredentials(bool force);
  // The region chosen in the selector: switch, then refill with force.
  Q_INVOKABLE void chooseRegion(int region);

 Q_SIGNALS:
  void changed();
  void accountChanged();
  void passwordChanged();
  // The remembered account filled the empty account field: the keyboard
  // belongs in the password field then.
  void rememberedAccountFilled();

 private:
  void setQrPanelVisible(bool value);
  // Starts or stops the QR controller to match whether its panel shows.
  void syncQr();

  LoginEntryMode entryMode_;
  LoginController& login_;
  QrLoginController& qr_;
  QString account_;
  QString password_;
  bool passwordObscured_ = true;
  bool agreementAccepted_ = true;
  QString agreementError_;
  bool rememberCredentials_ = true;
  bool passwordsKept_ = true;
  bool qrPanelVisible_ = false;
  bool qrActive_ = false;
  double windowWidth_ = 0;
};

}  // namespace nolu
