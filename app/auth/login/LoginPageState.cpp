/*
 * Holds what the login page shows and decides when the two controllers act. Setters emit only on a
 * real change, so bindings that write back the same value do not loop. Window width and panel flag
 * both feed qrShown(), and syncQr() turns its changes into a start or reset of the QR controller.
 * Saved credentials arrive asynchronously and are merged into the fields by
 * prefillSavedCredentials().
 */
#include "auth/login/LoginPageState.h"

#include "auth/login/LoginController.h"
#include "auth/login/QrLoginController.h"
#include "core/Liveness.h"
#include "core/i18n/Translations.h"

#include <QCoroTask>
#include <QUrlQuery>

namespace nolu {

namespace {

bool hasText(const QVariant& value) { return value.isValid() && !value.toString().trimmed().isEmpty(); }

}  // namespace

LoginEntryMode loginEntryModeOf(const RouteArguments& route, const QUrl& launchAddress) {
  // Both values must come from the same source: a `sid` in the arguments and a `qt` in the query
  // do not add up to a QR entry.
  if (route.arguments.typeId() == QMetaType::QVariantMap) {
    const QVariantMap args = route.arguments.toMap();
    if (hasText(args.value(QStringLiteral("sid"))) && hasText(args.value(QStringLiteral("qt"))))
      return LoginEntryMode::qrScan;
  }
  if (!route.query.value(QStringLiteral("sid")).trimmed().isEmpty() &&
      !route.query.value(QStringLiteral("qt")).trimmed().isEmpty())
    return LoginEntryMode::qrScan;
  const QUrlQuery launch(launchAddress);
  if (!launch.queryItemValue(QStringLiteral("sid")).trimmed().isEmpty() &&
      !launch.queryItemValue(QStringLiteral("qt")).trimmed().isEmpty())
    return LoginEntryMode::qrScan;
  return LoginEntryMode::normal;
}

LoginPageState::LoginPageState(LoginPageStateDeps options, QObject* parent)
    : QObject(parent), entryMode_(options.entryMode), login_(options.login), qr_(options.qr) {}

void LoginPageState::setAccount(const QString& text) {
  if (account_ == text) return;
  account_ = text;
  Q_EMIT accountChanged();
}

void LoginPageState::setPassword(const QString& text) {
  if (password_ == text) return;
  password_ = text;
  Q_EMIT passwordChanged();
}

void LoginPageState::setRememberCredentials(bool value) {
  if (rememberCredentials_ == value) return;
  rememberCredentials_ = value;
  Q_EMIT changed();
}

void LoginPageState::setWindowWidth(double width) {
  if (windowWidth_ == width) return;
  windowWidth_ = width;
  // Narrowing below the threshold stops the QR login; widening again
  // restarts it while the panel flag is still set.
  syncQr();
  Q_EMIT changed();
}

void LoginPageState::setQrPanelVisible(bool value) {
  if (qrPanelVisible_ == value) return;
  qrPanelVisible_ = value;
  syncQr();
  Q_EMIT changed();
}

void LoginPageState::syncQr() {
  // qrActive_ remembers the last state passed on, so the controller is called only on a
  // transition. With the flag set, going from 800 to 700 wide resets it, 700 to 600 does nothing,
  // and back to 720 starts it again.
  if (qrShown() && !qrActive_) {
    qrActive_ = true;
    qr_.startIfIdle();
  } else if (!qrShown() && qrActive_) {
    qrActive_ = false;
    qr_.reset();
  }
}

void LoginPageState::submit() {
  if (!agreementAccepted_) {
    agreementError_ = i18n("auth_app_agreement_required");
    setQrPanelVisible(false);
    // Needed even after setQrPanelVisible(), which emits nothing when the panel was already
    // hidden; the new error text would then not reach the page.
    Q_EMIT changed();
    return;
  }
  login_.login(account_, password_, rememberCredentials_);
}

void LoginPageState::setAgreementAccepted(bool value) {
  agreementAccepted_ = value;
  if (value)
    agreementError_.clear();
  else
    setQrPanelVisible(false);
  Q_EMIT changed();
}

void LoginPageState::togglePasswordObscured() {
  passwordObscured_ = !passwordObscured_;
  Q_EMIT changed();
}

void LoginPageState::toggleQrPanel() { setQrPanelVisible(!qrPanelVisible_); }

void LoginPageState::prefillSavedCredentials(bool force) {
  // Takes its arguments by value: the page may go while the store answers.
  [](QPointer<LoginPageState> self, QPointer<LoginController> login, bool force) -> QCoro::Task<> {
    const LoginFormCredentials saved = co_await login->loadSavedCredentials();
    // Either object may have been destroyed during the await, so nothing of theirs is touched
    // before this check.
    if (!self || !login) co_return;
    if (self->passwordsKept_ != login->keepsPasswords()) {
      self->passwordsKept_ = login->keepsPasswords();
      Q_EMIT self->changed();
    }
    // Taken before setAccount(), which would hide whether the field had been empty. The signal
    // comes last, when the password is filled in as well.
    const bool accountWasEmpty = self->account_.isEmpty();
    if (force || accountWasEmpty) self->setAccount(saved.account);
    if (force || self->password_.isEmpty()) self->setPassword(saved.password);
    if (accountWasEmpty && !self->account_.isEmpty()) Q_EMIT self->rememberedAccountFilled();
  }(this, &login_, force);
}

void LoginPageState::chooseRegion(int region) {
  // The switch must come first so that the load that follows asks for the new region. Forcing then
  // replaces texts belonging to the previous region, even with empty ones.
  login_.switchRegion(region);
  prefillSavedCredentials(true);
}

}  // namespace nolu
