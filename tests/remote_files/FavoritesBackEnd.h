#pragma once

// The development back end with alice signed in and an API client that
// carries her token: where the picker's favourite paths are kept.
#include "DevServer.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "remote_files/favorites/FavoritePathService.h"
#include "remote_files/picker/RemoteFilePickerModel.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace nolu::test {

class FavoritesBackEnd {
 public:
  // Whether the back end listens and alice holds a session.
  bool start() {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("alice pass");
    server_ = std::make_unique<dev::DevServer>(settings);
    if (!server_->start()) return false;
    const Json grant = Json::parse(server_->issueSessionFor(QStringLiteral("alice")).toStdString());
    if (!grant.contains("access_token")) return false;
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    HttpClientOptions options;
    options.baseUrl = server_->baseUrl();
    options.connectTimeoutMs = 10'000;
    options.receiveTimeoutMs = 10'000;
    api_ = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
    bearer_.onRequest = [token](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
      request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
      co_return InterceptorVerdict::next(std::move(request));
    };
    api_->addInterceptor(bearer_);
    return true;
  }
  HttpClient& api() const { return *api_; }
  // Kept as the user's favourite (named by its last part); none when the
  // back end refused it.
  std::optional<FavoritePath> add(const QString& path, bool folder, const QString& machine) const {
    const FavoritePathService favorites(*api_);
    const QString name = RemoteFilePickerModel::baseNameOf(path).value_or(path);
    return QCoro::waitFor(favorites.add(path, name, folder, machine));
  }

 private:
  std::unique_ptr<dev::DevServer> server_;
  std::unique_ptr<HttpClient> api_;
  HttpInterceptor bearer_;
};

}  // namespace nolu::test
