/*
 * Runs a QR sign-in from the request for a code to the exchange for a login. A create fills in the
 * session fields, arms the expiry timer and starts polling; a poll copies the server's status into
 * the fields and, on "confirmed", goes on to the exchange. The three coroutines share generation_:
 * create, reset and close raise it, and a coroutine that wakes to a different number leaves the
 * fields alone. The page follows through the one changed signal, so it has to be emitted after the
 * fields are set.
 */
#include "auth/login/QrLoginController.h"

#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "auth/login/QrLoginService.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {

QrLoginController::QrLoginController(Clock& clock, QrLoginControllerDeps options, QObject* parent)
    : PageController(clock, parent), auth_(options.auth), service_(options.service) {}

QrLoginController::~QrLoginController() = default;

// Raising the generation first makes a create, poll or exchange still waiting for its reply drop
// it.
void QrLoginController::onClose() {
  ++generation_;
  pollTimer_ = nullptr;  // released by the base with every other timer
  expiryTimer_ = nullptr;
  PageController::onClose();
}

// The match is exact after trimming, so a status not listed here, or one in another case, is shown
// as the server sent it.
QString QrLoginController::statusTextFor(const QString& status) {
  const QString s = status.trimmed();
  if (s.isEmpty()) return QString();
  if (s == u"pending_scan") return i18n("login_qr_status_pending_scan");
  if (s == u"scanned") return i18n("login_qr_status_scanned");
  if (s == u"confirmed") return i18n("login_qr_status_confirmed");
  if (s == u"canceled") return i18n("login_qr_status_canceled");
  if (s == u"expired") return i18n("login_qr_status_expired");
  if (s == u"consumed") return i18n("login_qr_status_consumed");
  return s;
}

QString QrLoginController::statusText() const { return statusTextFor(qrStatus()); }

QString QrLoginController::scannedByText() const {
  const QString name = scannerNickname().trimmed();
  return name.isEmpty() ? QString() : i18n("login_qr_scanned_by").arg(name);
}

// A code that expired or ended with stopWithError keeps its qrText_, so this does nothing then and
// createSession has to be called.
void QrLoginController::startIfIdle() {
  if (loading_ || isPolling_ || !qrText().isEmpty()) return;
  createSession();
}

void QrLoginController::createSession() { createSessionTask(); }

// This does not raise the generation. A poll already sent still returns, and pollOnce drops its
// result by looking at isPolling_.
void QrLoginController::stopPolling() {
  cancelTimer(pollTimer_);
  isPolling_ = false;
  pollInFlight_ = false;
  consecutiveFailures_ = 0;
  Q_EMIT changed();
}

void QrLoginController::cancelExpiryTimer() { cancelTimer(expiryTimer_); }

void QrLoginController::reset() {
  ++generation_;
  stopPolling();
  cancelExpiryTimer();
  loading_ = false;
  qrText_.reset();
  sessionId_.clear();
  pollToken_.clear();
  qrStatus_.reset();
  scannerNickname_.reset();
  expiresIn_ = 0;
  errorText_.reset();
  Q_EMIT changed();
}

QCoro::Task<> QrLoginController::createSessionTask() {
  if (loading_ || isClosed()) co_return;
  // With the first create the number is 1; a reset during the wait makes it 2, and the late reply,
  // still holding 1, is dropped below.
  const int generation = ++generation_;
  stopPolling();
  cancelExpiryTimer();
  loading_ = true;
  errorText_.reset();
  // qrText_ is left alone here: an earlier code stays until the reply replaces it or the failure
  // path clears it.
  qrStatus_.reset();
  scannerNickname_.reset();
  expiresIn_ = 0;
  Q_EMIT changed();
  const auto alive = guard();
  ApiResult<QrLoginSession> result = co_await service_.createSession();
  // alive is tested first because generation_ is a member and must not be read once the controller
  // is gone.
  if (!alive || generation != generation_) co_return;
  loading_ = false;
  if (result.ok && result.data) {
    const QrLoginSession& s = *result.data;
    qrText_ = s.qrText;
    sessionId_ = s.qrSessionId;
    pollToken_ = s.pollToken;
    pollIntervalMs_ = s.pollIntervalMs > 0 ? s.pollIntervalMs : kDefaultPollIntervalMs;
    expiresIn_ = s.expiresIn;
    qrStatus_ = QStringLiteral("pending_scan");
    Q_EMIT changed();
    // The timer is armed before polling because startPolling polls at once, and a final status
    // there must find the timer to cancel it.
    armExpiryTimer(s.expiresIn);
    startPolling();
    co_return;
  }
  errorText_ = result.message.isEmpty() ? i18n("login_qr_create_failed") : result.message;
  qrText_.reset();
  sessionId_.clear();
  pollToken_.clear();
  Q_EMIT changed();
}

// Takes seconds: 120 gives a timer of 120000 ms. Zero or less arms nothing, and the end of the
// session is then left to the polls.
void QrLoginController::armExpiryTimer(qint64 seconds) {
  cancelExpiryTimer();
  if (seconds <= 0) return;
  expiryTimer_ = startSingleShot(seconds * 1000, [this] {
    // The spent timer stays with the base (destroying it inside its own
    // signal is not safe); it is released on close.
    expiryTimer_ = nullptr;
    if (qrText().isEmpty()) return;
    // Polling stops before the status is set, so a poll still in flight cannot write over
    // "expired".
    stopPolling();
    qrStatus_ = QStringLiteral("expired");
    expiresIn_ = 0;
    errorText_ = i18n("login_qr_status_expired");
    Q_EMIT changed();
  });
}

// The first poll goes out at once instead of after one interval. The stopPolling call removes an
// earlier timer and sets the failure count back to zero.
void QrLoginController::startPolling() {
  stopPolling();
  if (sessionId_.isEmpty() || pollToken_.isEmpty()) return;
  isPolling_ = true;
  pollTimer_ = startPeriodic(pollIntervalMs_, [this] { pollOnce(); });
  Q_EMIT changed();
  pollOnce();
}

void QrLoginController::stopWithError(const QString& text) {
  stopPolling();
  cancelExpiryTimer();
  errorText_ = text;
  Q_EMIT changed();
}

// Unlike stopWithError this drops the code and the session, so startIfIdle can begin a new one. It
// leaves the timers to the caller; exchange has stopped both by then.
void QrLoginController::clearWithError(const QString& text) {
  qrText_.reset();
  sessionId_.clear();
  pollToken_.clear();
  qrStatus_.reset();
  scannerNickname_.reset();
  expiresIn_ = 0;
  errorText_ = text;
  Q_EMIT changed();
}

// A tick that finds a request outstanding is skipped: at 1000 ms and a reply after 2500 ms, the
// ticks at 1000 and 2000 do nothing and the one at 3000 sends again.
QCoro::Task<> QrLoginController::pollOnce() {
  if (pollInFlight_ || sessionId_.isEmpty() || pollToken_.isEmpty()) co_return;
  const int generation = generation_;
  pollInFlight_ = true;
  const auto alive = guard();
  // If the request throws, this prepared failure stands and counts as a failed poll like any
  // other.
  ApiResult<QrLoginStatus> result =
      ApiResult<QrLoginStatus>::failure(kApiCodeNoBusinessCode, 0, i18n("login_qr_status_failed"));
  try {
    result = co_await service_.fetchStatus(sessionId_, pollToken_);
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("❌ QR status poll error: ") + QString::fromUtf8(e.what()));
  }
  // A stale poll leaves without clearing pollInFlight_, since the flag may by now belong to a
  // newer session's request.
  if (!alive || generation != generation_) co_return;
  pollInFlight_ = false;
  if (!isPolling_) co_return;
  if (result.ok && result.data) {
    const QrLoginStatus& s = *result.data;
    consecutiveFailures_ = 0;
    errorText_.reset();
    qrStatus_ = s.status;
    expiresIn_ = s.expiresIn;
    scannerNickname_ = s.scannerNickname;
    Q_EMIT changed();
    // No time left counts as expired whatever the status says.
    if (s.expiresIn <= 0 || s.status == u"expired") {
      stopWithError(i18n("login_qr_status_expired"));
    } else if (s.status == u"consumed") {
      stopWithError(i18n("login_qr_status_consumed"));
    } else if (s.status == u"canceled") {
      stopWithError(i18n("login_qr_status_canceled"));
    } else if (s.status == u"confirmed") {
      co_await exchange();
    }
    co_return;
  }
  ++consecutiveFailures_;
  // Failures 1 to 4 show their text and polling goes on; the fifth makes 5 > 4 and stops it. The
  // expiry timer keeps running, so the code can still turn to expired afterwards.
  if (consecutiveFailures_ > kMaxConsecutiveFailures) {
    stopPolling();
    errorText_ = i18n("login_qr_poll_network_error");
  } else {
    errorText_ = result.message.isEmpty() ? i18n("login_qr_status_failed") : result.message;
  }
  Q_EMIT changed();
}

// Polling and expiry stop before the request, so neither a second "confirmed" nor the timer can
// cut in while it waits. A failure clears the session, and another try needs a new code.
QCoro::Task<> QrLoginController::exchange() {
  const int generation = generation_;
  stopPolling();
  cancelExpiryTimer();
  if (sessionId_.isEmpty() || pollToken_.isEmpty()) {
    clearWithError(i18n("login_qr_exchange_retry_hint"));
    co_return;
  }
  loading_ = true;
  Q_EMIT changed();
  const auto alive = guard();
  ApiResult<> result = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("login_qr_exchange_retry_hint"));
  result = co_await exchangeQrLogin(auth_, sessionId_, pollToken_);
  if (!alive || generation != generation_) co_return;
  loading_ = false;
  if (result.ok) {
    errorText_.reset();
    Q_EMIT changed();
    co_return;
  }
  clearWithError(result.message.isEmpty() ? i18n("login_qr_exchange_retry_hint") : result.message);
}

}  // namespace nolu
