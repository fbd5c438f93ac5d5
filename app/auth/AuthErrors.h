#pragma once

#include "core/http/ApiResult.h"
#include "core/http/HttpTypes.h"

#include <QString>

namespace nolu {

// Texts of failed REST calls whose reply carries no envelope, chosen by the
// kind of transport failure or by the HTTP status, translated by key
// ("auth_error_timeout", "auth_error_network", ...).
QString authErrorMessage(const HttpError& error, const QString& fallback);
QString authErrorMessageForStatus(qint64 status, const QString& fallback);

// A failed ApiResult for a transport failure: the reply's envelope (its code,
// its msg or the fallback) when the reply carries a JSON object, else 50001
// with the text of authErrorMessage.
template <class T = NoData>
ApiResult<T> authApiResultFromError(const HttpError& error, const QString& fallback) {
  return apiResultFromError<T>(error, fallback, &authErrorMessage);
}

}  // namespace nolu
