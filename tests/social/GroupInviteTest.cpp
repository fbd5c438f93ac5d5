// The group invite page's controller against the development back end: it
// acts only on what the server resolved, joins once however often it is
// pressed, and reads every shape of a join reply.
#include "DevMessaging.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/SignedInClient.h"
#include "social/groups/GroupInviteController.h"
#include "social/qr/QrServices.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

constexpr int kInviteWaitMs = 20'000;

class GroupInvite : public ::testing::Test {
 protected:
  void SetUp() override {
    Translations::app().setTables(loadTranslations());
    signedIn = test::startSignedInServer();
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    test::signClientIn(*groupQr.httpClient(), signedIn);
    // A canned answer to the join, when one is set: shapes the back end
    // never sends.
    HttpInterceptor canned;
    canned.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
      if (!cannedJoin || !request.path.endsWith(QStringLiteral("/join_by_qr")))
        co_return InterceptorVerdict::next(std::move(request));
      HttpResponse response;
      response.statusCode = cannedJoin->first;
      response.data = cannedJoin->second;
      response.request = request;
      if (response.statusCode == 200) co_return InterceptorVerdict::resolve(std::move(response));
      co_return InterceptorVerdict::reject(
          HttpError{HttpErrorKind::BadResponse, QStringLiteral("HTTP"), response, request});
    };
    groupQr.httpClient()->addInterceptor(std::move(canned));

    bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
    group = server->messaging()->createSession(QStringLiteral("group"), {bob}, QStringLiteral("Climbers"));
    const dev::DevRestResult qr = server->messaging()->groupQrCode(bob, group);
    ASSERT_EQ(qr.code, 0);
    code = QString::fromStdString(qr.data["code"].get<std::string>());
  }
  void TearDown() override { Translations::app().setTables(AppTranslations{}); }

  std::unique_ptr<GroupInviteController> open(const QVariantMap& arguments) {
    GroupInviteDeps deps{
        .openGroupChat = [this](const QString& sid, const QString& title) { opened << sid + "|" + title; },
    };
    auto c = std::make_unique<GroupInviteController>(&groupQr, std::move(deps));
    c->onInit(arguments, {});
    return c;
  }
  bool settle(GroupInviteController& c) {
    return QTest::qWaitFor([&] { return !c.loading() && !c.joining(); }, kInviteWaitMs);
  }

  SystemClock clock;
  test::SignedInServer signedIn;
  dev::DevServer* server = nullptr;
  GroupQrService groupQr{clock};
  std::optional<std::pair<int, Json>> cannedJoin;
  QString bob, group, code;
  QStringList opened;
};

// A link that says "member" and names the group fills the card only until
// the server answers; the button waits for that answer, and the server's
// values replace the link's.
TEST_F(GroupInvite, TheLinksValuesGiveWayToTheServersAndOpenNothingByThemselves) {
  auto c = open({{"code", code}, {"group_name", "Fake"}, {"is_member", "YES"}, {"member_count", "abc"}});
  EXPECT_TRUE(c->isMember());
  EXPECT_EQ(c->memberCount(), 0) << "not a number";
  EXPECT_FALSE(c->resolved());
  c->joinOrEnter();
  EXPECT_TRUE(opened.isEmpty()) << "no chat from the link's word alone";
  ASSERT_TRUE(settle(*c));
  EXPECT_TRUE(c->resolved());
  EXPECT_EQ(c->groupName(), QStringLiteral("Climbers"));
  EXPECT_FALSE(c->isMember()) << "the server knows better";
  EXPECT_EQ(c->memberCount(), 1);
  EXPECT_EQ(server->callCount("/sessions/group/join_by_qr"), 0);

  // Two presses, one join; the chat opens with the server's session.
  c->joinOrEnter();
  c->joinOrEnter();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(server->callCount("/sessions/group/join_by_qr"), 1);
  EXPECT_TRUE(server->messaging()->isMember(group, signedIn.userId));
  EXPECT_EQ(opened, QStringList{group + "|Climbers"});
  EXPECT_TRUE(c->isMember());
}

// An unknown code shows its error even when the link named a group (the
// card does not hide the failure), and retry asks again.
TEST_F(GroupInvite, AnUnresolvedCodeShowsItsErrorWhateverTheLinkNamed) {
  auto c = open({{"code", "nope"}, {"group_name", "Climbers"}, {"session_id", group}, {"is_member", "1"}});
  ASSERT_TRUE(settle(*c));
  EXPECT_TRUE(c->showsError());
  EXPECT_EQ(c->loadError(), i18n("conversations_scan_invalid_qr"));
  c->joinOrEnter();
  EXPECT_TRUE(opened.isEmpty());
  c->retry();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(server->callCount(QStringLiteral("/sessions/group/qr/resolve/nope")), 2);

  auto blank = open({});
  EXPECT_EQ(blank->loadError(), i18n("conversations_scan_invalid_qr"));
  blank->retry();
  EXPECT_EQ(blank->loadError(), i18n("conversations_scan_invalid_qr"));
}

// The join replies: 10004, a 401 without a message, a data map without a
// session id, no code at all.
TEST_F(GroupInvite, EveryShapeOfAFailedJoinShowsItsTextAndOpensNothing) {
  struct Case {
    int status;
    const char* body;
    const char* expected;
    bool isKey = true;  // else the literal message
  };
  const Case cases[] = {
      {200, R"({"code":10004,"msg":"expired"})", "conversations_scan_invalid_qr"},
      {401, R"({"code":401})", "auth_error_unauthorized"},
      {200, R"({"code":0,"msg":"ok","data":{"group_name":"Climbers"}})", "common_unknown_error"},
      {200, R"({"msg":"no code here","data":{"session_id":"g1"}})", "no code here", false},
      {200, R"({"data":{"session_id":"g1"}})", "common_unknown_error"},
      {500, R"({"code":50000,"msg":"  busy  "})", "busy", false},
  };
  for (const Case& k : cases) {
    auto c = open({{"code", code}});
    ASSERT_TRUE(settle(*c));
    cannedJoin = std::make_pair(k.status, Json::parse(k.body));
    c->joinOrEnter();
    ASSERT_TRUE(settle(*c));
    const QString expected = k.isKey ? i18n(k.expected) : QString::fromLatin1(k.expected);
    EXPECT_EQ(c->actionError(), expected) << k.body;
    EXPECT_FALSE(c->isMember()) << k.body;
    cannedJoin.reset();
  }
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
}  // namespace nolu
