#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class HttpClient;

// One favourite host path of the user, with the machine it belongs to.
struct FavoritePath {
  QString id;
  QString path;
  QString name;
  bool isDirectory = false;
  QString machineName;
};

// The user's favourite host paths on the back end. Never fails: a failure
// answers the empty list, none or false (logged), and the picker shows no
// change.
class FavoritePathService {
 public:
  // api: the REST client of the signed-in user (base URL, token, locale).
  explicit FavoritePathService(HttpClient& api) : api_(api) {}

  QCoro::Task<QList<FavoritePath>> list() const;
  // None when refused (409: already a favourite) or failed.
  QCoro::Task<std::optional<FavoritePath>> add(QString path, QString name, bool isDirectory, QString machineName) const;
  QCoro::Task<bool> remove(QString id) const;

 private:
  HttpClient& api_;
};

}  // namespace nolu
