/*
 * Converts between a pushed route text and its path and query map. routeNameWithQuery() encodes
 * what routeQueryOf() later decodes, so keys and values must pass through both.
 */
#include "core/routes/RouteArguments.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace nolu {

QString routePathOf(const QString& route) {
  const QString trimmed = route.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  const QUrl url(trimmed, QUrl::StrictMode);
  // Text that is not a strict URL comes back whole, query included.
  if (!url.isValid()) return trimmed;
  return url.path();
}

QString routeNameWithQuery(const QString& route, const QMap<QString, QString>& query) {
  if (query.isEmpty()) return route;
  // Every reserved character is encoded, so "&", "=", "+" and "%" inside a
  // key or value survive the trip.
  QStringList pairs;
  for (auto it = query.cbegin(); it != query.cend(); ++it) {
    pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
  }
  return route + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

QMap<QString, QString> routeQueryOf(const QString& route) {
  QMap<QString, QString> out;
  const QUrl url(route.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !url.hasQuery()) return out;
  const QUrlQuery q(url);
  // Items are split before they are decoded, and a repeated key keeps its last value: "a=1&a=2"
  // gives 2.
  for (const auto& [key, value] : q.queryItems(QUrl::FullyDecoded)) out.insert(key, value);
  return out;
}

}  // namespace nolu
