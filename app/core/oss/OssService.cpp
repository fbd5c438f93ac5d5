/*
 * Uploads files or bytes to object storage and deletes stored objects. getPresignedUrl asks the
 * API for an upload address; the caller passes that to uploadFile or uploadBytes, which check it
 * and share putToPresignedUrl. deleteObjects goes through the API client again. Failed requests
 * come back as nullopt or false, mostly with a log line. The service's coroutines take their
 * arguments by value, because they can outlive the caller's variables.
 */
#include "core/oss/OssService.h"

#include "core/DiagnosticLog.h"
#include "core/http/EndpointRule.h"
#include "core/json/JsonReaders.h"

#include <QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace nolu {

bool isAcceptableUploadUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  return isTransportSafeUrl(u);
}

OssService::OssService(Clock& clock, QObject* parent) : ApiServiceBase(clock, parent) {
  // Meant for the API calls; the PUT to storage sets its own transfer timeout.
  httpClient()->setReceiveTimeoutMs(kReceiveTimeoutMs);
}

QCoro::Task<std::optional<PresignResult>> OssService::getPresignedUrl(QString fileName, QString mimeType) {
  Json body = Json::object();
  body["filename"] = fileName.toStdString();
  body["content_type"] = mimeType.toStdString();
  const HttpResult result = co_await httpClient()->send(HttpRequest::post(QStringLiteral("/oss/presign"), body));
  if (!result.ok()) {
    // The server may explain a failed call in its body; without a JSON object there, the client's
    // own error message is logged.
    const HttpResponse* reply = result.reply();
    if (reply && reply->data.is_object())
      diagnosticLog(QStringLiteral("❌ getPresignedUrl failed: ") + jsonTextOrEmpty(jsonField(reply->data, "msg")));
    else
      diagnosticLog(QStringLiteral("❌ getPresignedUrl error: ") + result.error().message);
    co_return std::nullopt;
  }
  const Json& reply = result.response().data;
  // HTTP 200 alone is not success: the reply's code must read "0" too.
  if (result.response().statusCode != 200 || !reply.is_object() || jsonTextForm(jsonField(reply, "code")) != "0") {
    diagnosticLog(QStringLiteral("❌ getPresignedUrl failed: ") +
                  (reply.is_object() ? jsonTextOrEmpty(jsonField(reply, "msg")) : QString()));
    co_return std::nullopt;
  }
  const Json& data = jsonField(reply, "data");
  if (!data.is_object()) {
    diagnosticLog(QStringLiteral("❌ getPresignedUrl error: data is not a map"));
    co_return std::nullopt;
  }
  PresignResult r;
  r.uploadUrl = jsonTextOrEmpty(jsonField(data, "upload_url"));
  r.accessUrl = jsonTextOrEmpty(jsonField(data, "media_access_url"));
  r.objectKey = jsonTextOrEmpty(jsonField(data, "object_key"));
  if (r.uploadUrl.isEmpty() || r.accessUrl.isEmpty() || r.objectKey.isEmpty()) co_return std::nullopt;
  co_return r;
}

namespace {

// The PUT itself, straight to the network: the presigned URL is the
// credential, so none of the API client's interceptors (the bearer token)
// may touch this request. True for 200, 201 and 204 only.
QCoro::Task<bool> putToPresignedUrl(QString uploadUrl, QString mimeType, qint64 size, QIODevice* body,
                                    const QByteArray* bytes, CancelToken cancel) {
  QNetworkRequest request{QUrl(uploadUrl)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
  request.setHeader(QNetworkRequest::ContentLengthHeader, size);
  // A redirect is not followed: a 307 ends here without a Qt error and falls into the status check
  // below, which returns false.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(int(OssService::kUploadTransferTimeoutMs));
  // Only one source is used: body when it is set, otherwise *bytes, which must then not be null.
  QNetworkReply* reply = body ? sharedNetworkAccessManager()->sendCustomRequest(request, "PUT", body)
                              : sharedNetworkAccessManager()->sendCustomRequest(request, "PUT", *bytes);
  // The device has to stay open until the upload ends; as the reply's child it is freed together
  // with it.
  if (body) body->setParent(reply);
  QPointer<QNetworkReply> guard(reply);
  cancel.onCancel(reply, [guard](const QString&) {
    if (guard) guard->abort();
  });
  // A reply that has finished already will not signal again, and waiting for it would never end.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  // Only schedules the deletion; the reply stays readable below, as nothing after this line
  // suspends.
  reply->deleteLater();
  // This is 0 when no HTTP answer came, for example when the host is not found.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray answer = reply->readAll().left(512);
  if (reply->error() == QNetworkReply::NoError) {
    if (status == 200 || status == 201 || status == 204) co_return true;
    diagnosticLog(
        QStringLiteral("❌ uploadToOss failed: HTTP %1 %2 body=%3")
            .arg(status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), QString::fromUtf8(answer)));
    co_return false;
  }
  diagnosticLog(QStringLiteral("❌ uploadToOss dio error: type=%1 status=%2 message=%3 body=%4")
                    .arg(int(reply->error()))
                    .arg(status)
                    .arg(reply->errorString(), QString::fromUtf8(answer)));
  co_return false;
}

}  // namespace

QCoro::Task<bool> OssService::uploadFile(QString uploadUrl, QString filePath, QString mimeType, CancelToken cancel) {
  if (!isAcceptableUploadUrl(uploadUrl)) {
    diagnosticLog(QStringLiteral("❌ uploadToOss refused an upload URL that is not https"));
    co_return false;
  }
  auto file = std::make_unique<QFile>(filePath);
  if (!file->open(QIODevice::ReadOnly)) {
    diagnosticLog(QStringLiteral("❌ uploadToOss error: cannot read ") + filePath);
    co_return false;
  }
  // Streamed from the file: the body never sits in memory.
  const qint64 size = file->size();
  // release() hands the open file on; from there the reply becomes its owner.
  co_return co_await putToPresignedUrl(std::move(uploadUrl), std::move(mimeType), size, file.release(), nullptr,
                                       std::move(cancel));
}

QCoro::Task<bool> OssService::uploadBytes(QString uploadUrl, QByteArray bytes, QString mimeType) {
  if (!isAcceptableUploadUrl(uploadUrl)) {
    diagnosticLog(QStringLiteral("❌ uploadToOss refused an upload URL that is not https"));
    co_return false;
  }
  // bytes belongs to this coroutine's frame, which lasts until the awaited PUT is done, so its
  // address stays valid.
  co_return co_await putToPresignedUrl(std::move(uploadUrl), std::move(mimeType), bytes.size(), nullptr, &bytes, {});
}

QCoro::Task<bool> OssService::deleteObjects(QStringList keys) {
  QStringList kept;
  for (const QString& k : keys) {
    const QString t = k.trimmed();
    if (!t.isEmpty()) kept.append(t);
  }
  // Keys " a ", "" and " " leave only "a". With no key left there is nothing to delete, which
  // counts as done without a request.
  if (kept.isEmpty()) co_return true;
  Json list = Json::array();
  for (const QString& k : kept) list.push_back(k.toStdString());
  Json body = Json::object();
  body["object_keys"] = std::move(list);
  const HttpResult result = co_await httpClient()->send(HttpRequest::post(QStringLiteral("/oss/delete"), body));
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("❌ deleteObjects error: ") + result.error().message);
    co_return false;
  }
  const Json& reply = result.response().data;
  co_return result.response().statusCode == 200 && reply.is_object() && jsonTextForm(jsonField(reply, "code")) == "0";
}

}  // namespace nolu
