// The contacts tab's controller and the friend requests page's against the
// development back end: the search that waits for the typing to rest and
// shows only the newest answer, requests from the results, groups, and
// accepting or rejecting one request at a time.
#include "DevFriends.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/SignedInClient.h"
#include "social/SocialTestNeighbours.h"
#include "social/contacts/ContactsController.h"
#include "social/contacts/FriendRequestsController.h"
#include "social/friends/FriendService.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Runs the controllers over real HTTP while their typing delay follows a hand-moved clock. SetUp
// starts a signed-in server, gives the friend service its address and token, and then builds the
// controller with callbacks that write toasts into a list. The tests act on a controller, wait for
// the network to settle, and compare models and toasts with the calls the server counted. Where
// order matters, a route is stalled so one answer hangs while a second action goes through. The
// address and token must be set before the first request goes out.
class ContactsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signedIn = test::startSignedInServer();
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    // With -1 a request to the demo friend stays waiting; the 0 given to carol further down
    // approves at once. The tests need both outcomes.
    server->friends()->setAcceptsRequests(server->demoFriendId(), -1);
    friends.httpClient()->setBaseUrl(server->baseUrl());
    const QString token = signedIn.token;
    friends.httpClient()->addInterceptor(test::bearerAuth([token] { return token; }));
    ContactsDeps deps = neighbours.deps();
    deps.openPrivateChatWithPeer = [this](QString title, QString peer, qint64 type) -> QCoro::Task<QString> {
      opened << QStringLiteral("peer %1 %2 %3").arg(title, peer).arg(type);
      co_return QStringLiteral("s1");
    };
    // The prefix puts the kind of toast into the text, "!" for an error and "+" for a plain one,
    // so one string comparison checks both.
    deps.toast = [this](const QString& text, bool error) { toasts << (error ? "!" : "+") + text; };
    controller = std::make_unique<ContactsController>(friends, clock, deps);
    // The testers live as long as the fixture and check each model whenever it signals a change,
    // so a wrong row range is reported at the change that caused it.
    friendsTester = std::make_unique<QAbstractItemModelTester>(controller->friendsModel());
    searchTester = std::make_unique<QAbstractItemModelTester>(controller->searchModel());
  }
  QStringList resultNames() const {
    QStringList out;
    for (const UserSearchResult& r : controller->searchModel()->results()) out << r.username;
    return out;
  }
  // Declaration order matters here: the friend service and the neighbours are constructed from the
  // clock, and the controller comes after the service it refers to, so it is destroyed first.
  ManualClock clock;
  test::SignedInServer signedIn;
  // Borrowed from signedIn, which owns the server.
  dev::DevServer* server = nullptr;
  FriendService friends{clock, test::quietFriendDeps()};
  test::ContactsTestNeighbours neighbours{clock};
  std::unique_ptr<ContactsController> controller;
  std::unique_ptr<QAbstractItemModelTester> friendsTester;
  std::unique_ptr<QAbstractItemModelTester> searchTester;
  QStringList toasts;
  QStringList opened;
};

TEST_F(ContactsControllerTest, TypingSearchesOnceItRestsAndAnOlderAnswerNeverReplacesANewerOne) {
  server->addUser(QStringLiteral("linda"), QStringLiteral("pw"));
  controller->tabSearchEdited(QStringLiteral("l"));
  controller->tabSearchEdited(QStringLiteral("li"));
  // One millisecond short of the delay, so neither "l" nor "li" may have been sent yet.
  clock.advance(ContactsController::kSearchDebounceMs - 1);
  EXPECT_EQ(server->callCount("/users/search"), 0);
  // The search for "lin" hangs; the one for "linda" answers first.
  server->stallRoute("/users/search");
  // This edit restarts the wait with 1 ms left of it, so the whole delay has to pass again and
  // "li" is never searched.
  controller->tabSearchEdited(QStringLiteral("lin"));
  clock.advance(ContactsController::kSearchDebounceMs);
  // The request must have reached the server before the override is lifted below, or "lin" could
  // be answered at once and there would be no late answer to test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, 10'000));
  EXPECT_TRUE(controller->searchActive());
  EXPECT_TRUE(controller->searching());
  // Lifting the override lets new searches through; the one already held stays held until it is
  // released.
  server->clearRouteOverride("/users/search");
  controller->submitSearch(QStringLiteral("linda"));  // Enter: at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->searching(); }, 10'000));
  EXPECT_EQ(resultNames(), QStringList{"linda"});
  server->releaseStalled("/users/search");
  // The late reply has to be fully taken in before the list is checked. An earlier check would
  // pass even if the reply were about to replace the results.
  ASSERT_TRUE(QTest::qWaitFor([&] { return friends.httpClient()->inFlightCount() == 0; }, 10'000));
  EXPECT_EQ(resultNames(), QStringList{"linda"}) << "the late answer for \"lin\" was dropped";
  EXPECT_FALSE(controller->searching());

  // Emptying the field leaves search mode; blanks never search.
  controller->tabSearchEdited(QString());
  EXPECT_FALSE(controller->searchActive());
  EXPECT_TRUE(resultNames().isEmpty());
  controller->submitSearch(QStringLiteral("   "));
  EXPECT_FALSE(controller->searched());
  // The two calls are "lin" and "linda"; "l", "li", the emptied field and the blanks sent none.
  EXPECT_EQ(server->callCount("/users/search"), 2);
}

TEST_F(ContactsControllerTest, ARequestFromTheResultsMarksTheRowOrOpensTheChatWhenApprovedAtOnce) {
  const QString carol = server->addUser(QStringLiteral("carol"), QStringLiteral("pw"));
  server->friends()->setAcceptsRequests(carol, 0);
  controller->submitSearch(QStringLiteral("lin"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->searching() && controller->searched(); }, 10'000));
  ASSERT_EQ(resultNames(), QStringList{"lin"});
  EXPECT_EQ(controller->searchModel()->stateOf(controller->searchModel()->results().first()), QStringLiteral("add"));
  EXPECT_TRUE(QCoro::waitFor(controller->sendFriendRequest(controller->searchModel()->results().first())));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("+") + i18n("friend_request_sent") + QStringLiteral(" @lin")});
  EXPECT_EQ(controller->searchModel()->stateOf(controller->searchModel()->results().first()),
            QStringLiteral("requested"));
  // Opening the dialog starts it afresh.
  controller->openAddFriendDialog();
  // Without this clearing, a row requested in an earlier visit to the dialog would still count as
  // requested.
  EXPECT_TRUE(controller->requestedUsernames().isEmpty());
  EXPECT_TRUE(controller->searchText().isEmpty());

  controller->submitSearch(QStringLiteral("carol"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !controller->searching() && resultNames() == QStringList{"carol"}; }, 10'000));
  // A spy counts only the signals sent after it is made, so it has to exist before the request.
  QSignalSpy closed(controller.get(), &ContactsController::closeDialogRequested);
  // Carol approves at once, so this one call closes the dialog, fills the friends list and turns
  // the row to "friend" with no new search.
  EXPECT_TRUE(QCoro::waitFor(controller->sendFriendRequest(controller->searchModel()->results().first())));
  EXPECT_EQ(closed.size(), 1);
  ASSERT_EQ(controller->friendsModel()->count(), 1);
  EXPECT_EQ(controller->searchModel()->stateOf(controller->searchModel()->results().first()), QStringLiteral("friend"));
}

TEST_F(ContactsControllerTest, ABlankGroupNameMakesNothingAndAFailureKeepsTheDialog) {
  // A name of three spaces ends quietly, with false and no toast; "Trip" below passes that check
  // and fails later, with an error toast.
  EXPECT_FALSE(QCoro::waitFor(controller->createGroup(QStringLiteral("   "))));
  EXPECT_TRUE(toasts.isEmpty());
  // Without a session service nothing can be made: the failure is said.
  EXPECT_FALSE(QCoro::waitFor(controller->createGroup(QStringLiteral("Trip"))));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("!") + i18n("contacts_create_group_failed")});
  // Both attempts ended before any request was made.
  EXPECT_EQ(server->callCount("/sessions/create_group"), 0);
}

TEST_F(ContactsControllerTest, RequestsAreAnsweredOneAtATimeAndAnAcceptSaysWhoWasAccepted) {
  const QString dave = server->addUser(QStringLiteral("dave"), QStringLiteral("pw"));
  const QString erin = server->addUser(QStringLiteral("erin"), QStringLiteral("pw"));
  const QString fromDave = server->friends()->addRequest(dave, signedIn.userId);
  const QString fromErin = server->friends()->addRequest(erin, signedIn.userId, QStringLiteral("hello"));
  QStringList said;
  FriendRequestsController page(friends, clock, FriendRequestsDeps{[&](const QString& text, bool) { said << text; }});
  QAbstractItemModelTester tester(page.model());
  page.onInit();
  // Loading is already true when onInit returns, so the wait below cannot end before the load has
  // begun.
  EXPECT_TRUE(page.loading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 10'000));
  ASSERT_EQ(page.model()->count(), 2);
  // Erin's request was added last and stands in row 0: newest first. Her message tells the rows
  // apart.
  EXPECT_EQ(page.model()->index(0).data(FriendRequestListModel::MessageRole).toString(), QStringLiteral("hello"));

  server->stallRoute("/friends/handle");
  // Taken as a copy, because the service's own record changes when the answer arrives.
  const FriendRequest erinRequest = friends.requests().first();
  // The task starts running at once and is kept without waiting; waiting here would hang on the
  // stalled route.
  auto first = page.handle(erinRequest, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, 10'000));
  EXPECT_TRUE(page.isBusy(fromErin));
  EXPECT_TRUE(page.model()->index(0).data(FriendRequestListModel::BusyRole).toBool());
  // The first answer is still held, so false comes from the busy check and not from the server.
  EXPECT_FALSE(QCoro::waitFor(page.handle(erinRequest, true))) << "a second press does nothing";
  server->clearRouteOverride("/friends/handle");
  server->releaseStalled("/friends/handle");
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  EXPECT_EQ(said, QStringList{i18n("friend_accepted") + QStringLiteral(" erin")});
  // Accepting gives status 1 and rejecting, below, gives 2. The answered request keeps its row,
  // which is why dave's is still at index 1.
  EXPECT_EQ(page.model()->index(0).data(FriendRequestListModel::StatusRole).toInt(), 1);
  EXPECT_TRUE(QCoro::waitFor(page.handle(friends.requests().at(1), false)));
  EXPECT_EQ(page.model()->index(1).data(FriendRequestListModel::StatusRole).toInt(), 2);
  EXPECT_EQ(said.size(), 1) << "a refusal says nothing";
  Q_UNUSED(fromDave);
}

}  // namespace
}  // namespace nolu
