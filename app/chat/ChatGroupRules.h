#pragma once

#include "chat/ChatServices.h"
#include "core/json/Json.h"
#include "sessions/records/AgentModel.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace nolu {

// What the group rules read of an open chat, taken at the moment of asking.
// The rules only decide what the user is offered and which explanation is
// shown; the server enforces its own on every request.
struct ChatGroupRuleState {
  bool isGroup = false;
  QString sessionId;
  QString ownId;  // trimmed; empty when nobody is signed in
  int memberCount = 0;
  bool allMembersMuted = false;
  bool allowMemberInvite = false;
  int memberInviteThreshold = 0;
  const std::vector<Json>* members = nullptr;
  QList<AgentModel> ownAgents;
  // None: no friend service.
  std::optional<QList<ChatFriend>> friends;
};

// GroupMemberRole and GroupMemberType on the wire.
enum ChatGroupRole { kGroupRoleNone = 0, kGroupRoleMember = 1, kGroupRoleAdmin = 2, kGroupRoleOwner = 3 };
enum ChatGroupMemberType { kGroupMemberUser = 1, kGroupMemberAgent = 2 };

// The role of my own human member entry; 0 outside a group, when nobody is
// signed in or when I am not listed.
int groupMyRole(const ChatGroupRuleState& s);

bool groupCanLeaveGroup(const ChatGroupRuleState& s);
bool groupHasGroupSession(const ChatGroupRuleState& s);
bool groupCanInviteMembers(const ChatGroupRuleState& s);
// Translated; empty unless I am a plain member with a cause to name.
QString groupInviteBlockReason(const ChatGroupRuleState& s);

// Per member entry. All but the receive mode rule are false for a blank id.
bool groupCanManageMember(const ChatGroupRuleState& s, const Json& member);
bool groupCanRemoveMember(const ChatGroupRuleState& s, const Json& member);
bool groupCanMakeAdmin(const ChatGroupRuleState& s, const Json& member);
bool groupCanRevokeAdmin(const ChatGroupRuleState& s, const Json& member);
bool groupCanTransferOwnerTo(const ChatGroupRuleState& s, const Json& member);
bool groupCanLeaveGroupAt(const ChatGroupRuleState& s, const Json& member);
bool groupCanToggleSpeakWhitelist(const ChatGroupRuleState& s, const Json& member);
bool groupCanEditAgentReceiveMode(const ChatGroupRuleState& s, const Json& member);
bool groupIsSpeakMuted(const Json& member);
bool groupCanSpeakWhenAllMuted(const Json& member);
// AgentReceiveMode: 1 every message, 3 only when mentioned (2 reads as 3).
int groupAgentReceiveModeOf(const Json& member);
QString agentReceiveModeLabel(const Json& member);

// The text for a refused add-members request (code and server message).
QString groupAddMembersFeedback(const ChatGroupRuleState& s, qint64 code, const QString& message);
// In list order: my agents not yet in the group (voice agents never), and
// friends not yet in it (none without a friend service).
QList<AgentModel> groupInvitableAgents(const ChatGroupRuleState& s);
QList<ChatFriend> groupInvitableFriends(const ChatGroupRuleState& s);

// The member action ids of a row, in the order the row's menu lists them.
QStringList groupMemberActions(const ChatGroupRuleState& s, const Json& member);
// The label key of an action id; empty for an unknown id.
QString groupMemberActionLabelKey(const QString& actionId);

}  // namespace nolu
