// The friend service: its records, its directory, the friend events, and
// its REST calls against the development back end.
#include "DevServer.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "im/SignedInClient.h"
#include "social/SocialTestNeighbours.h"
#include "social/friends/FriendApi.h"
#include "social/friends/FriendService.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Tests the friend service at three depths. A table checks how single records are read from JSON;
// the FriendEvents fixture then feeds events straight into a service with no server; and the
// FriendRest fixture signs in to a development server and runs the service's coroutines to their
// end. The REST tests compare the service's lists with the toasts from its callback and the calls
// the server counted, which shows whether a refusal came from the service or from the server. Each
// test gets a new fixture, so no friends or cached profiles carry over.
Json parsed(const char* text) { return Json::parse(text); }

TEST(FriendRecords, EachFieldIsReadByItsRule) {
  struct Case {
    const char* name;
    const char* json;
    bool readable;
    QString userId, username, nickname;
  };
  // A missing nickname and an empty one differ: without the key the username "ann" is used, while
  // "" is kept. Ids are trimmed, so " 7 " becomes "7".
  const Case cases[] = {
      {"nickname falls back to the username", R"({"user_id":" 7 ","username":"ann"})", true, "7", "ann", "ann"},
      {"a number id becomes its text", R"({"user_id":12,"username":"b","nickname":"Bee"})", true, "12", "b", "Bee"},
      {"null texts are empty", R"({"user_id":"3","username":null,"nickname":null})", true, "3", "", ""},
      {"an empty nickname stays empty", R"({"user_id":"3","username":"c","nickname":""})", true, "3", "c", ""},
      {"a number username cannot be read", R"({"user_id":"3","username":5})", false, "", "", ""},
      {"a list avatar cannot be read", R"({"user_id":"3","avatar_url":[1]})", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const Parsed<Friend> f = Friend::fromJson(parsed(c.json));
    // This has to be a fatal check, because the lines below read the record's value, which a
    // refused record does not have.
    ASSERT_EQ(f.ok(), c.readable) << c.name;
    if (!c.readable) continue;
    EXPECT_EQ(f->userId, c.userId) << c.name;
    EXPECT_EQ(f->username, c.username) << c.name;
    EXPECT_EQ(f->nickname, c.nickname) << c.name;
  }
  // The record refuses a status sent as text, while the friend_request_handled event, tested
  // below, takes "2" as 2.
  const Parsed<FriendRequest> text = FriendRequest::fromJson(parsed(R"({"id":1,"status":"1"})"));
  EXPECT_FALSE(text.ok()) << "a status must be an integer";
  const Parsed<FriendRequest> r =
      FriendRequest::fromJson(parsed(R"({"id":9,"from_user_id":" 4","username":"d","created_at":1700000000})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->id, "9");
  EXPECT_EQ(r->fromUserId, "4");
  EXPECT_EQ(r->nickname, "d");
  // The JSON has no status, and the record then counts as pending, which is 0.
  EXPECT_EQ(r->status, 0);
  // The time is kept as the text of the number, not turned into a date.
  EXPECT_EQ(r->createdAt, "1700000000");
  // withStatus returns a changed copy; `r` is const and keeps its status of 0.
  EXPECT_EQ(r->withStatus(2).status, 2);
  EXPECT_EQ(r->withStatus(2).username, "d");
}

class FriendEvents : public ::testing::Test {
 protected:
  // The result says whether the event could be read, not whether it changed anything: an event of
  // an unknown kind also gives true.
  void apply(const char* json, bool expectReadable = true) {
    EXPECT_EQ(service.handleFriendEvent(parsed(json)), expectReadable) << json;
  }
  QStringList friendIds() const {
    QStringList out;
    for (const Friend& f : service.friends()) out << f.userId;
    return out;
  }
  qint64 statusOf(const QString& id) const {
    for (const FriendRequest& r : service.requests())
      if (r.id == id) return r.status;
    // No request in these tests has this status, so a missing id fails the comparison and is not
    // mistaken for a pending 0.
    return -99;
  }
  ManualClock clock;
  FriendService service{clock, test::quietFriendDeps()};
};

TEST_F(FriendEvents, RequestsArriveAtTheFrontAndHandledOnesChangeOnlyTheirStatus) {
  apply(R"({"event":"friend_request_received","event_seq":1,"request":{"id":"r1","from_user_id":"5","username":"e"}})");
  apply(R"({"event":"friend_request_received","event_seq":2,"request":{"id":"r2","from_user_id":"6","username":"f"}})");
  ASSERT_EQ(service.requests().size(), 2);
  // r2 came last and stands first.
  EXPECT_EQ(service.requests().first().id, "r2");
  EXPECT_EQ(service.pendingRequestCount(), 2);
  // The same request again replaces itself where it stands.
  apply(R"({"event":"friend_request_received","request":{"id":"r1","from_user_id":"5","username":"e2"}})");
  // Index 1 is still r1's place, so the repeat changed the username without moving the request to
  // the front.
  EXPECT_EQ(service.requests().at(1).username, "e2");

  struct Case {
    const char* json;
    qint64 r1Status;
  };
  // The rows run in order against one service, so r1 carries its status from row to row. The first
  // three leave it at 0, for an unknown id, a text that is no number and a negative value. Then "
  // r1 " is trimmed and "2" read as 2, and last 1.7 is cut to 1, which shows that an answered
  // request can still change.
  const Case cases[] = {
      {R"({"event":"friend_request_handled","request_id":"nope","status":1})", 0},
      {R"({"event":"friend_request_handled","request_id":"r1","status":"x"})", 0},
      {R"({"event":"friend_request_handled","request_id":"r1","status":-1})", 0},
      {R"({"event":"friend_request_handled","request_id":" r1 ","status":"2"})", 2},
      {R"({"event":"friend_request_handled","request_id":"r1","status":1.7})", 1},
  };
  for (const Case& c : cases) {
    apply(c.json);
    EXPECT_EQ(statusOf("r1"), c.r1Status) << c.json;
  }
  EXPECT_EQ(service.requests().size(), 2) << "an unknown id creates nothing";
  // Only r2 is still at 0.
  EXPECT_EQ(service.pendingRequestCount(), 1);
  EXPECT_TRUE(service.friends().isEmpty()) << "a handled request does not make a friend";
}

TEST_F(FriendEvents, FriendsAreAddedAtTheFrontReplacedInPlaceAndDeleted) {
  apply(R"({"event":"friend_added","friend":{"user_id":"1","username":"a"}})");
  apply(R"({"event":"friend_added","friend":{"user_id":"2","username":"b"}})");
  EXPECT_EQ(friendIds(), QStringList({"2", "1"}));
  // The remark event carries a whole friend record, which replaces the one with the same id.
  apply(R"({"event":"friend_remark_updated","friend":{"user_id":"1","username":"a","remark_name":"Al"}})");
  EXPECT_EQ(friendIds(), QStringList({"2", "1"})) << "a known friend stays where it stands";
  EXPECT_EQ(service.remarkNameOf("1"), "Al");
  apply(R"({"event":"friend_added"})");  // no object: nothing, still readable
  // A number as nickname makes the record unreadable, so the event gives false and friend 3 is not
  // added.
  apply(R"({"event":"friend_added","friend":{"user_id":"3","nickname":7}})", false);
  // An unknown kind of event is passed over even though it holds a well-formed friend: 9 does not
  // appear in the list.
  apply(R"({"event":"something_new","friend":{"user_id":"9"}})");
  EXPECT_EQ(friendIds(), QStringList({"2", "1"}));
  // The id is trimmed before it is compared, so " 2 " removes friend 2.
  apply(R"({"event":"friend_deleted","friend_user_id":" 2 "})");
  EXPECT_EQ(friendIds(), QStringList({"1"}));
}

TEST_F(FriendEvents, TheDirectoryAnswersFromFriendsThenProfilesAndResetForgetsEverything) {
  apply(R"({"event":"friend_added","friend":{"user_id":"12","username":"","nickname":""}})");
  apply(
      R"({"event":"friend_added","friend":{"user_id":"13","username":"m","nickname":"","avatar_url":" http://a/x.png "}})");
  // The two empty answers mean different things: an empty text is a known friend without a name,
  // and nullopt, as for "99" below, is someone unknown.
  EXPECT_EQ(service.displayNameOf("12"), QString()) << "a friend without names gives the empty text";
  // The friend's nickname is empty, so the lookup moves on to the username "m".
  EXPECT_EQ(service.displayNameOf("13"), "m");
  EXPECT_EQ(service.avatarUrlOf("13"), "http://a/x.png");
  // For avatars a known friend without one gives nullopt, not an empty text.
  EXPECT_EQ(service.avatarUrlOf("12"), std::nullopt);
  // isFriend trims the id, unlike the name lookup on the next line, so callers of displayNameOf
  // have to pass a trimmed id.
  EXPECT_TRUE(service.isFriend(" 12"));
  EXPECT_EQ(service.displayNameOf(" 12"), std::nullopt) << "the name lookup compares the id as given";
  EXPECT_FALSE(service.isFriend(""));
  EXPECT_EQ(service.displayNameOf("99"), std::nullopt);

  // Made after the two friends were added, so the single signal counted below comes from reset().
  QSignalSpy friendsChanged(&service, &FriendService::friendsChanged);
  service.reset();
  EXPECT_TRUE(service.friends().isEmpty());
  EXPECT_TRUE(service.requests().isEmpty());
  EXPECT_EQ(service.profileVersion(), 0);
  EXPECT_EQ(friendsChanged.size(), 1);
}

// ---------------------------------------------------------------- REST

class FriendRest : public ::testing::Test {
 protected:
  void SetUp() override {
    signedIn = test::startSignedInServer();
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    // The demo friend leaves requests waiting; a test that wants approval at once sets 0 for its
    // own user.
    server->friends()->setAcceptsRequests(server->demoFriendId(), -1);
    service = std::make_unique<FriendService>(
        clock, FriendServiceDeps{[this](const QString& text, bool error) { toasts << (error ? "!" : "+") + text; }});
    service->httpClient()->setBaseUrl(server->baseUrl());
    const QString token = signedIn.token;
    // The interceptor holds its own copy of the token, so it does not depend on the fixture's
    // field.
    service->httpClient()->addInterceptor(test::bearerAuth([token] { return token; }));
    lin = server->demoFriendId();
  }
  template <class T>
  T run(QCoro::Task<T> task) {
    // waitFor runs an event loop until the task ends, so replies can arrive meanwhile. The task is
    // moved because it cannot be copied.
    return QCoro::waitFor(std::move(task));
  }
  // Tasks without a result take this overload, so the tests can write run() for both kinds.
  void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
  QStringList friendIds() const {
    QStringList out;
    for (const Friend& f : service->friends()) out << f.userId;
    return out;
  }

  SystemClock clock;
  test::SignedInServer signedIn;
  dev::DevServer* server = nullptr;
  // Declared after the clock it is constructed with and the server it calls, so it is destroyed
  // before them.
  std::unique_ptr<FriendService> service;
  QStringList toasts;
  QString lin;
};

TEST_F(FriendRest, ARequestToSomeoneWhoApprovesAtOnceMakesAFriendOtherwiseItWaits) {
  const FriendRequestOutcome blank = run(service->sendRequest(QStringLiteral("  ")));
  // A blank target gives the default outcome and one error toast, and the server sees no call.
  EXPECT_EQ(blank, FriendRequestOutcome{});
  EXPECT_EQ(toasts, QStringList({"!friend_invalid_target_user"}));
  EXPECT_EQ(server->callCount("/friends/request"), 0);

  const FriendRequestOutcome waiting = run(service->sendRequest(lin));
  // The first flag says the request was sent, the second that it was approved at once. Lin's
  // waits, so the second is false; carol's below has both true.
  EXPECT_EQ(waiting, (FriendRequestOutcome{true, false}));
  const Json body = Json::parse(server->lastRequest("/friends/request").body.toStdString());
  // An empty message is still sent as a field, not left out.
  EXPECT_EQ(body, Json({{"message", ""}, {"to_user_id", lin.toStdString()}}));

  const QString carol = server->addUser("carol", "carol pass");
  server->friends()->setAcceptsRequests(carol, 0);
  const FriendRequestOutcome approved = run(service->sendRequest(carol));
  EXPECT_EQ(approved, (FriendRequestOutcome{true, true}));
  // Carol is in the list without any loadFriends call: the approved request added her.
  EXPECT_EQ(friendIds(), QStringList({carol}));

  // The server refuses a second request between friends: its msg is shown.
  toasts.clear();
  // A refusal gives the same default outcome as a blank target, so only the toast tells the two
  // apart.
  EXPECT_EQ(run(service->sendRequest(carol)), FriendRequestOutcome{});
  EXPECT_EQ(toasts, QStringList({"!already friends"}));
}

TEST_F(FriendRest, HandlingARequestChangesItsStatusAndAnAcceptAddsTheSenderOnce) {
  const QString carol = server->addUser("carol", "carol pass");
  const QString dave = server->addUser("dave", "dave pass");
  const QString fromCarol = server->friends()->addRequest(carol, signedIn.userId, "hi");
  const QString fromDave = server->friends()->addRequest(dave, signedIn.userId);
  run(service->loadFriendRequests());
  ASSERT_EQ(service->requests().size(), 2);
  EXPECT_EQ(service->pendingRequestCount(), 2);
  EXPECT_EQ(service->requests().first().id, fromDave) << "newest first, as the server orders them";

  EXPECT_TRUE(run(service->handleRequest(fromCarol, true)));
  // The accept itself put carol into the list; the friends were not loaded again.
  EXPECT_EQ(friendIds(), QStringList({carol}));
  EXPECT_TRUE(run(service->handleRequest(fromDave, false)));
  EXPECT_EQ(friendIds(), QStringList({carol})) << "a refusal adds nobody";
  QList<qint64> statuses;
  for (const FriendRequest& r : service->requests()) statuses << r.status;
  // Dave's request is still first with 2 and carol's second with 1: answering changes the status
  // and keeps the order.
  EXPECT_EQ(statuses, QList<qint64>({2, 1}));
  EXPECT_EQ(service->pendingRequestCount(), 0);

  // Handled twice: the server's refusal is a toast, nothing changes.
  EXPECT_FALSE(run(service->handleRequest(fromCarol, true)));
  EXPECT_EQ(toasts, QStringList({"!request already handled"}));
  EXPECT_EQ(friendIds(), QStringList({carol}));
}

TEST_F(FriendRest, BlockAndDeleteRemoveTheFriendAndItsRequestsAndDeleteSendsATrimmedEncodedId) {
  const QString carol = server->addUser("carol", "carol pass");
  server->friends()->befriend(signedIn.userId, carol);
  server->friends()->befriend(signedIn.userId, lin);
  const QString dave = server->addUser("dave", "dave pass");
  server->friends()->addRequest(dave, signedIn.userId);
  run(service->loadFriends());
  run(service->loadFriendRequests());
  ASSERT_EQ(friendIds(), QStringList({carol, lin}));

  EXPECT_TRUE(run(service->deleteFriend(QStringLiteral(" ") + carol + QStringLiteral(" "))));
  EXPECT_EQ(server->callCount(QStringLiteral("/friends/") + carol), 1) << "the id went into the path trimmed";
  EXPECT_EQ(friendIds(), QStringList({lin}));
  // Asked of the server, to show that the friendship is gone there and not only from the local
  // list.
  EXPECT_FALSE(server->friends()->areFriends(signedIn.userId, carol));

  // A slash stays inside its one segment: no other route is reached.
  EXPECT_FALSE(run(service->deleteFriend(lin + QStringLiteral("/x"))));
  EXPECT_EQ(friendIds(), QStringList({lin}));

  // Dave is no friend and has only sent a request, so this block shows the request going; the
  // block of lin below shows the friend going.
  EXPECT_TRUE(run(service->blockUser(dave)));
  EXPECT_TRUE(service->requests().isEmpty());
  EXPECT_TRUE(run(service->blockUser(lin)));
  EXPECT_TRUE(service->friends().isEmpty());
  EXPECT_FALSE(run(service->blockUser(QStringLiteral(" "))));
  // The two calls are for dave and lin; the blank id was stopped before sending.
  EXPECT_EQ(server->callCount("/friends/block"), 2);
}

TEST_F(FriendRest, ARemarkIsSavedAndThePinIsSentWithoutAToast) {
  server->friends()->befriend(signedIn.userId, lin);
  run(service->loadFriends());
  EXPECT_TRUE(run(service->updateRemark(lin, QStringLiteral(" Linny "))));
  // The remark goes out as typed, spaces included, while the lookup below gives it trimmed.
  EXPECT_EQ(Json::parse(server->lastRequest("/friends/remark").body.toStdString())["remark_name"], " Linny ");
  EXPECT_EQ(service->remarkNameOf(lin), "Linny");
  EXPECT_TRUE(run(service->setFriendPinned(lin, true)));
  EXPECT_FALSE(run(service->setFriendPinned(QStringLiteral("12345"), true)));
  EXPECT_FALSE(run(service->setFriendPinned(QStringLiteral(" "), true)));
  // The calls are lin's and the one for 12345, which was sent and failed. The blank id was not
  // sent, and neither failure gives a toast.
  EXPECT_EQ(server->callCount("/friends/pin"), 2);
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(FriendRest, ProfilesAreFetchedOnceCachedAndMissingOnesAreRemembered) {
  // An id that is not all digits is turned down before any request, as is a blank one.
  EXPECT_EQ(run(service->fetchUserProfile(QStringLiteral("12a"))), std::nullopt);
  EXPECT_EQ(run(service->fetchUserProfile(QStringLiteral(" "))), std::nullopt);
  EXPECT_EQ(server->callCount(QStringLiteral("/users/12a/profile")), 0);

  QSignalSpy version(service.get(), &FriendService::profileVersionChanged);
  // The id is trimmed before it is used, so the next call, without the space, finds the same
  // cached profile and the server counts one request.
  EXPECT_EQ(run(service->fetchUserProfile(QStringLiteral(" ") + lin)), "Lin") << "the nickname, not the user name";
  EXPECT_EQ(service->profileVersion(), 1);
  EXPECT_EQ(run(service->fetchUserProfile(lin)), "Lin");
  EXPECT_EQ(server->callCount(QStringLiteral("/users/") + lin + QStringLiteral("/profile")), 1);
  // Lin is not a friend in this test, so the name comes from the cached profile.
  EXPECT_EQ(service->displayNameOf(lin), "Lin");

  EXPECT_EQ(run(service->fetchUserProfile(QStringLiteral("99999"))), std::nullopt);
  EXPECT_TRUE(service->missingProfileIds().contains("99999")) << "a 404 is remembered";
  EXPECT_EQ(run(service->fetchUserProfile(QStringLiteral("99999"))), std::nullopt);
  EXPECT_EQ(server->callCount(QStringLiteral("/users/99999/profile")), 1);

  // A reply without a data map marks the id missing too; another code does not.
  const QString carol = server->addUser("carol", "carol pass");
  // The HTTP status is 200 in both overrides, and the code in the body decides. Code 5 is a
  // failure that may pass, so carol is not marked missing and the next fetch asks again.
  server->overrideRoute(QStringLiteral("/users/") + carol + QStringLiteral("/profile"),
                        dev::DevHttpResponse::json(200, R"({"code":5,"msg":"busy","data":null})"));
  EXPECT_EQ(run(service->fetchUserProfile(carol)), std::nullopt);
  EXPECT_FALSE(service->missingProfileIds().contains(carol));
  server->overrideRoute(QStringLiteral("/users/") + carol + QStringLiteral("/profile"),
                        dev::DevHttpResponse::json(200, R"({"code":0,"msg":"ok","data":null})"));
  EXPECT_EQ(run(service->fetchUserProfile(carol)), std::nullopt);
  EXPECT_TRUE(service->missingProfileIds().contains(carol));

  // Everyone known: a prefetch asks for nothing.
  const int calls = server->totalCalls();
  run(service->prefetchProfiles({lin, QStringLiteral("99999"), carol}));
  EXPECT_EQ(server->totalCalls(), calls);
  const QString dave = server->addUser("dave", "dave pass");
  const QString erin = server->addUser("erin", "erin pass");
  // Dave is named twice in one batch, and the second mention must not start a second request.
  run(service->prefetchProfiles({dave, erin, dave}));
  EXPECT_EQ(service->displayNameOf(dave), "dave");
  EXPECT_EQ(service->displayNameOf(erin), "erin");
  EXPECT_EQ(server->callCount(QStringLiteral("/users/") + dave + QStringLiteral("/profile")), 1)
      << "one request per id at a time";
  // The signals are for lin, dave and erin. Missing or failed profiles do not raise the version.
  EXPECT_EQ(version.size(), 3);
}

TEST_F(FriendRest, TheSearchKeepsTheReplyOrderAndAFailureGivesNothing) {
  server->addUser("linda", "pw");
  // "lin" matches the demo friend and linda, so the reply has two entries whose order can be
  // checked.
  const QList<UserSearchResult> found = run(service->searchUsers(QStringLiteral("lin")));
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found.at(0).username, "lin");
  EXPECT_EQ(found.at(0).nickname, "Lin");
  EXPECT_EQ(found.at(1).username, "linda");
  EXPECT_EQ(server->lastRequest("/users/search").queryValue("keyword"), "lin");
  server->overrideRoute("/users/search", dev::DevHttpResponse::json(500, R"({"code":1,"msg":"down"})"));
  // A failed search looks the same to the caller as one without matches, and it gives no toast.
  EXPECT_TRUE(run(service->searchUsers(QStringLiteral("lin"))).isEmpty());
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(FriendRest, AnAnswerForThePreviousUserIsDroppedAfterAReset) {
  // The friendship makes the held reply hold lin, so an empty list at the end means the reply was
  // dropped and not that it was empty.
  server->friends()->befriend(signedIn.userId, lin);
  server->stallRoute("/friends/list");
  auto load = service->loadFriends();
  // The reset has to come while the request is under way, so the test waits until the server holds
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, 10'000));
  service->reset();
  server->releaseStalled("/friends/list");
  // The load must run to its end before the check, or the list would be empty only because the
  // reply had not been handled yet.
  QCoro::waitFor(std::move(load));
  EXPECT_TRUE(service->friends().isEmpty());
}

}  // namespace
}  // namespace nolu
