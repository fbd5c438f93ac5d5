// What a group chat offers whom: the member sheet's actions for every role
// against every kind of row, the role tests, the invite rule with its
// explanations, and who can still be invited.
#include "chat/ChatGroupRules.h"
#include "core/i18n/Translations.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

// Checks the rule functions of a group chat with no server or controller: a ChatGroupRuleState,
// often with a member row, goes in, and a list of actions, a yes or no, or a text comes out.
// RulesGroup builds a small group around "me" in a chosen role; the tests then change single
// fields of its state or pass rows made by rulesMember(). Member type 1 is a person and 2 an
// agent, and role 1 is a plain member, 2 an admin and 3 the owner.
Json rulesMember(const char* id, int type, int role, bool muted = false, bool whitelisted = false,
                 bool receiveEditable = false, int receiveMode = 1) {
  Json m = Json::object();
  m["member_id"] = id;
  m["member_type"] = type;
  m["role"] = role;
  m["is_speak_muted"] = muted;
  m["can_speak_when_all_muted"] = whitelisted;
  m["agent_receive_editable"] = receiveEditable;
  m["agent_receive_mode"] = receiveMode;
  return m;
}

AgentModel rulesAgent(const char* id, const char* owner, const char* capability = "text") {
  AgentModel a;
  a.id = QString::fromLatin1(id);
  a.owner_id = QString::fromLatin1(owner);
  a.media_capability = QString::fromLatin1(capability);
  return a;
}

// A group of an owner, two admins, two members and two agents (one of them
// mine); "me" holds `myRole` (0: I am not listed).
struct RulesGroup {
  // state.members points at this vector, so a copied RulesGroup would still read the rows of the
  // original; the tests build theirs in place.
  std::vector<Json> members;
  ChatGroupRuleState state;

  // With role 3, "me" takes the place of "owner", so there is one owner; with 0 there is no "me"
  // row. That gives six rows for roles 1 and 2 and five for 0 and 3, below the invite threshold of
  // 10 either way.
  explicit RulesGroup(int myRole, bool isGroup = true) {
    if (myRole != 3) members.push_back(rulesMember("owner", 1, 3));
    if (myRole > 0) members.push_back(rulesMember("me", 1, myRole));
    members.push_back(rulesMember("admin", 1, 2));
    members.push_back(rulesMember("member", 1, 1));
    members.push_back(rulesMember("myagent", 2, 1));
    members.push_back(rulesMember("theiragent", 2, 1));
    state.isGroup = isGroup;
    state.sessionId = QStringLiteral("g1");
    state.ownId = QStringLiteral("me");
    state.memberCount = int(members.size());
    state.allMembersMuted = true;
    state.allowMemberInvite = true;
    state.memberInviteThreshold = 10;
    state.members = &members;
    // A member row has no owner field, so this list is what lets a plain member remove "myagent"
    // but not "theiragent".
    state.ownAgents = {rulesAgent("myagent", "me")};
  }
  const Json& row(const char* id) const {
    for (const Json& m : members)
      if (m["member_id"] == id) return m;
    // Static because it is returned by reference. An unknown id yields this plain member, so a
    // table entry must use an id the chosen role's group has; with role 3 there is no "owner".
    static const Json none = rulesMember("nobody", 1, 1);
    return none;
  }
};

TEST(ChatGroupRules, EveryRoleIsOfferedTheRightActionsOnEveryRow) {
  struct Case {
    const char* who;
    int myRole;
    bool isGroup;
    const char* row;
    QStringList actions;
  };
  const QStringList none;
  // List equality includes the order of the actions. Some contrasts to keep: the owner gets
  // allow_speaking on a plain member but not on an admin, a plain member may remove their own
  // agent but not mute it, and "myagent" offers nothing to a visitor, who is not listed.
  const Case cases[] = {
      // The owner: everything on people, nothing on their own row.
      {"owner", 3, true, "me", none},
      {"owner", 3, true, "admin", {"transfer", "demote", "mute", "remove"}},
      {"owner", 3, true, "member", {"transfer", "promote", "mute", "allow_speaking", "remove"}},
      {"owner", 3, true, "myagent", {"mute", "allow_speaking", "remove"}},
      {"owner", 3, true, "theiragent", {"mute", "allow_speaking", "remove"}},
      // An admin: plain members and agents only; leaves from their own row.
      {"admin", 2, true, "owner", none},
      {"admin", 2, true, "admin", none},
      {"admin", 2, true, "me", {"leave"}},
      {"admin", 2, true, "member", {"mute", "allow_speaking", "remove"}},
      {"admin", 2, true, "theiragent", {"mute", "allow_speaking", "remove"}},
      // A plain member: their own agents and leaving.
      {"member", 1, true, "owner", none},
      {"member", 1, true, "admin", none},
      {"member", 1, true, "member", none},
      {"member", 1, true, "me", {"leave"}},
      {"member", 1, true, "myagent", {"remove"}},
      {"member", 1, true, "theiragent", none},
      // Someone not listed, and a private chat.
      {"visitor", 0, true, "member", none},
      {"visitor", 0, true, "myagent", none},
      {"private", 1, false, "member", none},
      {"private", 1, false, "me", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " on " + c.row);
    // With isGroup false the rows still hold "me" in role 1, so the empty answer comes from the
    // flag and not from a missing member.
    const RulesGroup g(c.myRole, c.isGroup);
    EXPECT_EQ(groupMemberActions(g.state, g.row(c.row)), c.actions);
  }
}

TEST(ChatGroupRules, SpeakingStateAndReceiveModeShapeTheMenu) {
  RulesGroup g(3);
  const Json muted = rulesMember("m2", 1, 1, true, true);
  EXPECT_EQ(groupMemberActions(g.state, muted), (QStringList{"transfer", "promote", "unmute", "remove"}))
      << "muting wins over the whitelist";
  const Json whitelisted = rulesMember("m3", 1, 1, false, true);
  EXPECT_EQ(groupMemberActions(g.state, whitelisted),
            (QStringList{"transfer", "promote", "mute", "remove_allow_speaking", "remove"}));
  g.state.allMembersMuted = false;
  EXPECT_EQ(groupMemberActions(g.state, whitelisted), (QStringList{"transfer", "promote", "mute", "remove"}))
      << "the whitelist only while all are muted";

  RulesGroup member(1);
  // The table above gives a plain member nothing on "theiragent"; with the editable flag set, the
  // same agent brings the two receive entries and nothing else.
  const Json editable = rulesMember("theiragent", 2, 1, false, false, true, 2);
  EXPECT_EQ(groupMemberActions(member.state, editable),
            (QStringList{"agent_receive_normal", "agent_receive_mention_only"}))
      << "the receive mode follows the server's flag alone";
  // The stored value is not used as it stands: 2 is read as 3 and labelled mention-only, while 0
  // is labelled full.
  EXPECT_EQ(groupAgentReceiveModeOf(editable), 3);
  EXPECT_EQ(agentReceiveModeLabel(editable), i18n("chat_agent_receive_mode_mention_only"));
  EXPECT_EQ(agentReceiveModeLabel(rulesMember("x", 2, 1, false, false, true, 0)), i18n("chat_agent_receive_mode_full"));

  // The owner could manage, remove or promote a plain member, so it is the blank id that refuses
  // the first three. The receive mode depends on neither id nor type: this row is a person's and
  // still passes.
  const Json blank = rulesMember("   ", 1, 1, false, false, true);
  RulesGroup owner(3);
  EXPECT_FALSE(groupCanManageMember(owner.state, blank));
  EXPECT_FALSE(groupCanRemoveMember(owner.state, blank));
  EXPECT_FALSE(groupCanTransferOwnerTo(owner.state, blank));
  EXPECT_TRUE(groupCanEditAgentReceiveMode(owner.state, blank));
}

TEST(ChatGroupRules, RoleTestsFollowMyRole) {
  struct Case {
    int myRole;
    bool isGroup;
    int role;
    bool leave;
    bool invite;
  };
  // The last case differs from the third in isGroup alone, yet the role reads 0, and leaving and
  // inviting fall away with it.
  const Case cases[] = {
      {3, true, 3, false, true},  {2, true, 2, true, true},    {1, true, 1, true, true},
      {0, true, 0, false, false}, {1, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.myRole);
    const RulesGroup g(c.myRole, c.isGroup);
    EXPECT_EQ(groupMyRole(g.state), c.role);
    EXPECT_EQ(groupCanLeaveGroup(g.state), c.leave);
    EXPECT_EQ(groupCanInviteMembers(g.state), c.invite);
    EXPECT_EQ(groupHasGroupSession(g.state), c.isGroup);
  }
  RulesGroup g(3);
  g.state.sessionId = QStringLiteral("  ");
  EXPECT_FALSE(groupHasGroupSession(g.state));
}

TEST(ChatGroupRules, APlainMembersInviteRightAndItsExplanation) {
  const QString reached30 = i18n("chat_member_invite_threshold_reached").arg(QStringLiteral("30"));
  struct Case {
    const char* name;
    bool allow;
    int threshold;
    int count;
    bool invite;
    QString reason;
  };
  // The limit includes its own value: with a threshold of 30, a group of 30 may still invite and
  // one of 31 may not. A threshold of 0 does not mean unlimited: even 5 members are refused,
  // without a reason, as there is no number to name.
  const Case cases[] = {
      {"exactly the threshold", true, 30, 30, true, QString()},
      {"past the threshold", true, 30, 31, false, reached30},
      {"invites off", false, 30, 5, false, i18n("chat_member_invite_disabled")},
      {"no threshold", true, 0, 5, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RulesGroup g(1);
    g.state.allowMemberInvite = c.allow;
    g.state.memberInviteThreshold = c.threshold;
    g.state.memberCount = c.count;
    EXPECT_EQ(groupCanInviteMembers(g.state), c.invite);
    EXPECT_EQ(groupInviteBlockReason(g.state), c.reason);
  }
  RulesGroup admin(2);
  admin.state.allowMemberInvite = false;
  EXPECT_TRUE(groupCanInviteMembers(admin.state));
  EXPECT_TRUE(groupInviteBlockReason(admin.state).isEmpty()) << "only a plain member is told why";
}

TEST(ChatGroupRules, ARefusedInvitationIsExplained) {
  // The invite rule gives an admin no reason of its own, which leaves the error code, the
  // threshold and the server's message to decide the text.
  RulesGroup admin(2);
  admin.state.memberInviteThreshold = 0;
  EXPECT_EQ(groupAddMembersFeedback(admin.state, 40032, QStringLiteral("server says")), QStringLiteral("server says"))
      << "no threshold to name";
  EXPECT_EQ(groupAddMembersFeedback(admin.state, 40032, QStringLiteral("  ")), i18n("chat_add_members_failed"));
  admin.state.memberInviteThreshold = 20;
  EXPECT_EQ(groupAddMembersFeedback(admin.state, 40032, QString()),
            i18n("chat_member_invite_threshold_reached").arg(QStringLiteral("20")));
  EXPECT_EQ(groupAddMembersFeedback(admin.state, 40031, QString()), i18n("chat_member_invite_disabled"));
  EXPECT_EQ(groupAddMembersFeedback(admin.state, 40033, QString()), i18n("chat_target_group_invite_rejected"));
  RulesGroup member(1);
  // For a plain member with invitations off, that reason comes before both the code and the
  // server's "x".
  member.state.allowMemberInvite = false;
  EXPECT_EQ(groupAddMembersFeedback(member.state, 50001, QStringLiteral("x")), i18n("chat_member_invite_disabled"));
}

TEST(ChatGroupRules, OnlyThoseNotYetInTheGroupCanBeInvited) {
  RulesGroup g(3);
  // "myagent" is in the group already and "voice" has a capability that is not offered, which
  // leaves "new".
  g.state.ownAgents = {rulesAgent("myagent", "me"), rulesAgent("voice", "me", "voice"), rulesAgent("new", "me")};
  const QList<AgentModel> agents = groupInvitableAgents(g.state);
  ASSERT_EQ(agents.size(), 1);
  EXPECT_EQ(agents.first().id, QStringLiteral("new"));
  EXPECT_TRUE(groupInvitableFriends(g.state).isEmpty()) << "no friend service";
  QList<ChatFriend> list;
  // "member" already has a row and the blank id is skipped, so of three friends "bob" remains.
  for (const char* id : {"member", " ", "bob"}) {
    ChatFriend f;
    f.userId = QString::fromLatin1(id);
    list.append(f);
  }
  g.state.friends = list;
  const QList<ChatFriend> friends = groupInvitableFriends(g.state);
  ASSERT_EQ(friends.size(), 1);
  EXPECT_EQ(friends.first().userId, QStringLiteral("bob"));
}

}  // namespace
}  // namespace nolu
