/*
 * Maps the outcome of a REST call without payload to an ApiResult. A reply and a transport error
 * take separate paths, yet both read code and msg through the same helpers. So an error reply that
 * still carries an envelope reports the server's own code and text.
 */
#include "core/http/ApiResult.h"

#include "core/json/JsonReaders.h"

namespace nolu {

QString messageFromBody(const nlohmann::ordered_json& body, const QString& fallback) {
  if (!body.is_object()) return fallback;
  const QString msg = trimmedText(jsonField(body, "msg"));
  return msg.isEmpty() ? fallback : msg;
}

qint64 envelopeCode(const nlohmann::ordered_json& body, qint64 fallback) {
  return parseIntOr(jsonField(body, "code"), fallback);
}

ApiResult<> apiResultFromResponse(const HttpResponse& response, const QString& fallback) {
  if (response.statusCode != 200 || !response.data.is_object()) {
    return ApiResult<>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  }
  const qint64 code = envelopeCode(response.data);
  // A missing or unreadable code comes back as 50001, the default of envelopeCode, and so counts
  // as a failure and not as 0.
  if (code != 0) return ApiResult<>::failure(code, response.statusCode, messageFromBody(response.data, fallback));
  return ApiResult<>::success(std::nullopt, 200);
}

ApiResult<> apiResultFromErrorNoData(const HttpError& error, const QString& fallback, const HttpErrorText& errorText) {
  const qint64 status = error.statusCode();
  if (error.response && error.response->data.is_object()) {
    const nlohmann::ordered_json& body = error.response->data;
    // For status 400 with code 7 and msg " Busy " this gives 7, 400 and "Busy"; errorText is not
    // asked.
    return ApiResult<>::failure(envelopeCode(body), status, messageFromBody(body, fallback));
  }
  return ApiResult<>::failure(kApiCodeNoBusinessCode, status, errorText ? errorText(error, fallback) : fallback);
}

ApiResult<> apiResultFromHttp(const HttpResult& result, const QString& fallback, const HttpErrorText& errorText) {
  if (!result.ok()) return apiResultFromErrorNoData(result.error(), fallback, errorText);
  return apiResultFromResponse(result.response(), fallback);
}

}  // namespace nolu
