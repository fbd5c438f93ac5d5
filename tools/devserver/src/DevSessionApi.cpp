// The session REST side of the development back end: list, sync, detail,
// conversations and the session actions, over the same per-user state as
// the IM link (members, messages, unread counts).
#include "DevJsonText.h"
#include "DevMessageIds.h"
#include "DevMessaging.h"

#include <algorithm>
#include <map>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Text that is not an int, including empty or overflowing text, gives the fallback, while a number
// out of range is clamped instead of refused. With sessionList's bounds "abc" gives 40, "0" gives
// 1 and "500" gives 200.
int boundedInt(const QString& text, int fallback, int low, int high) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok ? qBound(low, n, high) : fallback;
}

// Negative or unreadable text becomes 0, so a bad offset or cursor starts from the beginning
// instead of failing the call.
qint64 nonNegative(const QString& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok ? std::max<qint64>(0, n) : 0;
}

// Success is HTTP 200 with code 0. Data defaults to an empty object, whereas the refusals built
// here carry null.
DevRestResult done(Json data = Json::object()) { return {200, 0, QStringLiteral("ok"), std::move(data)}; }

}  // namespace

// Appends one entry per user to a log that sessionSync walks by position. A client's cursor is an
// index into it, so entries must keep their place. The user ids are passed separately because the
// right audience is not always the current member list, as in leaveSession.
void DevMessaging::noteSessionChange(const Session& s, const QStringList& userIds) {
  for (const QString& id : userIds) sessionChanges_.push_back({id, s.id});
}

// Stricter than sessionFor: a dissolved session drops out of lists and sync, yet its members can
// still open its detail.
bool DevMessaging::listsSession(const Session& s, const QString& userId) const {
  return !s.deleted && !s.dissolved && s.members.contains(userId);
}

// Gives the first member other than the user. It is empty for a group, and for a private session
// with nobody else in it, so callers must test for that.
QString DevMessaging::peerOf(const Session& s, const QString& userId) const {
  if (s.type != u"private") return {};
  for (const QString& m : s.members) {
    if (m != userId) return m;
  }
  return {};
}

int DevMessaging::memberType(const QString& userId) const {
  return userId == agentId_ || agentUsers_.contains(userId) ? 2 : 1;
}

void DevMessaging::markAgentUser(const QString& userId, const QString& name) {
  if (!hasUser(userId)) return;
  agentUsers_.insert(userId);
  // Read before the insert below overwrites it, because the old nickname is what identifies the
  // sessions to rename.
  const QString previous = nicknames_.value(userId);
  nicknames_.insert(userId, name);
  // A first nickname or an unchanged one leaves nothing to rename. Otherwise, going from "Bot" to
  // "Helper" renames private sessions called exactly "Bot" and leaves those with another name
  // alone.
  if (previous.isEmpty() || previous == name) return;
  // Private sessions named after the agent follow its new name.
  for (auto& [id, s] : sessions_) {
    if (s.type != u"private" || !s.members.contains(userId) || s.name != previous) continue;
    s.name = name;
    noteSessionChange(s, s.members);
  }
}

// Builds the session as one user sees it: title, peer, unread count, pin, mute and last message
// can all differ between two members. Lists, sync, detail, conversations and favorites share it,
// so a field changed here changes in all of them.
Json DevMessaging::sessionSummary(const Session& s, const QString& userId) const {
  // Lookups by value give defaults for a user without preferences, so reading a summary stores
  // nothing.
  const SessionPrefs prefs = sessionPrefs_.value(userId).value(s.id);
  Json out = Json::object();
  out["session_id"] = s.id.toStdString();
  const QString peer = peerOf(s, userId);
  // The user's own title wins over the shared session name, and the peer's nickname fills in only
  // when both are empty.
  QString title = prefs.title.isEmpty() ? s.name : prefs.title;
  if (title.isEmpty() && !peer.isEmpty()) title = nicknames_.value(peer);
  out["title"] = title.toStdString();
  out["session_type"] = s.type == u"group" ? 2 : 1;
  if (!peer.isEmpty()) {
    out["peer"] = Json{{"id", peer.toStdString()},
                       {"type", memberType(peer)},
                       {"nickname", nicknames_.value(peer).toStdString()},
                       {"username", userNames_.value(peer).toStdString()}};
  }
  // Starting from the creation time gives a session without visible messages a place in the sort
  // order.
  qint64 updated = s.createdAt;
  QString last;
  // Searches from the end and stops at the first message that this user may see and that is not
  // recalled. With a session created at 100, a message at 200 and a recalled one at 300,
  // updated_at is 200 and the preview is the message from 200.
  for (qsizetype i = s.messages.size() - 1; i >= 0; --i) {
    const Json& m = s.messages[i];
    if (!visibleTo(m, userId) || m.value("is_revoked", false)) continue;
    updated = std::max<qint64>(updated, m.value("created_at", qint64(0)));
    last = textOf(m, "content");
    break;
  }
  out["updated_at"] = updated;
  out["unread"] = boxes_.value(userId).unread.value(s.id);
  out["last_msg"] = last.toStdString();
  out["is_pinned"] = prefs.pinned;
  out["pinned_at"] = prefs.pinnedAt;
  out["is_muted"] = prefs.muted;
  // A private session with a friend takes its pin from the friend.
  const std::optional<qint64> friendPin =
      s.type == u"private" && !peer.isEmpty() && friendPinnedAt ? friendPinnedAt(userId, peer) : std::nullopt;
  // Sent beside the session's own pin, not merged into it: sessionList sorts by is_pinned alone,
  // while conversations counts both.
  out["friend_is_pinned"] = friendPin.has_value();
  out["friend_pinned_at"] = friendPin.value_or(0);
  out["is_visitor"] = false;
  return out;
}

// The common gate for calls that name a session. It returns the session, or null after filling
// refusal, which must point to a result: 400 for a blank id, 404 for an unknown or deleted
// session, 403 for a user who is not a member. On success refusal is left untouched.
const DevMessaging::Session* DevMessaging::sessionFor(const QString& userId, const QString& sessionId,
                                                      DevRestResult* refusal) const {
  // The lookup uses the trimmed id, so callers should go on with the returned session's id and not
  // with the raw text.
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) {
    *refusal = {400, 10003, QStringLiteral("session_id is required"), nullptr};
    return nullptr;
  }
  const Session* s = session(sid);
  if (!s || s->deleted) {
    *refusal = {404, 4004, QStringLiteral("session not found"), nullptr};
    return nullptr;
  }
  if (!s->members.contains(userId)) {
    *refusal = {403, 4003, QStringLiteral("not a member of this session"), nullptr};
    return nullptr;
  }
  return s;
}

// Summarizes every listed session before sorting, because the sort keys are computed per user.
// Only then is the page cut out by offset.
DevRestResult DevMessaging::sessionList(const QString& userId, const QString& limitText,
                                        const QString& offsetText) const {
  const int limit = boundedInt(limitText, 40, 1, 200);
  const qint64 offset = nonNegative(offsetText);
  struct Entry {
    const Session* s;
    Json summary;
  };
  std::vector<Entry> entries;
  for (const auto& [id, s] : sessions_) {
    if (listsSession(s, userId)) entries.push_back({&s, sessionSummary(s, userId)});
  }
  // Pinned sessions come first, then the newest activity. The id settles ties, so that equal times
  // cannot swap places between two page requests.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const bool pa = a.summary["is_pinned"].get<bool>();
    const bool pb = b.summary["is_pinned"].get<bool>();
    if (pa != pb) return pa;
    const qint64 ua = a.summary["updated_at"].get<qint64>();
    const qint64 ub = b.summary["updated_at"].get<qint64>();
    if (ua != ub) return ua > ub;
    return a.s->id < b.s->id;
  });
  Json list = Json::array();
  // An offset past the end yields an empty page. Summaries are moved out here, so after this loop
  // only the size of entries may be used.
  for (qint64 i = offset; i < qint64(entries.size()) && int(list.size()) < limit; ++i) {
    list.push_back(std::move(entries[size_t(i)].summary));
  }
  // With 95 sessions and a limit of 40, offset 80 returns 15 entries, and 80 + 15 is not below 95,
  // so no further page is announced.
  const bool hasMore = offset + qint64(list.size()) < qint64(entries.size());
  // This cursor is the end of the change log, to be handed to sessionSync later. The next page of
  // this list is asked for by offset instead.
  return done(Json{{"list", list}, {"has_more", hasMore}, {"cursor", sessionChangeCursor()}});
}

// Replays the user's part of the change log from a cursor. Each changed session is reported once
// and in its present state, however many entries it has, so the log needs to hold only ids.
DevRestResult DevMessaging::sessionSync(const QString& userId, const QString& sinceText,
                                        const QString& limitText) const {
  const int limit = boundedInt(limitText, 200, 1, 200);
  // A cursor beyond the log is pulled back to its end, which gives an empty answer and a cursor
  // that is valid again.
  const qint64 since = std::min<qint64>(nonNegative(sinceText), sessionChangeCursor());
  QStringList order;
  QSet<QString> seen;
  qint64 next = sessionChangeCursor();
  bool hasMore = false;
  for (qint64 i = since; i < sessionChangeCursor(); ++i) {
    const SessionChange& c = sessionChanges_[size_t(i)];
    // Repeats are skipped before the limit is tested, so further changes to a session already
    // collected do not end the page early.
    if (c.userId != userId || seen.contains(c.sessionId)) continue;
    if (order.size() == limit) {
      hasMore = true;
      // Points at the first entry not reported, so the next call resumes there. With limit 2 and
      // entries A, B, A, C from index 0, A and B are returned and the cursor is 3, the place of C.
      next = i;
      break;
    }
    seen.insert(c.sessionId);
    order.append(c.sessionId);
  }
  Json list = Json::array();
  Json deleted = Json::array();
  for (const QString& sid : order) {
    const Session* s = session(sid);
    // A session that was left, dissolved or deleted goes out as a bare id, which tells the client
    // to drop it.
    if (s && listsSession(*s, userId)) {
      list.push_back(sessionSummary(*s, userId));
    } else {
      deleted.push_back(sid.toStdString());
    }
  }
  return done(Json{{"list", list}, {"deleted_session_ids", deleted}, {"cursor", next}, {"has_more", hasMore}});
}

DevRestResult DevMessaging::sessionDetail(const QString& userId, const QString& sessionId) const {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  Json data = sessionSummary(*s, userId);
  Json members = Json::array();
  for (const QString& m : s->members) {
    // The group's first member owns it.
    const int role = s->type == u"group" && m == s->members.constFirst() ? 3 : 1;
    members.push_back(Json{{"member_id", m.toStdString()},
                           {"member_type", memberType(m)},
                           {"role", role},
                           {"nickname", nicknames_.value(m).toStdString()},
                           {"username", userNames_.value(m).toStdString()}});
  }
  data["members"] = members;
  data["member_count"] = qint64(s->members.size());
  data["all_members_muted"] = false;
  data["allow_member_invite"] = true;
  data["member_invite_threshold"] = 0;
  // Can be true here, because sessionFor refuses deleted sessions but lets dissolved ones through.
  data["dissolved"] = s->dissolved;
  if (s->type == u"group") decorateGroupDetail(*s, userId, data);
  return done(data);
}

DevRestResult DevMessaging::conversations(const QString& userId, const QString& limitText,
                                          const QString& cursorText) const {
  // One entry per peer (every private session with one peer folds into it)
  // and one per group, represented by its newest session; paged by a cursor
  // that is the offset of the next entry.
  const int limit = boundedInt(limitText, 20, 1, 100);
  const qint64 offset = nonNegative(cursorText);
  struct Entry {
    std::string key;
    Json latest;
    qint64 unread = 0;
    qint64 badge = 0;
    qint64 threads = 0;
    bool pinned = false;
    qint64 pinnedAt = 0;
    bool allMuted = true;
  };
  std::map<std::string, Entry> byKey;
  for (const auto& [id, s] : sessions_) {
    if (!listsSession(s, userId)) continue;
    Json summary = sessionSummary(s, userId);
    const Json peer = summary.value("peer", Json());
    // A peer "42" that is an agent gives "private:2:42", and a group with id 7 gives "session:7".
    // A private session with no other member has no peer and is keyed like a group.
    const std::string key =
        peer.is_object() ? "private:" + std::to_string(peer["type"].get<int>()) + ":" + peer["id"].get<std::string>()
                         : "session:" + s.id.toStdString();
    Entry& e = byKey[key];
    e.key = key;
    // Everything needed from the summary is read before it may be moved into the entry at the end
    // of this loop.
    const qint64 unread = summary["unread"].get<qint64>();
    const bool muted = summary["is_muted"].get<bool>();
    e.unread += unread;
    // The badge leaves out muted sessions while unread counts them all. With 3 unread in one
    // session and 5 in a muted one, unread is 8 and the badge is 3.
    if (!muted) e.badge += unread;
    // Starts as true and survives only if every session folded into the entry is muted.
    e.allMuted = e.allMuted && muted;
    e.threads += 1;
    if (summary["is_pinned"].get<bool>()) {
      e.pinned = true;
      e.pinnedAt = std::max(e.pinnedAt, summary["pinned_at"].get<qint64>());
    }
    // A pin on the friend counts like a pin on any of the sessions, and the latest of these times
    // is kept.
    if (summary["friend_is_pinned"].get<bool>()) {
      e.pinned = true;
      e.pinnedAt = std::max(e.pinnedAt, summary["friend_pinned_at"].get<qint64>());
    }
    // The null test covers the entry's first session. On equal times the session met first stays
    // the representative.
    if (e.latest.is_null() || summary["updated_at"].get<qint64>() > e.latest["updated_at"].get<qint64>()) {
      e.latest = std::move(summary);
    }
  }
  std::vector<Entry> entries;
  entries.reserve(byKey.size());
  for (auto& [key, e] : byKey) entries.push_back(std::move(e));
  // One total order, the client's: pinned first, newest activity, newest
  // pin, then the representative session's id and the entry's key as text.
  // Many entries share one time; an order the client sorts otherwise would
  // bring a later page's entries in among the rows already shown.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.pinned != b.pinned) return a.pinned;
    const qint64 ua = a.latest["updated_at"].get<qint64>();
    const qint64 ub = b.latest["updated_at"].get<qint64>();
    if (ua != ub) return ua > ub;
    if (a.pinned && a.pinnedAt != b.pinnedAt) return a.pinnedAt > b.pinnedAt;
    // Compared as QString, which orders by UTF-16 units. The byte order of std::string can differ
    // from that for some characters.
    const QString ida = QString::fromStdString(a.latest["session_id"].get<std::string>());
    const QString idb = QString::fromStdString(b.latest["session_id"].get<std::string>());
    if (const int byId = ida.compare(idb)) return byId < 0;
    return QString::fromStdString(a.key).compare(QString::fromStdString(b.key)) < 0;
  });
  Json list = Json::array();
  for (qint64 i = offset; i < qint64(entries.size()) && int(list.size()) < limit; ++i) {
    const Entry& e = entries[size_t(i)];
    const Json& latest = e.latest;
    Json c = Json::object();
    c["group_key"] = e.key;
    const bool group = latest["session_type"].get<int>() == 2;
    c["conversation_type"] = group ? "group" : "private";
    c["latest_session_id"] = latest["session_id"];
    c["session_type"] = latest["session_type"];
    if (latest.contains("peer")) c["peer"] = latest["peer"];
    c["title"] = latest["title"];
    c["is_visitor"] = false;
    c["last_msg"] = latest["last_msg"];
    c["last_msg_time"] = latest["updated_at"];
    c["updated_at"] = latest["updated_at"];
    c["latest_active_at"] = latest["updated_at"];
    c["unread"] = e.unread;
    c["badge_unread"] = e.badge;
    c["is_pinned"] = e.pinned;
    c["pinned_at"] = e.pinnedAt;
    c["is_muted"] = e.allMuted;
    c["thread_count"] = e.threads;
    list.push_back(std::move(c));
  }
  // With 45 entries and the default limit of 20, the pages start at 0, 20 and 40. The last one
  // holds 5, next becomes 45 and has_more is false.
  const qint64 next = offset + qint64(list.size());
  const bool hasMore = next < qint64(entries.size());
  return done(Json{{"list", list}, {"next_cursor", hasMore ? std::to_string(next) : ""}, {"has_more", hasMore}});
}

DevRestResult DevMessaging::setSessionPinned(const QString& userId, const QString& sessionId, bool pinned) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  // The pin belongs to this user alone, and the record is created on first use.
  SessionPrefs& prefs = sessionPrefs_[userId][s->id];
  prefs.pinned = pinned;
  // Pinning a session again renews its time, and unpinning resets it to 0.
  prefs.pinnedAt = pinned ? now() : 0;
  noteSessionChange(*s, {userId});
  return done(Json{{"session_id", s->id.toStdString()}, {"is_pinned", pinned}, {"pinned_at", prefs.pinnedAt}});
}

DevRestResult DevMessaging::setSessionMuted(const QString& userId, const QString& sessionId, bool muted) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  sessionPrefs_[userId][s->id].muted = muted;
  // Only this user's view has changed, so the other members get no sync entry.
  noteSessionChange(*s, {userId});
  return done(Json{{"session_id", s->id.toStdString()}, {"is_muted", muted}});
}

// A group's name is shared, so renaming it reaches every member. In a private session the new
// title is stored in the caller's own preferences and the peer does not see it.
DevRestResult DevMessaging::renameSession(const QString& userId, const QString& sessionId, const QString& title) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  const QString name = title.trimmed();
  // The length is taken after trimming and counts UTF-16 units, so a character outside the basic
  // plane uses two of the 100.
  if (name.isEmpty() || name.size() > 100)
    return {400, 10003, QStringLiteral("title must be 1 to 100 characters"), nullptr};
  if (s->type == u"group") {
    // sessionFor hands out a const pointer, so the session is looked up again for writing.
    session(s->id)->name = name;
    noteSessionChange(*s, s->members);
  } else {
    sessionPrefs_[userId][s->id].title = name;
    noteSessionChange(*s, {userId});
  }
  return done(Json{{"session_id", s->id.toStdString()}, {"title", name.toStdString()}});
}

DevRestResult DevMessaging::dissolveByOwner(const QString& userId, const QString& sessionId) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  if (s->type != u"group") return {400, 10003, QStringLiteral("only a group can be dissolved"), nullptr};
  // Ownership is not stored separately: the first member is the owner, as in sessionDetail, so the
  // order of members matters.
  if (s->members.value(0) != userId) return {403, 4003, QStringLiteral("only the owner can dissolve"), nullptr};
  dissolveSession(s->id);
  return done();
}

// Changes the session in place, so its id, messages and members stay. The first member becomes the
// owner, whoever asked for the change.
DevRestResult DevMessaging::convertToGroup(const QString& userId, const QString& sessionId) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  if (s->type == u"group") return {400, 10003, QStringLiteral("already a group"), nullptr};
  Session* open = session(s->id);
  open->type = QStringLiteral("group");
  // A group has no peer whose nickname could stand in for a title, so an unnamed session gets one
  // from its first two members, such as "Ann, Bob".
  if (open->name.isEmpty())
    open->name =
        nicknames_.value(open->members.value(0)) + QStringLiteral(", ") + nicknames_.value(open->members.value(1));
  noteSessionChange(*open, open->members);
  return done(Json{{"session_id", open->id.toStdString()}, {"session_type", 2}});
}

// The peer type only has to be positive. The type reported later comes from memberType, not from
// this argument.
DevRestResult DevMessaging::createPrivateSession(const QString& userId, const QString& peerId, qint64 peerType) {
  const QString peer = peerId.trimmed();
  if (peer.isEmpty() || peerType <= 0 || peer == userId) return {400, 10003, QStringLiteral("bad peer"), nullptr};
  if (!hasUser(peer)) return {404, 4004, QStringLiteral("peer not found"), nullptr};
  const QString sid = createSession(QStringLiteral("private"), {userId, peer});
  if (sid.isEmpty()) return {500, 50001, QStringLiteral("not created"), nullptr};
  return done(Json{{"session_id", sid.toStdString()}});
}

DevRestResult DevMessaging::favoriteIds(const QString& userId) const {
  Json ids = Json::array();
  const auto prefs = sessionPrefs_.value(userId);
  for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) {
    const Session* s = session(it.key());
    // The mark outlives membership, so favorites that the user can no longer list are filtered out
    // on reading.
    if (it->favorite && s && listsSession(*s, userId)) ids.push_back(it.key().toStdString());
  }
  return done(Json{{"session_ids", ids}});
}

DevRestResult DevMessaging::favorites(const QString& userId) const {
  Json list = Json::array();
  const auto prefs = sessionPrefs_.value(userId);
  for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) {
    const Session* s = session(it.key());
    // The same filter as in favoriteIds, so both calls name the same sessions.
    if (it->favorite && s && listsSession(*s, userId)) list.push_back(sessionSummary(*s, userId));
  }
  return done(Json{{"list", list}});
}

DevRestResult DevMessaging::setFavorite(const QString& userId, const QString& sessionId, bool favorite) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  bool& mark = sessionPrefs_[userId][s->id].favorite;
  // As the real service: a second add is a conflict, removing a missing mark is not found.
  if (mark == favorite)
    return favorite ? DevRestResult{409, 409, QStringLiteral("already a favorite"), nullptr}
                    : DevRestResult{404, 404, QStringLiteral("not a favorite"), nullptr};
  // No session change is noted, since a summary does not carry the favorite mark.
  mark = favorite;
  return done(Json{{"session_id", s->id.toStdString()}, {"is_favorite", favorite}});
}

DevRestResult DevMessaging::deleteMessageFor(const QString& userId, const QString& sessionId, const QString& msgId) {
  DevRestResult refusal;
  if (!sessionFor(userId, sessionId, &refusal)) return refusal;
  // The same trimmed id has just passed sessionFor, so this lookup finds the session.
  Session* s = session(sessionId.trimmed());
  const QString id = msgId.trimmed();
  const auto found =
      std::find_if(s->messages.begin(), s->messages.end(), [&](const Json& m) { return textOf(m, "msg_id") == id; });
  // A message already recalled counts as missing, so a second recall gets 404 and is not pushed
  // again.
  if (id.isEmpty() || found == s->messages.end() || found->value("is_revoked", false))
    return {404, 4004, QStringLiteral("message not found"), nullptr};
  // A recall is for everyone and for good: history and sync carry the mark,
  // and the members' open links hear of it at once.
  (*found)["is_revoked"] = true;
  const Json payload = {{"session_id", s->id.toStdString()}, {"msg_id", id.toStdString()}};
  for (const QString& member : s->members) {
    // A member whose box is held gets no push; the mark on the stored message remains for them.
    if (!boxes_.value(member).held)
      im_.pushTo(member, ImSocketServer::frame(QStringLiteral("push_revoke"), now(), payload));
  }
  // A recall can change the preview and the time in each member's summary, so all of them need a
  // sync entry.
  noteSessionChange(*s, s->members);
  return done(payload);
}

DevRestResult DevMessaging::userProfile(const QString& requesterId, const QString& userId) const {
  Q_UNUSED(requesterId);
  const QString id = userId.trimmed();
  if (!hasUser(id)) return {404, 4004, QStringLiteral("user not found"), nullptr};
  return done(Json{{"id", id.toStdString()},
                   {"username", userNames_.value(id).toStdString()},
                   {"nickname", nicknames_.value(id).toStdString()},
                   {"avatar_url", ""},
                   {"introduction", ""},
                   {"user_type", memberType(id)}});
}

void DevMessaging::leaveSession(const QString& sessionId, const QString& userId) {
  Session* s = session(sessionId);
  if (!s || !s->members.contains(userId)) return;
  // The user is no longer in the list when the change is noted, so the id is passed by name below.
  // Their next sync then reports the session as deleted. If the first member leaves, the next one
  // counts as owner.
  s->members.removeAll(userId);
  boxes_[userId].unread.remove(s->id);
  noteSessionChange(*s, {userId});
}

void DevMessaging::deleteSessionForAll(const QString& sessionId) {
  Session* s = session(sessionId);
  if (!s || s->deleted) return;
  // Only a flag is set and the members are kept, so the change can still be noted for each of
  // them. A repeated call returns earlier and adds no entries.
  s->deleted = true;
  noteSessionChange(*s, s->members);
}

void DevMessaging::seedSessions(const QString& userId, int sessionCount, int messageCount) {
  if (!hasUser(userId) || sessionCount <= 0) return;
  QStringList seeded;
  seeded.reserve(sessionCount);
  for (int i = 0; i < sessionCount; ++i) {
    // Peer ids are derived from the session counter: a counter of 10 gives "900030".
    const QString peer = QString::number(900000 + qint64(nextSessionId_) * 3);
    registerUser(peer, QStringLiteral("peer%1").arg(i + 1), QStringLiteral("Peer %1").arg(i + 1));
    QString sid;
    // Every fourth session is a group, at i = 3, 7 and so on. Its third member's id is the peer's
    // with a 1 appended, such as "9000301".
    if (i % 4 == 3) {
      const QString other = peer + u'1';
      registerUser(other, QStringLiteral("member%1").arg(i + 1), QStringLiteral("Member %1").arg(i + 1));
      sid = createSession(QStringLiteral("group"), {userId, peer, other}, QStringLiteral("Group %1").arg(i + 1));
    } else {
      sid = createSession(QStringLiteral("private"), {userId, peer});
    }
    if (!sid.isEmpty()) seeded.append(sid);
  }
  // Guards the remainder below against a division by zero when no session could be created.
  if (seeded.isEmpty()) return;
  for (int i = 0; i < messageCount; ++i) {
    // Messages are dealt out in turn: with 3 sessions, messages 0, 3 and 6 go to the first one.
    Session* s = session(seeded[i % seeded.size()]);
    const bool fromUser = i % 2 == 0;
    // The user was put first when the session was created, so index 1 is the peer.
    const QString sender = fromUser ? userId : s->members.value(1);
    // A throwaway message without id or text is enough to work out the readers before a real id is
    // reserved.
    const QStringList others = readersOf(*s, baseMessage(*s, {}, sender, 1, 1, {}, 0), sender);
    store(*s, baseMessage(*s, reserveMessageId(), sender, 1, 1, QStringLiteral("Seeded message %1").arg(i + 1), now()),
          others, others);
  }
}

}  // namespace nolu::dev
