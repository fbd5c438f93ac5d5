#pragma once

#include "core/http/ApiClientDefaults.h"
#include "core/http/ApiResult.h"

#include <QCoroTask>
#include <QStringList>

namespace nolu {

// Where one screenshot of a report goes: its key and the presigned PUT.
struct ReportAssetPresign {
  QString assetKey;
  QString uploadUrl;
};

// The two report calls. Its client (10 s connect, 20 s receive) is attached
// to the sign-in by the composition.
class ReportService : public ApiServiceBase {
  Q_OBJECT
 public:
  static constexpr qint64 kReceiveTimeoutMs = 20'000;

  explicit ReportService(Clock& clock, QObject* parent = nullptr);

  // POST /reports/assets/presign {filename, content_type}; a blank text
  // fails at once (10003, 400) without a request.
  QCoro::Task<ApiResult<ReportAssetPresign>> presignAsset(QString contentType, QString fileName);
  // POST /reports; every text trimmed, blanks sent as empty strings.
  QCoro::Task<ApiResult<>> createReport(QStringList assetKeys, QString description, QString reasonCode,
                                        QString sourceSessionId, QString targetSessionId, QString targetType,
                                        QString targetUserId);
};

}  // namespace nolu
