/*
 * Picks a translated text for a failed call, first by the kind of transport failure and, for a bad
 * response, by its HTTP status.
 */
#include "auth/AuthErrors.h"

#include "core/i18n/Translations.h"

namespace nolu {

QString authErrorMessageForStatus(qint64 status, const QString& fallback) {
  switch (status) {
    case 400:
      return i18n("auth_error_bad_request");
    case 401:
      return i18n("auth_error_unauthorized");
    case 403:
      return i18n("auth_error_forbidden");
    case 404:
      return i18n("auth_error_api_not_found");
    case 429:
      return i18n("auth_error_rate_limit");
    default:
      break;
  }
  // Statuses without a case of their own land here: 503 gets the server text, while 418 gets the
  // caller's fallback.
  if (status >= 500) return i18n("auth_error_server");
  return fallback;
}

QString authErrorMessage(const HttpError& error, const QString& fallback) {
  switch (error.kind) {
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout:
      return i18n("auth_error_timeout");
    case HttpErrorKind::BadCertificate:
    case HttpErrorKind::ConnectionError:
      return i18n("auth_error_network");
    case HttpErrorKind::Cancelled:
      return i18n("auth_error_canceled");
    case HttpErrorKind::BadResponse:
      return authErrorMessageForStatus(error.statusCode(), fallback);
    case HttpErrorKind::Other:
      break;
  }
  // Only the kind Other gets here: with a reply the network worked, so the fallback fits; without
  // one it is reported as a network error.
  return error.response ? fallback : i18n("auth_error_network");
}

}  // namespace nolu
