#pragma once

#include "DevHttp.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace nolu::dev {

// The eggs pond's market: "/eggs/search" (a keyword over names and
// descriptions, pages of `page_size`) over 64 eggs made the same way every
// time, and "/eggs/install", which asks for an executor while none is named
// and otherwise starts the install in the executor's chat with the user: a
// "running" status card there at once, a "success" one when it has ended.
class DevEggMarket {
 public:
  using Json = nlohmann::ordered_json;
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    // The agent that hatches eggs, and its chat with a user.
    std::function<QString()> executorAgentId;
    std::function<QString(const QString& userId)> executorSessionOf;
    // Posts `content` from the agent into the session after `delayMs`.
    std::function<void(const QString& sessionId, const QString& agentId, const QString& content, int delayMs)>
        postAsAgent;
  };
  // How long the install's status card stays "running" before it ends.
  static constexpr int kInstallRunMs = 400;
  static constexpr int kEggCount = 64;

  explicit DevEggMarket(Host host);
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  const std::vector<Json>& eggs() const { return eggs_; }
  // The next market reply, whatever is asked (status and body as given).
  void scriptNextReply(int status, QByteArray body) { scripted_.push_back({status, std::move(body)}); }
  int scriptedLeft() const { return int(scripted_.size()); }
  const std::vector<Json>& installs() const { return installs_; }

 private:
  struct Scripted {
    int status;
    QByteArray body;
  };
  // The reply of a started install, with its status cards on their way.
  Json startInstall(const Json& body, const QString& userId, const QString& executorId);

  Host host_;
  std::vector<Json> eggs_;
  std::vector<Scripted> scripted_;
  std::vector<Json> installs_;
};

}  // namespace nolu::dev
