// The group changes of an open group chat against the development back end:
// each is refused before any request when the rules say no, and once the
// server accepted it the chat shows the new state at once (the detail it
// cached before the change is not what it shows), with the system lines the
// server's membership events bring.
#include "chat/ChatGroupCtrl.h"
#include "core/i18n/Translations.h"
#include "im/inbound/SessionEvents.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"

#include "ChatTestFixture.h"
#include "FakeDirectories.h"
#include "im/SignedInClient.h"

using namespace nolu;
using nolu::test::ChatEndToEnd;

namespace {

// Drives one group chat through its controller and checks the outcome in the open chat, in the
// development server's membership and in the client's own message table. A test calls openGroup()
// first, which sets the group_ that systemLines() and the server checks rely on. It then completes
// controller calls with run(), or makes another member's change on the server and polls with
// waitWithClock(). Both move the manual clock, without which delayed work would stand still.
class ChatGroupAdmin : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    // The tests look up the expected texts through i18n(), so the tables are loaded before any
    // system line or error text is made.
    Translations::app().setTables(loadTranslations());
    // The membership events come over the link.
    connectLink();
  }
  void TearDown() override {
    ChatEndToEnd::TearDown();
    Translations::app().setTables(AppTranslations{});
  }

  // Each poll moves the manual clock 50 ms and pumps one frame before it asks done(), so 20 polls
  // give the chat one second whatever real time went by. The result is false once kWaitMs of real
  // time has passed.
  bool waitWithClock(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          clock_.advance(50);
          frames_.pumpFrame();
          return done();
        },
        kWaitMs);
  }

  template <class T>
  T run(QCoro::Task<T> task) {
    // QCoro::waitFor() runs the event loop but does not move the manual clock, so a task that
    // sleeps on that clock is brought to its end here first.
    waitWithClock([&] { return task.isReady(); });
    return QCoro::waitFor(std::move(task));
  }

  // The order of members matters: the first id becomes the owner, so {alice_, bob_} makes the
  // signed-in alice_ the owner and {bob_, alice_} makes her a plain member. count is the number of
  // rows that shows the group has loaded.
  ChatCtrl& openGroup(const QStringList& members, int count) {
    group_ = msg().createSession(QStringLiteral("group"), members, QStringLiteral("Team"));
    ChatCtrl& chat = openChat(group_, QStringLiteral("group"), QStringLiteral("Team"));
    EXPECT_TRUE(waitWithClock([&] { return int(chat.groupMembers().size()) == count; }));
    // The chat entered its session: the membership events of it are taken.
    clock_.advance(ChatCtrl::kEnterDelayMs);
    EXPECT_TRUE(waitWithClock([&] { return im_->features().sessions.isKnownSession(group_); }));
    return chat;
  }

  // Returns a copy, which stays usable when the chat's list changes. An id not in the group gives
  // an empty object, from which roleOf() reads 0.
  Json memberRow(ChatCtrl& chat, const QString& id) {
    const Json* m = chat.findHumanMember(id);
    return m ? *m : Json::object();
  }
  int roleOf(ChatCtrl& chat, const QString& id) { return int(memberRow(chat, id).value("role", 0)); }

  // The lines the client wrote for the group's membership events, oldest
  // first (the server's own copies in the history are left aside).
  std::vector<Json> systemLines() {
    // arg() fills in %1 and leaves the closing % of the LIKE pattern alone, as no digit follows
    // it.
    return test::storeRows(*db_, QStringLiteral("SELECT content, created_at FROM messages WHERE session_id = '%1' "
                                                "AND msg_type = 3 AND msg_id LIKE 'sys_evt_%' ORDER BY created_at")
                                     .arg(group_));
  }

  QString group_;
};

}  // namespace

TEST_F(ChatGroupAdmin, TheOwnerChangesRolesSettingsAndMembersAndSeesEachAtOnce) {
  ChatCtrl& chat = openGroup({alice_, bob_, carol_}, 3);
  ChatGroupCtrl& group = chat.group();
  ASSERT_TRUE(group.isOwner());

  // The temporary row lives until the whole statement ends, and run() finishes the task within it,
  // so a reference the task may hold to the row stays valid.
  ASSERT_TRUE(run(group.setMemberRole(memberRow(chat, bob_), 2)));
  EXPECT_EQ(roleOf(chat, bob_), 2) << "shown without waiting out the cached detail";
  ASSERT_TRUE(run(group.saveAllMembersMuted(true)));
  EXPECT_TRUE(chat.allMembersMuted());
  ASSERT_TRUE(run(group.saveInviteSetting(false)));
  EXPECT_FALSE(chat.allowMemberInvite());
  ASSERT_TRUE(run(group.setMemberSpeaking(memberRow(chat, carol_), true, std::nullopt)));
  EXPECT_TRUE(memberRow(chat, carol_).value("can_speak_when_all_muted", false));
  EXPECT_EQ(run(group.setMemberRole(memberRow(chat, alice_), 2)), false) << "not on my own row";

  EXPECT_EQ(run(group.removeMember(memberRow(chat, carol_))), 1);
  EXPECT_EQ(chat.groupMembers().size(), 2u);
  EXPECT_FALSE(msg().isMember(group_, carol_));

  ASSERT_TRUE(run(group.setMyGroupNickname(QStringLiteral("  Boss  "))));
  EXPECT_EQ(group.myGroupNickname(), QStringLiteral("Boss"));

  // Each membership change came back over the link as a line of its own.
  ASSERT_TRUE(waitWithClock([&] { return systemLines().size() >= 2; }));
  // The wait accepts two or more lines, so an unexpected extra one, say for the mute, fails the
  // exact comparison below instead of going unseen.
  const std::vector<Json> lines = systemLines();
  QStringList texts;
  for (const Json& l : lines) texts << QString::fromStdString(l["content"].get<std::string>());
  EXPECT_EQ(texts, (QStringList{i18n("chat_system_member_role_changed"), i18n("chat_system_member_removed")}));
  // A present time in seconds is near 1.7e9, far below this bound; 1e12 milliseconds falls in
  // 2001.
  EXPECT_GT(lines.front()["created_at"].get<qint64>(), qint64(1'000'000'000'000)) << "milliseconds";

  // Handing the group over makes me an ordinary member who may leave.
  ASSERT_TRUE(run(group.transferOwnerTo(memberRow(chat, bob_))));
  // The handover comes last because it takes away the rights the earlier steps need: bob_ rises
  // from 2 to 3, and alice_ falls from 3 to 1, not to 2.
  EXPECT_EQ(roleOf(chat, bob_), 3);
  EXPECT_EQ(group.myRole(), 1);
  EXPECT_FALSE(group.isAdminOrOwner());
  EXPECT_FALSE(run(group.saveAllMembersMuted(false))) << "refused before any request";
}

// A removal the server confirms without naming a count removed the one
// member it was asked for.
TEST_F(ChatGroupAdmin, ARemovalReplyWithoutACountStillCountsTheOneMember) {
  ChatCtrl& chat = openGroup({alice_, bob_, carol_}, 3);
  ASSERT_TRUE(chat.group().isOwner());
  // With a success code and empty data there is no count to read, so the controller has to fall
  // back to 1 rather than report 0.
  server_->overrideRoute(QStringLiteral("/sessions/members/remove"),
                         dev::DevHttpResponse::json(200, R"({"code":0,"msg":"ok","data":{}})"));
  EXPECT_EQ(run(chat.group().removeMember(memberRow(chat, carol_))), 1);
}

TEST_F(ChatGroupAdmin, AdminsActOnPlainMembersOnlyAndRefusalsSendNothing) {
  ChatCtrl& chat = openGroup({bob_, alice_, carol_}, 3);
  ChatGroupCtrl& group = chat.group();
  EXPECT_EQ(group.myRole(), 1);
  EXPECT_EQ(run(group.removeMember(memberRow(chat, carol_))), -1);
  EXPECT_FALSE(run(group.transferOwnerTo(memberRow(chat, carol_))));
  EXPECT_TRUE(msg().isMember(group_, carol_));
}

TEST_F(ChatGroupAdmin, AddingMembersSendsFriendsFirstOnceAndExplainsARefusal) {
  const QString dave = server_->addUser("dave", "dave pass");
  ChatCtrl& chat = openGroup({alice_, bob_}, 2);
  ChatGroupCtrl& group = chat.group();
  // A blank id and an empty one both drop out, so the call ends with -1 before a request is made.
  EXPECT_EQ(run(group.addMembersFromPicker({QStringLiteral(" ")}, {QString()})), -1) << "nothing left to send";
  EXPECT_EQ(group.lastAddMembersError(), i18n("chat_add_members_failed"));
  EXPECT_EQ(server_->callCount("/sessions/members/add"), 0);
  // carol_ is in both lists but counts once: the result is 2, not 3, and the group grows from 2 to
  // 4.
  EXPECT_EQ(run(group.addMembersFromPicker({carol_}, {carol_, dave})), 2);
  EXPECT_TRUE(msg().isMember(group_, carol_));
  EXPECT_TRUE(msg().isMember(group_, dave));
  EXPECT_EQ(chat.groupMembers().size(), 4u);
}

TEST_F(ChatGroupAdmin, APlainMemberInvitesUntilInvitesAreTurnedOff) {
  const QString dave = server_->addUser("dave", "dave pass");
  ChatCtrl& chat = openGroup({bob_, alice_}, 2);
  EXPECT_EQ(run(chat.group().addMembersFromPicker({}, {dave})), 1);
  // Made on the server in bob_'s name, past this client's controller, so the open chat has to
  // learn of it from the server.
  msg().groupAdminRoute(bob_, QStringLiteral("/sessions/members/invite_setting"),
                        dev::DevMessaging::Json{{"session_id", group_.toStdString()}, {"allow_member_invite", false}});
  ASSERT_TRUE(waitWithClock([&] { return !chat.allowMemberInvite() && chat.groupMembers().size() == 3; }))
      << "the other admin's change reaches the open chat";
  EXPECT_FALSE(chat.group().canInviteMembers());
  EXPECT_EQ(run(chat.group().addMembersFromPicker({}, {carol_})), -1);
  EXPECT_EQ(chat.group().lastAddMembersError(), i18n("chat_member_invite_disabled"));
  EXPECT_FALSE(msg().isMember(group_, carol_));
}

TEST_F(ChatGroupAdmin, LeavingDropsTheGroupAndItsHistory) {
  ChatCtrl& chat = openGroup({bob_, alice_}, 2);
  // The message must reach the local table first, so that the count of 0 at the end proves a
  // deletion and not a table that was empty all along.
  msg().postMessage(group_, bob_, 1, QStringLiteral("hello team"));
  ASSERT_TRUE(waitWithClock([&] {
    return test::storeCount(*db_, QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(group_)) >
           0;
  }));
  ASSERT_TRUE(run(chat.group().leaveGroup()));
  EXPECT_FALSE(msg().isMember(group_, alice_));
  EXPECT_TRUE(chat.groupMembers().empty());
  EXPECT_TRUE(chat.lostGroupHandled());
  EXPECT_EQ(test::storeCount(*db_, QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(group_)),
            0);
}

TEST_F(ChatGroupAdmin, BeingRemovedResetsTheHistoryAndClosesTheChat) {
  ChatCtrl& chat = openGroup({bob_, alice_, carol_}, 3);
  // Removing carol_ first leaves one system line and an open chat; the empty list at the end is
  // therefore a deletion, caused by alice_'s own removal.
  msg().groupAdminRoute(
      bob_, QStringLiteral("/sessions/members/remove"),
      dev::DevMessaging::Json{
          {"session_id", group_.toStdString()}, {"member_ids", {carol_.toStdString()}}, {"member_types", {1}}});
  ASSERT_TRUE(waitWithClock([&] { return systemLines().size() == 1; }));
  EXPECT_TRUE(waitWithClock([&] { return chat.groupMembers().size() == 2; }))
      << "another's removal refreshes the group";
  msg().groupAdminRoute(
      bob_, QStringLiteral("/sessions/members/remove"),
      dev::DevMessaging::Json{
          {"session_id", group_.toStdString()}, {"member_ids", {alice_.toStdString()}}, {"member_types", {1}}});
  ASSERT_TRUE(waitWithClock([&] { return chat.lostGroupHandled() && !navigations_.isEmpty(); }));
  EXPECT_EQ(navigations_, QStringList{QStringLiteral("pop")});
  ASSERT_FALSE(toasts_.isEmpty());
  EXPECT_EQ(toasts_.last().first, i18n("chat_removed_from_group"));
  EXPECT_FALSE(toasts_.last().second) << "told in the success style";
  EXPECT_TRUE(systemLines().empty()) << "the history went with the group";
}
