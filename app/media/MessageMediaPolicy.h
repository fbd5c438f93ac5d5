#pragma once

#include <QString>
#include <QUrl>

namespace nolu {

// Where media taken from a message (its text or its attachments) may be
// fetched from: over http(s), without credentials in the address, from a
// public host, or from the API's own origin (the back end, which may sit on
// a private network). A sender could otherwise make the client call local
// services and learn the user's address; refused media shows as a link.
bool isAllowedMessageMediaUrl(const QUrl& url, const QUrl& apiBaseUrl);
// Loopback, link-local, private, shared, multicast, broadcast or unspecified
// addresses, and "localhost" names.
bool isPrivateMediaHost(const QString& host);
// "scheme://host:port" with the scheme's default port written out.
QString mediaOriginOf(const QUrl& url);

}  // namespace nolu
