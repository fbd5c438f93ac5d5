#pragma once

#include "DevHttp.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace nolu::dev {

// Session webhooks of the development back end: "GET /api/sessions/<id>/webhooks",
// "POST /api/webhooks", "GET /api/webhooks" and "DELETE /api/webhooks/<id>".
class DevWebhookApi {
 public:
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    std::function<bool(const QString& sessionId, const QString& userId)> isMember;
    std::function<QString(const QString& sessionId)> sessionName;
    std::function<QString(const QString& sessionId)> sessionType;  // "private", "group"
    std::function<QString()> baseUrl;
    std::function<qint64()> nowMs;
  };
  struct Webhook {
    QString id;
    QString userId;
    QString sessionId;
    QString token;
    qint64 createdAtMs = 0;
    std::optional<qint64> expiresAtMs;
  };

  explicit DevWebhookApi(Host host);
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  const std::map<QString, Webhook>& webhooks() const { return webhooks_; }
  // The body of the last create (to check its expires_at).
  QByteArray lastCreateBody() const { return lastCreate_; }

 private:
  Host host_;
  std::map<QString, Webhook> webhooks_;
  QByteArray lastCreate_;
  int next_ = 1;
};

}  // namespace nolu::dev
