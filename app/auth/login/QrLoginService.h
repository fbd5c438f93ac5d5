#pragma once

#include "core/Lifecycle.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace nolu {

class AuthService;
class Clock;

// A QR session issued for this device.
struct QrLoginSession {
  QString qrSessionId;
  QString qrText;  // exactly what the QR code encodes
  QString pollToken;
  qint64 expiresIn = 0;       // seconds
  qint64 pollIntervalMs = 0;  // 0: the default interval
  static QrLoginSession fromJson(const Json& data);
};

// One status poll of that session.
struct QrLoginStatus {
  QString status;  // pending_scan, scanned, confirmed, canceled, expired, consumed
  qint64 expiresIn = 0;
  std::optional<QString> scannerNickname;
  static QrLoginStatus fromJson(const Json& data);
};

// The reply to a scan of another device's QR code. What the server tells of
// the device asking to sign in is shown in the confirmation dialog.
struct QrScanTicket {
  QString qrSessionId;
  QString deviceLabel;     // data.device.label (or data.device_label)
  QString deviceLocation;  // data.device.location or data.device.ip
  static QrScanTicket fromJson(const Json& data);
};

// The QR sign-in calls: create and poll (the showing side), scan and confirm
// (the scanning side). Its own client, attached to the auth service.
class QrLoginService : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  QrLoginService(AuthService& auth, Clock& clock, QObject* parent = nullptr);
  ~QrLoginService() override;

  QCoro::Task<ApiResult<QrLoginSession>> createSession();
  QCoro::Task<ApiResult<QrLoginStatus>> fetchStatus(QString sessionId, QString pollToken);
  QCoro::Task<ApiResult<QrScanTicket>> scan(QString rawText);
  QCoro::Task<ApiResult<>> confirm(bool approve, QString sessionId);

  HttpClient* httpClient() const { return client_.get(); }

 private:
  std::unique_ptr<HttpClient> client_;
};

// A reply of the QR calls: an object body with code 0 and an object data
// gives the parsed data; another code its msg or the fallback (status 200);
// anything else 50001 / 0 / fallback. Transport errors carry the error
// reply's status and, with a JSON body, its code and msg.
template <class T>
ApiResult<T> qrLoginDataResult(const HttpResult& reply, const QString& fallback, T (*parse)(const Json&));
ApiResult<> qrLoginVoidResult(const HttpResult& reply, const QString& fallback);

}  // namespace nolu
