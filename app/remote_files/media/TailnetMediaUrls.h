#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>

namespace nolu {

class TailnetCertificateRule;

// True for an https URL whose host is a tailnet address by the rule (a
// dotted IPv4 literal in 100.64.0.0/10 in the program); host names, other
// addresses and plain http are false.
bool isTailnetHttpsUri(const QUrl& uri, const TailnetCertificateRule& rule);

// The proxy's token for an upstream URL: base64url with "=" padding of the
// UTF-8 bytes of its full (encoded) string form.
QByteArray mediaProxyToken(const QUrl& upstream);
// The URL a token names: none when it is not base64url, not strict UTF-8 or
// not a valid URL.
std::optional<QUrl> decodeMediaProxyToken(const QByteArray& token);

}  // namespace nolu
