// Group administration on the development back end: roles, the owner's
// hand-over, leaving, adding and removing members, speaking rights, the
// invite setting, group nicknames and agents' receive modes. The first
// member owns the group. Every accepted change tells the members over the
// IM link (`session_member_changed`), as the real server does.
#include "DevJsonText.h"
#include "DevMessaging.h"

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

DevRestResult adminDone(Json data) { return {200, 0, QStringLiteral("ok"), std::move(data)}; }
// Status 403 is the default for a missing right. Callers pass 400 for bad input, and 200 for the
// invite limits, where the code alone tells of the refusal.
DevRestResult adminRefused(qint64 code, const QString& msg, int status = 403) { return {status, code, msg, nullptr}; }

// Whole numbers are accepted as ids too: 42 becomes "42". A missing field or another type gives an
// empty text.
QString adminText(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return QString();
  const Json& v = body[key];
  if (v.is_string()) return QString::fromStdString(v.get<std::string>()).trimmed();
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  return QString();
}

// Keeps "not sent" apart from "false", so a caller can leave a setting alone or ask for the value.
// Numbers count as well: 0 is false, anything else true.
std::optional<bool> adminFlag(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return std::nullopt;
  const Json& v = body[key];
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return std::nullopt;
}

// A missing or non-numeric field gives 0, which is neither a valid role nor a valid receive mode,
// so the callers refuse it.
qint64 adminInt(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key) || !body[key].is_number()) return 0;
  return body[key].get<qint64>();
}

QStringList adminIds(const Json& body) {
  QStringList out;
  if (!body.is_object() || !body.contains("member_ids") || !body["member_ids"].is_array()) return out;
  // Entries that are not texts are left out. Empty texts and repeats stay in the list, so the
  // callers have to deal with them.
  for (const Json& v : body["member_ids"]) {
    if (v.is_string()) out << QString::fromStdString(v.get<std::string>()).trimmed();
  }
  return out;
}

}  // namespace

bool DevMessaging::isGroupAdminPath(const QString& path) {
  // Each path here has a branch in groupAdminRoute. A new one must be added in both places, or it
  // ends in that method's 404.
  static const QStringList paths = {
      QStringLiteral("/sessions/members/invite_setting"), QStringLiteral("/sessions/speaking/all_muted"),
      QStringLiteral("/sessions/members/nickname"),       QStringLiteral("/sessions/members/speaking"),
      QStringLiteral("/sessions/owner/transfer"),         QStringLiteral("/sessions/leave"),
      QStringLiteral("/sessions/members/remove"),         QStringLiteral("/sessions/members/role"),
      QStringLiteral("/sessions/members/agent_receive"),  QStringLiteral("/sessions/members/add"),
  };
  return paths.contains(path);
}

DevMessaging::GroupAdmin& DevMessaging::groupAdmin(const Session& s) {
  auto it = groupAdmin_.find(s.id);
  if (it == groupAdmin_.end()) {
    GroupAdmin fresh;
    // The default threshold is copied when the entry is made, so a later change of the default
    // does not reach groups that already have one.
    fresh.threshold = defaultInviteThreshold_;
    it = groupAdmin_.insert(s.id, fresh);
  }
  return *it;
}

// Roles are worked out, not stored: 0 for someone outside or a session that is no group, 3 for the
// first member, 2 for an id in admins, 1 for the rest. The owner test comes first, so position
// outranks the admin set.
int DevMessaging::groupRoleOf(const Session& s, const QString& userId) const {
  if (s.type != u"group" || !s.members.contains(userId)) return 0;
  if (s.members.constFirst() == userId) return 3;
  const auto it = groupAdmin_.constFind(s.id);
  return it != groupAdmin_.constEnd() && it->admins.contains(userId) ? 2 : 1;
}

int DevMessaging::groupRole(const QString& sessionId, const QString& userId) const {
  const Session* s = session(sessionId);
  return s ? groupRoleOf(*s, userId) : 0;
}

// A group without an entry has never been changed and counts as not muted; the lookup creates
// nothing.
bool DevMessaging::groupAllMuted(const QString& sessionId) const {
  const auto it = groupAdmin_.constFind(sessionId);
  return it != groupAdmin_.constEnd() && it->allMuted;
}

// Being const, it cannot call groupAdmin(), which inserts. It fills a local copy with the defaults
// instead and overwrites it when the group has an entry. data must already hold the members with
// their member_id.
void DevMessaging::decorateGroupDetail(const Session& s, const QString& viewer, Json& data) const {
  GroupAdmin a;
  a.threshold = defaultInviteThreshold_;
  if (const auto it = groupAdmin_.constFind(s.id); it != groupAdmin_.constEnd()) a = *it;
  const int viewerRole = groupRoleOf(s, viewer);
  Json& members = data["members"];
  for (Json& m : members) {
    const QString id = QString::fromStdString(m.value("member_id", std::string()));
    m["role"] = groupRoleOf(s, id);
    m["is_speak_muted"] = a.muted.contains(id);
    m["can_speak_when_all_muted"] = a.whitelisted.contains(id);
    m["group_nickname"] = a.nicknames.value(id).toStdString();
    // Only members of type 2 get the receive fields; without a stored mode they show 1. Whether
    // the mode is editable depends on the viewer, not on the agent.
    if (memberType(id) == 2) {
      m["agent_receive_mode"] = a.receiveModes.value(id, 1);
      m["agent_receive_backlog_count"] = 0;
      m["agent_receive_editable"] = viewerRole >= 2;
    }
  }
  data["all_members_muted"] = a.allMuted;
  data["allow_member_invite"] = a.allowInvite;
  data["member_invite_threshold"] = a.threshold;
}

// All branches share the same start: find the session for the caller, insist on a live group, then
// work out the caller's and the target's roles before anything changes. Most branches then check
// rights, check values, change the state and push the change to the members.
DevRestResult DevMessaging::groupAdminRoute(const QString& userId, const QString& path, const Json& body) {
  DevRestResult refusal;
  // On failure sessionFor leaves the reply to send in refusal.
  const Session* found = sessionFor(userId, adminText(body, "session_id"), &refusal);
  if (!found) return refusal;
  if (found->type != u"group" || found->dissolved) return adminRefused(10003, QStringLiteral("not a group"), 400);
  // sessionFor gives a const pointer, so the session is looked up again by id to get one that can
  // be changed.
  Session& s = *session(found->id);
  GroupAdmin& a = groupAdmin(s);
  const int mine = groupRoleOf(s, userId);
  const QString target = adminText(body, "member_id");
  const bool targetListed = s.members.contains(target);
  // With the rule below, an owner (3) may act on an admin (2) or a plain member (1), and an admin
  // only on a plain member. An unlisted target has role 0 and is refused.
  const int targetRole = groupRoleOf(s, target);
  // An admin acts on plain members, the owner on everybody but themself.
  const bool manages =
      mine >= 2 && targetListed && target != userId && targetRole != 3 && (mine == 3 || targetRole == 1);
  const Json sid = s.id.toStdString();

  if (path == u"/sessions/members/invite_setting" || path == u"/sessions/speaking/all_muted") {
    const bool invite = path == u"/sessions/members/invite_setting";
    const std::optional<bool> value = adminFlag(body, invite ? "allow_member_invite" : "all_members_muted");
    // The right is checked before the value, so a plain member gets 4003 even when the field is
    // missing.
    if (mine < 2) return adminRefused(4003, QStringLiteral("only the owner or an admin may change this"));
    if (!value) return adminRefused(10003, QStringLiteral("the new value is missing"), 400);
    (invite ? a.allowInvite : a.allMuted) = *value;
    // Pushed after the change, so a client that reloads on this message finds the new value.
    pushMemberChange(s, s.members, QStringLiteral("settings"), {});
    return adminDone(invite ? Json{{"allow_member_invite", *value}} : Json{{"all_members_muted", *value}});
  }
  if (path == u"/sessions/members/nickname") {
    // When the field is absent this binds to a temporary, which the const reference keeps alive to
    // the end of the block.
    const Json& n = body.is_object() && body.contains("nickname") ? body["nickname"] : Json();
    // Members name only themselves here: member_id is ignored and any role may do it. A missing,
    // blank or non-text nickname removes the current one.
    const QString nickname = n.is_string() ? QString::fromStdString(n.get<std::string>()).trimmed() : QString();
    if (nickname.size() > 255) return adminRefused(10003, QStringLiteral("nickname too long"), 400);
    if (nickname.isEmpty())
      a.nicknames.remove(userId);
    else
      a.nicknames.insert(userId, nickname);
    pushMemberChange(s, s.members, QStringLiteral("nickname"), {});
    return adminDone(Json{{"group_nickname", nickname.toStdString()}});
  }
  if (path == u"/sessions/members/speaking") {
    if (!manages) return adminRefused(4003, QStringLiteral("you may not change this member's speaking"));
    // The two flags are independent. One that is not sent leaves its set alone, and the reply
    // reads both sets back, so it shows the state after the change.
    if (const auto muted = adminFlag(body, "is_speak_muted")) {
      if (*muted)
        a.muted.insert(target);
      else
        a.muted.remove(target);
    }
    if (const auto allowed = adminFlag(body, "can_speak_when_all_muted")) {
      if (*allowed)
        a.whitelisted.insert(target);
      else
        a.whitelisted.remove(target);
    }
    pushMemberChange(s, s.members, QStringLiteral("settings"), {});
    return adminDone(Json{{"member_id", target.toStdString()},
                          {"member_type", memberType(target)},
                          {"is_speak_muted", a.muted.contains(target)},
                          {"can_speak_when_all_muted", a.whitelisted.contains(target)}});
  }
  if (path == u"/sessions/members/role") {
    const qint64 role = adminInt(body, "role");
    // Only members of type 1 can be made admin, which keeps agents out of the role.
    if (mine != 3 || !targetListed || target == userId || memberType(target) != 1 || targetRole == 3)
      return adminRefused(4003, QStringLiteral("only the owner may change roles"));
    if (role != 1 && role != 2) return adminRefused(10003, QStringLiteral("role must be 1 or 2"), 400);
    if (role == 2)
      a.admins.insert(target);
    else
      a.admins.remove(target);
    pushMemberChange(s, s.members, QStringLiteral("role"), {});
    return adminDone(Json{{"member_id", target.toStdString()}, {"role", role}});
  }
  if (path == u"/sessions/owner/transfer") {
    // The new owner must be another listed member of type 1.
    if (mine != 3 || !targetListed || target == userId || memberType(target) != 1)
      return adminRefused(4003, QStringLiteral("only the owner may hand the group over"));
    // Moving the target to the front is the whole hand-over, since groupRoleOf takes the first
    // member as owner: [A, B, C] handed to C becomes [C, A, B]. Taking it out first keeps it from
    // being listed twice.
    s.members.removeAll(target);
    s.members.prepend(target);
    // Without this an old admin mark would come back into force once the new owner hands the group
    // on.
    a.admins.remove(target);
    pushMemberChange(s, s.members, QStringLiteral("transfer_owner"), {});
    return adminDone(Json{{"session_id", sid}, {"owner_id", target.toStdString()}});
  }
  if (path == u"/sessions/members/agent_receive") {
    const qint64 mode = adminInt(body, "agent_receive_mode");
    // Owner and admins alike may set the mode of any listed agent, whatever the manages rule says.
    if (mine < 2 || !targetListed || memberType(target) != 2)
      return adminRefused(4003, QStringLiteral("you may not change this agent"));
    if (mode != 1 && mode != 3) return adminRefused(10003, QStringLiteral("mode must be 1 or 3"), 400);
    a.receiveModes.insert(target, int(mode));
    pushMemberChange(s, s.members, QStringLiteral("settings"), {});
    return adminDone(Json{{"member_id", target.toStdString()},
                          {"member_type", 2},
                          {"agent_receive_mode", mode},
                          {"agent_receive_backlog_count", 0}});
  }
  if (path == u"/sessions/leave") {
    // If the first member left, the next in the list would become owner by position, so the group
    // has to be handed over first.
    if (mine == 3) return adminRefused(4003, QStringLiteral("the owner cannot leave; hand the group over first"));
    removeMember(s.id, userId);
    return adminDone(Json{{"session_id", sid}, {"left", true}});
  }
  if (path == u"/sessions/members/remove") {
    if (mine < 2) return adminRefused(4003, QStringLiteral("only the owner or an admin may remove members"));
    int removed = 0;
    for (const QString& id : adminIds(body)) {
      const int role = groupRoleOf(s, id);
      // Ids that may not be removed are skipped without an error and the reply gives only the
      // count. An admin who sends a plain member, another admin and themself gets removed_count 1.
      if (id.isEmpty() || id == userId || role == 0 || role == 3 || (mine == 2 && role != 1)) continue;
      removeMember(s.id, id);
      // Clears the admin mark, so someone added again later returns as a plain member.
      a.admins.remove(id);
      ++removed;
    }
    return adminDone(Json{{"removed_count", removed}});
  }
  if (path == u"/sessions/members/add") {
    // Both invite limits bind plain members only; the owner and admins pass them.
    if (mine == 1 && !a.allowInvite) return adminRefused(40031, QStringLiteral("members may not invite"), 200);
    // A threshold of 0 or less stops all invites by plain members. Otherwise the group may be as
    // large as the threshold: with 50, a group of 50 still passes and one of 51 is refused.
    if (mine == 1 && (a.threshold <= 0 || s.members.size() > a.threshold))
      return adminRefused(40032, QStringLiteral("the group is too large for members to invite"), 200);
    int added = 0;
    for (const QString& id : adminIds(body)) {
      // Unknown users and present members are skipped, so added_count can be lower than the number
      // of ids sent.
      if (id.isEmpty() || !hasUser(id) || s.members.contains(id)) continue;
      addMember(s.id, id);
      ++added;
    }
    return adminDone(Json{{"added_count", added}});
  }
  return {404, 404, QStringLiteral("not found"), nullptr};
}

}  // namespace nolu::dev
