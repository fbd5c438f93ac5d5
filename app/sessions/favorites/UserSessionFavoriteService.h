#pragma once

#include "core/http/ApiResult.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

class HttpClient;

// One entry of the favourites list.
struct FavoriteSession {
  QString session_id;
  qint64 session_type = 1;  // 2 group, anything else private
  QString title;
  QString last_msg;
  std::optional<QString> peer_nickname;

  bool isGroup() const { return session_type == 2; }
  static FavoriteSession fromJson(const nlohmann::ordered_json& item);
};

// The favourite marks the server keeps per user. It sends on the shared
// session client (base URL, bearer token, 401 refresh are already there).
// Failures are values: a failed listing is an error, never an empty list, so
// callers can keep what they showed.
class UserSessionFavoriteService {
 public:
  static constexpr int kListLimit = 200;

  // client: the HTTP client to send on, or null while there is none.
  explicit UserSessionFavoriteService(std::function<HttpClient*()> client);

  QCoro::Task<ApiResult<QStringList>> listIds();
  QCoro::Task<ApiResult<QList<FavoriteSession>>> list();
  // True when the session is (add) or is not (remove) a favourite now: an
  // answer of 409 to add and of 404 to remove count as done. Ids that are
  // empty or hold control characters are refused before anything is sent.
  QCoro::Task<bool> add(QString sessionId);
  QCoro::Task<bool> remove(QString sessionId);

 private:
  QCoro::Task<bool> change(QString sessionId, bool favorite);
  std::function<HttpClient*()> client_;
};

}  // namespace nolu
