#pragma once

#include "core/json/Json.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace nolu {

// The signed-in user. Immutable once built.
struct UserProfile {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id CONSTANT)
  Q_PROPERTY(QString username MEMBER username CONSTANT)
  Q_PROPERTY(QString email MEMBER email CONSTANT)
  Q_PROPERTY(QString nickname MEMBER nickname CONSTANT)
  Q_PROPERTY(QString introduction MEMBER introduction CONSTANT)
  Q_PROPERTY(QString avatarUrl READ avatarUrlText CONSTANT)
  Q_PROPERTY(bool usernameModified MEMBER usernameModified CONSTANT)
  Q_PROPERTY(QString phoneE164 MEMBER phoneE164 CONSTANT)
  Q_PROPERTY(QString phoneCountry MEMBER phoneCountry CONSTANT)

 public:
  QString id;
  QString username;
  QString email;
  QString nickname;  // the user name when the server gave none
  QString introduction;
  std::optional<QString> avatarUrl;
  bool usernameModified = false;
  QString phoneE164;
  QString phoneCountry;

  QString avatarUrlText() const { return avatarUrl.value_or(QString()); }
  // A phone number of blanks only is none.
  bool hasPhone() const { return !phoneE164.trimmed().isEmpty(); }

  // A user object of a server reply. None when the reply is malformed (an
  // avatar_url that is neither a text nor null); the caller treats that as a
  // failed reply.
  static std::optional<UserProfile> fromJson(const Json& json);
  // The object form that fromJson reads back (the account switch builds its
  // payload from it).
  Json toJson() const;

  bool operator==(const UserProfile&) const = default;
};

// One remembered account of this profile, with its own tokens and endpoints.
// An entry without a refresh token is "expired": switching to it needs a new
// sign-in.
struct SavedAccount {
  QString userId;  // never empty: the entry's identity
  QString username;
  QString nickname;
  QString email;
  QString avatarUrl;  // "" when none
  QString introduction;
  bool usernameModified = false;
  QString phoneE164;
  QString phoneCountry;
  QString accessToken;   // "" when the account must sign in again
  QString refreshToken;  // "" when the account must sign in again
  qint64 accessExpiresAtMs = 0;
  QString region;       // "cn", "global" or ""
  QString apiEndpoint;  // "" when absent
  QString wsEndpoint;   // "" when absent
  qint64 lastActiveAtMs = 0;

  // The sixteen keys, in their stored order.
  Json toJson() const;
  // None when the user id is missing or blank.
  static std::optional<SavedAccount> fromJson(const Json& json);

  bool operator==(const SavedAccount&) const = default;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::UserProfile)
