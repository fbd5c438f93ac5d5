/*
 * Sends the four QR sign-in requests and turns their replies into typed results. The methods that
 * take arguments trim them and refuse blank ones before anything is sent. A reply then goes
 * through qrLoginDataResult or, where no data is expected, qrLoginVoidResult, which sort out
 * transport errors, refusals by code and malformed bodies. The fromJson functions run last and do
 * not fail: a field they cannot use is left empty or 0, and the caller has to judge it.
 */
#include "auth/login/QrLoginService.h"

#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

namespace {

// A JSON body wins over the bare status: a 403 with code 10004 gives 10004, 403 and the body's
// message. A 502 with an HTML page gives no business code, 502 and the fallback. The status is 0
// when no response came.
template <class T>
ApiResult<T> fromError(const HttpError& error, const QString& fallback) {
  const qint64 status = error.response ? error.response->statusCode : 0;
  if (error.response) {
    if (const std::optional<Json> body = asJsonObject(error.response->data)) {
      return ApiResult<T>::failure(envelopeCode(*body), status, messageFromBody(*body, fallback));
    }
  }
  return ApiResult<T>::failure(kApiCodeNoBusinessCode, status, fallback);
}

}  // namespace

QrLoginSession QrLoginSession::fromJson(const Json& data) {
  QrLoginSession s;
  s.qrSessionId = trimmedText(jsonField(data, "qr_session_id"));
  s.qrText = trimmedText(jsonField(data, "qr_text"));
  s.pollToken = trimmedText(jsonField(data, "poll_token"));
  // Zero here means that QrLoginController arms no expiry timer; a zero interval below makes it
  // poll at its default.
  s.expiresIn = parseIntOr(jsonField(data, "expires_in"), 0);
  s.pollIntervalMs = parseIntOr(jsonField(data, "poll_interval_ms"), 0);
  return s;
}

QrLoginStatus QrLoginStatus::fromJson(const Json& data) {
  QrLoginStatus s;
  s.status = trimmedText(jsonField(data, "status"));
  // A missing expires_in reads as 0, which QrLoginController::pollOnce takes for an expired
  // session whatever the status.
  s.expiresIn = parseIntOr(jsonField(data, "expires_in"), 0);
  const Json& scanner = jsonField(data, "scanner_user");
  if (scanner.is_object()) {
    const QString nickname = outsideNameText(jsonField(scanner, "nickname"));
    // A blank nickname stays unset, the same as a reply without a scanner.
    if (!nickname.isEmpty()) s.scannerNickname = nickname;
  }
  return s;
}

QrScanTicket QrScanTicket::fromJson(const Json& data) {
  QrScanTicket t;
  // confirm sends this id back; if it is empty, confirm refuses without a request.
  t.qrSessionId = trimmedText(jsonField(data, "qr_session_id"));
  const Json& device = jsonField(data, "device");
  if (device.is_object()) {
    t.deviceLabel = outsideNameText(jsonField(device, "label"));
    t.deviceLocation = outsideNameText(jsonField(device, "location"));
    // The ip stands in only when the location is empty; with neither, the field stays empty.
    if (t.deviceLocation.isEmpty()) t.deviceLocation = outsideNameText(jsonField(device, "ip"));
  }
  if (t.deviceLabel.isEmpty()) t.deviceLabel = outsideNameText(jsonField(data, "device_label"));
  return t;
}

// The checks go from the outside in: transport, JSON object, code, data. parse is therefore called
// with an object and nothing else.
template <class T>
ApiResult<T> qrLoginDataResult(const HttpResult& reply, const QString& fallback, T (*parse)(const Json&)) {
  if (!reply.ok()) return fromError<T>(reply.error(), fallback);
  const std::optional<Json> body = asJsonObject(reply.response().data);
  if (!body) return ApiResult<T>::failure(kApiCodeNoBusinessCode, 0, fallback);
  const qint64 code = envelopeCode(*body);
  // The HTTP request itself went through, so a refusal such as code 10011 is reported with status
  // 200.
  if (code != 0) return ApiResult<T>::failure(code, 200, messageFromBody(*body, fallback));
  const Json& data = jsonField(*body, "data");
  // Code 0 with missing data, or data that is an array, still fails, so a success carries a parsed
  // value.
  if (!data.is_object()) return ApiResult<T>::failure(kApiCodeNoBusinessCode, 0, fallback);
  return ApiResult<T>::success(parse(data), 200);
}

// The template's body lives in this file and the header only declares it. A new result type needs
// its own line here, or other files that use it will not link.
template ApiResult<QrLoginSession> qrLoginDataResult(const HttpResult&, const QString&,
                                                     QrLoginSession (*)(const Json&));
template ApiResult<QrLoginStatus> qrLoginDataResult(const HttpResult&, const QString&, QrLoginStatus (*)(const Json&));
template ApiResult<QrScanTicket> qrLoginDataResult(const HttpResult&, const QString&, QrScanTicket (*)(const Json&));

// Data is not looked at, and a success holds none, so callers must test ok and not data.
ApiResult<> qrLoginVoidResult(const HttpResult& reply, const QString& fallback) {
  if (!reply.ok()) return fromError<NoData>(reply.error(), fallback);
  const std::optional<Json> body = asJsonObject(reply.response().data);
  if (!body) return ApiResult<>::failure(kApiCodeNoBusinessCode, 0, fallback);
  const qint64 code = envelopeCode(*body);
  if (code != 0) return ApiResult<>::failure(code, 200, messageFromBody(*body, fallback));
  return ApiResult<>::success(std::nullopt, 200);
}

// Both timeouts are 10 seconds. The service owns the client and hands the auth service a bare
// pointer, so the client has to exist before it is attached.
QrLoginService::QrLoginService(AuthService& auth, Clock& clock, QObject* parent) : QObject(parent) {
  HttpClientOptions options;
  options.connectTimeoutMs = 10'000;
  options.receiveTimeoutMs = 10'000;
  client_ = std::make_unique<HttpClient>(options, nullptr, &clock);
  auth.attachHttpClient(client_.get());
}

QrLoginService::~QrLoginService() = default;

QCoro::Task<ApiResult<QrLoginSession>> QrLoginService::createSession() {
  Json body = Json::object();
  body["device_label"] = "web_desktop";
  const HttpResult reply = co_await client_->send(HttpRequest::post(QStringLiteral("/auth/qr/create"), body));
  co_return qrLoginDataResult(reply, i18n("login_qr_create_failed"), &QrLoginSession::fromJson);
}

// The strings are taken by value because the controller may clear its own copies, as reset does,
// while the request is waiting.
QCoro::Task<ApiResult<QrLoginStatus>> QrLoginService::fetchStatus(QString sessionId, QString pollToken) {
  const QString fallback = i18n("login_qr_status_failed");
  const QString sid = sessionId.trimmed();
  const QString token = pollToken.trimmed();
  if (sid.isEmpty() || token.isEmpty()) co_return ApiResult<QrLoginStatus>::invalidArgument(fallback);
  HttpRequest request = HttpRequest::get(QStringLiteral("/auth/qr/status"));
  request.query.append({QStringLiteral("session_id"), sid});
  request.query.append({QStringLiteral("poll_token"), token});
  const HttpResult reply = co_await client_->send(request);
  co_return qrLoginDataResult(reply, fallback, &QrLoginStatus::fromJson);
}

// The whole trimmed link is sent, not its sid and qt taken apart.
QCoro::Task<ApiResult<QrScanTicket>> QrLoginService::scan(QString rawText) {
  const QString fallback = i18n("login_qr_scan_failed");
  const QString text = rawText.trimmed();
  if (text.isEmpty()) co_return ApiResult<QrScanTicket>::invalidArgument(fallback);
  Json body = Json::object();
  body["raw_payload"] = text.toStdString();
  const HttpResult reply = co_await client_->send(HttpRequest::post(QStringLiteral("/auth/qr/scan"), body));
  co_return qrLoginDataResult(reply, fallback, &QrScanTicket::fromJson);
}

// Approval and rejection use the same request and differ only in the approve field.
QCoro::Task<ApiResult<>> QrLoginService::confirm(bool approve, QString sessionId) {
  const QString fallback = i18n("login_qr_confirm_failed");
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return ApiResult<>::invalidArgument(fallback);
  Json body = Json::object();
  body["qr_session_id"] = sid.toStdString();
  body["approve"] = approve;
  const HttpResult reply = co_await client_->send(HttpRequest::post(QStringLiteral("/auth/qr/confirm"), body));
  co_return qrLoginVoidResult(reply, fallback);
}

}  // namespace nolu
