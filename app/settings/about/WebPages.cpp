/*
 * Derives web page addresses from the API base URL by keeping its origin and appending a fixed
 * path.
 */
#include "settings/about/WebPages.h"

#include <QUrl>

namespace nolu {

QString apiWebOrigin(const QString& apiBaseUrl) {
  const QUrl url(apiBaseUrl.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return {};
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setUserInfo(url.userInfo());
  origin.setHost(url.host());
  // QUrl reports -1 for an unnamed port; a named 8443 is carried over.
  if (url.port() != -1) origin.setPort(url.port());
  return origin.toString(QUrl::FullyEncoded);
}

QString webPageUrl(const QString& apiBaseUrl, const QString& path) {
  const QString origin = apiWebOrigin(apiBaseUrl);
  return origin.isEmpty() ? QString() : origin + path;
}

}  // namespace nolu
