/*
 * Judges a media address from the URL alone, with no name lookup. The scheme and credentials are
 * checked first, then the API's own origin is let through, and last the host is tested against the
 * private ranges.
 */
#include "media/MessageMediaPolicy.h"

#include <QHostAddress>

namespace nolu {

bool isPrivateMediaHost(const QString& rawHost) {
  QString host = rawHost.toLower();
  // A trailing dot only marks a name as fully qualified: "localhost." is "localhost".
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;  // a name: judged by its text only
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
  }
  if (address.isLoopback() || address.isLinkLocal() || address.isNull() || address.isMulticast() ||
      address.isBroadcast())
    return true;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 a = address.toIPv4Address();
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) || in(0x00000000, 8);
  }
  return address.isUniqueLocalUnicast() || address.isSiteLocal() || address == QHostAddress::AnyIPv6;
}

QString mediaOriginOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (url.host().isEmpty()) return {};
  const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
  return scheme + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

bool isAllowedMessageMediaUrl(const QUrl& url, const QUrl& apiBaseUrl) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (!url.userInfo().isEmpty()) return false;
  const QString origin = mediaOriginOf(url);
  // This must precede the private host test, or a back end on a private network would be refused.
  // Another port on that host is another origin.
  if (!apiBaseUrl.host().isEmpty() && origin == mediaOriginOf(apiBaseUrl)) return true;
  return !isPrivateMediaHost(url.host());
}

}  // namespace nolu
