// The group administration of ChatGroupCtrl: the rule state and the
// changes an owner, an admin or a member makes to the open group.
#include "chat/ChatGroupCtrl.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/inbound/SessionEvents.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/group/GroupApi.h"
#include "sessions/rest/SessionService.h"

namespace nolu {
namespace {

QString adminMemberId(const Json& m) { return trimmedText(jsonField(m, "member_id")); }
qint64 adminMemberType(const Json& m) { return readJsonInt(jsonField(m, "member_type")); }

}  // namespace

ChatGroupRuleState ChatGroupCtrl::ruleState() const { return d_.ruleState(); }

HttpClient* ChatGroupCtrl::client() const { return d_.sessionService.httpClient(); }

QString ChatGroupCtrl::myGroupNickname() const {
  const QString own = d_.page.ownId();
  const Json* m = d_.page.findHumanMember(own);
  return m ? trimmedText(jsonField(*m, "group_nickname")) : QString();
}

// The cached copy has to go before the fetch. The outcome of the refresh is not reported, so a
// change the server accepted still counts as done when the reload fails.
QCoro::Task<> ChatGroupCtrl::refreshAfterChange() {
  const QString sid = d_.page.sessionId().trimmed();
  if (!sid.isEmpty()) d_.sessionService.dropCachedDetail(sid);
  co_await refreshSessionDetail();
}

// The pattern the other changes follow: copy the session id, check the rule, take the page's
// guard, send, then refresh. The guard has to be taken before the first co_await, because the page
// may close while the request runs; afterwards alive is tested ahead of anything that touches a
// member. False therefore means refused, failed or page closed, and in the last case the server
// may still have made the change.
QCoro::Task<bool> ChatGroupCtrl::saveAllMembersMuted(bool muted) {
  const QString sid = d_.page.sessionId().trimmed();
  if (!d_.page.isGroup() || !isAdminOrOwner() || sid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const GroupActionResult r = co_await api.setAllMuted(muted, sid);
  if (!alive || !r.ok()) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

QCoro::Task<bool> ChatGroupCtrl::saveInviteSetting(bool allow) {
  const QString sid = d_.page.sessionId().trimmed();
  if (!d_.page.isGroup() || !isAdminOrOwner() || sid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const GroupActionResult r = co_await api.setInviteSetting(allow, sid);
  if (!alive || !r.ok()) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

// Needs no admin role, as users change only their own nickname here. The text goes out untrimmed,
// and an empty one is not stopped.
QCoro::Task<bool> ChatGroupCtrl::setMyGroupNickname(QString nickname) {
  const QString sid = d_.page.sessionId().trimmed();
  if (!d_.page.isGroup() || sid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  HttpClient* http = client();
  // The lambda captures the client pointer and not this, so calling it does not depend on the
  // controller.
  SessionActionsClient actions([http] { return http; });
  const GroupActionResult r = co_await actions.setMyGroupNickname(sid, nickname);
  if (!alive || !r.ok()) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

// The member is taken by value: the coroutine keeps its own copy while suspended, even if the
// page's member list is replaced meanwhile. An unset optional is passed on unset.
QCoro::Task<bool> ChatGroupCtrl::setMemberSpeaking(Json member, std::optional<bool> canSpeakWhenAllMuted,
                                                   std::optional<bool> isSpeakMuted) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString mid = adminMemberId(member);
  if (!d_.page.isGroup() || !canManageMember(member) || sid.isEmpty() || mid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const GroupActionResult r =
      co_await api.setMemberSpeaking(canSpeakWhenAllMuted, isSpeakMuted, mid, adminMemberType(member), sid);
  if (!alive || !r.ok()) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

QCoro::Task<bool> ChatGroupCtrl::transferOwnerTo(Json member) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString mid = adminMemberId(member);
  if (!d_.page.isGroup() || myRole() != kGroupRoleOwner || sid.isEmpty() || mid.isEmpty() ||
      adminMemberType(member) != kGroupMemberUser || !canTransferOwnerTo(member))
    co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const std::optional<Json> data = co_await api.transferOwner(mid, sid);
  // Success here is the presence of data, not ok(). The user's own role changes only with the
  // refresh, since myRole() reads it from the page's members.
  if (!alive || !data) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

QCoro::Task<bool> ChatGroupCtrl::setMemberRole(Json member, int role) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString mid = adminMemberId(member);
  if (!d_.page.isGroup() || (role != kGroupRoleMember && role != kGroupRoleAdmin) || sid.isEmpty() || mid.isEmpty() ||
      adminMemberType(member) != kGroupMemberUser)
    co_return false;
  // Promotion needs a plain member and demotion an admin, so asking for the role a member already
  // has is refused without a request.
  if (role == kGroupRoleAdmin ? !canMakeAdmin(member) : !canRevokeAdmin(member)) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const std::optional<Json> data = co_await api.setMemberRole(mid, role, sid);
  if (!alive || !data) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

// The user's role is not compared here: the member's agent_receive_editable flag decides through
// canEditAgentReceiveMode(). The mode is sent as given.
QCoro::Task<bool> ChatGroupCtrl::setAgentReceiveMode(Json member, int mode) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString mid = adminMemberId(member);
  if (!d_.page.isGroup() || !canEditAgentReceiveMode(member) || sid.isEmpty() || mid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const GroupActionResult r = co_await api.setAgentReceiveMode(mode, mid, adminMemberType(member), sid);
  if (!alive || !r.ok()) co_return false;
  co_await refreshAfterChange();
  co_return bool(alive);
}

QCoro::Task<int> ChatGroupCtrl::removeMember(Json member) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString mid = adminMemberId(member);
  const qint64 type = adminMemberType(member);
  if (!d_.page.isGroup() || !canRemoveMember(member) || sid.isEmpty() || mid.isEmpty() ||
      (type != kGroupMemberUser && type != kGroupMemberAgent))
    co_return -1;
  auto alive = d_.page.guard();
  GroupApi api(client());
  const QStringList ids{mid};
  const QList<qint64> types{type};
  const std::optional<Json> data = co_await api.removeMembers(ids, types, sid);
  if (!alive || !data) co_return -1;
  // A reply that names no count still removed the member it was asked for:
  // a missing count is one, not a failure after the fact.
  const Json& count = jsonField(*data, "removed_count");
  // A count the server does state is kept, even 0. So 0 and -1 differ: nothing removed, against
  // refused, failed or page closed.
  const int removed = count.is_null() ? 1 : int(readJsonInt(count));
  co_await refreshAfterChange();
  if (!alive) co_return -1;
  co_return removed;
}

QCoro::Task<bool> ChatGroupCtrl::leaveGroup() {
  const QString sid = d_.page.sessionId().trimmed();
  if (!d_.page.isGroup() || !canLeaveGroup() || sid.isEmpty()) co_return false;
  auto alive = d_.page.guard();
  GroupApi api(client());
  // Set before the request goes out, because the loss of the group can be announced while it is
  // pending. leaveLostGroup() then only records it in lostWhileLeaving_ and leaves the exit to
  // this method, so no removal toast or navigation appears for a leave the user asked for.
  leaving_ = true;
  lostWhileLeaving_ = false;
  const GroupActionResult r = co_await api.leaveGroup(sid);
  if (!alive) co_return false;
  leaving_ = false;
  // Removed while the request ran (its reply may have been lost on the
  // way): the user is out of the group either way.
  const bool gone = std::exchange(lostWhileLeaving_, false);
  // An error reply ends the leave only if no loss was recorded: a request whose reply failed on
  // the way back, with the loss already announced, goes on as a successful leave.
  if (!r.ok() && !gone) co_return false;
  // The group state goes first, because the history reset may suspend and the page would otherwise
  // still hold the state of a group already left.
  d_.markGroupLeft();
  SessionEvents& events = d_.events;
  co_await events.resetSessionHistory(sid);
  co_return bool(alive);
}

QCoro::Task<int> ChatGroupCtrl::addMembersFromPicker(QStringList agentIds, QStringList friendIds) {
  lastAddMembersError_.clear();
  if (!d_.page.isGroup()) co_return -1;
  if (!canInviteMembers()) {
    const QString reason = inviteBlockReason();
    lastAddMembersError_ = reason.isEmpty() ? i18n("chat_add_members_failed") : reason;
    co_return -1;
  }
  const QString sid = d_.page.sessionId().trimmed();
  if (sid.isEmpty()) {
    lastAddMembersError_ = i18n("chat_add_members_failed");
    co_return -1;
  }
  QStringList ids;
  QList<qint64> types;
  // ids and types run in parallel, so both are appended together. Duplicates are judged by id
  // alone, and friends come first: friends 5, 5, 8 with agents 8, 9 give ids 5, 8, 9 typed user,
  // user, agent.
  auto add = [&](const QString& raw, qint64 type) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || ids.contains(id)) return;
    ids << id;
    types << type;
  };
  for (const QString& id : friendIds) add(id, kGroupMemberUser);
  for (const QString& id : agentIds) add(id, kGroupMemberAgent);
  // Nothing left to send is no success of "0 added".
  if (ids.isEmpty()) {
    lastAddMembersError_ = i18n("chat_add_members_failed");
    co_return -1;
  }
  auto alive = d_.page.guard();
  GroupApi api(client());
  const AddMembersResult r = co_await api.addMembers(ids, types, sid);
  if (!alive) co_return -1;
  // Code 0 without data counts as a failure as well.
  if (r.code != 0 || !r.data) {
    lastAddMembersError_ = addMembersFeedback(r.code, r.message);
    co_return -1;
  }
  const Json& count = jsonField(*r.data, "added_count");
  const int added = int(readJsonInt(count));
  co_await refreshAfterChange();
  if (!alive) co_return -1;
  co_return added;
}

void ChatGroupCtrl::ensureFriendsLoaded() {
  if (d_.friends.friends().isEmpty()) d_.friends.loadFriendsIfEmpty();
}

void ChatGroupCtrl::reloadAgents() { d_.agents.loadAgents(); }

}  // namespace nolu
