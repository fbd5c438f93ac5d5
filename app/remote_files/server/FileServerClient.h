#pragma once

#include "core/http/HttpTypes.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace nolu {

class Clock;
class TailnetCertificateRule;

// Why a request to a host's file server failed: the HTTP client's failure
// (with the reply's status when one came), or a local error with its text.
struct TransferFailure {
  std::optional<HttpError> http;
  QString text;

  bool cancelled() const { return http && http->kind == HttpErrorKind::Cancelled; }
  int status() const { return http ? http->statusCode() : 0; }
};

// The text a user reads for a failure: the status or the kind of the HTTP
// failure, else the failure's own text.
QString describeTransferError(const TransferFailure& failure);

struct TransferOutcome {
  std::optional<TransferFailure> failure;
  bool ok() const { return !failure; }
};

struct ManifestOutcome {
  Json manifest;  // whatever the server answered, as JSON
  std::optional<TransferFailure> failure;
};

// One local file to send: its name on the host and where it is read from.
struct RemoteUploadItem {
  QString name;
  qint64 size = 0;
  QString localPath;
};

using TransferProgress = std::function<void(qint64 done, qint64 expected)>;

// "https://" + tailnet address + ":" + HTTPS port when the host offers one,
// else "http://…:" + the plain port, else empty (no file server).
QString fileServerBaseUrl(const QString& tailnetIp, qint64 httpPort, qint64 httpsPort);

// The four requests of a host's file server, each on a client made for it
// (time-outs of its kind, the tailnet certificate rule, no REST set-up) and
// dropped afterwards. Bodies stream between the socket and the disk.
class FileServerClient {
 public:
  // rule: the tailnet CA as the user installed it (required).
  FileServerClient(std::shared_ptr<const TailnetCertificateRule> rule, Clock& clock);

  QCoro::Task<TransferOutcome> ping(QString base) const;
  QCoro::Task<ManifestOutcome> fetchManifest(QString base, QString folder) const;
  // Writes the body to localPath as it arrives (never whole in memory), on a
  // thread of its own; the file is made once a 2xx reply begins and removed
  // again on a failure or cancel.
  QCoro::Task<TransferOutcome> download(QString base, QString remotePath, QString localPath, CancelToken cancel,
                                        TransferProgress progress) const;
  QCoro::Task<TransferOutcome> upload(QString base, QString remoteFolder, RemoteUploadItem item, CancelToken cancel,
                                      TransferProgress progress) const;

  // The bytes of a host text file for its preview (at most
  // kTextPreviewMaxBytes: a longer one, announced or arriving, fails with
  // "text_document_too_large"; an empty one with "text_document_download_empty").
  static constexpr qint64 kTextPreviewMaxBytes = 10 * 1024 * 1024;
  struct TextFetch {
    QByteArray bytes;
    std::optional<TransferFailure> failure;
  };
  QCoro::Task<TextFetch> fetchText(QString base, QString remotePath) const;

  // The X-Filename value: the UTF-8 bytes percent-encoded as a URI component.
  static QByteArray encodeFileName(const QString& name);

 private:
  std::shared_ptr<const TailnetCertificateRule> rule_;
  Clock& clock_;
};

}  // namespace nolu
