#pragma once

#include "auth/login/QrLoginService.h"
#include "core/AppEnums.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class AuthService;

// "nolu://auth/qr-login?sid=…&qt=…[&rg=…]": scheme and host in any case,
// the path exactly, both sid and qt non-blank.
bool isQrLoginLink(const QString& text);
// The link's rg: none when blank or missing, cn for "cn" in any case, else
// global.
std::optional<AppRegion> regionFromQrLink(const QString& text);
// The built-in region whose API host equals the URL's (lower case); none for
// any other host.
std::optional<AppRegion> regionFromApiBaseUrl(const QString& url);
// "scheme://host[:port]/" of a URL, or the trimmed text when it has no host.
QString urlOrigin(const QString& url);
// The region-mismatch text for this client's region (global when unknown).
QString qrRegionMismatchText(std::optional<AppRegion> region);
// The text of a failed scan: 10004 the invalid hint, 10011 the mismatch,
// else the message or the scan fallback.
QString qrScanErrorText(const ApiResult<QrScanTicket>& result, std::optional<AppRegion> currentRegion);

struct QrLoginScanHandlerDeps {
  // The decision: true approve, false reject, none dismissed.
  Callback<QCoro::Task<std::optional<bool>>(QrScanTicket ticket)> askUser;
  Callback<void(const QString& text, bool isError)> toast;
};

// Handles a scanned QR login link on the signed-in desktop: region check,
// the scan report, the user's decision in a dialog that shows what the
// server tells of the asking device, and the answer.
class QrLoginScanHandler {
 public:
  QrLoginScanHandler(QrLoginService& service, AuthService& auth, QrLoginScanHandlerDeps links);

  // False when the text is not a QR login link (the caller tries other
  // readings); true once it has been dealt with, whatever the outcome.
  QCoro::Task<bool> handle(QString text);

 private:
  QPointer<QrLoginService> service_;
  QPointer<AuthService> auth_;
  QrLoginScanHandlerDeps links_;
};

// The dialog of the decision, over the root navigator: title, body, the
// asking device's label and address when the reply carried them.
QCoro::Task<std::optional<bool>> showQrLoginConfirmDialog(QrScanTicket ticket);

}  // namespace nolu
