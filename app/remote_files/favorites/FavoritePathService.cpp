/*
 * Lists, adds and removes favourite paths with one awaited HTTP request per call, and turns the
 * JSON answers into plain values. Each method passes its result through dataOf(), the one test of
 * success, before reading anything from it. The methods keep no state between calls; the service
 * holds only the reference to its client.
 */
#include "remote_files/favorites/FavoritePathService.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/json/JsonReaders.h"

#include <QUrl>

namespace nolu {
namespace {

// A number becomes its text, so an id sent as 42 reads "42"; null, booleans, arrays and objects
// give an empty string.
QString text(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_number()) return QString::fromStdString(v.dump());
  return {};
}

FavoritePath favoriteOf(const Json& o) {
  // Only a JSON true marks a directory; a 1 or the string "true" does not.
  return FavoritePath{text(jsonField(o, "id")), text(jsonField(o, "path")), text(jsonField(o, "name")),
                      jsonField(o, "is_directory") == Json(true), text(jsonField(o, "machine_name"))};
}

// The envelope's data when the call succeeded (HTTP 200, code 0).
std::optional<Json> dataOf(const HttpResult& result) {
  if (!result.ok() || result.response().statusCode != 200) return std::nullopt;
  const Json& body = result.response().data;
  if (!body.is_object() || jsonField(body, "code") != Json(0)) return std::nullopt;
  // Whatever the field holds is passed on, null included, so callers check the shape they need.
  return jsonField(body, "data");
}

}  // namespace

QCoro::Task<QList<FavoritePath>> FavoritePathService::list() const {
  const HttpResult result = co_await api_.send(HttpRequest::get(QStringLiteral("/users/favorites/paths/list")));
  QList<FavoritePath> out;
  const std::optional<Json> data = dataOf(result);
  if (!result.ok()) diagnosticLog(QStringLiteral("[UserFavoritePathService][list] ") + result.error().message);
  if (!data || !data->is_array()) co_return out;
  for (const Json& f : *data) {
    if (!f.is_object()) {
      diagnosticLog(QStringLiteral("[UserFavoritePathService][list] an entry is not an object"));
      // One malformed entry drops the whole list, including the entries already read, so a caller
      // never gets part of it.
      co_return QList<FavoritePath>();
    }
    out.append(favoriteOf(f));
  }
  co_return out;
}

QCoro::Task<std::optional<FavoritePath>> FavoritePathService::add(QString path, QString name, bool isDirectory,
                                                                  QString machineName) const {
  Json body = Json::object();
  body["path"] = path.toStdString();
  body["name"] = name.toStdString();
  body["is_directory"] = isDirectory;
  body["machine_name"] = machineName.toStdString();
  const HttpResult result =
      co_await api_.send(HttpRequest::post(QStringLiteral("/users/favorites/paths/add"), std::move(body)));
  // A 409 is an expected answer and stays out of the log; dataOf() still turns it into none.
  if (!result.ok() && result.statusCode() != 409) {
    diagnosticLog(QStringLiteral("[UserFavoritePathService][add] ") + result.error().message);
  }
  const std::optional<Json> data = dataOf(result);
  if (!data || !data->is_object()) co_return std::nullopt;
  // Built from the server's answer and not from the arguments, so it carries the id that remove()
  // takes.
  co_return favoriteOf(*data);
}

QCoro::Task<bool> FavoritePathService::remove(QString id) const {
  // The id is one path segment whatever it holds.
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(id));
  const HttpResult result = co_await api_.send(HttpRequest::del(QStringLiteral("/users/favorites/paths/") + encoded));
  if (!result.ok()) diagnosticLog(QStringLiteral("[UserFavoritePathService][delete] ") + result.error().message);
  co_return dataOf(result).has_value();
}

}  // namespace nolu
