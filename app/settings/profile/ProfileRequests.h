#pragma once

#include "core/http/ApiResult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

namespace nolu {

class AuthService;

// The user name rule: 4 to 20 ASCII letters, digits and underscores.
bool matchesUsernamePattern(const QString& username);
// Line ends as "\n" ("\r\n", then "\r"), trimmed.
QString normalizedIntroduction(const QString& text);
// The URL with its query parameter `v` set to the version (a version below 1
// leaves it unchanged), so that an image cache keyed by URL loads anew.
QString withVersionQuery(const QString& url, qint64 version);

// Drops cached pictures of a user by their URLs (the old and the new avatar).
using EvictUserImages = std::function<void(const QString& userId, const QStringList& urls)>;

// The signed-in user's profile changes. Each sends on the auth service's own
// client with the bearer header, never throws, and on success replaces the
// signed-in profile by a copy that keeps every field it does not change
// (phone number and country included) and saves it.
QCoro::Task<ApiResult<>> updateProfile(AuthService& auth, QString introduction, QString nickname);
QCoro::Task<ApiResult<>> updateUsername(AuthService& auth, QString username);
// POST "/users/avatar" with one file part `file`; the result's data is the new
// avatar URL. A reply without one is a failure even with code 0.
QCoro::Task<ApiResult<QString>> uploadAvatar(AuthService& auth, QByteArray bytes, QString fileName,
                                             EvictUserImages evict = {}, QString fallbackUserId = {});

}  // namespace nolu
