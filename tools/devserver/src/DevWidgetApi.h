#pragma once

#include "DevHttp.h"

#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

// Website chat-widget sites of the development back end: "/widget/sites/list",
// "detail", "create", "update", "delete" and "rotate_secret".
class DevWidgetApi {
 public:
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    std::function<QString()> baseUrl;
    std::function<qint64()> nowMs;
  };
  struct Site {
    QString id;
    QString userId;
    QString siteKey;
    QString secret;
    nlohmann::ordered_json body;  // site_name, allowed_origins, display_config, status
  };

  explicit DevWidgetApi(Host host);
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  const std::map<QString, Site>& sites() const { return sites_; }

 private:
  nlohmann::ordered_json siteJson(const Site& site) const;
  Host host_;
  std::map<QString, Site> sites_;
  int next_ = 1;
};

}  // namespace nolu::dev
