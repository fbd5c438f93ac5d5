/*
 * Sends a report in two separate POST calls: one asks for a key and an upload URL for a file, the
 * other files the report with the keys it is given. Both build a JSON body, await the HTTP client,
 * pass the reply through a small checking lambda and log a failed request before returning. The
 * upload to the URL does not happen here, so a caller must do it between the two calls.
 */
#include "social/reports/ReportService.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

// Returns early on success, so error() is read only on a failed result; the two log lines hold the
// message for the user and the underlying error.
void logFailure(const char* operation, const HttpResult& result, const QString& message) {
  if (result.ok()) return;
  const QString head = QStringLiteral("ReportService.") + QLatin1String(operation);
  diagnosticLog(head + QStringLiteral(" failed: ") + message);
  diagnosticLog(head + QStringLiteral(" error: ") + result.error().message);
}

}  // namespace

ReportService::ReportService(Clock& clock, QObject* parent) : ApiServiceBase(clock, parent) {
  httpClient()->setReceiveTimeoutMs(kReceiveTimeoutMs);
}

QCoro::Task<ApiResult<ReportAssetPresign>> ReportService::presignAsset(QString contentType, QString fileName) {
  const QString fallback = i18n("report_upload_failed");
  const QString type = contentType.trimmed();
  const QString name = fileName.trimmed();
  if (type.isEmpty() || name.isEmpty()) co_return ApiResult<ReportAssetPresign>::invalidArgument(fallback);
  Json body = Json::object();
  body["filename"] = name.toStdString();
  body["content_type"] = type.toStdString();
  const HttpResult result =
      co_await httpClient()->send(HttpRequest::post(QStringLiteral("/reports/assets/presign"), std::move(body)));
  ApiResult<ReportAssetPresign> out = apiResultWithData<ReportAssetPresign>(
      result, fallback, [](const Json& data) -> std::optional<ReportAssetPresign> {
        // Both texts must be non-empty, so a result never holds a key without its URL; an upload
        // could not go ahead with only one of them.
        if (!data.is_object()) return std::nullopt;
        ReportAssetPresign p{trimmedText(jsonField(data, "asset_key")), trimmedText(jsonField(data, "upload_url"))};
        if (p.assetKey.isEmpty() || p.uploadUrl.isEmpty()) return std::nullopt;
        return p;
      });
  logFailure("presignAsset", result, out.message);
  co_return out;
}

QCoro::Task<ApiResult<>> ReportService::createReport(QStringList assetKeys, QString description, QString reasonCode,
                                                     QString sourceSessionId, QString targetSessionId,
                                                     QString targetType, QString targetUserId) {
  Json keys = Json::array();
  // Keys keep their order, and a blank one is sent as an empty string rather than dropped.
  for (const QString& k : assetKeys) keys.push_back(k.trimmed().toStdString());
  Json body = Json::object();
  body["target_type"] = targetType.trimmed().toStdString();
  body["target_user_id"] = targetUserId.trimmed().toStdString();
  body["target_session_id"] = targetSessionId.trimmed().toStdString();
  body["source_session_id"] = sourceSessionId.trimmed().toStdString();
  body["reason_code"] = reasonCode.trimmed().toStdString();
  body["description"] = description.trimmed().toStdString();
  body["asset_keys"] = std::move(keys);
  const HttpResult result = co_await httpClient()->send(HttpRequest::post(QStringLiteral("/reports"), std::move(body)));
  // Success needs a data map as well.
  ApiResult<Json> out =
      apiResultWithData<Json>(result, i18n("report_submit_failed"), [](const Json& data) -> std::optional<Json> {
        if (!data.is_object()) return std::nullopt;
        return data;
      });
  logFailure("createReport", result, out.message);
  // The data map only served as a check; the caller gets a result without it.
  co_return out.as<NoData>();
}

}  // namespace nolu
