// Favourite marks against the development back end: the service's answers,
// the list's marks when a read fails, and the favourites page controller.
#include "ConversationListTestFixture.h"

#include "conversations/ConversationListModel.h"
#include "conversations/favorites/FavoritesController.h"
#include "sessions/favorites/UserSessionFavoriteService.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace nolu::testing {
namespace {

// Adds a favourites service of its own to the conversation list fixture, so a test can change
// marks on the back end directly and then see what the controller or a page makes of them.
class Favorites : public ConversationListFixture {
 protected:
  // The service gets a getter, not a client. It captures this, so each call reads whatever
  // service_ holds at that moment, and swapping service_ redirects it.
  UserSessionFavoriteService favorites_{[this] { return service_->httpClient(); }};
  // A client on a port nothing listens on.
  std::unique_ptr<SessionService> deadService() {
    // It shares the fixture's clock. The caller owns the result and must keep it alive while
    // anything still asks it for its client.
    auto dead = std::make_unique<SessionService>(clock_);
    dead->start(QStringLiteral("http://127.0.0.1:9"));
    return dead;
  }
};

// Both calls aim at an end state, so an answer saying the state already holds counts as success.
TEST_F(Favorites, AddAndRemoveAreIdempotentAndTheIdsFollow) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  EXPECT_TRUE(drive(favorites_.add(g)));
  EXPECT_TRUE(drive(favorites_.add(g))) << "a second add (409) is still a favourite";
  ApiResult<QStringList> ids = drive(favorites_.listIds());
  ASSERT_TRUE(ids.ok);
  // One id after two adds shows that the repeat left no duplicate.
  EXPECT_EQ(*ids.data, QStringList{g});

  const auto list = drive(favorites_.list());
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.data->size(), 1);
  EXPECT_EQ(list.data->at(0).session_id, g);
  EXPECT_EQ(list.data->at(0).title, "Team");
  EXPECT_TRUE(list.data->at(0).isGroup());

  EXPECT_TRUE(drive(favorites_.remove(g)));
  EXPECT_TRUE(drive(favorites_.remove(g))) << "removing a missing mark (404) counts as done";
  EXPECT_TRUE(drive(favorites_.listIds()).data->isEmpty());
  // The tolerance for a repeated add does not stretch to a session the back end does not know.
  EXPECT_FALSE(drive(favorites_.add(QStringLiteral("no-such-session")))) << "other failures are false";
}

TEST_F(Favorites, UnsafeIdsAreRefusedBeforeAnythingIsSent) {
  // The spy is made after the fixture's own set-up traffic, so it counts just what the loop below
  // causes.
  QSignalSpy requests(server_.get(), &dev::DevServer::requestReceived);
  // The ids are a null string, blanks only, a line break in the middle and a control character at
  // the end.
  for (const QString& id : {QString(), QStringLiteral("   "), QStringLiteral("a\nb"), QStringLiteral("a\x01")}) {
    EXPECT_FALSE(drive(favorites_.add(id))) << id.toStdString();
    EXPECT_FALSE(drive(favorites_.remove(id))) << id.toStdString();
  }
  // False alone could also be the server's refusal. A count of zero after eight calls shows that
  // the ids were turned down locally.
  EXPECT_EQ(requests.count(), 0);
  // A separator inside an id stays inside its one path segment.
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  // With a raw slash the path g/../g would resolve back to g and the add would succeed. Both the
  // false and the empty list below depend on the separators being escaped.
  EXPECT_FALSE(drive(favorites_.add(g + QStringLiteral("/../") + g)));
  EXPECT_TRUE(drive(favorites_.listIds()).data->isEmpty());
}

// Covers the two halves of a failed read: the service reports it as an error, and the controller
// then keeps what it had.
TEST_F(Favorites, AFailedReadIsAnErrorAndKeepsTheListMarks) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  ASSERT_TRUE(drive(favorites_.add(g)));
  drive(controller_->loadFavorites());
  // The mark has to be there before the connection goes, or the last check would say nothing about
  // keeping it.
  ASSERT_TRUE(controller_->isFavorite(g));

  auto dead = deadService();
  UserSessionFavoriteService unreachable([&dead] { return dead->httpClient(); });
  const ApiResult<QStringList> ids = drive(unreachable.listIds());
  EXPECT_FALSE(ids.ok);
  // No value at all, rather than an empty list, is what lets a caller tell a failed read from a
  // user without favourites.
  EXPECT_FALSE(ids.data.has_value());

  // After the swap the fixture runs on the unreachable service while the local pointer keeps the
  // live one alive.
  service_.swap(dead);
  drive(controller_->loadFavorites());
  EXPECT_TRUE(controller_->isFavorite(g)) << "a network error must not wipe the marks";
  // Swapped back so that the fixture is torn down with the service it started with.
  service_.swap(dead);
}

TEST(FavoriteFilter, MatchesTitleOrNicknameIgnoringCase) {
  FavoriteSession a{"s1", 1, "Design review", "", QStringLiteral("Bob")};
  FavoriteSession b{"s2", 2, "Team", "hi", std::nullopt};
  FavoriteSession c{"s3", 1, "", "", QStringLiteral("Carol")};
  const QList<FavoriteSession> all{a, b, c};
  // A blank query keeps every row, the query is trimmed before matching (" carol " finds s3), and
  // the hits stay in their original order.
  struct Case {
    const char* query;
    QStringList ids;
  } cases[] = {{"", {"s1", "s2", "s3"}}, {"   ", {"s1", "s2", "s3"}}, {"REVIEW", {"s1"}},
               {"bob", {"s1"}},          {" carol ", {"s3"}},         {"xyz", {}}};
  for (const Case& k : cases) {
    QStringList ids;
    for (const FavoriteSession& f : filterFavorites(all, QString::fromUtf8(k.query))) ids.append(f.session_id);
    EXPECT_EQ(ids, k.ids) << k.query;
  }
  // With an empty title the row shows the session id, not the nickname, although the filter above
  // does find this row by "Carol".
  EXPECT_EQ(favoriteRowTitle(c), "s3");
}

// A favourite carries no peer; its avatar still takes the colour its row in
// the conversation list has, which for a private session follows the peer.
TEST(FavoriteAvatar, IsColouredAsTheConversationListColoursItsSession) {
  const auto session = [](const char* id, const char* type, const char* peer, qint64 peerType) {
    SessionModel s;
    s.session_id = QString::fromUtf8(id);
    s.type = QString::fromUtf8(type);
    s.peer_id = QString::fromUtf8(peer);
    s.peer_type = peerType;
    return s;
  };
  // An agent, a person and a group, so both kinds of peer and the case without one are covered.
  // List rows and favourites use this same order, which lets one index address both models below.
  const QList<SessionModel> known{session("s-agent", "private", "a-7", 2), session("s-person", "private", "u-9", 1),
                                  session("s-group", "group", "", 0)};
  ConversationListModel list;
  QList<ConversationRow> rows;
  for (const SessionModel& s : known) {
    ConversationRow row;
    row.key = sessionListKey(s);
    row.session = s;
    row.sessions = {s};
    rows.append(row);
  }
  list.setRows(rows);

  FavoritesModel favorites;
  // The lookup supplies the peer that a favourite lacks. It holds known by reference, so known
  // must outlive the model.
  favorites.setSessionLookup([&known](const QString& id) -> std::optional<SessionModel> {
    for (const SessionModel& s : known)
      if (s.session_id == id) return s;
    return std::nullopt;
  });
  favorites.setFavorites({{"s-agent", 1, "Agent", "", std::nullopt},
                          {"s-person", 1, "Bob", "", std::nullopt},
                          {"s-group", 2, "Team", "", std::nullopt}});
  ASSERT_EQ(favorites.rowCount(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(favorites.data(favorites.index(i), FavoritesModel::AvatarColorRole).value<QColor>(),
              list.data(list.index(i), ConversationListModel::AvatarColorRole).value<QColor>())
        << known[i].session_id.toStdString();
  // Guards the loop above: if every row had the same colour, the comparisons would pass without
  // proving anything.
  EXPECT_NE(favorites.data(favorites.index(0), FavoritesModel::AvatarColorRole),
            favorites.data(favorites.index(1), FavoritesModel::AvatarColorRole));
}

TEST_F(Favorites, ThePageKeepsItsRowsWhenAReloadFailsAndRemovesAcceptedOnes) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  const QString p = msg().createSession("private", {alice_, bob_});
  ASSERT_TRUE(drive(favorites_.add(g)));
  ASSERT_TRUE(drive(favorites_.add(p)));

  std::unique_ptr<SessionService> dead;
  // The page's getter reads this pointer on each call, so reassigning it moves the page to another
  // back end without rebuilding it.
  SessionService* current = service_.get();
  UserSessionFavoriteService pageService([&current] { return current->httpClient(); });
  int listRefreshes = 0;
  QList<ChatSessionArguments> opened;
  // findSession finds nothing here, so the chat arguments checked below must come from the
  // favourite itself.
  FavoritesDeps deps{
      .service = pageService,
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .favoritesChanged = [&listRefreshes] { ++listRefreshes; },
      .findSession = [](const QString&) { return std::optional<SessionModel>(); },
  };
  FavoritesController page(std::move(deps));
  // Attached before the first load, so it checks the model's signals through the loads and the
  // removal too.
  QAbstractItemModelTester tester(page.model());
  EXPECT_TRUE(page.loading());
  drive(page.load());
  EXPECT_FALSE(page.loading());
  ASSERT_EQ(page.model()->rowCount(), 2);
  EXPECT_TRUE(page.errorText().isEmpty());

  dead = deadService();
  current = dead.get();
  drive(page.load());
  EXPECT_EQ(page.model()->rowCount(), 2) << "rows stay";
  EXPECT_FALSE(page.errorText().isEmpty()) << "and the failure is said, not the empty state";
  current = service_.get();

  // The order of the two rows is not assumed. The group's row is looked up, and 1 minus it is the
  // other one.
  const int groupRow = page.model()->favorites().at(0).session_id == g ? 0 : 1;
  page.openAt(groupRow);
  page.openAt(1 - groupRow);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].type, "group");
  EXPECT_EQ(opened[1].type, "private");

  EXPECT_TRUE(drive(page.removeFavorite(g)));
  EXPECT_EQ(page.model()->rowCount(), 1);
  // Exactly one refresh also shows that the loads and the opened chats did not announce a change.
  EXPECT_EQ(listRefreshes, 1);
  // A refused removal leaves the row and does not touch the list.
  current = dead.get();
  // A lost connection is not the 404 that counts as done, so the mark must be treated as still
  // set.
  EXPECT_FALSE(drive(page.removeFavorite(p)));
  EXPECT_EQ(page.model()->rowCount(), 1);
  EXPECT_EQ(listRefreshes, 1);
}

}  // namespace
}  // namespace nolu::testing
