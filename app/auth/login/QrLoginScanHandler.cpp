/*
 * Takes a scanned text through the approval of another device's sign-in. The free functions read
 * the link and work out regions and error texts; handle runs the steps in order, and a failed step
 * shows a toast and ends the run. The link, the login and the region are checked before the first
 * request goes out. The session id sent with the answer comes from the scan reply and not from the
 * link, so the scan has to come first.
 */
#include "auth/login/QrLoginScanHandler.h"

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"

#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

namespace nolu {

namespace {
// Decoding comes before trimming, so a value of just "%20" counts as blank, the same as a missing
// key.
QString queryValue(const QUrl& url, const QString& key) {
  return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded).trimmed();
}
}  // namespace

// The path has no leeway: "/qr-login/" with a closing slash is refused.
bool isQrLoginLink(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return false;
  if (url.scheme().toLower() != u"nolu" || url.host().toLower() != u"auth") return false;
  if (url.path() != u"/qr-login") return false;
  return !queryValue(url, QStringLiteral("sid")).isEmpty() && !queryValue(url, QStringLiteral("qt")).isEmpty();
}

std::optional<AppRegion> regionFromQrLink(const QString& text) {
  const QString rg = queryValue(QUrl(text.trimmed()), QStringLiteral("rg"));
  if (rg.isEmpty()) return std::nullopt;
  return rg.toLower() == u"cn" ? AppRegion::cn : AppRegion::global;
}

// Only the host is compared; scheme, port and path play no part. A host outside the two regions
// gives none, and handle then skips its region check.
std::optional<AppRegion> regionFromApiBaseUrl(const QString& url) {
  const QString host = QUrl(url.trimmed()).host().toLower();
  if (host.isEmpty()) return std::nullopt;
  for (const AppRegion region : {AppRegion::cn, AppRegion::global}) {
    if (QUrl(apiBaseUrlForRegion(region)).host().toLower() == host) return region;
  }
  return std::nullopt;
}

// Path and query fall away: port 8443 and path /v1 leave "host:8443/" behind the scheme. port() is
// -1 when the URL names none, so a default port is not written out. Without a scheme, https is put
// in.
QString urlOrigin(const QString& url) {
  const QString t = url.trimmed();
  const QUrl parsed(t);
  if (!parsed.isValid() || parsed.host().isEmpty()) return t;
  QString out =
      (parsed.scheme().isEmpty() ? QStringLiteral("https") : parsed.scheme()) + QStringLiteral("://") + parsed.host();
  if (parsed.port() != -1) out += QLatin1Char(':') + QString::number(parsed.port());
  return out + QLatin1Char('/');
}

QString qrRegionMismatchText(std::optional<AppRegion> region) {
  const AppRegion r = region.value_or(AppRegion::global);
  const QString name = r == AppRegion::cn ? i18n("region_cn") : i18n("region_global");
  return i18n("login_qr_scan_region_mismatch").arg(name, urlOrigin(apiBaseUrlForRegion(r)));
}

QString qrScanErrorText(const ApiResult<QrScanTicket>& result, std::optional<AppRegion> currentRegion) {
  if (result.code == 10004) return i18n("login_qr_scan_invalid_hint");
  if (result.code == 10011) return qrRegionMismatchText(currentRegion);
  return result.message.isEmpty() ? i18n("login_qr_scan_failed") : result.message;
}

QrLoginScanHandler::QrLoginScanHandler(QrLoginService& service, AuthService& auth, QrLoginScanHandlerDeps links)
    : service_(&service), auth_(&auth), links_(std::move(links)) {}

QCoro::Task<bool> QrLoginScanHandler::handle(QString text) {
  const QString t = text.trimmed();
  if (!isQrLoginLink(t)) co_return false;
  auto toast = [this](const QString& message, bool isError) { links_.toast(message, isError); };
  if (!auth_->isLoggedIn()) {
    toast(i18n("auth_error_unauthorized"), true);
    co_return true;
  }
  const std::optional<AppRegion> linkRegion = regionFromQrLink(t);
  const std::optional<AppRegion> currentRegion = regionFromApiBaseUrl(auth_->apiBaseUrl());
  // Both regions must be known to refuse here. Otherwise the scan goes ahead, and the server can
  // still answer with the mismatch code.
  if (linkRegion && currentRegion && *linkRegion != *currentRegion) {
    toast(qrRegionMismatchText(currentRegion), true);
    co_return true;
  }
  // The pointer is a local copy that turns null if the service is destroyed, which can happen
  // while the dialog is open; hence the second test after the user's decision.
  QPointer<QrLoginService> service = service_;
  if (!service) {
    toast(i18n("login_qr_scan_failed"), true);
    co_return true;
  }
  const ApiResult<QrScanTicket> scanned = co_await service->scan(t);
  if (!scanned.ok || !scanned.data) {
    toast(qrScanErrorText(scanned, currentRegion), true);
    co_return true;
  }
  const std::optional<bool> decision = co_await links_.askUser(*scanned.data);
  // A dismissed dialog sends neither an approval nor a rejection.
  if (!decision) co_return true;
  if (!service) co_return true;
  // A rejection is sent as well, so false must not be treated like a dismissal. Once the server
  // takes it, it shows as a plain notice and not as an error.
  const ApiResult<> confirmed = co_await service->confirm(*decision, scanned.data->qrSessionId);
  if (!confirmed.ok) {
    toast(confirmed.message.isEmpty() ? i18n("login_qr_confirm_failed") : confirmed.message, true);
  } else {
    toast(*decision ? i18n("login_qr_confirm_success") : i18n("login_qr_reject_success"), false);
  }
  co_return true;
}

QCoro::Task<std::optional<bool>> showQrLoginConfirmDialog(QrScanTicket ticket) {
  QVariantMap properties{
      {QStringLiteral("deviceLabel"), ticket.deviceLabel},
      {QStringLiteral("deviceLocation"), ticket.deviceLocation},
  };
  const std::optional<QVariant> closed =
      co_await showRootDialog(QUrl(QStringLiteral("qrc:/Nolu/Auth/qml/QrLoginConfirmDialog.qml")), properties, true);
  // An invalid or null value must become none here, because toBool would turn it into false and a
  // dismissal would be sent as a rejection.
  if (!closed || !closed->isValid() || closed->isNull()) co_return std::nullopt;
  co_return closed->toBool();
}

}  // namespace nolu
