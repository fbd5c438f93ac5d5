#pragma once

#include "DevStateStore.h"

#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class ImSocketServer;
struct DevHttpRequest;
class DevResponder;

// The demo agent's host as the back end plays it: the agent answers the
// listing and folder packets (agent_file_list, agent_create_folder) from one
// real folder, the same one tools/hostfileserver serves; and each user's
// favourite host paths (/users/favorites/paths/...), kept as the part
// "host_files".
class DevHostFiles : public DevStatePart {
 public:
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
  };
  DevHostFiles(ImSocketServer& im, Host host);

  // The host's shared folder; empty: listings fail with "no host folder".
  void setRoot(const QString& folder);
  QString root() const { return root_; }
  // The machine name listings report.
  void setMachineName(const QString& name) { machineName_ = name; }

  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  std::optional<nlohmann::ordered_json> list(const nlohmann::ordered_json& payload) const;
  std::optional<nlohmann::ordered_json> createFolder(const nlohmann::ordered_json& payload) const;
  // The real folder a requested path names inside the root, or empty.
  QString inside(const std::optional<QString>& requested) const;

  Host host_;
  QString root_;
  QString machineName_ = QStringLiteral("studio-mac");
  // user -> favourites in the order added.
  std::map<QString, nlohmann::ordered_json> favorites_;
  qint64 nextFavorite_ = 1;
};

}  // namespace nolu::dev
