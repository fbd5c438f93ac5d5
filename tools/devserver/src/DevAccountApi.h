#pragma once

#include "DevHttp.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nolu::dev {

// The account's own routes of the development back end: the signed-in
// devices ("/devices/sessions", a DELETE of one) and the deletion of the
// account ("DELETE /users/me").
class DevAccountApi {
 public:
  struct Device {
    QString sessionId;
    QString deviceId;
    QString platform;
    qint64 createdAtMs = 0;
    qint64 lastSeenMs = 0;
  };
  struct Host {
    // The user and the login session of the request's token.
    std::function<std::optional<std::pair<QString, QString>>(const DevHttpRequest& request)> authorizedSession;
    std::function<std::vector<Device>(const QString& userId)> devicesOf;
    // Ends one login session of the user; false when there is none.
    std::function<bool(const QString& userId, const QString& sessionId)> endSession;
    std::function<void(const QString& userId)> deleteUser;
    std::function<qint64()> nowMs;
  };

  static constexpr qint64 kOnlineWindowMs = 5 * 60'000;

  explicit DevAccountApi(Host host);
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  int deletedUsers() const { return deleted_; }

 private:
  Host host_;
  int deleted_ = 0;
};

}  // namespace nolu::dev
