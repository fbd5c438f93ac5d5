#pragma once

#include "core/http/HttpTypes.h"
#include "social/qr/QrCodeRecords.h"

#include <optional>

namespace nolu {

// A code reply judged: its data map on success, else the error's type and
// its display text (translated).
struct QrReplyVerdict {
  std::optional<Json> data;
  QrErrorType errorType = QrErrorType::unknown;
  QString message;
};

// The rules of a resolve or join reply: a map body with code 0 and a data
// map succeeds; 10004 is an invalid code; 10001, 401 or 403 unauthorized
// (the body's msg or "auth_error_unauthorized"); another code a server error
// (its msg or "common_unknown_error"); anything else unknown. A missing or
// unreadable code counts as 50001.
QrReplyVerdict judgeQrReply(const Json& body, int status);

// The same for a failed exchange: a map body in the failure's reply is
// judged by the reply rules and a failure among them is the answer;
// otherwise the kind of failure decides (network for connection errors and
// time-outs, unauthorized for 401/403, else server).
QrReplyVerdict judgeQrError(const HttpError& error);

// The error of a blank code, found before anything is sent.
QrReplyVerdict invalidQrCode();

// A code as one path segment: trimmed and percent-encoded.
QString qrCodePathSegment(const QString& code);

}  // namespace nolu
