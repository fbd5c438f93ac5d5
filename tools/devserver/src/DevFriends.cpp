// The friend side of the development back end: REST, the event log and the
// friend_sync request of the IM link.
#include "DevFriends.h"

#include "DevHttp.h"
#include "DevJsonText.h"

#include <QRandomGenerator>
#include <QUrl>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Success is HTTP 200 with code 0; calls that have nothing to return leave data as JSON null.
DevRestResult friendsOk(Json data = nullptr) { return {200, 0, QStringLiteral("ok"), std::move(data)}; }
// Callers use HTTP 200 with a non-zero code when a well-formed request is turned down, and a 4xx
// status when the request itself is wrong.
DevRestResult friendsRefused(int status, qint64 code, const QString& msg) { return {status, code, msg, nullptr}; }

// Reads a number leniently: 12.9 becomes 12, " 42 " becomes 42, and text that is no number, null
// or a missing value becomes 0.
qint64 friendsInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number()) return qint64(value.get<double>());
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed().toLongLong();
  return 0;
}

// An empty body counts as an empty object, so requests without one pass. None is returned for
// broken JSON and also for valid JSON that is not an object, such as an array.
std::optional<Json> friendsBody(const DevHttpRequest& request) {
  if (request.body.isEmpty()) return Json::object();
  Json parsed = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// A field of the body as text (numbers in their JSON form).
QString friendsField(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return {};
  // The contains check above has to come first, because operator[] on a const object requires the
  // key to exist.
  const Json& v = body[key];
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// Accepts true, 1 and the texts "true" and "1" in any case and with spaces around them. Everything
// else, a missing key included, is false.
bool friendsFlag(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return false;
  const Json& v = body[key];
  if (v.is_boolean()) return v.get<bool>();
  const QString t = friendsField(body, key).trimmed().toLower();
  return t == u"true" || t == u"1";
}

// The alphabet leaves out characters that are easily confused in print, such as 0 and O or 1 and
// l. The bound is exclusive and sizeof counts the closing null, hence the minus one.
QString friendsCode() {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
  QString out;
  for (int i = 0; i < 10; ++i)
    out += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
  return out;
}

}  // namespace

DevFriends::DevFriends(ImSocketServer& im, Host host) : im_(im), host_(std::move(host)) {
  // The handler captures this, so the object must stay alive as long as im_ can deliver a
  // friend_sync request.
  im_.setRequestHandler(QStringLiteral("friend_sync"), [this](const ImRequest& r) { return onFriendSync(r); });
}

bool DevFriends::claims(const QString& path) { return path.startsWith(u"/friends/") || path == u"/users/search"; }

// Maps path and method to one operation, with the body parsed once up front. Known paths answer a
// wrong method with 405; everything unmatched ends in 404.
DevRestResult DevFriends::route(const QString& path, const DevHttpRequest& request, const QString& userId) {
  const std::optional<Json> parsed = friendsBody(request);
  const Json body = parsed.value_or(Json::object());
  const QByteArray& method = request.method;
  auto needs = [&](const char* wanted) { return method == wanted; };
  const DevRestResult wrongMethod = friendsRefused(405, 405, QStringLiteral("method not allowed"));
  // A broken body only matters to methods that read one. GET and DELETE carry on with the empty
  // object from above.
  if (!parsed && method != "GET" && method != "DELETE")
    return friendsRefused(400, 10003, QStringLiteral("invalid JSON body"));
  // The fixed paths are compared before the DELETE branch at the end, so DELETE on /friends/list
  // gives 405 and does not try to remove a user called "list".
  if (path == u"/friends/list") return needs("GET") ? list(userId) : wrongMethod;
  if (path == u"/friends/requests") return needs("GET") ? requests(userId) : wrongMethod;
  if (path == u"/friends/request")
    return needs("POST") ? sendRequest(userId, friendsField(body, "to_user_id"), friendsField(body, "message"))
                         : wrongMethod;
  if (path == u"/friends/handle")
    return needs("POST") ? handleRequest(userId, friendsField(body, "request_id"), friendsFlag(body, "accept"))
                         : wrongMethod;
  if (path == u"/friends/block")
    return needs("POST") ? block(userId, friendsField(body, "blocked_user_id")) : wrongMethod;
  if (path == u"/friends/remark")
    return needs("POST") ? setRemark(userId, friendsField(body, "friend_user_id"), friendsField(body, "remark_name"))
                         : wrongMethod;
  if (path == u"/friends/pin")
    return needs("POST") ? setPinned(userId, friendsField(body, "friend_user_id"), friendsFlag(body, "is_pinned"))
                         : wrongMethod;
  if (path == u"/friends/qr") return needs("GET") ? myQr(userId) : wrongMethod;
  if (path.startsWith(u"/friends/qr/resolve/"))
    return needs("GET") ? resolveQr(userId, path.mid(QStringLiteral("/friends/qr/resolve/").size())) : wrongMethod;
  if (path == u"/users/search")
    return needs("GET") ? search(userId, request.queryValue(QStringLiteral("keyword"))) : wrongMethod;
  // DELETE /friends/<id>: the path arrives decoded, so an id must be one
  // plain segment.
  const QString rest = path.mid(QStringLiteral("/friends/").size());
  // DELETE /friends/42 removes user 42, while /friends/4/2 or an empty id falls through to 404.
  // Other methods on such a path get 404 too, not 405.
  if (needs("DELETE") && !rest.isEmpty() && !rest.contains(u'/')) return remove(userId, rest);
  return friendsRefused(404, 404, QStringLiteral("not found"));
}

// Asks the host for the list on each call, so a lookup sees the accounts as they are now. Without
// a people callback everyone is unknown.
std::optional<DevPerson> DevFriends::person(const QString& userId) const {
  if (!host_.people) return std::nullopt;
  for (const DevPerson& p : host_.people())
    if (p.id == userId) return p;
  return std::nullopt;
}

DevFriends::Json DevFriends::friendJson(const QString& owner, const QString& friendId) const {
  // An id without an account still gives a full entry, with the id standing in for both names. The
  // lookup with value() below likewise yields a default link, without adding one.
  const DevPerson p = person(friendId).value_or(DevPerson{friendId, friendId, friendId, {}});
  const Link link = links_.value(owner).value(friendId);
  return Json{{"id", (owner + u'-' + friendId).toStdString()},
              {"user_id", p.id.toStdString()},
              {"username", p.userName.toStdString()},
              {"nickname", p.nickname.toStdString()},
              {"remark_name", link.remark.toStdString()},
              {"introduction", ""},
              {"avatar_url", ""},
              {"is_pinned", link.pinned}};
}

DevFriends::Json DevFriends::requestJson(const Request& r) const {
  // The names are the sender's, since the entry is shown to the person who received the request.
  // Status is 0 while pending, 1 once accepted and 2 once refused.
  const DevPerson p = person(r.from).value_or(DevPerson{r.from, r.from, r.from, {}});
  return Json{{"id", r.id.toStdString()},
              {"from_user_id", r.from.toStdString()},
              {"username", p.userName.toStdString()},
              {"nickname", p.nickname.toStdString()},
              {"introduction", ""},
              {"avatar_url", ""},
              {"message", r.message.toStdString()},
              {"status", r.status},
              {"created_at", r.createdAt}};
}

void DevFriends::emitEvent(const QString& userId, Json event) {
  QList<Json>& log = events_[userId];
  // Numbers start at 1 and must stay equal to index + 1, because onFriendSync uses a client's
  // cursor directly as an index into this log.
  event["event_seq"] = qint64(log.size() + 1);
  log.append(event);
  // The event is in the log before it is pushed, so a client that misses the push can fetch it
  // with friend_sync.
  im_.pushTo(userId, ImSocketServer::frame(QStringLiteral("friend_event"), host_.nowMs(), event));
}

// Looks at one side only; befriend and remove keep both sides in step.
bool DevFriends::areFriends(const QString& a, const QString& b) const { return links_.value(a).contains(b); }

void DevFriends::befriend(const QString& a, const QString& b) {
  // Repeating the call, or naming the same user twice, changes nothing and logs no second event.
  if (a == b || areFriends(a, b)) return;
  // In the order the friendships began.
  const qint64 order = ++linkOrder_;
  Link link;
  link.since = order;
  // Both sides get the same order number, but each has its own link, so remark and pin stay
  // private to their owner.
  links_[a].insert(b, link);
  links_[b].insert(a, link);
  emitEvent(a, Json{{"event", "friend_added"}, {"friend", friendJson(a, b)}});
  emitEvent(b, Json{{"event", "friend_added"}, {"friend", friendJson(b, a)}});
}

// Makes no checks of its own; sendRequest does those first. Only the recipient gets an event.
QString DevFriends::addRequest(const QString& from, const QString& to, const QString& message) {
  Request r{QString::number(nextRequestId_++), from, to, message, 0, host_.nowMs()};
  requests_.append(r);
  emitEvent(to, Json{{"event", "friend_request_received"}, {"request", requestJson(r)}});
  return r.id;
}

void DevFriends::accept(const QString& requestId) {
  for (Request& r : requests_) {
    // An unknown or already handled request is passed over, so a delayed accept that fires after
    // the user has answered does nothing.
    if (r.id != requestId || r.status != 0) continue;
    r.status = 1;
    // The recipient's log notes the answer first and the new friendship second. The sender gets no
    // handled event and learns of it through friend_added.
    emitEvent(r.to, Json{{"event", "friend_request_handled"}, {"request_id", r.id.toStdString()}, {"status", 1}});
    befriend(r.from, r.to);
    return;
  }
}

// Uses constFind throughout, so asking about an unknown user or friend leaves no empty entry
// behind.
std::optional<qint64> DevFriends::pinnedAt(const QString& userId, const QString& friendId) const {
  const auto mine = links_.constFind(userId);
  if (mine == links_.constEnd()) return std::nullopt;
  const auto it = mine->constFind(friendId);
  if (it == mine->constEnd() || !it->pinned) return std::nullopt;
  return it->pinnedAt;
}

QString DevFriends::qrCodeOf(const QString& userId) {
  // The reference points into the hash, so assigning the code stores it. A user's code is made on
  // first use and then stays the same.
  QString& code = qrCodes_[userId];
  if (code.isEmpty()) code = friendsCode();
  return code;
}

// ---- REST ----

DevRestResult DevFriends::list(const QString& userId) const {
  Json items = Json::array();
  const QHash<QString, Link> mine = links_.value(userId);
  // Oldest friendship first, as a server orders it.
  QList<QString> ids = mine.keys();
  // The hash has no order of its own; falling back to the id on equal numbers keeps the result the
  // same from call to call.
  std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
    return mine.value(a).since != mine.value(b).since ? mine.value(a).since < mine.value(b).since : a < b;
  });
  for (const QString& id : ids) items.push_back(friendJson(userId, id));
  return friendsOk(Json{{"list", items}});
}

DevRestResult DevFriends::requests(const QString& userId) const {
  Json items = Json::array();
  // addRequest appends, so walking backwards lists the newest first. Handled requests are included
  // and told apart by their status; those the user sent are not.
  for (auto it = requests_.crbegin(); it != requests_.crend(); ++it)
    if (it->to == userId) items.push_back(requestJson(*it));
  return friendsOk(Json{{"list", items}});
}

DevRestResult DevFriends::sendRequest(const QString& userId, const QString& toUserId, const QString& message) {
  const QString to = toUserId.trimmed();
  if (to.isEmpty() || to == userId) return friendsRefused(200, 10003, QStringLiteral("invalid target user"));
  // Agents get the same answer as unknown ids, in line with search, which does not list them.
  if (!person(to) || (host_.isAgent && host_.isAgent(to)))
    return friendsRefused(200, 4004, QStringLiteral("user not found"));
  if (areFriends(userId, to)) return friendsRefused(200, 40010, QStringLiteral("already friends"));
  // The blocker comes first in the key, so this asks whether the recipient has blocked the sender.
  if (blocks_.contains(to + u'\n' + userId))
    return friendsRefused(200, 40011, QStringLiteral("you cannot add this user"));
  // Asking again while a request is pending returns the existing id: the recipient gets no second
  // event and the new message is dropped.
  for (const Request& r : requests_)
    if (r.from == userId && r.to == to && r.status == 0) return friendsOk(Json{{"request_id", r.id.toStdString()}});
  // A request the other side made already: this one answers it.
  for (const Request& r : requests_) {
    if (r.from == to && r.to == userId && r.status == 0) {
      // Accepting changes the entry in place and does not resize the list, so r can still be read
      // for the reply.
      accept(r.id);
      return friendsOk(Json{{"request_id", r.id.toStdString()}});
    }
  }
  const QString id = addRequest(userId, to, message);
  // A user without a scripted delay gets -1, which leaves the request pending until handleRequest
  // answers it.
  const int delay = acceptDelays_.value(to, -1);
  if (delay == 0) {
    accept(id);
  } else if (delay > 0 && host_.schedule) {
    // The id is captured by value because the task runs after this call has returned. accept looks
    // the request up afresh, as it may have been handled by then.
    host_.schedule(delay, [this, id] { accept(id); });
  }
  return friendsOk(Json{{"request_id", id.toStdString()}});
}

DevRestResult DevFriends::handleRequest(const QString& userId, const QString& requestId, bool acceptIt) {
  const QString id = requestId.trimmed();
  for (Request& r : requests_) {
    // Only the recipient can answer; for anyone else, the sender included, the request counts as
    // not found.
    if (r.id != id || r.to != userId) continue;
    if (r.status != 0) return friendsRefused(200, 40012, QStringLiteral("request already handled"));
    if (acceptIt) {
      // accept logs the handled event itself, so only the refusal below has to do so. A refusal is
      // logged for the recipient alone.
      accept(r.id);
    } else {
      r.status = 2;
      emitEvent(userId, Json{{"event", "friend_request_handled"}, {"request_id", r.id.toStdString()}, {"status", 2}});
    }
    return friendsOk(Json{{"request_id", id.toStdString()}, {"status", acceptIt ? 1 : 2}});
  }
  return friendsRefused(200, 4004, QStringLiteral("request not found"));
}

DevRestResult DevFriends::remove(const QString& userId, const QString& friendId) {
  const QString id = friendId.trimmed();
  // An id with spaces around it is refused, not trimmed. block passes an id it has already
  // trimmed, so it gets past this check.
  if (id.isEmpty() || id != friendId) return friendsRefused(400, 10003, QStringLiteral("invalid user id"));
  // Events go out only if a friendship really ended. Removing someone who is no friend still
  // succeeds, which lets block call this without checking first.
  if (links_[userId].remove(id) > 0) {
    links_[id].remove(userId);
    emitEvent(userId, Json{{"event", "friend_deleted"}, {"friend_user_id", id.toStdString()}});
    emitEvent(id, Json{{"event", "friend_deleted"}, {"friend_user_id", userId.toStdString()}});
  }
  return friendsOk();
}

DevRestResult DevFriends::block(const QString& userId, const QString& blockedId) {
  const QString id = blockedId.trimmed();
  if (id.isEmpty() || id == userId) return friendsRefused(200, 10003, QStringLiteral("invalid user id"));
  // The key is directed: "7\n9" means 7 blocked 9 and says nothing about the reverse.
  blocks_.insert(userId + u'\n' + id);
  // Ends a friendship if there is one, with the usual friend_deleted events to both sides.
  remove(userId, id);
  // Pending requests from the blocked user are refused without an event to either side. Requests
  // the blocker sent are left as they are.
  for (Request& r : requests_)
    if (r.from == id && r.to == userId && r.status == 0) r.status = 2;
  return friendsOk();
}

DevRestResult DevFriends::setRemark(const QString& userId, const QString& friendId, const QString& remark) {
  const QString id = friendId.trimmed();
  if (!areFriends(userId, id)) return friendsRefused(200, 4004, QStringLiteral("not a friend"));
  // The friendship check above must come first, as operator[] would otherwise create a link on one
  // side only. Text beyond 50 UTF-16 units is cut off, and an empty remark clears the old one.
  links_[userId][id].remark = remark.trimmed().left(50);
  const Json f = friendJson(userId, id);
  // Only the owner's log gets this event; the friend is not told about the remark.
  emitEvent(userId, Json{{"event", "friend_remark_updated"}, {"friend", f}});
  return friendsOk(f);
}

DevRestResult DevFriends::setPinned(const QString& userId, const QString& friendId, bool pinned) {
  const QString id = friendId.trimmed();
  if (!areFriends(userId, id)) return friendsRefused(200, 4004, QStringLiteral("not a friend"));
  links_[userId][id].pinned = pinned;
  // Pinning again moves the time forward, and unpinning resets it to 0. Unlike a remark, a pin
  // logs no event.
  links_[userId][id].pinnedAt = pinned ? host_.nowMs() : 0;
  return friendsOk(Json{{"friend_user_id", id.toStdString()}, {"is_pinned", pinned}});
}

DevRestResult DevFriends::search(const QString& userId, const QString& keyword) const {
  const QString key = keyword.trimmed().toLower();
  Json items = Json::array();
  // An empty keyword has to stop here, because every name contains the empty text and the search
  // would list everyone.
  if (key.isEmpty() || !host_.people) return friendsOk(Json{{"list", items}});
  for (const DevPerson& p : host_.people()) {
    if (p.id == userId || (host_.isAgent && host_.isAgent(p.id))) continue;
    // People who blocked the searcher are left out, matching the refusal in sendRequest.
    if (blocks_.contains(p.id + u'\n' + userId)) continue;
    // Names match on any part, but an id or email must be given in full, so a fragment of an email
    // finds nobody by that email.
    const bool hit = p.id == key || p.userName.toLower().contains(key) || p.nickname.toLower().contains(key) ||
                     (!p.email.isEmpty() && p.email.toLower() == key);
    if (!hit) continue;
    items.push_back(Json{{"id", p.id.toStdString()},
                         {"username", p.userName.toStdString()},
                         {"nickname", p.nickname.toStdString()},
                         {"avatar_url", ""},
                         {"introduction", ""}});
    // At most 50 people are returned, the first matches in the host's order.
    if (items.size() >= 50) break;
  }
  return friendsOk(Json{{"list", items}});
}

DevRestResult DevFriends::myQr(const QString& userId) {
  const QString code = qrCodeOf(userId);
  // Without a shareBase callback the link is just the path, "/u/" and the code.
  const QString base = host_.shareBase ? host_.shareBase() : QString();
  return friendsOk(
      Json{{"code", code.toStdString()}, {"share_url", (base + QStringLiteral("/u/") + code).toStdString()}});
}

DevRestResult DevFriends::resolveQr(const QString& userId, const QString& code) const {
  const QString wanted = code.trimmed();
  // The hash runs from user to code, so finding the owner means going through the entries. Only
  // codes already handed out by qrCodeOf can match.
  for (auto it = qrCodes_.cbegin(); it != qrCodes_.cend(); ++it) {
    if (wanted.isEmpty() || it.value() != wanted) continue;
    const std::optional<DevPerson> p = person(it.key());
    // A code whose owner has no account any more gets the same refusal as an unknown one.
    if (!p) break;
    bool outgoing = false;
    bool incoming = false;
    // Only pending requests count, in each direction separately, so the client can tell "already
    // asked" from "waiting for your answer".
    for (const Request& r : requests_) {
      outgoing = outgoing || (r.from == userId && r.to == p->id && r.status == 0);
      incoming = incoming || (r.from == p->id && r.to == userId && r.status == 0);
    }
    return friendsOk(Json{{"user_id", p->id.toStdString()},
                          {"username", p->userName.toStdString()},
                          {"nickname", p->nickname.toStdString()},
                          {"avatar_url", ""},
                          {"is_self", p->id == userId},
                          {"is_friend", areFriends(userId, p->id)},
                          {"outgoing_pending", outgoing},
                          {"incoming_pending", incoming}});
  }
  return friendsRefused(200, 10004, QStringLiteral("invalid or expired code"));
}

// ---- IM ----

std::optional<Json> DevFriends::onFriendSync(const ImRequest& request) {
  // Counted before the check below, so syncs left unanswered are included.
  ++syncsAsked_;
  if (unansweredSyncs_ > 0) {
    --unansweredSyncs_;
    // Returning none leaves the request without an answer; the counter goes down by one each time
    // until normal replies resume.
    return std::nullopt;
  }
  // A missing or negative cursor starts from the beginning of the log.
  const qint64 since = qMax<qint64>(0, friendsInt(request.payload.value("last_event_seq", Json())));
  const QList<Json> log = events_.value(request.userId);
  Json events = Json::array();
  // Starts at the cursor, so an empty page hands the same cursor back.
  qint64 max = since;
  // The cursor is the last number seen and so the index of the first unseen event. With 120 events
  // and pages of 50, cursor 0 returns 1 to 50 with more to come, and cursor 100 returns 101 to 120
  // with none left.
  for (qint64 i = since; i < log.size() && int(events.size()) < syncPageSize_; ++i) {
    events.push_back(log.at(int(i)));
    max = i + 1;
  }
  return Json{{"events", events}, {"max_event_seq", max}, {"has_more", max < log.size()}};
}

}  // namespace nolu::dev
