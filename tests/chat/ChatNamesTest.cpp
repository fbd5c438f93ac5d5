/*
 * Checks how a chat controller turns ids into shown names, avatar seeds, mention texts and
 * "visible to" lines, and how it holds the delegate reply limit. The fixture wires real
 * controllers to a signed-out messaging service with fake friend and agent directories. A case
 * fills the directories, calls chat() to build and initialise a controller, sets the group members
 * and then compares texts. Both the directories and the member list feed one name, so a case has
 * to set up each source it means to exercise.
 */
#include "chat/ChatCtrl.h"
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/StandaloneChatServices.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "im/TestImSignIn.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"

#include "FakeDirectories.h"
#include "QtPrinters.h"
#include "im/PlainMessagingDeps.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>

using namespace nolu;
using nolu::test::FakeAgentDirectory;
using nolu::test::FakeFriendDirectory;

namespace {

// The third argument lands in "nickname", even for values such as "Bob in group"; "group_nickname"
// stays empty throughout these cases. Omitted names are written as empty strings rather than left
// out. Type 1 is used for people and type 2 for agents.
Json member(const char* id, int type, const char* nickname = "", const char* groupNickname = "") {
  return Json{{"member_id", id}, {"member_type", type}, {"nickname", nickname}, {"group_nickname", groupNickname}};
}

// A chat controller on its own: an empty store behind the messaging
// features, and only the directories a case gives it (empty ones else).
class ChatNamesTest : public ::testing::Test {
 protected:
  // Replaces the fixture's one controller on every call, so a reference from an earlier call
  // dangles after the next. A case that compares two chats must finish with the first before
  // asking for the second. The profile gives the user id "100", the nickname "Alice" and the
  // username "alice", which the own-name expectations rely on.
  ChatCtrl& chat(bool group, bool withFriends = true, bool withAgents = true) {
    standalone_.account.profile = ChatSelfProfile{QStringLiteral("100"), QStringLiteral("Alice"),
                                                  QStringLiteral("alice"), QStringLiteral("http://a/me.png")};
    ChatServices s = standalone_.services(im_->features(), frames_, clock_, drafts_, draftIndex_, prewarm_, rendering_,
                                          Translations::app());
    if (withFriends) s.friends = friends_;
    if (withAgents) s.agents = agents_;
    // The group type is passed with spaces and a capital, and the private one as an empty string,
    // so every case goes through the normalising of the route. The session id "s1" is what
    // delegate entries must carry to reach this chat.
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{{QStringLiteral("session_id"), QStringLiteral("s1")},
                                  {QStringLiteral("title"), QStringLiteral("Team")},
                                  {QStringLiteral("type"), group ? QStringLiteral(" Group ") : QString()}};
    ctrl_ = std::make_unique<ChatCtrl>(s, route);
    ctrl_->onInit();
    return *ctrl_;
  }

  // Declaration order matters: each member is built from those above it, and destruction runs
  // backwards. The controller goes first, then the service that uses the store, and the directory
  // holding the store's files goes last.
  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  ManualClock clock_;
  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  ChatDraftMemory drafts_;
  ChatDraftIndex draftIndex_;
  std::unique_ptr<ImService> im_ =
      assembleImService(test::signedOutLink(), plainMessagingDeps(db_, clock_, nullptr, &frames_));
  FakeFriendDirectory friends_;
  FakeAgentDirectory agents_;
  MarkdownRenderCache renderCache_;
  MarkdownRendering rendering_{renderCache_, ChatMarkdownPipeline::shared(), {}};
  ChatRenderPrewarm prewarm_{rendering_};
  test::StandaloneChatNeighbours standalone_{clock_};
  std::unique_ptr<ChatCtrl> ctrl_;
};

}  // namespace

TEST_F(ChatNamesTest, RouteTypeIsNormalised) {
  EXPECT_EQ(chat(true).sessionType(), QStringLiteral("group"));
  EXPECT_EQ(chat(false).sessionType(), QStringLiteral("private"));
}

TEST_F(ChatNamesTest, SenderAndMemberNamesFollowTheirCascades) {
  // Friend "7" has a different text in each name field, so a result reveals which source won.
  // Friend "8" has only a username, which tests the end of the friend cascade.
  friends_.list = {{QStringLiteral("7"), QStringLiteral("bob_u"), QStringLiteral("Bobby"), QStringLiteral("Boss"), {}},
                   {QStringLiteral("8"), QStringLiteral("carol_u"), {}, {}, {}}};
  agents_.own = {FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Helper"))};
  agents_.shared = {FakeAgentDirectory::agent(QStringLiteral("a2"), QStringLiteral("Shared"))};
  ChatCtrl& c = chat(true);
  // Member "100" is the user, "9" has no name at all, and "a3" is an agent in neither directory,
  // so its name can come only from this list. The last entry has an empty id.
  c.setGroupMembers({member("100", 1, "Ali in group"), member("7", 1, "Bob in group"), member("9", 1),
                     member("a3", 2, "Agent nick"), member("", 1)});
  ChatNamesCtrl& n = c.names();
  // Every call runs while the table is being filled, before the first comparison, so all rows see
  // the same state. Friend "7" shows how the context decides: "Bobby" as a group sender, "Peer" in
  // a private chat, "Boss" in a mention. Member "9" has nothing to offer a mention, so the
  // optional is empty and "-" appears.
  const struct {
    const char* name;
    QString got;
    const char* want;
  } cases[] = {
      {"own message in a group: the group nickname", n.senderDisplayName(true, true, "100", 1), "Ali in group"},
      {"own message in a private chat", n.senderDisplayName(false, true, "100", 1), "Alice"},
      {"agent sender: own agent name", n.senderDisplayName(true, false, "a1", 2), "Helper"},
      {"agent sender: shared agent name", n.senderDisplayName(true, false, "a2", 2), "Shared"},
      {"agent sender: member nickname first", n.senderDisplayName(true, false, "a3", 2), "Agent nick"},
      {"unknown agent", n.senderDisplayName(true, false, "a9", 2), "Agent a9"},
      {"group human: the friend name, never the group nickname", n.senderDisplayName(true, false, "7", 1), "Bobby"},
      {"group human without a name", n.senderDisplayName(true, false, "9", 1), "9"},
      {"group human without id", n.senderDisplayName(true, false, " ", 1), "Unknown"},
      {"private chat: the peer default", n.senderDisplayName(false, false, "7", 1), "Peer"},
      {"member: own id with a nickname", n.memberDisplayName(member("100", 1, "X")), "X"},
      {"member: own id without one", n.memberDisplayName(member("100", 1)), "Alice"},
      {"member: friend", n.memberDisplayName(member("8", 1)), "carol_u"},
      {"member: agent", n.memberDisplayName(member("a1", 2)), "Helper"},
      {"member: blank id", n.memberDisplayName(member(" ", 1)), "Unknown"},
      {"username of a member", n.memberUsername(member("7", 1)), "bob_u"},
      {"username of an agent member", n.memberUsername(member("a1", 2)), ""},
      {"mention: remark first", n.mentionNameOf("7").value_or("-"), "Boss"},
      {"mention: group nickname", n.mentionNameOf("9").value_or("-"), "-"},
      {"avatar of an own message", n.senderAvatarUrl(true, true, "100", 1), "http://a/me.png"},
  };
  for (const auto& cs : cases) EXPECT_EQ(cs.got, QString::fromUtf8(cs.want)) << cs.name;
  // The order is part of the expectation: member nickname, username, remark, then the friend's own
  // nickname.
  EXPECT_EQ(n.mentionAliasesOf(QStringLiteral("7")),
            (QStringList{QStringLiteral("Bob in group"), QStringLiteral("bob_u"), QStringLiteral("Boss"),
                         QStringLiteral("Bobby")}));
}

TEST_F(ChatNamesTest, MembersTheFriendListDoesNotKnowFallBackToNicknameThenId) {
  ChatCtrl& c = chat(true, false, false);
  // With both directories left empty, the member list is the only source of names besides the id
  // itself.
  c.setGroupMembers({member("7", 1, "Bob in group"), member("9", 1)});
  EXPECT_EQ(c.names().memberDisplayName(c.groupMembers()[0]), QStringLiteral("Bob in group"));
  EXPECT_EQ(c.names().memberDisplayName(c.groupMembers()[1]), QStringLiteral("9"));
  // A sender who is no friend is named as the member list names them; only
  // a member without any name is shown by id.
  EXPECT_EQ(c.names().senderDisplayName(true, false, "7", 1), QStringLiteral("Bob in group"));
  EXPECT_EQ(c.names().senderDisplayName(true, false, "9", 1), QStringLiteral("9"));
}

TEST_F(ChatNamesTest, VisibleToNamesListTheSenderFirstAndEachIdOnce) {
  ChatCtrl& c = chat(true, false, false);
  c.setGroupMembers({member("1", 1, "A"), member("2", 1, "B"), member("3", 1, "C"), member("4", 1, "D")});
  for (const QString& locale : {QStringLiteral("zh_CN"), QStringLiteral("en_US")}) {
    // The locale must be in place before any text is fetched, for the expected side as well. The
    // controller was built before the loop, so it has to look its texts up at each call to follow
    // both locales.
    const test::ScopedAppTexts texts(locale);
    const QString sep = i18n("chat_visible_to_names_separator");
    // The blank id and the repeated "1" fall away, which leaves two people and the plain list.
    EXPECT_EQ(c.visibleToNamesText({"1", " ", "2", "1"}, "1"), QStringLiteral("A") + sep + QStringLiteral("B"));
    // The sender "1" is put in front although the ids lack it, making five people: three are named
    // and the total is 5. Id "5" is counted though no member has it.
    EXPECT_EQ(c.visibleToNamesText({"2", "3", "4", "5"}, "1"),
              i18n("chat_visible_to_names_more").arg(QStringList{"A", "B", "C"}.join(sep)).arg(5));
  }
  EXPECT_EQ(c.visibleToNamesText({}, ""), QString());
  // Place-holder marks inside a name stay as they are.
  c.setGroupMembers({member("1", 1, "100%2"), member("2", 1, "%1"), member("3", 1, "C"), member("4", 1, "D")});
  const test::ScopedAppTexts texts(QStringLiteral("en_US"));
  const QString sep = i18n("chat_visible_to_names_separator");
  // These names contain the template's own marks, so the names must go in last. Filling "%1" first
  // and "%2" afterwards would turn the name "100%2" into "1004".
  const QString names = QStringList{"100%2", "%1", "C"}.join(sep);
  EXPECT_EQ(c.visibleToNamesText({"2", "3", "4"}, "1"), i18n("chat_visible_to_names_more")
                                                            .replace(QStringLiteral("%2"), QStringLiteral("4"))
                                                            .replace(QStringLiteral("%1"), names));
}

// A person's seed is the bare id, while an agent's has a prefix, so a person and an agent sharing
// an id get different seeds. For an own message the own id wins over the sender "me", which serves
// only when the own id is empty. Other types are spelled out in the seed, as in "type:7:x".
TEST_F(ChatNamesTest, AvatarSeedsNameTheSenderKind) {
  const struct {
    QString own;
    bool isOwn;
    QString sender;
    qint64 type;
    const char* want;
  } cases[] = {
      {"100", true, "me", 1, "100"},
      {"", true, "me", 1, "me"},
      {"100", false, "7", 1, "7"},
      {"100", false, "a1", 2, "agent:a1"},
      {"100", true, "me", 5, "self:human:100"},
      {"100", false, "", 2, "agent:unknown"},
      {"100", false, "x", 7, "type:7:x"},
  };
  for (const auto& cs : cases)
    EXPECT_EQ(senderAvatarSeed(cs.own, cs.isOwn, cs.sender, cs.type), QString::fromUtf8(cs.want)) << cs.want;
}

// A nickname is blanked only when it matches a title and at least two counted members carry it.
// Matching ignores surrounding and repeated spaces, so " Team  Alpha" and "Team Alpha" count as
// two. In the blank-id row the left-out member still raises the count to two, so the one listed
// member loses its nickname; in the last row the count stays at one and the nickname remains.
TEST_F(ChatNamesTest, DuplicateTitleNicknamesAreDropped) {
  const QSet<QString> titles{QStringLiteral("Team Alpha")};
  const struct {
    const char* name;
    Json members;
    std::vector<std::string> nicknames;
  } cases[] = {
      {"two members named like the title (spaces collapsed)",
       Json::array({member("1", 1, " Team  Alpha"), member("2", 1, "Team Alpha")}),
       {"", ""}},
      {"one member named like the title keeps it", Json::array({member("1", 1, "Team Alpha")}), {"Team Alpha"}},
      {"a shared nickname that is no title stays",
       Json::array({member("1", 1, "Bo"), member("2", 1, "Bo")}),
       {"Bo", "Bo"}},
      {"a blank id is left out but its nickname counts",
       Json::array({member(" ", 1, "Team Alpha"), member("2", 1, "Team Alpha")}),
       {""}},
      {"a member that is no map is neither listed nor counted",
       Json::array({5, "Team Alpha", member("2", 1, "Team Alpha")}),
       {"Team Alpha"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // A dropped nickname stays in the map as an empty string, because reading a null here as a
    // string would throw.
    for (const Json& m : buildGroupMemberMaps(c.members, titles)) got.push_back(m["nickname"].get<std::string>());
    EXPECT_EQ(got, c.nicknames) << c.name;
  }
  // Fields arriving in another JSON type are converted: the number 5 becomes a string, "2" and "3"
  // become numbers, and 1 becomes a boolean. JSON equality tells 1 from true and "2" from 2, so
  // the comparisons check the type too.
  const auto maps = buildGroupMemberMaps(
      Json::array({Json{{"member_id", 5}, {"member_type", "2"}, {"role", "3"}, {"is_speak_muted", 1}}}), titles);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0]["member_id"], "5");
  EXPECT_EQ(maps[0]["member_type"], 2);
  EXPECT_EQ(maps[0]["role"], 3);
  EXPECT_EQ(maps[0]["is_speak_muted"], true);
}

TEST_F(ChatNamesTest, DelegateLimitKeepsALocalEditAcrossServerUpdates) {
  ChatCtrl& c = chat(false);
  // The steps share one controller and build on each other, so their order matters. The edit to 7
  // makes the limit differ from the stored 10; it survives the server's 12 and stops being a
  // change once the server also says 7. Removing the entry then brings back 10.
  const struct {
    const char* name;
    std::optional<Json> entry;
    std::optional<int> localEdit;
    int limit;
    bool dirty;
  } steps[] = {
      {"no entry", std::nullopt, std::nullopt, 10, false},
      {"zero counts as 10", Json{{"agent_id", "a1"}, {"max_consecutive_replies", 0}}, std::nullopt, 10, false},
      {"stored 10, local 7", Json{{"agent_id", "a1"}, {"max_consecutive_replies", 10}}, 7, 7, true},
      {"server moves to 12: the edit stays", Json{{"agent_id", "a1"}, {"max_consecutive_replies", "12"}}, std::nullopt,
       7, true},
      {"server moves to 7: no longer changed", Json{{"agent_id", "a1"}, {"max_consecutive_replies", 7}}, std::nullopt,
       7, false},
      {"entry removed", std::nullopt, std::nullopt, 10, false},
  };
  for (const auto& s : steps) {
    // The server's list of delegates, as the link delivers it.
    Json list = Json::array();
    // A step without an entry still delivers an empty list, which is how a removal reaches the
    // controller.
    if (s.entry) {
      Json item = *s.entry;
      item["session_id"] = "s1";
      list.push_back(item);
    }
    // The reply store takes the list first, then the controller is told and the limit synced. The
    // local edit comes after that, so it is measured against the value this step delivered.
    im_->features().replies.onDelegateListResp(Json{{"delegates", list}});
    c.onDelegateEntriesChanged();
    c.delegate().syncLimit();
    if (s.localEdit) c.editMaxConsecutiveReplies(*s.localEdit);
    EXPECT_EQ(c.maxConsecutiveReplies(), s.limit) << s.name;
    EXPECT_EQ(c.maxConsecutiveRepliesDirty(), s.dirty) << s.name;
  }
}

// Shown texts, forwards and quotes write "@<id>" out by one rule: only a
// token with no ASCII word character on either side, and a name of the id
// already written after it is taken in rather than shown twice.
TEST_F(ChatNamesTest, MentionTokensAreWrittenOutByTheirNeighbours) {
  // The username "Bo Li" contains the nickname "Bo" as its start, so both match in "@1025 Bo Li!";
  // taking the shorter would leave "@Bo Li!".
  friends_.list = {{QStringLiteral("1024"), QStringLiteral("alice_w"), QStringLiteral("Alice"), {}, {}},
                   {QStringLiteral("1025"), QStringLiteral("Bo Li"), QStringLiteral("Bo"), {}, {}}};
  ChatCtrl& c = chat(true);
  c.setGroupMembers(
      {member("1024", 1, "Alice"), member("1025", 1, "Bo"), member("100", 1), member("2001", 2, "Helper")});
  // A written name is absorbed only after a space, U+3000 included, and when what follows ends it:
  // "Alice!" is taken in, but "Alicex" and "Alice)" stay. The shown name is the display name
  // whichever alias was matched, so "alice_w" gives "@Alice". In "@1024@1025" the digit before the
  // second token keeps it unexpanded. The U+3000 literal is split in two because the "A" of
  // "Alice" would otherwise be read as part of the hex escape.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"@1024", "@Alice"},
      {"hi @1024, there", "hi @Alice, there"},
      {"(@1024)", "(@Alice)"},
      {"abc@1024", "abc@1024"},
      {"@1024x", "@1024x"},
      {"@1024_", "@1024_"},
      {"mail@1024.com", "mail@1024.com"},
      {"@1024 Alice", "@Alice"},
      {"@1024 Alice!", "@Alice!"},
      {"@1024\xE3\x80\x80"
       "Alice\xEF\xBC\x8Cok",
       "@Alice\xEF\xBC\x8Cok"},  // U+3000, then U+FF0C
      {"@1024 alice_w.", "@Alice."},
      {"@1024 Alicex", "@Alice Alicex"},
      {"@1024 Alice) hi", "@Alice Alice) hi"},
      {"@1025 Bo Li!", "@Bo!"},  // the longest name written after the token wins
      {"@1024@1025", "@Alice@1025"},
      {"@2001 Helper.", "@Helper."},  // an agent's name
      {"@100 alice,", "@Alice,"},     // the own username
      {"@999 someone", "@999 someone"},
      {"no mention", "no mention"},
      {"", ""},
  };
  for (const auto& t : cases)
    EXPECT_EQ(c.expandMentionsForDisplay(QString::fromUtf8(t.text)), QString::fromUtf8(t.shown)) << t.text;
}

// A group's header avatar draws the first nine members with an id, or the
// members its opener passed while none are loaded; a private chat none.
TEST_F(ChatNamesTest, TheGroupHeaderAvatarDrawsAtMostNineMembers) {
  // The private chat is checked within this statement, since the next call to chat() destroys its
  // controller.
  EXPECT_TRUE(chat(false).headerAvatarMemberList().isEmpty());
  ChatCtrl& c = chat(true);
  EXPECT_TRUE(c.headerAvatarMemberList().isEmpty());
  // The member without an id comes first on purpose: if it took one of the nine places, the last
  // one drawn would be "8" instead of "9".
  std::vector<Json> members{member("", 1, "nobody")};
  for (int i = 1; i <= 14; ++i) members.push_back(member(QByteArray::number(i).constData(), 1, "M"));
  c.setGroupMembers(members);
  const QList<MentionMember> drawn = c.headerAvatarMemberList();
  // Stops the case on a wrong size, since first() and last() must not be called on an empty list.
  ASSERT_EQ(drawn.size(), 9);
  EXPECT_EQ(drawn.first().member_id, QStringLiteral("1"));
  EXPECT_EQ(drawn.first().display_name, QStringLiteral("M"));
  EXPECT_EQ(drawn.last().member_id, QStringLiteral("9"));
  EXPECT_EQ(c.headerAvatarMembers().size(), 9);
}
