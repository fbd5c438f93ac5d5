/*
 * Judges URLs by their parts alone, with no name lookup: whether the transport may carry a token,
 * and whether two URLs share an origin.
 */
#include "core/http/EndpointRule.h"

#include <QHostAddress>

namespace nolu {
namespace {

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
  return -1;
}

}  // namespace

bool isTransportSafeUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return false;
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

bool isSameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  if (scheme != b.scheme().toLower()) return false;
  if (a.host().compare(b.host(), Qt::CaseInsensitive) != 0) return false;
  return a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

}  // namespace nolu
