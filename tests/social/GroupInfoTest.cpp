// The group info page's controller against the development back end: the
// members named as this user knows them, the errors of a missing or
// private session, and which rows open a profile.
#include "DevMessaging.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/SignedInClient.h"
#include "sessions/rest/SessionService.h"
#include "social/SocialTestNeighbours.h"
#include "social/groups/GroupInfoController.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

// Each test builds users and sessions straight on the development server, opens a controller on
// them, waits for its load and compares the rows it offers. The fixture plays the controller's
// neighbours: session details come over HTTP from the server, while the user's own names, the list
// title and the navigation are lambdas with fixed or recorded results. The session service, the
// signed-in account and the list of navigations are shared by the controllers a test opens, so a
// second one can meet what the first left behind.
class GroupInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    Translations::app().setTables(loadTranslations());
    signedIn = test::startSignedInServer();
    // A fatal failure here ends the set-up and skips the test body, so the pointer below is not
    // taken from a missing server.
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    // The lambda reads signedIn, so the sign-in has to come before this call.
    sessions.start(server->baseUrl(), [this](HttpClient* client) { test::signClientIn(*client, signedIn); });
  }
  // The tables are application-wide; emptying them keeps these texts out of the next test.
  void TearDown() override { Translations::app().setTables(AppTranslations{}); }

  std::unique_ptr<GroupInfoController> open(const QVariantMap& arguments) {
    // The fixed answers differ from the server's on purpose: "Alice" against "Demo", "From the
    // list" against "Climbers", so an expectation shows which source won. The lambdas capture the
    // fixture, which must outlive the controller.
    GroupInfoDeps deps{
        .fetchDetail = [this](QString sid) { return sessions.fetchSessionDetail(std::move(sid)); },
        .friends = friends,
        .agents = agents,
        .myId = [this] { return signedIn.userId; },
        .myNickname = [] { return QStringLiteral("Alice"); },
        .myUsername = [] { return QStringLiteral("alice"); },
        .myAvatarUrl = [] { return QString(); },
        .sessionTitle = [](const QString&) { return QStringLiteral("From the list"); },
        .navigate = [this](const QString& route, const QVariantMap& arguments,
                           const QVariantMap&) { navigated << route + "|" + arguments.value("peer_id").toString(); },
    };
    auto c = std::make_unique<GroupInfoController>(std::move(deps));
    // Returns while the detail may still be loading; call settle before reading rows.
    c->onInit(arguments, {});
    return c;
  }
  // Runs the event loop until loading ends or 20 seconds pass. True means finished, not
  // successful: a load that ends in an error settles too.
  bool settle(GroupInfoController& c) {
    return QTest::qWaitFor([&] { return !c.loading(); }, 20'000);
  }

  // Declared first because the services below are constructed with it; members are destroyed in
  // reverse, so the services go before the clock and the server.
  SystemClock clock;
  test::SignedInServer signedIn;
  // Borrowed from signedIn, which owns the server.
  dev::DevServer* server = nullptr;
  SessionService sessions{clock};
  // Nobody is a friend, no agent is known.
  FriendService friends{clock, test::quietFriendDeps()};
  test::NoAgents agents;
  QStringList navigated;
};

TEST_F(GroupInfo, MembersAreNamedAsIKnowThemAndOnlyPeopleOpenAProfile) {
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString group =
      server->messaging()->createSession(QStringLiteral("group"), {signedIn.userId, bob}, QStringLiteral("Climbers"));
  auto c = open({{"session_id", group}});
  EXPECT_EQ(c->title(), QStringLiteral("From the list")) << "until the detail names the group";
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(c->title(), QStringLiteral("Climbers"));
  ASSERT_EQ(c->members().size(), 2);
  const QVariantMap me = c->members()[0].toMap();
  EXPECT_TRUE(me.value("isMe").toBool());
  EXPECT_EQ(me.value("name").toString(), QStringLiteral("Demo")) << "the detail's nickname first";
  EXPECT_EQ(me.value("subtitle").toString(), QStringLiteral("@alice"));
  const QVariantMap other = c->members()[1].toMap();
  EXPECT_FALSE(other.value("isMe").toBool());
  EXPECT_FALSE(other.value("isFriend").toBool());
  EXPECT_EQ(other.value("name").toString(), QStringLiteral("bob"));
  EXPECT_EQ(other.value("subtitle").toString(), bob) << "no username known here: the id";
  c->openMemberProfile(1);
  c->openMemberProfile(5);
  // Row 1 is bob; index 5 is past the two rows and adds no navigation.
  EXPECT_EQ(navigated, QStringList{"/account-info|" + bob});

  // Parsed leniently: a type as text is a person; no id, no row; an agent
  // nobody here knows is "Agent", "AI".
  const QList<GroupInfoMember> parsed = parseGroupInfoMembers(
      Json::parse(R"([{"member_id":" 7 ","member_type":"1"},{"member_id":""},3,{"member_id":"a1","member_type":2}])"));
  // Of four entries, the empty id and the bare 3 are dropped; " 7 " is trimmed, and "a1" moves up
  // to index 1.
  ASSERT_EQ(parsed.size(), 2);
  EXPECT_EQ(parsed[0].memberId, QStringLiteral("7"));
  EXPECT_EQ(parsed[0].memberType, 1);
  const QVariantMap agent = c->buildEntry(parsed[1]);
  EXPECT_EQ(agent.value("name").toString(), QStringLiteral("Agent"));
  EXPECT_EQ(agent.value("subtitle").toString(), QStringLiteral("AI"));
  EXPECT_TRUE(parseGroupInfoMembers(Json::object()).isEmpty());
  GroupInfoMember stranger{QStringLiteral("42"), 1, 1, QString()};
  EXPECT_EQ(c->buildEntry(stranger).value("name").toString(), QStringLiteral("42")) << "no name anywhere: the id";

  // Twelve members: the header's mosaic is the first nine rows, named as
  // the rows are.
  for (int i = 0; i < 10; ++i)
    server->messaging()->addMember(group, server->addUser(QStringLiteral("m%1").arg(i), QStringLiteral("pw")));
  // The service may still hold the detail with two members; dropping it makes the next open fetch
  // all 2 + 10.
  sessions.dropCachedDetail(group);
  auto twelve = open({{"session_id", group}});
  ASSERT_TRUE(settle(*twelve));
  ASSERT_EQ(twelve->members().size(), 12);
  const QVariantList mosaic = twelve->avatarMembers();
  ASSERT_EQ(mosaic.size(), 9);
  for (int i = 0; i < 9; ++i) {
    const QVariantMap row = twelve->members()[i].toMap(), cell = mosaic[i].toMap();
    EXPECT_EQ(cell.value("member_id"), row.value("memberId")) << i;
    EXPECT_EQ(cell.value("display_name"), row.value("name")) << i;
    EXPECT_EQ(cell.value("member_type").toInt(), 1) << i;
  }
}

TEST_F(GroupInfo, NoSessionOrAPrivateOneShowsItsError) {
  auto none = open({});
  // No settle is needed: without a session id the error is set before open returns.
  EXPECT_EQ(none->error(), i18n("session_error_session_id_required"));
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString chat = server->messaging()->createSession(QStringLiteral("private"), {signedIn.userId, bob});
  auto privateChat = open({{"session_id", chat}, {"title", "Bob"}});
  ASSERT_TRUE(settle(*privateChat));
  // The session exists and the user belongs to it, so it is its private type that brings the
  // error.
  EXPECT_EQ(privateChat->error(), i18n("common_error"));
  EXPECT_TRUE(privateChat->members().isEmpty());
}

}  // namespace
}  // namespace nolu
