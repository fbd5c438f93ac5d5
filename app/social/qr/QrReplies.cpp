/*
 * Sorts the answers to QR requests into a data map or a typed error with display text. A failed
 * exchange first goes through the same body rules as a normal reply, and its status and kind count
 * only when the body names no error. Callers tell success by data being set, because errorType
 * holds a value even then.
 */
#include "social/qr/QrReplies.h"

#include "core/http/ApiResult.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QUrl>

namespace nolu {

QrReplyVerdict invalidQrCode() {
  return {std::nullopt, QrErrorType::invalidCode, i18n("conversations_scan_invalid_qr")};
}

QrReplyVerdict judgeQrReply(const Json& body, int status) {
  if (!body.is_object()) return {std::nullopt, QrErrorType::unknown, i18n("common_unknown_error")};
  const qint64 code = readJsonIntOr(jsonField(body, "code"), kApiCodeNoBusinessCode);
  const QString msg = trimmedText(jsonField(body, "msg"));
  if (code == 0) {
    const Json& data = jsonField(body, "data");
    if (data.is_object()) return {data, QrErrorType::unknown, QString()};
    return {std::nullopt, QrErrorType::unknown, i18n("common_unknown_error")};
  }
  // Tested before the status, so 10004 sent with a 401 is still an invalid code and not a sign-in
  // problem.
  if (code == 10004) return invalidQrCode();
  if (code == 10001 || status == 401 || status == 403)
    return {std::nullopt, QrErrorType::unauthorized, msg.isEmpty() ? i18n("auth_error_unauthorized") : msg};
  return {std::nullopt, QrErrorType::server, msg.isEmpty() ? i18n("common_unknown_error") : msg};
}

QrReplyVerdict judgeQrError(const HttpError& error) {
  const int status = error.statusCode();
  if (error.response && error.response->data.is_object()) {
    QrReplyVerdict verdict = judgeQrReply(error.response->data, status);
    // A body that reads as success cannot rescue a failed exchange: code 0 with a data map falls
    // through to the kind and status below.
    if (!verdict.data) return verdict;
  }
  switch (error.kind) {
    case HttpErrorKind::ConnectionError:
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout:
      return {std::nullopt, QrErrorType::network, i18n("common_unknown_error")};
    default:
      break;
  }
  if (status == 401 || status == 403) return {std::nullopt, QrErrorType::unauthorized, i18n("auth_error_unauthorized")};
  return {std::nullopt, QrErrorType::server, i18n("common_unknown_error")};
}

// A slash is encoded too, so "a/b" becomes "a%2Fb" and stays one segment; the result is pure
// ASCII, which makes Latin-1 enough.
QString qrCodePathSegment(const QString& code) { return QString::fromLatin1(QUrl::toPercentEncoding(code.trimmed())); }

}  // namespace nolu
