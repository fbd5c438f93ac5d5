#pragma once

#include "core/lifecycle/PageController.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

namespace nolu {

class AuthService;
class QrLoginService;

struct QrLoginControllerDeps {
  Ref<AuthService> auth;
  // Creates the QR sessions and asks their status.
  Ref<QrLoginService> service;
};

// Drives one QR session at a time for the login page's QR panel: create,
// poll at the server's interval (one request outstanding), stop on a final
// status, after five failed polls in a row or at expiry, and exchange the
// session for tokens once it is confirmed. Every step remembers the session's
// generation and drops its result when a newer session or a reset came.
class QrLoginController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the login route")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool isPolling READ isPolling NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
  Q_PROPERTY(QString qrStatus READ qrStatus NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString scannerNickname READ scannerNickname NOTIFY changed)
  Q_PROPERTY(QString scannedByText READ scannedByText NOTIFY changed)
  Q_PROPERTY(int expiresIn READ expiresIn NOTIFY changed)

 public:
  static constexpr qint64 kDefaultPollIntervalMs = 1000;
  static constexpr int kMaxConsecutiveFailures = 4;  // the fifth failure stops polling

  QrLoginController(Clock& clock, QrLoginControllerDeps options, QObject* parent = nullptr);
  ~QrLoginController() override;

  void onClose() override;

  bool loading() const { return loading_; }
  bool isPolling() const { return isPolling_; }
  QString errorText() const { return errorText_.value_or(QString()); }
  QString qrText() const { return qrText_.value_or(QString()); }
  QString qrStatus() const { return qrStatus_.value_or(QString()); }
  QString statusText() const;
  QString scannerNickname() const { return scannerNickname_.value_or(QString()); }
  QString scannedByText() const;
  int expiresIn() const { return int(expiresIn_); }
  qint64 pollIntervalMs() const { return pollIntervalMs_; }
  int consecutiveFailures() const { return consecutiveFailures_; }
  bool pollInFlight() const { return pollInFlight_; }
  int generation() const { return generation_; }

  Q_INVOKABLE void startIfIdle();
  Q_INVOKABLE void createSession();
  Q_INVOKABLE void reset();
  void stopPolling();

  QCoro::Task<> createSessionTask();
  QCoro::Task<> pollOnce();
  QCoro::Task<> exchange();

  // The text of the status line for a status value ("" for none).
  static QString statusTextFor(const QString& status);

 Q_SIGNALS:
  void changed();

 private:
  void cancelExpiryTimer();
  void armExpiryTimer(qint64 seconds);
  void startPolling();
  void clearWithError(const QString& text);
  void stopWithError(const QString& text);

  AuthService& auth_;
  QrLoginService& service_;
  bool loading_ = false;
  bool isPolling_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> qrText_;
  std::optional<QString> qrStatus_;
  std::optional<QString> scannerNickname_;
  qint64 expiresIn_ = 0;
  QString sessionId_;
  QString pollToken_;
  qint64 pollIntervalMs_ = kDefaultPollIntervalMs;
  Timer* pollTimer_ = nullptr;
  Timer* expiryTimer_ = nullptr;
  bool pollInFlight_ = false;
  int consecutiveFailures_ = 0;
  int generation_ = 0;
};

}  // namespace nolu
