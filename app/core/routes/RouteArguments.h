#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace nolu {

// What a route was opened with: the pushed name (the path, plus a query when
// query parameters were given), its path, the arguments and the query.
struct RouteArguments {
  QString name;
  QString path;
  QVariant arguments;
  QMap<QString, QString> query;
};

// The path part of a route text: "/chat?session_id=1" and "/chat" share the
// path "/chat". Blank text stays as it is (trimmed).
QString routePathOf(const QString& route);

// The name to push for a route and its query parameters: the route as the
// path and the parameters, percent-encoded, as the query.
QString routeNameWithQuery(const QString& route, const QMap<QString, QString>& query);

// Splits a pushed name into its path and query parameters.
QMap<QString, QString> routeQueryOf(const QString& route);

}  // namespace nolu
