#pragma once

#include "core/http/ApiResult.h"
#include "core/http/HttpTypes.h"
#include "core/json/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

class AuthService;
struct UserProfile;

// The sign-in requests of the login, phone, registration, reset and
// password pages. They run on the auth service's own client (no bearer
// header unless stated) and end in its grant where a reply signs in.

// A captcha picture and the id its answer is checked against.
struct CaptchaChallenge {
  QString captchaId;
  QString image;  // base64, optionally as a data URL
};

// Whether a request for the signed-in user may go out: the token was made
// valid (refreshed when it would expire) and is not empty.
QCoro::Task<bool> haveUsableToken(AuthService& auth);
// Sends the request on the auth service's own client with the bearer header
// of the current token; a 401 reply signs the user out (once).
QCoro::Task<HttpResult> sendWithBearer(AuthService& auth, HttpRequest request);

// Whether the account names the signed-in user (username or e-mail, compared
// trimmed and in lower case) while an unexpired access token is held.
bool isSignedInAs(const AuthService& auth, const QString& account);

// Password sign-in. The password is always checked by the server, also when
// the account is the one already signed in: a local shortcut would accept
// any password for it (and then remember that password).
QCoro::Task<ApiResult<>> loginWithPassword(AuthService& auth, QString account, QString password);
QCoro::Task<ApiResult<>> loginWithGoogleIdToken(AuthService& auth, QString idToken);

// Registration and the e-mailed codes (scene "register" or "reset").
QCoro::Task<ApiResult<>> registerAccount(AuthService& auth, QString email, QString code, QString password,
                                         QString region);
QCoro::Task<ApiResult<>> sendEmailCode(AuthService& auth, QString email, QString scene,
                                       std::optional<QString> captchaId = std::nullopt,
                                       std::optional<QString> captchaValue = std::nullopt);
QCoro::Task<ApiResult<>> resetPassword(AuthService& auth, QString email, QString code, QString newPassword);

// Phone flows and the captcha.
QCoro::Task<ApiResult<>> sendSmsCode(AuthService& auth, std::optional<QString> captchaId,
                                     std::optional<QString> captchaValue, QString phoneE164, QString scene);
QCoro::Task<ApiResult<>> loginWithPhoneCode(AuthService& auth, QString code, QString phoneE164);
QCoro::Task<ApiResult<>> bindPhone(AuthService& auth, QString code, QString phoneE164);
QCoro::Task<ApiResult<UserProfile>> fetchProfile(AuthService& auth);
QCoro::Task<ApiResult<CaptchaChallenge>> fetchCaptcha(AuthService& auth);

// Password change of the signed-in user (bearer header).
QCoro::Task<ApiResult<>> sendPasswordEmailCode(AuthService& auth);
QCoro::Task<ApiResult<>> changePassword(AuthService& auth, QString emailCode, QString newPassword);

// The QR session exchange that ends a QR sign-in on this device.
QCoro::Task<ApiResult<>> exchangeQrLogin(AuthService& auth, QString sessionId, QString pollToken);

// Full match of the sign-in pages' e-mail pattern (callers pass trimmed text).
bool isValidEmail(const QString& text);

// The first problem of an e-mail form with a code (registration, reset), as
// the text to show; none when the trimmed e-mail, password and code will do.
std::optional<QString> emailCodeFormProblem(const QString& email, const QString& password, const QString& code);

// The bytes of a captcha picture: everything up to and including the first
// "base64," is dropped, the rest decoded strictly; none when empty or not
// base64.
std::optional<QByteArray> decodeDataUrlImage(const QString& text);

// The account as log lines show it ("a***e@example.com", "(empty)").
QString maskAccount(const QString& account);

}  // namespace nolu
