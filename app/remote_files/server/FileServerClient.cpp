/*
 * Sends the requests of a host's file server and reports each one as an outcome that is either
 * empty of failure or carries one with its text. Ping, manifest, text and upload build a client
 * from a set of time-outs and the certificate rule, await its reply, and turn a failed result into
 * a TransferFailure. The download instead fills a job and awaits downloadHostFile, which streams
 * the body to disk. Calls share just the rule and the clock and keep nothing between them, so they
 * need no order. The user's wording of a failure is picked separately, from its status or kind.
 */
#include "remote_files/server/FileServerClient.h"

#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "remote_files/server/HostFileDownload.h"

#include <QFile>
#include <QUrl>
#include <stdexcept>

namespace nolu {
namespace {

struct Timeouts {
  qint64 connectMs;
  qint64 receiveMs;
  qint64 sendMs;
};
constexpr Timeouts kPing{3'000, 3'000, 0};
constexpr Timeouts kManifest{10'000, 30'000, 0};
constexpr Timeouts kDownload{30'000, 30'000, 0};
// Sending may take 1'800'000 ms, which is 30 minutes, while the reply that follows is given 10
// seconds.
constexpr Timeouts kUpload{30'000, 10'000, 1'800'000};
constexpr Timeouts kText{15'000, 30'000, 0};
// What may wait unread between the socket and the file.
constexpr qint64 kDownloadBufferBytes = 1 << 20;

std::unique_ptr<HttpClient> clientFor(const Timeouts& t, const std::shared_ptr<const TailnetCertificateRule>& rule,
                                      Clock& clock) {
  HttpClientOptions options;
  options.connectTimeoutMs = t.connectMs;
  options.receiveTimeoutMs = t.receiveMs;
  options.sendTimeoutMs = t.sendMs;
  return std::unique_ptr<HttpClient>(createFileServerHttpClient(options, nullptr, &clock, rule));
}

QString endpoint(const QString& base, const char* path) {
  QString b = base.trimmed();
  while (b.endsWith(u'/')) b.chop(1);
  return b + QLatin1String(path);
}

// Call this only for a result that is not ok, since it reads the error without a check. The
// message is copied to text as well, so both kinds of failure carry one.
TransferFailure failureOf(const HttpResult& result) {
  TransferFailure f;
  f.http = result.error();
  f.text = result.error().message;
  return f;
}

}  // namespace

// Goes from the most specific to the least: a local failure's own text, then known statuses, then
// the kind of failure. A 401 matches none of the statuses, so a BadResponse with it ends at the
// general network text.
QString describeTransferError(const TransferFailure& failure) {
  if (!failure.http) return failure.text;
  const HttpError& e = *failure.http;
  if (e.response) {
    const int status = e.response->statusCode;
    if (status == 404) return i18n("remote_files_error_not_found");
    if (status == 403) return i18n("remote_files_error_forbidden");
    if (status == 400) return i18n("remote_files_error_bad_path");
    if (status >= 500) return i18n("remote_files_error_host");
  }
  // There is no default label, so a compiler can point out a new kind that has no case here.
  switch (e.kind) {
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout:
      return i18n("remote_files_error_timeout");
    case HttpErrorKind::Cancelled:
      return i18n("remote_files_error_cancelled");
    case HttpErrorKind::ConnectionError:
      return i18n("remote_files_error_connection");
    case HttpErrorKind::BadCertificate:
    case HttpErrorKind::BadResponse:
    case HttpErrorKind::Other:
      break;
  }
  return i18n("remote_files_error_network");
}

// A port of zero or less counts as not offered. With ports 8080 and 8443 the HTTPS one wins; with
// 8080 and 0 the plain one is used.
QString fileServerBaseUrl(const QString& tailnetIp, qint64 httpPort, qint64 httpsPort) {
  const QString ip = tailnetIp.trimmed();
  if (ip.isEmpty()) return {};
  if (httpsPort > 0) return QStringLiteral("https://%1:%2").arg(ip).arg(httpsPort);
  if (httpPort > 0) return QStringLiteral("http://%1:%2").arg(ip).arg(httpPort);
  return {};
}

FileServerClient::FileServerClient(std::shared_ptr<const TailnetCertificateRule> rule, Clock& clock)
    : rule_(std::move(rule)), clock_(clock) {
  // The member is tested because the parameter has been moved from. download() dereferences the
  // rule without a check and relies on this.
  if (!rule_) throw std::invalid_argument("FileServerClient needs the tailnet certificate rule");
}

QByteArray FileServerClient::encodeFileName(const QString& name) {
  // Letters, digits and the listed marks stay as they are: "a b(1).txt" becomes "a%20b(1).txt".
  // The result is plain ASCII without line breaks, so any name fits in a header.
  return QUrl::toPercentEncoding(name, QByteArrayLiteral("-_.!~*'()"));
}

QCoro::Task<TransferOutcome> FileServerClient::ping(QString base) const {
  auto client = clientFor(kPing, rule_, clock_);
  HttpRequest request = HttpRequest::get(endpoint(base, "/ping"));
  request.responseType = ResponseType::Bytes;
  // The body is not looked at, so a small bound of 64 KiB is enough.
  request.maxBodyBytes = 64 * 1024;
  const HttpResult result = co_await client->send(std::move(request));
  if (!result.ok()) co_return TransferOutcome{failureOf(result)};
  co_return TransferOutcome{};
}

QCoro::Task<ManifestOutcome> FileServerClient::fetchManifest(QString base, QString folder) const {
  auto client = clientFor(kManifest, rule_, clock_);
  HttpRequest request = HttpRequest::get(endpoint(base, "/manifest"));
  request.query.append({QStringLiteral("path"), folder});
  request.responseType = ResponseType::Json;
  // A manifest of the largest tree a host lists stays far below this.
  request.maxBodyBytes = 64LL * 1024 * 1024;
  const HttpResult result = co_await client->send(std::move(request));
  // The manifest is null here; callers have to look at the failure first.
  if (!result.ok()) co_return ManifestOutcome{Json(), failureOf(result)};
  Json data = result.response().data;
  if (data.is_string()) {
    // A reply delivered as text is read as JSON.
    data = Json::parse(data.get<std::string>(), nullptr, false);
    // With exceptions turned off in parse, bad JSON comes back as a discarded value and is
    // reported as a local failure.
    if (data.is_discarded()) {
      TransferFailure f;
      f.text = i18n("remote_files_error_manifest_not_json");
      co_return ManifestOutcome{Json(), f};
    }
  }
  co_return ManifestOutcome{std::move(data), std::nullopt};
}

QCoro::Task<TransferOutcome> FileServerClient::download(QString base, QString remotePath, QString localPath,
                                                        CancelToken cancel, TransferProgress progress) const {
  QUrl url(endpoint(base, "/download"));
  // The path is encoded before it joins the query, so an "&" or "#" in a name can't end the value:
  // "/a&b" is passed on as "path=%2Fa%26b".
  url.setQuery(QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(remotePath)), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // Checked here because the download's worker speaks plain TCP for any scheme other than https.
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
    const QString text = QStringLiteral("Invalid request URL: %1").arg(url.toDisplayString());
    co_return TransferOutcome{
        TransferFailure{HttpError{HttpErrorKind::Other, text, std::nullopt, HttpRequest::get(url.toString())}, text}};
  }
  HostFileDownloadJob job;
  job.url = url;
  job.localPath = std::move(localPath);
  // The rule's certificates apply only to addresses it covers; others use the default
  // configuration. The choice holds for the whole download, redirects included.
  job.tls = rule_->covers(url) ? rule_->sslConfiguration() : QSslConfiguration::defaultConfiguration();
  job.limits.connectTimeoutMs = kDownload.connectMs;
  job.limits.receiveTimeoutMs = kDownload.receiveMs;
  job.limits.readBufferBytes = kDownloadBufferBytes;
  auto run = downloadHostFile(std::move(job), clock_, std::move(cancel), std::move(progress));
  co_return co_await std::move(run);
}

// Uses the same endpoint as download(), but the whole body ends up in memory, hence the size
// bound.
QCoro::Task<FileServerClient::TextFetch> FileServerClient::fetchText(QString base, QString remotePath) const {
  const QUrl url(endpoint(base, "/download"));
  if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
    co_return TextFetch{{}, TransferFailure{std::nullopt, i18n("text_document_unsafe_url")}};
  }
  auto client = clientFor(kText, rule_, clock_);
  HttpRequest request = HttpRequest::get(url.toString());
  request.query.append({QStringLiteral("path"), remotePath});
  request.responseType = ResponseType::Bytes;
  request.readBufferBytes = kDownloadBufferBytes;
  // Watches the announced and the received length; past the bound the fetch
  // ends at once.
  CancelToken tooLarge;
  request.cancel = tooLarge;
  // The callback cancels through its copy of the token, and the check after the reply reads the
  // original, so copies must share one state. Exactly 10'485'760 bytes still pass, one more
  // cancels.
  request.onReceiveProgress = [tooLarge](qint64 received, qint64 total) {
    if (received > kTextPreviewMaxBytes || total > kTextPreviewMaxBytes) tooLarge.cancel(QStringLiteral("too large"));
  };
  const HttpResult result = co_await client->send(std::move(request));
  // Tested before the result, because this cancel also makes the request fail and would otherwise
  // be reported as a cancelled one.
  if (tooLarge.isCancelled()) co_return TextFetch{{}, TransferFailure{std::nullopt, i18n("text_document_too_large")}};
  if (!result.ok()) co_return TextFetch{{}, failureOf(result)};
  if (result.response().body.isEmpty()) {
    co_return TextFetch{{}, TransferFailure{std::nullopt, i18n("text_document_download_empty")}};
  }
  co_return TextFetch{result.response().body, std::nullopt};
}

QCoro::Task<TransferOutcome> FileServerClient::upload(QString base, QString remoteFolder, RemoteUploadItem item,
                                                      CancelToken cancel, TransferProgress progress) const {
  // A missing file ends with a local text before a client is made.
  if (!QFile::exists(item.localPath)) {
    co_return TransferOutcome{TransferFailure{std::nullopt, i18n("remote_files_error_unreadable")}};
  }
  auto client = clientFor(kUpload, rule_, clock_);
  HttpRequest request = HttpRequest::withMethod(
      "POST", endpoint(base, "/upload"), HttpBody::file(item.localPath, QStringLiteral("application/octet-stream")));
  request.query.append({QStringLiteral("dir"), remoteFolder});
  // The name travels in a header and the folder in the query. The encoded name is ASCII, so
  // reading it as Latin-1 loses nothing.
  request.headers.set(QStringLiteral("X-Filename"), QString::fromLatin1(encodeFileName(item.name)));
  request.responseType = ResponseType::Bytes;
  request.maxBodyBytes = 64 * 1024;
  request.cancel = cancel;
  if (progress) request.onSendProgress = progress;
  const HttpResult result = co_await client->send(std::move(request));
  if (!result.ok()) co_return TransferOutcome{failureOf(result)};
  co_return TransferOutcome{};
}

}  // namespace nolu
