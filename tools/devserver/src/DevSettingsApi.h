#pragma once

#include "DevHttp.h"
#include "DevStateStore.h"

#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

// The signed-in user's settings and profile routes of the development back
// end: "/users/settings", "/notification-prefs", "/users/profile" (PUT),
// "/users/username", "/users/avatar" and the avatars it hands out under
// "/_dev/avatar/". Settings, preferences and avatars outlive a restart as
// the part "settings" (DevSettingsState.cpp).
class DevSettingsApi : public DevStatePart {
 public:
  // The profile fields the routes change, kept by the server's accounts.
  struct Profile {
    QString userName;
    QString nickname;
    QString introduction;
    QString avatarUrl;  // empty: none
    bool usernameModified = false;
  };
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    std::function<std::optional<Profile>(const QString& userId)> profile;
    std::function<void(const QString& userId, const Profile& profile)> setProfile;
    // Another account already uses the name (any letter case).
    std::function<bool(const QString& userName, const QString& exceptUserId)> userNameTaken;
    std::function<QString()> baseUrl;  // "http://127.0.0.1:<port>/v1"
  };

  explicit DevSettingsApi(Host host);

  // Answers the path when it belongs to these routes; false otherwise.
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  // The stored settings record of a user ({preferred_language?, chat{...}}).
  nlohmann::ordered_json& settingsOf(const QString& userId);
  // The stored notification preferences of a user (an array).
  nlohmann::ordered_json& notificationPrefsOf(const QString& userId);
  // The last avatar a user uploaded: its file name and bytes.
  QString lastAvatarFileName(const QString& userId) const { return lastAvatarName_.value(userId); }
  QByteArray lastAvatarBytes(const QString& userId) const { return lastAvatarBytes_.value(userId); }

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  DevHttpResponse settingsRoute(const QString& userId, const DevHttpRequest& request);
  DevHttpResponse notificationRoute(const QString& userId, const DevHttpRequest& request);
  DevHttpResponse profileRoute(const QString& userId, const DevHttpRequest& request);
  DevHttpResponse usernameRoute(const QString& userId, const DevHttpRequest& request);
  DevHttpResponse avatarRoute(const QString& userId, const DevHttpRequest& request);

  Host host_;
  std::map<QString, nlohmann::ordered_json> settings_;
  std::map<QString, nlohmann::ordered_json> prefs_;
  QHash<QString, QByteArray> avatars_;  // file key -> PNG or JPEG bytes
  QHash<QString, QString> avatarTypes_;
  QHash<QString, QString> lastAvatarName_;
  QHash<QString, QByteArray> lastAvatarBytes_;
  int nextAvatar_ = 1;
};

}  // namespace nolu::dev
