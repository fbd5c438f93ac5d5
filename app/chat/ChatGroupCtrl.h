#pragma once

#include "chat/ChatGroupRules.h"
#include "chat/ChatPage.h"
#include "chat/ChatServices.h"
#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nolu {

class HttpClient;
class SessionEvents;
class SessionList;
class SessionService;

// What the group state of one chat uses: the session list and events, the
// session service (none: no detail is fetched), the controller's current
// fields and its liveness, and the toast and navigation for leaving a lost
// group.
struct ChatGroupDeps {
  SessionList& sessions;
  SessionEvents& events;
  SessionService& sessionService;
  ChatPage& page;
  ChatNavigation& navigation;
  Callback<void(const QString& text, bool error)> showToast;
  // Whether the chat already left the group it lost.
  Callback<bool()> lostGroupHandled;
  // What the group rules read now (members, flags, my agents and friends).
  Callback<ChatGroupRuleState()> ruleState;
  // The friend and agent lists the invite sheet fills from.
  ChatFriendDirectory& friends;
  ChatAgentDirectory& agents;
  // Leaving: the chat marks the group as left and drops its group state.
  Callback<void()> markGroupLeft;
};

// A group's fields from its session detail; no members when the detail
// carries no member list.
struct ChatGroupDetail {
  int memberCount = 0;
  bool allMembersMuted = false;
  bool allowMemberInvite = false;
  int memberInviteThreshold = 0;
  std::optional<std::vector<Json>> members;
};

// The group state of a chat from the server's session detail: type, member
// list with roles and speaking rights, visitor info, and the exit from a
// group the user has lost. What it learns it tells the controller by
// signals, in the order it learns it.
class ChatGroupCtrl : public QObject {
  Q_OBJECT

 public:
  explicit ChatGroupCtrl(ChatGroupDeps deps) : d_(std::move(deps)) {}

  QCoro::Task<> refreshSessionDetail(bool force = false);
  int myRole() const;
  QCoro::Task<> leaveLostGroup();
  int leaveCount() const { return leaveCount_; }

  // ---- what the user is offered (the rules of ChatGroupRules.h) ----
  ChatGroupRuleState ruleState() const;
  bool isOwner() const { return myRole() == kGroupRoleOwner; }
  bool isAdminOrOwner() const { return myRole() == kGroupRoleAdmin || myRole() == kGroupRoleOwner; }
  bool canLeaveGroup() const { return groupCanLeaveGroup(ruleState()); }
  bool hasGroupSession() const { return groupHasGroupSession(ruleState()); }
  bool canInviteMembers() const { return groupCanInviteMembers(ruleState()); }
  QString inviteBlockReason() const { return groupInviteBlockReason(ruleState()); }
  bool canManageMember(const Json& m) const { return groupCanManageMember(ruleState(), m); }
  bool canRemoveMember(const Json& m) const { return groupCanRemoveMember(ruleState(), m); }
  bool canMakeAdmin(const Json& m) const { return groupCanMakeAdmin(ruleState(), m); }
  bool canRevokeAdmin(const Json& m) const { return groupCanRevokeAdmin(ruleState(), m); }
  bool canTransferOwnerTo(const Json& m) const { return groupCanTransferOwnerTo(ruleState(), m); }
  bool canLeaveGroupAt(const Json& m) const { return groupCanLeaveGroupAt(ruleState(), m); }
  bool canToggleSpeakWhitelist(const Json& m) const { return groupCanToggleSpeakWhitelist(ruleState(), m); }
  bool canEditAgentReceiveMode(const Json& m) const { return groupCanEditAgentReceiveMode(ruleState(), m); }
  QString addMembersFeedback(qint64 code, const QString& message) const {
    return groupAddMembersFeedback(ruleState(), code, message);
  }
  QList<AgentModel> invitableAgents() const { return groupInvitableAgents(ruleState()); }
  QList<ChatFriend> invitableFriends() const { return groupInvitableFriends(ruleState()); }
  // Why the last add-members request was refused; empty when it was not.
  QString lastAddMembersError() const { return lastAddMembersError_; }

  // ---- group administration: each checks its rule again, asks the
  // server, then drops the cached detail and refreshes the group ----
  QCoro::Task<bool> saveAllMembersMuted(bool muted);
  QCoro::Task<bool> saveInviteSetting(bool allow);
  // The nickname as typed (an empty one clears it).
  QCoro::Task<bool> setMyGroupNickname(QString nickname);
  QCoro::Task<bool> setMemberSpeaking(Json member, std::optional<bool> canSpeakWhenAllMuted,
                                      std::optional<bool> isSpeakMuted);
  QCoro::Task<bool> transferOwnerTo(Json member);
  // role 2 makes an admin, 1 takes the role back.
  QCoro::Task<bool> setMemberRole(Json member, int role);
  QCoro::Task<bool> setAgentReceiveMode(Json member, int mode);
  // The removed count the server reports (0 when it says none); -1 when
  // refused or failed.
  QCoro::Task<int> removeMember(Json member);
  // Leaves the group: the chat's group state and the local history go.
  QCoro::Task<bool> leaveGroup();
  // Friends first (type 1), then agents (type 2), each once: the added
  // count, 0 when no id is left (nothing sent), -1 with
  // lastAddMembersError() on a refusal.
  QCoro::Task<int> addMembersFromPicker(QStringList agentIds, QStringList friendIds);
  // Loads the friend list when it is empty; reloads the agents.
  void ensureFriendsLoaded();
  void reloadAgents();
  // My own group nickname (trimmed; empty when I have none).
  QString myGroupNickname() const;

 Q_SIGNALS:
  // The visitor part of a detail; none when the detail could not be read.
  void visitorDetailRead(const std::optional<nolu::Json>& detail);
  // The server says the chat is a private one.
  void turnedPrivate();
  void groupDetailRead(const nolu::ChatGroupDetail& detail);
  // The user lost the group: the chat drops its group state and leaves.
  void lostGroup();

 private:
  // After a change the server accepted: the cached detail goes, so the
  // refresh shows the change and not the copy fetched before it.
  QCoro::Task<> refreshAfterChange();
  HttpClient* client() const;

  ChatGroupDeps d_;
  int leaveCount_ = 0;
  // A leave request is under way; the group was lost meanwhile.
  bool leaving_ = false;
  bool lostWhileLeaving_ = false;
  QString lastAddMembersError_;
};

// Splits at runs of white space and joins the non-empty parts with one blank.
QString normaliseSpaces(const QString& text);

// The member maps of a detail's member list, with the duplicate-title rule
// applied to nicknames: a nickname several members share that repeats one of
// the group's titles is dropped.
std::vector<Json> buildGroupMemberMaps(const Json& members, const QSet<QString>& titleNames);

}  // namespace nolu
