#pragma once

#include "core/http/HttpTypes.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu {

// Payload type of calls that return no data: ApiResult<>.
struct NoData {
  bool operator==(const NoData&) const = default;
};

// Business codes and statuses the client produces itself.
inline constexpr qint64 kApiCodeNoBusinessCode = 50001;
inline constexpr qint64 kApiCodeInvalidArgument = 10003;
inline constexpr qint64 kApiCodeUnauthorized = 401;
inline constexpr qint64 kApiCodeInvalidRefreshToken = 10002;
// Text key of the pre-request "not signed in" failure.
inline constexpr const char* kAuthErrorUnauthorizedKey = "auth_error_unauthorized";

// Outcome of one REST call. ok is true only for success; data is set only on
// success (and not for ApiResult<>'s calls without payload); code is the
// business code (0 on success, 50001 when a failure has none); statusCode the
// HTTP status (0 when no reply arrived); message "" on success, else the
// server's trimmed msg or the caller's fallback text.
template <class T = NoData>
struct ApiResult {
  bool ok = false;
  std::optional<T> data;
  qint64 code = kApiCodeNoBusinessCode;
  qint64 statusCode = 0;
  QString message;

  static ApiResult success(std::optional<T> payload = std::nullopt, qint64 status = 200) {
    return ApiResult{true, std::move(payload), 0, status, QString()};
  }
  static ApiResult failure(qint64 code, qint64 status, QString message) {
    return ApiResult{false, std::nullopt, code, status, std::move(message)};
  }
  // Missing or mismatching input, found before anything was sent.
  static ApiResult invalidArgument(QString message) {
    return failure(kApiCodeInvalidArgument, 400, std::move(message));
  }
  // No usable sign-in, found before anything was sent; message is the text
  // of "auth_error_unauthorized".
  static ApiResult unauthorized(QString message) { return failure(kApiCodeUnauthorized, 401, std::move(message)); }

  // The same failure (or a success without data) for another payload type.
  template <class U>
  ApiResult<U> as() const {
    return ApiResult<U>{ok, std::nullopt, code, statusCode, message};
  }

  bool operator==(const ApiResult&) const = default;
};

// The body's "msg" (its text form) trimmed when that is not empty; else the
// fallback. A body that is not an object gives the fallback.
QString messageFromBody(const nlohmann::ordered_json& body, const QString& fallback);

// The envelope's "code", read leniently (an integer, a real, or a text
// holding an integer literal); the fallback when missing or unreadable.
qint64 envelopeCode(const nlohmann::ordered_json& body, qint64 fallback = kApiCodeNoBusinessCode);

// Outcome of a reply to a call without payload: success only for HTTP 200
// with an object body whose code is 0.
ApiResult<> apiResultFromResponse(const HttpResponse& response, const QString& fallback);

// Text for a failure whose reply carries no envelope (by the error's kind or
// status). The auth error mapping provides the translated one; without it the
// caller's fallback is used.
using HttpErrorText = std::function<QString(const HttpError& error, const QString& fallback)>;

// Outcome of a transport failure: with an envelope in the reply, its code
// (50001 when missing), its msg or the fallback, and the reply's status;
// without one, 50001, the reply's status or 0, and errorText's message.
ApiResult<> apiResultFromErrorNoData(const HttpError& error, const QString& fallback,
                                     const HttpErrorText& errorText = {});

template <class T = NoData>
ApiResult<T> apiResultFromError(const HttpError& error, const QString& fallback, const HttpErrorText& errorText = {}) {
  return apiResultFromErrorNoData(error, fallback, errorText).template as<T>();
}

// The whole mapping for a call without payload.
ApiResult<> apiResultFromHttp(const HttpResult& result, const QString& fallback, const HttpErrorText& errorText = {});

// The whole mapping for a call with payload: HTTP 200, an object body, code 0,
// then parse(data) gives the payload; parse returning nullopt is a failure
// with code 50001, the reply's status and the fallback.
template <class T>
ApiResult<T> apiResultWithData(const HttpResult& result, const QString& fallback,
                               const std::function<std::optional<T>(const nlohmann::ordered_json& data)>& parse,
                               const HttpErrorText& errorText = {}) {
  if (!result.ok()) return apiResultFromError<T>(result.error(), fallback, errorText);
  const HttpResponse& response = result.response();
  ApiResult<> base = apiResultFromResponse(response, fallback);
  if (!base.ok) return base.as<T>();
  static const nlohmann::ordered_json kNull;
  const auto it = response.data.find("data");
  std::optional<T> payload = parse(it == response.data.end() ? kNull : *it);
  if (!payload) return ApiResult<T>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  return ApiResult<T>::success(std::move(payload), response.statusCode);
}

}  // namespace nolu
