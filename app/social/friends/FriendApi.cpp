/*
 * Sends the friend, request, search and profile calls to the server and puts the outcome into the
 * FriendService it works for. The state lives in that service: the lists, the profile cache and
 * the ids known to have no profile. Lists are changed on a copy and handed back through setFriends
 * or setRequests. A call takes a liveness guard before it waits, and those that write to the
 * service afterwards also compare its generation, so a late reply does not land in newer state.
 */
#include "social/friends/FriendApi.h"

#include "core/DiagnosticLog.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "social/friends/FriendService.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace nolu {
namespace {

// Lists from the server are bounded: a reply longer than this keeps its
// first entries.
constexpr int kMaxListEntries = 50'000;

// HTTP 200, an object body and the number 0 as its code.
bool friendReplyOk(const HttpResponse& reply) {
  // The body must be an object before its code is looked up. A missing code, or one sent as the
  // text "0", counts as failure.
  if (reply.statusCode != 200 || !reply.data.is_object()) return false;
  const Json& code = jsonField(reply.data, "code");
  return code.is_number() && readJsonInt(code) == 0;
}

QString replyFailureText(const HttpResponse& reply) {
  return messageFromBody(reply.data, i18n("common_unknown_error"));
}

const Json& dataOf(const HttpResponse& reply) { return jsonField(reply.data, "data"); }

// data.list read with a record reader; none when an element cannot be read.
template <class T>
std::optional<QList<T>> readList(const Json& data, QString* error) {
  const Json& list = jsonField(data, "list");
  QList<T> out;
  // A missing list is an empty result and not an error, so a successful reply without one makes
  // loadFriends store an empty list.
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    // Checked before the element is read, so a bad record past the limit cannot fail the list.
    if (out.size() >= kMaxListEntries) break;
    Parsed<T> parsed = T::fromJson(item);
    if (!parsed) {
      *error = parsed.error();
      // One unreadable record drops the whole list. The callers then keep what they had, and do
      // not show a list with silent gaps.
      return std::nullopt;
    }
    out.append(std::move(parsed).value());
  }
  return out;
}

}  // namespace

QString FriendApi::errorMessage(const HttpError& error) {
  // The server's own message comes first, then the text of the error itself, then a general one,
  // so the result can go straight into a toast. The empty fallback passed here is what lets a body
  // without a message fall through.
  if (error.response && error.response->data.is_object()) {
    const QString msg = messageFromBody(error.response->data, QString());
    if (!msg.isEmpty()) return msg;
  }
  if (!error.message.trimmed().isEmpty()) return error.message.trimmed();
  return i18n("common_unknown_error");
}

QString FriendApi::userIdPathSegment(const QString& userId) {
  // A slash is encoded as well, so "a/b" becomes "a%2Fb" and stays one path segment. The encoded
  // form is plain ASCII, which makes the Latin-1 conversion exact.
  return QString::fromLatin1(QUrl::toPercentEncoding(userId.trimmed()));
}

QCoro::Task<> FriendApi::loadFriends() {
  FriendService& s = service_;
  // Noted before the await and compared after it: if the service's generation has changed
  // meanwhile, the reply belongs to the earlier state and is dropped.
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::get(QStringLiteral("/friends/list")));
  // The guard is tested first, because reading s.generation_ needs the service to be there still.
  if (!alive || generation != s.generation_) co_return;
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("Load friend list error: ") + errorMessage(result.error()));
    co_return;
  }
  // A refused reply leaves the present list in place, as do the error paths around it. Loading
  // shows no toast.
  if (!friendReplyOk(result.response())) co_return;
  QString error;
  std::optional<QList<Friend>> list = readList<Friend>(dataOf(result.response()), &error);
  if (!list) {
    diagnosticLog(QStringLiteral("Load friend list unexpected error: ") + error);
    co_return;
  }
  s.setFriends(std::move(*list));
}

QCoro::Task<> FriendApi::loadRequests() {
  FriendService& s = service_;
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::get(QStringLiteral("/friends/requests")));
  if (!alive || generation != s.generation_) co_return;
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("Load friend requests error: ") + errorMessage(result.error()));
    co_return;
  }
  if (!friendReplyOk(result.response())) co_return;
  QString error;
  std::optional<QList<FriendRequest>> list = readList<FriendRequest>(dataOf(result.response()), &error);
  if (!list) {
    diagnosticLog(QStringLiteral("Load friend requests unexpected error: ") + error);
    co_return;
  }
  // Replaces the whole list, including statuses that handleRequest set locally.
  s.setRequests(std::move(*list));
}

QCoro::Task<FriendRequestOutcome> FriendApi::sendRequest(QString toUserId) {
  FriendService& s = service_;
  const QString target = toUserId.trimmed();
  if (target.isEmpty()) {
    s.toast(i18n("friend_invalid_target_user"), true);
    // A default outcome stands for a request that did not go through; the user has already been
    // told why by the toast.
    co_return FriendRequestOutcome{};
  }
  const LivenessGuard alive = s.alive_.guard();
  const Json body{{"message", ""}, {"to_user_id", toUserId.toStdString()}};
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::post(QStringLiteral("/friends/request"), body));
  if (!alive) co_return FriendRequestOutcome{};
  if (!result.ok()) {
    const QString text = errorMessage(result.error());
    diagnosticLog(QStringLiteral("Send friend request error: ") + text);
    s.toast(text, true);
    co_return FriendRequestOutcome{};
  }
  // The call can arrive with HTTP success and still be refused in its body, so this is a second
  // failure path with the text taken from the reply.
  if (!friendReplyOk(result.response())) {
    const QString text = replyFailureText(result.response());
    diagnosticLog(QStringLiteral("Send friend request failed: ") + text);
    s.toast(text, true);
    co_return FriendRequestOutcome{};
  }
  // The peer may approve at once: the reloaded list then holds them.
  co_await loadFriends();
  // The reload was another wait, so the guard is tested again before the friend list is read.
  if (!alive) co_return FriendRequestOutcome{};
  // The first value says the request was sent, the second whether the target is now in the friend
  // list. If the reload failed, the second is answered from the list held before, and the first
  // stays true.
  co_return FriendRequestOutcome{true, s.isFriend(target)};
}

QCoro::Task<bool> FriendApi::handleRequest(QString requestId, bool accept) {
  FriendService& s = service_;
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  const Json body{{"request_id", requestId.toStdString()}, {"accept", accept}};
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::post(QStringLiteral("/friends/handle"), body));
  if (!alive || generation != s.generation_) co_return false;
  if (!result.ok()) {
    const QString text = errorMessage(result.error());
    diagnosticLog(QStringLiteral("Handle friend request error: ") + text);
    s.toast(text, true);
    co_return false;
  }
  if (!friendReplyOk(result.response())) {
    const QString text = replyFailureText(result.response());
    diagnosticLog(QStringLiteral("Handle friend request failed: ") + text);
    s.toast(text, true);
    co_return false;
  }
  // The answer is applied to the held list without a reload. The change is made on a copy, so the
  // service sees it only through setRequests.
  QList<FriendRequest> requests = s.requests_;
  const auto it =
      std::find_if(requests.begin(), requests.end(), [&](const FriendRequest& r) { return r.id == requestId; });
  if (it != requests.end()) {
    // Copied out because the list is moved into the service below, while the sender's fields are
    // still needed to build the friend.
    const FriendRequest request = *it;
    *it = request.withStatus(accept ? 1 : 2);
    s.setRequests(std::move(requests));
    // The sender may already be in the list, for instance after a reload, and must not be added
    // twice. Without a user id there is nothing to key a friend by.
    if (accept && !request.fromUserId.isEmpty() && !s.isFriend(request.fromUserId)) {
      QList<Friend> friends = s.friends_;
      Friend f;
      f.userId = request.fromUserId;
      f.username = request.username;
      f.nickname = request.nickname;
      f.avatarUrl = request.avatarUrl;
      // The new friend is put at the front, built only from what the request carries; the next
      // loadFriends replaces it with the server's record and order.
      friends.prepend(f);
      s.setFriends(std::move(friends));
    }
  }
  // Reached also when the request is no longer in the held list: the server has accepted the
  // answer, and there is just no row to change.
  co_return true;
}

QCoro::Task<bool> FriendApi::blockUser(QString userId) { return removeUser(std::move(userId), true); }

QCoro::Task<bool> FriendApi::deleteFriend(QString userId) { return removeUser(std::move(userId), false); }

// Blocking and deleting share this path and differ only in the route and the log label. After
// success both remove the user from the friends and also drop the requests that came from them.
QCoro::Task<bool> FriendApi::removeUser(QString userId, bool block) {
  FriendService& s = service_;
  const QString id = userId.trimmed();
  if (id.isEmpty()) {
    s.toast(i18n("friend_invalid_target_user"), true);
    co_return false;
  }
  const QString what = block ? QStringLiteral("Block user") : QStringLiteral("Delete friend");
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  // The id goes into the path trimmed and as one encoded segment, so no id
  // can reach another route.
  HttpRequest request =
      block ? HttpRequest::post(QStringLiteral("/friends/block"), Json{{"blocked_user_id", id.toStdString()}})
            : HttpRequest::del(QStringLiteral("/friends/") + userIdPathSegment(id));
  const HttpResult result = co_await s.httpClient()->send(std::move(request));
  if (!alive || generation != s.generation_) co_return false;
  if (!result.ok()) {
    const QString text = errorMessage(result.error());
    diagnosticLog(what + QStringLiteral(" error: ") + text);
    s.toast(text, true);
    co_return false;
  }
  if (!friendReplyOk(result.response())) {
    const QString text = replyFailureText(result.response());
    diagnosticLog(what + QStringLiteral(" failed: ") + text);
    s.toast(text, true);
    co_return false;
  }
  QList<Friend> friends = s.friends_;
  // removeIf returns how many entries went, so the setter is called only when the list really
  // changed.
  if (friends.removeIf([&](const Friend& f) { return f.userId == id; }) > 0) s.setFriends(std::move(friends));
  QList<FriendRequest> requests = s.requests_;
  if (requests.removeIf([&](const FriendRequest& r) { return r.fromUserId == id; }) > 0)
    s.setRequests(std::move(requests));
  co_return true;
}

QCoro::Task<bool> FriendApi::updateRemark(QString friendUserId, QString remarkName) {
  FriendService& s = service_;
  const QString id = friendUserId.trimmed();
  if (id.isEmpty()) {
    s.toast(i18n("friend_invalid_target_user"), true);
    co_return false;
  }
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  const Json body{{"friend_user_id", id.toStdString()}, {"remark_name", remarkName.toStdString()}};
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::post(QStringLiteral("/friends/remark"), body));
  if (!alive || generation != s.generation_) co_return false;
  if (!result.ok()) {
    const QString text = errorMessage(result.error());
    diagnosticLog(QStringLiteral("Update friend remark error: ") + text);
    s.toast(text, true);
    co_return false;
  }
  if (!friendReplyOk(result.response())) {
    const QString text = replyFailureText(result.response());
    diagnosticLog(QStringLiteral("Update friend remark failed: ") + text);
    s.toast(text, true);
    co_return false;
  }
  const Json& data = dataOf(result.response());
  // The reply may carry the updated friend. If it does not, or the record cannot be read, the call
  // still succeeds and the held list waits for the next load.
  if (data.is_object()) {
    Parsed<Friend> parsed = Friend::fromJson(data);
    // The entry is looked up by the id in the reply, not by the id asked for. A record with an
    // empty id could match no friend properly and is ignored.
    if (parsed && !parsed->userId.isEmpty()) {
      QList<Friend> friends = s.friends_;
      const auto it =
          std::find_if(friends.begin(), friends.end(), [&](const Friend& f) { return f.userId == parsed->userId; });
      if (it != friends.end())
        *it = *parsed;
      else
        friends.prepend(*parsed);
      s.setFriends(std::move(friends));
    }
  }
  co_return true;
}

// Changes nothing in the held lists and shows no toast: failures are logged, and the caller learns
// of them from the result. With nothing written after the wait, the generation is not compared.
QCoro::Task<bool> FriendApi::setFriendPinned(QString friendUserId, bool isPinned) {
  FriendService& s = service_;
  const QString id = friendUserId.trimmed();
  if (id.isEmpty()) co_return false;
  const LivenessGuard alive = s.alive_.guard();
  const Json body{{"friend_user_id", id.toStdString()}, {"is_pinned", isPinned}};
  const HttpResult result = co_await s.httpClient()->send(HttpRequest::post(QStringLiteral("/friends/pin"), body));
  if (!alive) co_return false;
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("Set friend pinned error: ") + errorMessage(result.error()));
    co_return false;
  }
  if (!friendReplyOk(result.response())) {
    diagnosticLog(QStringLiteral("Set friend pinned failed: ") + replyFailureText(result.response()));
    co_return false;
  }
  co_return true;
}

QCoro::Task<QList<UserSearchResult>> FriendApi::searchUsers(QString keyword) {
  FriendService& s = service_;
  const LivenessGuard alive = s.alive_.guard();
  HttpRequest request = HttpRequest::get(QStringLiteral("/users/search"));
  // The keyword is set as a query value and kept out of the path string.
  request.query = {{QStringLiteral("keyword"), keyword}};
  const HttpResult result = co_await s.httpClient()->send(std::move(request));
  // Failures give an empty list, the same as a search that found nobody; only the log tells them
  // apart.
  if (!alive) co_return {};
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("Search users error: ") + errorMessage(result.error()));
    co_return {};
  }
  if (!friendReplyOk(result.response())) co_return {};
  QString error;
  std::optional<QList<UserSearchResult>> rows = readList<UserSearchResult>(dataOf(result.response()), &error);
  if (!rows) {
    diagnosticLog(QStringLiteral("Search users unexpected error: ") + error);
    co_return {};
  }
  co_return std::move(*rows);
}

QCoro::Task<std::optional<QString>> FriendApi::fetchUserProfile(QString userId) {
  FriendService& s = service_;
  // Static, so the pattern is compiled once. It takes ASCII digits only, which is why the id can
  // be put into the path below without encoding.
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]+$"));
  const QString id = userId.trimmed();
  // An id already noted as missing is answered here without a request.
  if (id.isEmpty() || !kDigits.match(id).hasMatch() || s.missingProfileIds_.contains(id)) co_return std::nullopt;
  // Picks the name to show: nickname, then username, then the visitor word, else none. A nickname
  // of only spaces counts as empty, so "  " with username "ann" gives "ann".
  auto displayOf = [](const CachedUserProfile& p) -> std::optional<QString> {
    if (!p.nickname.trimmed().isEmpty()) return p.nickname.trimmed();
    if (!p.username.trimmed().isEmpty()) return p.username.trimmed();
    if (p.isVisitor) return i18n("common_visitor");
    return std::nullopt;
  };
  // The cache holds the profile and not the chosen name, so the name is worked out at each call. A
  // cached profile without a name gives no result and is not fetched again.
  if (const auto it = s.profileCache_.constFind(id); it != s.profileCache_.constEnd()) co_return displayOf(*it);
  const int generation = s.generation_;
  const LivenessGuard alive = s.alive_.guard();
  const HttpResult result =
      co_await s.httpClient()->send(HttpRequest::get(QStringLiteral("/users/") + id + QStringLiteral("/profile")));
  if (!alive || generation != s.generation_) co_return std::nullopt;
  if (!result.ok()) {
    // Only a 404 marks the id as missing. Other errors, such as a lost connection, may pass, so
    // they are logged and a later call asks again.
    if (result.error().statusCode() == 404) {
      s.noteMissingProfile(id);
    } else {
      diagnosticLog(QStringLiteral("Fetch user profile error: ") + errorMessage(result.error()));
    }
    co_return std::nullopt;
  }
  const HttpResponse& reply = result.response();
  if (reply.statusCode != 200 || !reply.data.is_object() || envelopeCode(reply.data) != 0) co_return std::nullopt;
  const Json& data = dataOf(reply);
  // A successful reply without a profile object is treated like a 404, and the id is noted as
  // missing.
  if (!data.is_object()) {
    s.noteMissingProfile(id);
    co_return std::nullopt;
  }
  CachedUserProfile profile;
  profile.nickname = jsonTextOrEmpty(jsonField(data, "nickname"));
  profile.username = jsonTextOrEmpty(jsonField(data, "username"));
  profile.introduction = jsonTextOrEmpty(jsonField(data, "introduction"));
  profile.avatarUrl = jsonTextOrEmpty(jsonField(data, "avatar_url"));
  const Json& visitor = jsonField(data, "is_visitor");
  // Only a JSON true counts; 1 or the text "true" leaves the user a non-visitor. The type is
  // checked first because get<bool> throws on another type.
  profile.isVisitor = visitor.is_boolean() && visitor.get<bool>();
  // Worked out before the profile is moved into the cache, which may leave its strings empty.
  const std::optional<QString> display = displayOf(profile);
  s.storeProfile(id, std::move(profile));
  co_return display;
}

}  // namespace nolu
