#pragma once

#include <QUrl>

namespace nolu {

// Whether a request or link to this URL may carry a token: TLS (https, wss),
// or clear text (http, ws) only to the loopback address.
bool isTransportSafeUrl(const QUrl& url);

// Same scheme, host and port (the scheme's default port when none is given).
bool isSameOrigin(const QUrl& a, const QUrl& b);

}  // namespace nolu
