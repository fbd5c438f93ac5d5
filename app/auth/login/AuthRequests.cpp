/*
 * Builds the JSON requests for login, registration, codes, phone binding, profile and password,
 * and turns the replies into ApiResult values. Replies that open a session go to the auth
 * service's applyAuthGrant; code and reset replies are only read for success or failure. Calls for
 * a signed-in user first await haveUsableToken, then send a bearer header, and a 401 is passed to
 * handleUnauthorized. Failures carry a translated fallback text for the case that the reply offers
 * none. The small helpers at the end check forms, decode images and mask accounts for the log.
 */
#include "auth/login/AuthRequests.h"

#include "auth/AuthErrors.h"
#include "auth/AuthRecords.h"
#include "auth/AuthService.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>

namespace nolu {

namespace {

std::string requestUtf8(const QString& s) { return s.toStdString(); }
QString requestBoolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString routeForLogs(const AuthService& auth) {
  Q_UNUSED(auth);
  return QStringLiteral("-");
}

// The body's envelope as a result without payload (success: HTTP 200, code 0).
ApiResult<> resultOf(const HttpResult& reply, const QString& fallback) {
  if (!reply.ok()) return authApiResultFromError(reply.error(), fallback);
  return apiResultFromResponse(reply.response(), fallback);
}

// Call it after haveUsableToken: with no access token the header would be just "Bearer " with
// nothing behind it.
HttpRequest bearerPost(const AuthService& auth, const QString& path, Json body) {
  HttpRequest request = HttpRequest::post(path, std::move(body));
  request.headers.set(QStringLiteral("Authorization"),
                      QStringLiteral("Bearer ") + auth.accessToken().value_or(QString()));
  return request;
}

// A bearer request on the own client; a 401 reply signs the user out.
QCoro::Task<ApiResult<>> sendSignedIn(AuthService& auth, HttpRequest request, QString fallback) {
  const HttpResult reply = co_await sendWithBearer(auth, std::move(request));
  if (!reply.ok()) co_return authApiResultFromError(reply.error(), fallback);
  co_return apiResultFromResponse(reply.response(), fallback);
}

// Adds the device fields to the top level of the body. A device field with the same name as a body
// field replaces it, so anything that must win has to be set afterwards.
Json withDevice(const AuthService& auth, Json body) {
  const Json device = auth.deviceInfoPayload();
  for (auto it = device.begin(); it != device.end(); ++it) body[it.key()] = it.value();
  return body;
}

}  // namespace

// Waits for ensureValidToken and then looks at the token itself as well, so true means there is a
// non-empty token to send. Callers answer false with an unauthorized result and send nothing.
QCoro::Task<bool> haveUsableToken(AuthService& auth) {
  const bool ready = co_await auth.ensureValidToken();
  co_return ready && !auth.accessToken().value_or(QString()).isEmpty();
}

QCoro::Task<HttpResult> sendWithBearer(AuthService& auth, HttpRequest request) {
  // Copied before the wait, because the session may hold another token by the time the reply
  // arrives. handleUnauthorized must be told which token was refused, not which one is current.
  const QString token = auth.accessToken().value_or(QString());
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  const HttpResult reply = co_await auth.httpClient()->send(request);
  if (!reply.ok() && reply.error().statusCode() == 401) auth.handleUnauthorized(token);
  co_return reply;
}

bool isSignedInAs(const AuthService& auth, const QString& account) {
  if (!auth.isLoggedIn() || !auth.hasAccessTokenValidFor(0)) return false;
  const QString wanted = account.trimmed().toLower();
  if (wanted.isEmpty() || !auth.currentUser()) return false;
  const UserProfile& user = *auth.currentUser();
  if (wanted == user.username.trimmed().toLower()) return true;
  const QString email = user.email.trimmed().toLower();
  return !email.isEmpty() && wanted == email;
}

QCoro::Task<ApiResult<>> loginWithPassword(AuthService& auth, QString account, QString password) {
  const QString fallback = i18n("login_error_failed");
  // The log lines below use this form, so the typed account does not appear there in full.
  const QString masked = maskAccount(account);
  diagnosticLog(QStringLiteral("🔐 AuthService.login request start: account=%1 route=%2 logged_in=%3 "
                               "has_usable_token=%4 current_user=%5 same_account=%6")
                    .arg(masked, routeForLogs(auth), requestBoolText(auth.isLoggedIn()),
                         requestBoolText(auth.hasAccessTokenValidFor(0)),
                         auth.currentUserId().value_or(QStringLiteral("-")),
                         requestBoolText(isSignedInAs(auth, account))));
  Json body = Json::object();
  body["account"] = requestUtf8(account);
  body["password"] = requestUtf8(password);
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/login"), withDevice(auth, body));
  // The status sits in a different place for a good reply and an error, so it is picked once for
  // both log lines.
  const qint64 status = reply.ok() ? reply.response().statusCode : reply.error().statusCode();
  diagnosticLog(QStringLiteral("🔐 AuthService.login response received: account=%1 status=%2").arg(masked).arg(status));
  if (!reply.ok()) {
    diagnosticLog(QStringLiteral("❌ AuthService.login http error: account=%1 status=%2 message=%3")
                      .arg(masked)
                      .arg(status)
                      .arg(reply.error().message));
  }
  // A failed reply goes on to applyAuthGrant too, which makes the result for both cases; the
  // branch above only logs.
  co_return co_await auth.applyAuthGrant(reply, fallback);
}

QCoro::Task<ApiResult<>> loginWithGoogleIdToken(AuthService& auth, QString idToken) {
  Json body = Json::object();
  body["id_token"] = requestUtf8(idToken);
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/oauth2/google"), withDevice(auth, body));
  co_return co_await auth.applyAuthGrant(reply, i18n("login_google_error_failed"));
}

QCoro::Task<ApiResult<>> registerAccount(AuthService& auth, QString email, QString code, QString password,
                                         QString region) {
  Json body = Json::object();
  body["email"] = requestUtf8(email.trimmed());
  body["password"] = requestUtf8(password.trimmed());
  body["email_code"] = requestUtf8(code);
  body = withDevice(auth, body);
  // Set after the device fields, so a region given by the caller would replace a device field of
  // that name. An empty one is left out of the body.
  if (!region.isEmpty()) body["region"] = requestUtf8(region);
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/register"), body);
  co_return co_await auth.applyAuthGrant(reply, i18n("register_error_failed"));
}

QCoro::Task<ApiResult<>> sendEmailCode(AuthService& auth, QString email, QString scene,
                                       std::optional<QString> captchaId, std::optional<QString> captchaValue) {
  Json body = Json::object();
  body["email"] = requestUtf8(email);
  body["scene"] = requestUtf8(scene);
  // A missing or blank captcha part is left out altogether instead of being sent as an empty
  // string; the two parts are judged separately.
  if (captchaId && !captchaId->trimmed().isEmpty()) body["captcha_id"] = requestUtf8(captchaId->trimmed());
  if (captchaValue && !captchaValue->trimmed().isEmpty()) body["captcha_value"] = requestUtf8(captchaValue->trimmed());
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/send-code"), body);
  co_return resultOf(reply, i18n("auth_send_code_failed"));
}

// The reply is read for success or failure only. No grant is applied, so a reset does not sign the
// user in by itself.
QCoro::Task<ApiResult<>> resetPassword(AuthService& auth, QString email, QString code, QString newPassword) {
  Json body = Json::object();
  body["email"] = requestUtf8(email);
  body["new_password"] = requestUtf8(newPassword);
  body["email_code"] = requestUtf8(code);
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/reset-password"), body);
  co_return resultOf(reply, i18n("reset_error_failed"));
}

// The captcha parts come first here but last in sendEmailCode. Phone and scene are both plain
// strings, so the compiler does not notice a swap.
QCoro::Task<ApiResult<>> sendSmsCode(AuthService& auth, std::optional<QString> captchaId,
                                     std::optional<QString> captchaValue, QString phoneE164, QString scene) {
  Json body = Json::object();
  body["phone_e164"] = requestUtf8(phoneE164.trimmed());
  body["scene"] = requestUtf8(scene);
  if (captchaId && !captchaId->trimmed().isEmpty()) body["captcha_id"] = requestUtf8(captchaId->trimmed());
  if (captchaValue && !captchaValue->trimmed().isEmpty()) body["captcha_value"] = requestUtf8(captchaValue->trimmed());
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/sms/send"), body);
  co_return resultOf(reply, i18n("auth_send_code_failed"));
}

// The code comes before the phone number, as in bindPhone; both are strings, so swapped arguments
// would still compile.
QCoro::Task<ApiResult<>> loginWithPhoneCode(AuthService& auth, QString code, QString phoneE164) {
  Json body = Json::object();
  body["phone_e164"] = requestUtf8(phoneE164.trimmed());
  body["code"] = requestUtf8(code.trimmed());
  const HttpResult reply =
      co_await auth.postWithTimeout(QStringLiteral("/auth/phone/login-code"), withDevice(auth, body));
  co_return co_await auth.applyAuthGrant(reply, i18n("login_error_failed"));
}

QCoro::Task<ApiResult<>> bindPhone(AuthService& auth, QString code, QString phoneE164) {
  // Without a usable token the call ends here and no request is sent.
  if (!co_await haveUsableToken(auth)) co_return ApiResult<>::unauthorized(i18n("auth_error_unauthorized"));
  Json body = Json::object();
  body["phone_e164"] = requestUtf8(phoneE164.trimmed());
  body["code"] = requestUtf8(code.trimmed());
  co_return co_await sendSignedIn(auth, bearerPost(auth, QStringLiteral("/users/bind-phone"), body),
                                  i18n("phone_bind_failed"));
}

QCoro::Task<ApiResult<UserProfile>> fetchProfile(AuthService& auth) {
  const QString fallback = i18n("common_error");
  if (!co_await haveUsableToken(auth)) co_return ApiResult<UserProfile>::unauthorized(i18n("auth_error_unauthorized"));
  // The same copy serves the header and the 401 report below, so the report names the token this
  // request carried even if it was renewed meanwhile.
  const QString token = auth.accessToken().value_or(QString());
  HttpRequest request = HttpRequest::get(QStringLiteral("/users/profile"));
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  const HttpResult reply = co_await auth.httpClient()->send(request);
  if (!reply.ok()) {
    if (reply.error().statusCode() == 401) auth.handleUnauthorized(token);
    co_return authApiResultFromError<UserProfile>(reply.error(), fallback);
  }
  const HttpResponse& response = reply.response();
  const std::optional<Json> body = asJsonObject(response.data);
  // A reply that is not a JSON object has no envelope to take a code from, hence the special code
  // and the fallback text.
  if (response.statusCode != 200 || !body) {
    co_return ApiResult<UserProfile>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  }
  const qint64 code = envelopeCode(*body);
  // HTTP 200 can still carry a refusal: a non-zero envelope code is passed on with the message
  // from the body, or the fallback.
  if (code != 0) co_return ApiResult<UserProfile>::failure(code, response.statusCode, messageFromBody(*body, fallback));
  const std::optional<Json> data = asJsonObject(jsonField(*body, "data"));
  const std::optional<UserProfile> profile = data ? UserProfile::fromJson(*data) : std::nullopt;
  // A profile with a blank id is refused before replaceCurrentUser, so a malformed reply cannot
  // overwrite the stored user.
  if (!profile || profile->id.trimmed().isEmpty()) {
    co_return ApiResult<UserProfile>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  }
  co_await auth.replaceCurrentUser(*profile);
  co_return ApiResult<UserProfile>::success(profile, response.statusCode ? response.statusCode : 200);
}

// Needs no session: it goes out without a bearer header and does not check for a token.
QCoro::Task<ApiResult<CaptchaChallenge>> fetchCaptcha(AuthService& auth) {
  const QString fallback = i18n("captcha_fetch_failed");
  const HttpResult reply = co_await auth.getWithTimeout(QStringLiteral("/auth/captcha"));
  if (!reply.ok()) co_return authApiResultFromError<CaptchaChallenge>(reply.error(), fallback);
  const HttpResponse& response = reply.response();
  const std::optional<Json> body = asJsonObject(response.data);
  if (response.statusCode != 200 || !body) {
    co_return ApiResult<CaptchaChallenge>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  }
  const qint64 code = envelopeCode(*body);
  if (code != 0) {
    co_return ApiResult<CaptchaChallenge>::failure(code, response.statusCode, messageFromBody(*body, fallback));
  }
  const Json& data = jsonField(*body, "data");
  CaptchaChallenge challenge;
  challenge.captchaId = trimmedText(jsonField(data, "captcha_id"));
  const Json& image = jsonField(data, "b64s");
  // A value that is not a string becomes empty text, and the check below turns that into a
  // failure.
  challenge.image = image.is_string() ? QString::fromStdString(image.get<std::string>()) : QString();
  // Both parts are needed, the image to show and the id to send back with the answer, so a success
  // has neither of them empty.
  if (challenge.captchaId.isEmpty() || challenge.image.isEmpty()) {
    co_return ApiResult<CaptchaChallenge>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  }
  co_return ApiResult<CaptchaChallenge>::success(challenge, response.statusCode ? response.statusCode : 200);
}

// Sends an empty JSON object: the bearer token alone tells the server whose code is wanted.
QCoro::Task<ApiResult<>> sendPasswordEmailCode(AuthService& auth) {
  const QString fallback = i18n("me_change_password_send_code_failed");
  if (!co_await haveUsableToken(auth)) co_return ApiResult<>::unauthorized(i18n("auth_error_unauthorized"));
  HttpRequest request = bearerPost(auth, QStringLiteral("/users/password/email-code"), Json::object());
  co_return co_await sendSignedIn(auth, request, fallback);
}

// Trims first and tests afterwards, so a password of spaces only is refused without a request.
// When both inputs are blank, the password is the one reported.
QCoro::Task<ApiResult<>> changePassword(AuthService& auth, QString emailCode, QString newPassword) {
  const QString password = newPassword.trimmed();
  const QString code = emailCode.trimmed();
  if (password.isEmpty()) co_return ApiResult<>::invalidArgument(i18n("auth_error_password_required"));
  if (code.isEmpty()) co_return ApiResult<>::invalidArgument(i18n("auth_error_email_code_required"));
  if (!co_await haveUsableToken(auth)) co_return ApiResult<>::unauthorized(i18n("auth_error_unauthorized"));
  Json body = Json::object();
  body["new_password"] = requestUtf8(password);
  body["email_code"] = requestUtf8(code);
  co_return co_await sendSignedIn(auth, bearerPost(auth, QStringLiteral("/users/password"), body),
                                  i18n("me_change_password_failed"));
}

// A blank session id or poll token gives the same text as a failed exchange and sends nothing. A
// good reply signs the user in on this device through applyAuthGrant.
QCoro::Task<ApiResult<>> exchangeQrLogin(AuthService& auth, QString sessionId, QString pollToken) {
  const QString fallback = i18n("login_qr_exchange_failed");
  const QString sid = sessionId.trimmed();
  const QString token = pollToken.trimmed();
  if (sid.isEmpty() || token.isEmpty()) co_return ApiResult<>::invalidArgument(fallback);
  Json body = Json::object();
  body["qr_session_id"] = requestUtf8(sid);
  body["poll_token"] = requestUtf8(token);
  const HttpResult reply = co_await auth.postWithTimeout(QStringLiteral("/auth/qr/exchange"), withDevice(auth, body));
  co_return co_await auth.applyAuthGrant(reply, fallback);
}

bool isValidEmail(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(([^<>()[\]\\.,;:\s@"]+(\.[^<>()[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)"));
  // \s follows the ECMAScript class here: Qt's \s already covers the
  // Unicode spaces, and ".+" must not cross a line break, as in ECMAScript.
  return pattern.match(text).hasMatch();
}

// Gives the first problem in the order e-mail, password, code, so the form shows one message at a
// time; no value means that all three passed.
std::optional<QString> emailCodeFormProblem(const QString& email, const QString& password, const QString& code) {
  if (!isValidEmail(email)) return i18n("auth_error_email_invalid");
  if (password.isEmpty()) return i18n("auth_error_password_required");
  if (code.isEmpty()) return i18n("auth_error_email_code_required");
  return std::nullopt;
}

std::optional<QByteArray> decodeDataUrlImage(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  const qsizetype marker = t.indexOf(QLatin1String("base64,"));
  // 7 is the length of "base64,". In "data:image/png;base64,iVBO" the marker is at 15, so decoding
  // starts at 22. Text without the marker is taken as bare base64.
  if (marker >= 0) t = t.mid(marker + 7);
  // The default mode skips characters outside the alphabet and would return damaged bytes; this
  // option makes them an error.
  const auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  // Latin-1 conversion turns other characters into '?', which fails above.
  return decoded.decoded;
}

QString maskAccount(const QString& account) {
  const QString t = account.trimmed();
  if (t.isEmpty()) return QStringLiteral("(empty)");
  const qsizetype at = t.indexOf(u'@');
  // Covers both no '@' (-1) and a leading '@' (0), where there is no local part to mask.
  if (at < 1) {
    // With one or two characters, showing the first and the last would reveal the whole text: "ab"
    // becomes "a***", while "abcde" becomes "a***e".
    if (t.size() <= 2) return t.left(1) + QStringLiteral("***");
    return t.left(1) + QStringLiteral("***") + t.right(1);
  }
  const QString local = t.left(at);
  QString out = local.left(1) + QStringLiteral("***");
  if (local.size() >= 2) out += local.right(1);
  return out + t.mid(at);
}

}  // namespace nolu
