/*
 * Decides what the current user may do in a group, as plain functions over a ChatGroupRuleState
 * snapshot; they change nothing and send nothing. groupMyRole() is the base: it finds the user's
 * row in the member list, and the checks for inviting, managing and leaving build on its answer.
 * groupMemberActions() runs the checks for one member and returns action ids, which
 * groupMemberActionLabelKey() turns into translation keys. Until the member list and own id are
 * present the role is 0, which grants none of the role-based rights.
 */
#include "chat/ChatGroupRules.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QSet>

namespace nolu {
namespace {

QString ruleMemberId(const Json& m) { return trimmedText(jsonField(m, "member_id")); }
qint64 ruleMemberType(const Json& m) { return readJsonInt(jsonField(m, "member_type")); }
qint64 ruleMemberRole(const Json& m) { return readJsonInt(jsonField(m, "role")); }

// The type is compared as well, so an agent with the same id is not taken for the user. An empty
// own id matches nobody.
bool ruleIsMe(const ChatGroupRuleState& s, const Json& m) {
  return ruleMemberType(m) == kGroupMemberUser && !s.ownId.isEmpty() && ruleMemberId(m) == s.ownId;
}

bool ruleAdminOrOwner(int role) { return role == kGroupRoleAdmin || role == kGroupRoleOwner; }

// The owner acting on another person of the given role.
bool ruleOwnerOnPerson(const ChatGroupRuleState& s, const Json& m) {
  const QString id = ruleMemberId(m);
  return groupMyRole(s) == kGroupRoleOwner && ruleMemberType(m) == kGroupMemberUser && !id.isEmpty() && id != s.ownId;
}

QString ruleThresholdReached(int threshold) {
  return i18n("chat_member_invite_threshold_reached").arg(QString::number(threshold));
}

}  // namespace

int groupMyRole(const ChatGroupRuleState& s) {
  if (!s.isGroup || s.ownId.isEmpty() || !s.members) return 0;
  for (const Json& m : *s.members) {
    if (ruleMemberType(m) == kGroupMemberUser && ruleMemberId(m) == s.ownId) return int(ruleMemberRole(m));
  }
  return 0;
}

// The owner is refused, and so is role 0; an owner gets this right only once their role has
// changed.
bool groupCanLeaveGroup(const ChatGroupRuleState& s) {
  const int role = groupMyRole(s);
  return role == kGroupRoleMember || role == kGroupRoleAdmin;
}

bool groupHasGroupSession(const ChatGroupRuleState& s) { return s.isGroup && !s.sessionId.trimmed().isEmpty(); }

// A plain member needs the setting on and a positive threshold: with 50, a group of 50 may still
// grow, one of 51 may not, and a threshold of 0 refuses instead of meaning no limit.
bool groupCanInviteMembers(const ChatGroupRuleState& s) {
  const int role = groupMyRole(s);
  if (ruleAdminOrOwner(role)) return true;
  if (role != kGroupRoleMember) return false;
  // A group of exactly the threshold still lets members invite.
  return s.allowMemberInvite && s.memberInviteThreshold > 0 && s.memberCount <= s.memberInviteThreshold;
}

// Speaks only for plain members. With invites on and a threshold of 0 it is empty although
// groupCanInviteMembers() says no, so callers need a general text of their own.
QString groupInviteBlockReason(const ChatGroupRuleState& s) {
  if (groupMyRole(s) != kGroupRoleMember) return QString();
  if (!s.allowMemberInvite) return i18n("chat_member_invite_disabled");
  if (s.memberInviteThreshold > 0 && s.memberInviteThreshold < s.memberCount)
    return ruleThresholdReached(s.memberInviteThreshold);
  return QString();
}

// Goes by the row's role and not its type, so agents are covered as well as people. An admin
// facing another admin gets false, the owner facing that admin true.
bool groupCanManageMember(const ChatGroupRuleState& s, const Json& m) {
  const int mine = groupMyRole(s);
  if (!ruleAdminOrOwner(mine) || ruleMemberId(m).isEmpty() || ruleIsMe(s, m)) return false;
  const qint64 role = ruleMemberRole(m);
  // An admin acts on plain members only, the owner on members and admins,
  // nobody on the owner.
  return role != kGroupRoleOwner && (mine == kGroupRoleOwner || role == kGroupRoleMember);
}

bool groupCanRemoveMember(const ChatGroupRuleState& s, const Json& m) {
  const QString id = ruleMemberId(m);
  if (id.isEmpty()) return false;
  const int mine = groupMyRole(s);
  if (ruleAdminOrOwner(mine)) return groupCanManageMember(s, m);
  if (mine != kGroupRoleMember || ruleMemberType(m) != kGroupMemberAgent) return false;
  // A plain member may remove the agents they own.
  for (const AgentModel& a : s.ownAgents) {
    // Being listed in ownAgents is not enough; the agent's owner_id must match the user. The first
    // entry with this id decides.
    if (a.id.trimmed() == id) return !s.ownId.isEmpty() && a.owner_id.trimmed() == s.ownId;
  }
  return false;
}

bool groupCanMakeAdmin(const ChatGroupRuleState& s, const Json& m) {
  return ruleOwnerOnPerson(s, m) && ruleMemberRole(m) == kGroupRoleMember;
}

bool groupCanRevokeAdmin(const ChatGroupRuleState& s, const Json& m) {
  return ruleOwnerOnPerson(s, m) && ruleMemberRole(m) == kGroupRoleAdmin;
}

bool groupCanTransferOwnerTo(const ChatGroupRuleState& s, const Json& m) {
  return ruleOwnerOnPerson(s, m) && ruleMemberRole(m) != kGroupRoleOwner;
}

bool groupCanLeaveGroupAt(const ChatGroupRuleState& s, const Json& m) {
  return groupCanLeaveGroup(s) && ruleIsMe(s, m);
}

// Offered only while everyone is muted, and only for plain members: the owner may manage an admin
// but gets no whitelist action for one.
bool groupCanToggleSpeakWhitelist(const ChatGroupRuleState& s, const Json& m) {
  return s.allMembersMuted && groupCanManageMember(s, m) && ruleMemberRole(m) == kGroupRoleMember;
}

// Depends on the flag in the member data and not on the user's role, so a plain member may pass
// too.
bool groupCanEditAgentReceiveMode(const ChatGroupRuleState& s, const Json& m) {
  return s.isGroup && readJsonBool(jsonField(m, "agent_receive_editable"));
}

bool groupIsSpeakMuted(const Json& m) { return readJsonBool(jsonField(m, "is_speak_muted")); }
bool groupCanSpeakWhenAllMuted(const Json& m) { return readJsonBool(jsonField(m, "can_speak_when_all_muted")); }

// 2 is folded into 3, so both read as mention only and callers need to test for one value.
int groupAgentReceiveModeOf(const Json& m) {
  const int mode = int(readJsonInt(jsonField(m, "agent_receive_mode")));
  return mode == 2 ? 3 : mode;
}

QString agentReceiveModeLabel(const Json& m) {
  return groupAgentReceiveModeOf(m) == 3 ? i18n("chat_agent_receive_mode_mention_only")
                                         : i18n("chat_agent_receive_mode_full");
}

// Goes from the most specific source to the least: known codes, then the local rule, then the
// server's message, then a general text. Code 40032 names the limit only when it is known; with a
// threshold of 0 it drops through to the later steps.
QString groupAddMembersFeedback(const ChatGroupRuleState& s, qint64 code, const QString& message) {
  if (code == 40032 && s.memberInviteThreshold > 0) return ruleThresholdReached(s.memberInviteThreshold);
  if (code == 40031) return i18n("chat_member_invite_disabled");
  if (code == 40033) return i18n("chat_target_group_invite_rejected");
  const QString reason = groupInviteBlockReason(s);
  if (!reason.isEmpty()) return reason;
  if (!message.trimmed().isEmpty()) return message.trimmed();
  return i18n("chat_add_members_failed");
}

// Only agent rows are collected, so a person with the same id does not hide an agent. Without a
// member list no agent is held back for being in the group already.
QList<AgentModel> groupInvitableAgents(const ChatGroupRuleState& s) {
  QSet<QString> inGroup;
  if (s.members) {
    for (const Json& m : *s.members) {
      const QString id = ruleMemberId(m);
      if (ruleMemberType(m) == kGroupMemberAgent && !id.isEmpty()) inGroup.insert(id);
    }
  }
  QList<AgentModel> out;
  for (const AgentModel& a : s.ownAgents) {
    if (a.media_capability == QLatin1String("voice") || inGroup.contains(a.id.trimmed())) continue;
    out.append(a);
  }
  return out;
}

QList<ChatFriend> groupInvitableFriends(const ChatGroupRuleState& s) {
  if (!s.friends) return {};
  QSet<QString> inGroup;
  if (s.members) {
    for (const Json& m : *s.members) {
      if (ruleMemberType(m) == kGroupMemberUser) inGroup.insert(ruleMemberId(m));
    }
  }
  QList<ChatFriend> out;
  for (const ChatFriend& f : *s.friends) {
    const QString id = f.userId.trimmed();
    if (!id.isEmpty() && !inGroup.contains(id)) out.append(f);
  }
  return out;
}

// The result follows the order of these checks. For the owner looking at an unmuted plain member
// who is not whitelisted and has no editable receive mode, while everyone is muted, it is
// transfer, promote, mute, allow_speaking, remove.
QStringList groupMemberActions(const ChatGroupRuleState& s, const Json& m) {
  QStringList out;
  if (groupCanEditAgentReceiveMode(s, m))
    out << QStringLiteral("agent_receive_normal") << QStringLiteral("agent_receive_mention_only");
  if (groupCanTransferOwnerTo(s, m)) out << QStringLiteral("transfer");
  if (groupCanMakeAdmin(s, m)) out << QStringLiteral("promote");
  if (groupCanRevokeAdmin(s, m)) out << QStringLiteral("demote");
  const bool muted = groupIsSpeakMuted(m);
  if (groupCanManageMember(s, m)) out << (muted ? QStringLiteral("unmute") : QStringLiteral("mute"));
  // Muting wins over the whitelist.
  if (groupCanToggleSpeakWhitelist(s, m) && !muted)
    out << (groupCanSpeakWhenAllMuted(m) ? QStringLiteral("remove_allow_speaking") : QStringLiteral("allow_speaking"));
  if (groupCanRemoveMember(s, m)) out << QStringLiteral("remove");
  if (groupCanLeaveGroupAt(s, m)) out << QStringLiteral("leave");
  return out;
}

// An unknown id gives an empty string, so a new id in groupMemberActions() needs an entry here as
// well.
QString groupMemberActionLabelKey(const QString& actionId) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("agent_receive_normal"), QStringLiteral("chat_agent_receive_mode_full")},
      {QStringLiteral("agent_receive_mention_only"), QStringLiteral("chat_agent_receive_mode_mention_only")},
      {QStringLiteral("transfer"), QStringLiteral("chat_transfer_owner")},
      {QStringLiteral("promote"), QStringLiteral("chat_set_admin")},
      {QStringLiteral("demote"), QStringLiteral("chat_cancel_admin")},
      {QStringLiteral("mute"), QStringLiteral("chat_group_member_mute")},
      {QStringLiteral("unmute"), QStringLiteral("chat_group_member_unmute")},
      {QStringLiteral("allow_speaking"), QStringLiteral("chat_group_member_whitelist_add")},
      {QStringLiteral("remove_allow_speaking"), QStringLiteral("chat_group_member_whitelist_remove")},
      {QStringLiteral("remove"), QStringLiteral("chat_remove_member")},
      {QStringLiteral("leave"), QStringLiteral("chat_leave_group")},
  };
  return labels.value(actionId);
}

}  // namespace nolu
