/*
 * Checks, sends and records the signed-in user's changes to profile, user name and avatar, with
 * the text rules they need. Each request refuses an empty value before asking for a token, so bad
 * input costs no traffic, and then sends with the bearer header. Only an accepted reply leads on
 * to the local profile: it is copied, the changed fields are set, and the copy goes back through
 * replaceCurrentUser. A failure at an earlier step returns its result and leaves the stored
 * profile as it was.
 */
#include "settings/profile/ProfileRequests.h"

#include "auth/AuthErrors.h"
#include "auth/AuthRecords.h"
#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace nolu {
namespace {

// Returned in place of sending when haveUsableToken says no. uploadAvatar converts it to its own
// result type with as<QString>().
ApiResult<> notSignedIn() { return ApiResult<>::failure(kApiCodeUnauthorized, 401, i18n(kAuthErrorUnauthorizedKey)); }

// The current profile, to be changed and put back (every other field kept).
std::optional<UserProfile> currentProfile(const AuthService& auth) { return auth.currentUser(); }

}  // namespace

bool matchesUsernamePattern(const QString& username) {
  // Static, so the expression is built once. "ab_1" matches, "abc" is too short and "ab-1" holds a
  // character outside the set.
  static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{4,20}$"));
  return pattern.match(username).hasMatch();
}

QString normalizedIntroduction(const QString& text) {
  QString out = text;
  // The pair has to go first: replacing a lone "\r" before it would turn each "\r\n" into two line
  // ends. "a\r\nb\rc" becomes "a\nb\nc".
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out.trimmed();
}

QString withVersionQuery(const QString& url, qint64 version) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty() || version < 1) return trimmed;
  QUrl parsed(trimmed, QUrl::StrictMode);
  // Text without a scheme, such as a relative path, is extended as plain text: "a.png?x=1" with
  // version 7 gives "a.png?x=1&v=7".
  if (!parsed.isValid() || parsed.scheme().isEmpty()) {
    return trimmed + (trimmed.contains(u'?') ? u'&' : u'?') + QStringLiteral("v=") + QString::number(version);
  }
  QUrlQuery query(parsed);
  // Removing the old value first keeps a single `v` however often a URL passes through here: the
  // query "v=3&s=1" with version 4 becomes "s=1&v=4".
  query.removeAllQueryItems(QStringLiteral("v"));
  query.addQueryItem(QStringLiteral("v"), QString::number(version));
  parsed.setQuery(query);
  return parsed.toString(QUrl::FullyEncoded);
}

QCoro::Task<ApiResult<>> updateProfile(AuthService& auth, QString introduction, QString nickname) {
  const QString name = nickname.trimmed();
  const QString intro = normalizedIntroduction(introduction);
  if (name.isEmpty()) co_return ApiResult<>::invalidArgument(i18n("profile_edit_nickname_required"));
  if (!co_await haveUsableToken(auth)) co_return notSignedIn();
  Json body = Json::object();
  body["nickname"] = name.toStdString();
  body["introduction"] = intro.toStdString();
  const HttpResult reply = co_await sendWithBearer(auth, HttpRequest::put(QStringLiteral("/users/profile"), body));
  const QString fallback = i18n("profile_edit_update_failed");
  ApiResult<> result =
      reply.ok() ? apiResultFromResponse(reply.response(), fallback) : authApiResultFromError(reply.error(), fallback);
  // A reply that arrived can still carry a refusal in its body, so the converted result decides,
  // not reply.ok().
  if (!result.ok) co_return result;
  // Read after the reply rather than before sending, so that profile changes made while the
  // request ran are kept. With no profile left there is nothing to update, and the result is still
  // a success.
  if (std::optional<UserProfile> next = currentProfile(auth)) {
    next->nickname = name;
    next->introduction = intro;
    co_await auth.replaceCurrentUser(*next);
  }
  co_return result;
}

QCoro::Task<ApiResult<>> updateUsername(AuthService& auth, QString username) {
  const QString name = username.trimmed();
  if (name.isEmpty()) co_return ApiResult<>::invalidArgument(i18n("profile_edit_username_required"));
  if (!co_await haveUsableToken(auth)) co_return notSignedIn();
  Json body = Json::object();
  body["username"] = name.toStdString();
  const HttpResult reply = co_await sendWithBearer(auth, HttpRequest::put(QStringLiteral("/users/username"), body));
  const QString fallback = i18n("profile_edit_username_update_failed");
  ApiResult<> result =
      reply.ok() ? apiResultFromResponse(reply.response(), fallback) : authApiResultFromError(reply.error(), fallback);
  if (!result.ok) co_return result;
  if (std::optional<UserProfile> next = currentProfile(auth)) {
    next->username = name;
    // Set here because the reply is not read for it.
    next->usernameModified = true;
    co_await auth.replaceCurrentUser(*next);
  }
  co_return result;
}

QCoro::Task<ApiResult<QString>> uploadAvatar(AuthService& auth, QByteArray bytes, QString fileName,
                                             EvictUserImages evict, QString fallbackUserId) {
  const QString fallback = i18n("profile_avatar_upload_failed");
  if (bytes.isEmpty()) co_return ApiResult<QString>::invalidArgument(fallback);
  if (!co_await haveUsableToken(auth)) co_return notSignedIn().as<QString>();
  const std::optional<UserProfile>& current = auth.currentUser();
  // The id and the old URL are copied out before the request: once the profile has been replaced,
  // the old URL could no longer be evicted. The fallback id serves when there is no profile or its
  // id is blank.
  const QString userId = current && !current->id.trimmed().isEmpty() ? current->id.trimmed() : fallbackUserId.trimmed();
  const QString oldUrl = current ? current->avatarUrlText().trimmed() : QString();
  MultipartForm form;
  const QString name = fileName.trimmed().isEmpty() ? QStringLiteral("avatar") : fileName;
  form.file(QStringLiteral("file"), name, bytes);
  const HttpResult reply = co_await sendWithBearer(
      auth, HttpRequest::withMethod("POST", QStringLiteral("/users/avatar"), HttpBody::multipart(form)));
  if (!reply.ok()) co_return authApiResultFromError<QString>(reply.error(), fallback);
  const HttpResponse& response = reply.response();
  // Three gates in turn: status exactly 200 with an object body, then code 0, then a non-empty
  // URL. Only a non-zero code reports the server's own message; the other two give the fallback
  // text.
  if (response.statusCode != 200 || !response.data.is_object())
    co_return ApiResult<QString>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  const qint64 code = envelopeCode(response.data);
  if (code != 0)
    co_return ApiResult<QString>::failure(code, response.statusCode, messageFromBody(response.data, fallback));
  const QString url = trimmedText(jsonField(jsonField(response.data, "data"), "avatar_url"));
  if (url.isEmpty()) co_return ApiResult<QString>::failure(kApiCodeNoBusinessCode, response.statusCode, fallback);
  if (std::optional<UserProfile> next = currentProfile(auth)) {
    next->avatarUrl = url;
    co_await auth.replaceCurrentUser(*next);
  }
  if (!userId.isEmpty() && evict) {
    QStringList urls;
    // An empty old URL is left out, and an old URL equal to the new one is listed once.
    for (const QString& u : {oldUrl, url})
      if (!u.isEmpty() && !urls.contains(u)) urls << u;
    evict(userId, urls);
  }
  co_return ApiResult<QString>::success(url, response.statusCode ? response.statusCode : 200);
}

}  // namespace nolu
