#pragma once

#include "core/http/ApiClientDefaults.h"
#include "core/http/HttpTypes.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// Where one upload goes: the presigned PUT target, the address the message
// will carry, and the key that deletes it again.
struct PresignResult {
  QString uploadUrl;
  QString accessUrl;
  QString objectKey;
};

// Whether we PUT a file to this presigned URL: TLS only, or clear text to
// the loopback address (the development back end). The URL comes from a
// server reply and the body is the user's file, so anything else is refused.
bool isAcceptableUploadUrl(const QString& url);

// The three object storage calls. Failures never escape: they are logged and
// answered with none or false.
class OssService : public ApiServiceBase {
  Q_OBJECT
 public:
  static constexpr qint64 kReceiveTimeoutMs = 30'000;
  static constexpr qint64 kUploadTransferTimeoutMs = 120'000;

  explicit OssService(Clock& clock, QObject* parent = nullptr);

  // None unless the reply holds an upload URL, an access URL and a key: a
  // message must never point at a bare key, and a file without a key could
  // not be rolled back.
  QCoro::Task<std::optional<PresignResult>> getPresignedUrl(QString fileName, QString mimeType);
  // PUTs the file from disk (streamed) without the API's credentials; true
  // for 200, 201 and 204 only.
  QCoro::Task<bool> uploadFile(QString uploadUrl, QString filePath, QString mimeType, CancelToken cancel = {});
  // The same for bytes held in memory (small pictures).
  QCoro::Task<bool> uploadBytes(QString uploadUrl, QByteArray bytes, QString mimeType);
  // Blank keys are dropped; nothing left answers true without a request.
  QCoro::Task<bool> deleteObjects(QStringList keys);
};

}  // namespace nolu
