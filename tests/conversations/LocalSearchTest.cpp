// Local search over a real store file: the keyword rules, literal LIKE
// matching, the two hit lists and the page controller's start and rows.
#include "SearchPeopleStandIn.h"
#include "conversations/ConversationListModel.h"
#include "conversations/search/LocalSearchController.h"
#include "conversations/search/SearchMatchHighlighter.h"
#include "core/i18n/Translations.h"
#include "core/views/AvatarRules.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace nolu::testing {
namespace {

// Gives each test a store in its own temporary directory. Rows go in through plain SQL and come
// back through the search functions, so the real queries are tested.
class LocalSearch : public ::testing::Test {
 protected:
  // The store has no open database until a user namespace is chosen, so this must succeed before
  // any row can be written.
  void SetUp() override { ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("u1"))).hasValue()); }

  // Runs one statement with positional values, choosing the bind call by each value's type.
  // Anything that is neither null nor a string is bound as an integer.
  void exec(const QString& sql, const QVariantList& values) {
    // The statement and values are copied into the job, so it does not depend on the caller's
    // references.
    auto r = QCoro::waitFor(db_.withDatabase<Done>([sql, values](SqliteDatabase& db) {
      auto q = db.prepare(sql);
      for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        // In Qt 6 only a QVariant without a value counts as null here. A default QString goes on
        // to the string branch.
        if (v.isNull())
          q.bindNull(i + 1);
        else if (v.typeId() == QMetaType::QString)
          q.bind(i + 1, v.toString());
        else
          q.bind(i + 1, v.toLongLong());
      }
      q.run();
      return Done{};
    }));
    // A fatal assertion in a helper leaves only the helper. The test is marked failed but carries
    // on after the call.
    ASSERT_TRUE(r.hasValue());
  }
  void session(const QString& id, const QString& title, qint64 updatedAt, const QString& type = "private",
               const QString& nickname = {}, const QString& lastMessage = {}) {
    exec(
        "INSERT INTO sessions (session_id, title, type, peer_nickname, last_message, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {id, title, type, nickname, lastMessage, updatedAt});
  }
  // The type is a QVariant so that a test can store NULL in msg_type by passing QVariant().
  void message(const QString& id, const QString& sid, const QString& content, qint64 at, QVariant type = 1,
               const QString& sender = {}, qint64 senderType = 1) {
    exec(
        "INSERT INTO messages (msg_id, session_id, content, created_at, msg_type, sender_id, sender_type) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, sid, content, at, type, sender, senderType});
  }
  // Returns the contents of the hits, not their ids, in the order the search gave them, so
  // expectations are written as texts.
  QStringList messageIds(const QStringList& keywords) {
    QStringList out;
    for (const MessageHit& h : QCoro::waitFor(searchMessageHits(db_, keywords))) out.append(h.content);
    return out;
  }
  QStringList sessionIds(const QStringList& keywords) {
    QStringList out;
    for (const SessionHit& h : QCoro::waitFor(searchSessionHits(db_, keywords))) out.append(h.session_id);
    return out;
  }

  // Declared before db_, which is built from its path. Members are destroyed in reverse, so the
  // store goes before its directory is removed.
  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  SearchPeopleStandIn people_;
};

TEST(SearchKeywords, TrimmedDedupedIgnoringCaseAndCapped) {
  // The first spelling and its position win: " Foo" becomes "Foo", the empty entry goes, "foo" and
  // "FOO " are repeats, and "bar" follows.
  EXPECT_EQ(normalizeSearchKeywords({" Foo", "", "foo", "FOO ", "bar"}), (QStringList{"Foo", "bar"}));
  QStringList many;
  // Forty different keywords, so only the cap can shorten the list.
  for (int i = 0; i < 40; ++i) many << QStringLiteral("k%1").arg(i);
  EXPECT_EQ(normalizeSearchKeywords(many).size(), kMaxSearchKeywords);
  // Cut by characters, never inside a surrogate pair.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Each emoji takes two UTF-16 units, so a cut by QString length would keep too few of them or
  // end in half a pair.
  const QString cut = normalizeSearchKeywords({emoji.repeated(100)}).value(0);
  EXPECT_EQ(cut, emoji.repeated(kMaxSearchKeywordLength));
}

// In LIKE, % stands for any run of characters and _ for exactly one, so a keyword has to be
// escaped before it goes into the pattern.
TEST_F(LocalSearch, WildcardsInAKeywordMatchOnlyThemselves) {
  message("m1", "s1", "get 50%_off today", 1);
  // This row and the next are traps: unescaped, 50%_off would match "50 percent off" and "50X_off"
  // as well.
  message("m2", "s1", "get 50 percent off", 2);
  message("m3", "s1", "50X_off", 3);
  message("m4", "s1", "path a\\b", 4);
  EXPECT_EQ(messageIds({"50%_off"}), QStringList{"get 50%_off today"});
  // As a wildcard, _ would match all four rows. Taken literally it finds two, with the newer one
  // (time 3) before the older (time 1).
  EXPECT_EQ(messageIds({"_"}), (QStringList{"50X_off", "get 50%_off today"}));
  // The backslash needs care of its own: where it serves as the escape character, an unescaped one
  // would be taken together with the b after it.
  EXPECT_EQ(messageIds({"a\\b"}), QStringList{"path a\\b"});
  EXPECT_TRUE(messageIds({"%"}).contains("get 50%_off today"));
  EXPECT_EQ(messageIds({"%"}).size(), 1);
}

// One matching keyword is enough. The times 30, 20 and 10 give the expected order.
TEST_F(LocalSearch, MessagesAnyKeywordNewestFirstNeverType4) {
  message("m1", "s1", "alpha one", 10);
  message("m2", "s2", "beta two", 30);
  // It matches and is the newest, so it would come first if its type did not exclude it.
  message("m3", "s1", "Alpha hidden", 40, 4);
  // In SQL a comparison of NULL with 4 is neither true nor false, so a bare "not 4" condition
  // would lose this row. A message without a type must still be found.
  message("m4", "s3", "ALPHA null type", 20, QVariant());
  EXPECT_EQ(messageIds({"alpha", "beta"}), (QStringList{"beta two", "ALPHA null type", "alpha one"}));
  // Keywords that are all blank find nothing. Used as patterns, they would match far too much.
  EXPECT_TRUE(messageIds({"  ", ""}).isEmpty());
}

// Each of the first three sessions matches through a different column: s1 by title, s2 by
// nickname, s3 by last message. s4 is the newest but matches nowhere, so recency alone brings
// nothing in.
TEST_F(LocalSearch, SessionsMatchAnyColumnForAnyKeyword) {
  session("s1", "Design", 10);
  session("s2", "", 30, "private", "Bob");
  session("s3", "Other", 20, "group", "", "see the design doc");
  session("s4", "Unrelated", 40);
  EXPECT_EQ(sessionIds({"design", "bob"}), (QStringList{"s2", "s3", "s1"}));
  const QList<SessionHit> hits = QCoro::waitFor(searchSessionHits(db_, {"bob"}));
  ASSERT_EQ(hits.size(), 1);
  EXPECT_EQ(hits[0].type, "private");
}

TEST_F(LocalSearch, AClosedStoreGivesNoHits) {
  // Switching to no user closes the database while the store object stays usable. The keyword
  // below is not blank, so the empty result comes from the closed store.
  ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(std::nullopt)).hasValue());
  EXPECT_TRUE(QCoro::waitFor(searchLocalStore(db_, {"x"})).isEmpty());
}

TEST(LocalSearchRoute, KeywordsBecomeTheFieldText) {
  // Only a list under "keywords" in a map is read. Its entries are turned into text and trimmed,
  // blanks are dropped, and the rest are joined with a space, so " a ", "" and 5 give "a 5". A
  // plain string, a bare list or no arguments leave the field empty.
  struct Case {
    QVariant args;
    QString text;
  } cases[] = {
      {QVariantMap{{"keywords", QVariantList{" a ", "", 5}}}, "a 5"},
      {QVariantMap{{"keywords", "a b"}}, ""},
      {QVariantMap{{"keywords", QVariantList{" ", ""}}}, ""},
      {QVariant(), ""},
      {QVariantList{"a"}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchTextFromRouteArguments(c.args), c.text) << c.args.toString().toStdString();
}

TEST_F(LocalSearch, ThePageSearchesFromItsRouteAndTitlesItsRows) {
  session("g1", "Team", 10, "group");
  // Title and nickname are blank in the store, so the row for its message must get its title from
  // findSession.
  session("p1", "  ", 20, "private", "  ");
  // No session row and no known session go with this message, which forces the last fallback, the
  // id.
  message("m1", "gone", "hello from a removed chat", 5);
  message("m2", "p1", "hello there", 6);

  SessionModel known;
  known.session_id = "p1";
  known.title = "";
  known.type = "private";
  known.peer_id = "u9";
  known.peer_type = 1;
  known.peer_nickname = "Pat";
  QList<ChatSessionArguments> opened;
  QList<QVariantMap> profiles;
  LocalSearchDeps deps{
      .db = db_,
      .texts = Translations::app(),
      .people = people_,
      .findSession =
          [&known](const QString& id) {
            return id == known.session_id ? std::optional<SessionModel>(known) : std::nullopt;
          },
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .openProfile = [&profiles](const QVariantMap& p, const QVariantMap&) { profiles.append(p); },
  };
  LocalSearchController page(std::move(deps));
  QAbstractItemModelTester tester(page.model());
  EXPECT_FALSE(page.hasResult());

  // Starting from route arguments fills the field and begins the search without a further call.
  // The loading flag is already set on return.
  page.onInit(QVariantMap{{"keywords", QVariantList{"hello", "TEAM"}}});
  EXPECT_EQ(page.text(), "hello TEAM");
  EXPECT_TRUE(page.loading()) << "the page opens on the progress indicator";
  // The search finishes through the event loop, so the test has to let it run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }));
  ASSERT_TRUE(page.hasResult());

  const QList<LocalSearchRow>& rows = page.model()->rows();
  // The rows are the session header, g1 (found by TEAM), the message header, then m2 and m1,
  // newest first. p1 has no session row because none of its columns match.
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rows[0].kind, LocalSearchRow::Kind::SessionHeader);
  EXPECT_TRUE(rows[0].title.endsWith(" (1)")) << "headers count their rows";
  EXPECT_TRUE(rows[2].title.endsWith(" (2)"));
  EXPECT_EQ(rows[1].title, "Team");
  EXPECT_EQ(rows[2].kind, LocalSearchRow::Kind::MessageHeader);
  EXPECT_EQ(rows[3].title, "Pat") << "a listed session's nickname when its title is blank";
  EXPECT_EQ(rows[4].title, "gone") << "an unlisted session goes by its id";
  // With no session to ask, the type falls back to private, and the chat opened below gets the
  // same type.
  EXPECT_EQ(rows[4].type, "private");

  page.openAvatarAt(1);  // a group: no profile, the chat
  page.openAvatarAt(4);  // unlisted: the chat
  page.openAvatarAt(3);  // a person: the profile
  // Three taps give two chats and one profile, so the person's row did not open a chat as well.
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].session_id, "g1");
  EXPECT_EQ(opened[0].type, "group");
  EXPECT_EQ(opened[1].session_id, "gone");
  EXPECT_EQ(opened[1].type, "private");
  ASSERT_EQ(profiles.size(), 1);
  EXPECT_EQ(profiles[0].value("peer_id"), "u9");
  EXPECT_EQ(profiles[0].value("peer_type"), "1");

  page.setText("   ");
  // Setting the text is followed by an explicit search, and it is this search with no usable
  // keyword that clears the rows and the result flag.
  QCoro::waitFor(page.search());
  EXPECT_FALSE(page.hasResult()) << "a blank search brings the start hint back";
  EXPECT_EQ(page.model()->rowCount(), 0);
}

// A message hit is its sender's (the user's own messages too), reads as the
// conversation list previews it, and opens the chat at itself.
TEST_F(LocalSearch, AMessageHitNamesItsSenderReadsAsThePreviewAndOpensAtItself) {
  session("a1", "Helper", 10);
  session("g1", "Team", 10, "group");
  // The senders cover each way to a name: the user (1001), the session's agent (bot), a person
  // with a known name (1007) and one without (1008). The times 5 to 9 fix the order of the hits.
  message("m1", "a1", "**hello** there", 5, 1, "1001");
  message("m2", "a1", "hello back", 6, 1, "bot", 2);
  // The keyword sits inside the card link, so the stored text matches, but the row must show the
  // card's preview and not the link.
  message("m3", "a1", "nolu://card/progress?label=hello&percent=5", 7, 1, "bot", 2);
  message("m4", "g1", "@1001 hello, see [the plan](https://example.com)", 8, 1, "1007");
  message("m5", "g1", "hello from nobody known", 9, 1, "1008");
  SessionModel agent;
  agent.session_id = "a1";
  agent.type = "private";
  agent.peer_id = "bot";
  agent.peer_type = 2;
  agent.peer_nickname = "Helper";
  // Makes 1001 the current user, which is what marks m1 as an own message.
  people_.me = "1001";
  people_.names = {{"1007", "Gail"}, {"1001", "Me"}};
  people_.avatars = {{"1007", "https://img.example/u7.png"}};
  QList<ChatSessionArguments> opened;
  int profiles = 0;
  LocalSearchDeps deps{
      .db = db_,
      .texts = Translations::app(),
      .people = people_,
      .findSession =
          [&agent](const QString& id) {
            return id == agent.session_id ? std::optional<SessionModel>(agent) : std::nullopt;
          },
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .openProfile = [&profiles](const QVariantMap&, const QVariantMap&) { ++profiles; },
  };
  LocalSearchController page(std::move(deps));
  page.setText("HELLO");
  QCoro::waitFor(page.search());
  // The keyword keeps the case it was typed in, although it matches lower-case text.
  EXPECT_EQ(page.keywords(), QStringList{"HELLO"});

  struct Row {
    const char* msgId;
    const char* sender;
    const char* text;
  };
  // Built from the translated label and passed through the same snippet function, so the
  // expectation holds whatever the label's wording or length.
  const QString progress = localSearchSnippet(
      "[" + Translations::app().text("chat_message_card_progress_label") + "] hello (5%)", {"HELLO"});
  // Newest first. 1008 has no known name and shows as its id, while bot takes the nickname of its
  // session. Mark-up is gone from the texts, the link keeps only its label, and @1001 reads as
  // @Me. A null text stands for the progress card's line above.
  const std::vector<Row> wanted{{"m5", "1008", "hello from nobody known"},
                                {"m4", "Gail", "@Me hello, see the plan"},
                                {"m3", "Helper", nullptr},
                                {"m2", "Helper", "hello back"},
                                {"m1", "Me", "hello there"}};
  // Headers are left out so that the indexes line up with the wanted rows.
  QList<LocalSearchRow> rows;
  for (const LocalSearchRow& r : page.model()->rows())
    if (r.kind == LocalSearchRow::Kind::Message) rows.append(r);
  ASSERT_EQ(rows.size(), qsizetype(wanted.size()));
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(wanted[i].msgId);
    EXPECT_EQ(rows[i].msgId, wanted[i].msgId);
    EXPECT_EQ(rows[i].sender, wanted[i].sender);
    EXPECT_EQ(rows[i].subtitle, wanted[i].text ? QString::fromUtf8(wanted[i].text) : progress);
  }
  EXPECT_TRUE(rows[4].own);
  EXPECT_EQ(rows[1].senderAvatarUrl, "https://img.example/u7.png");

  // The user's own message opens the chat at it, as a tap on its picture does.
  page.openAvatarAt(int(page.model()->rows().indexOf(rows[4])));
  // The session's peer is an agent, but the row belongs to the user. The tap must still lead to
  // that session and not to a profile.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].session_id, "a1");
  EXPECT_EQ(opened[0].focus_msg_id, "m1");
  // The message id also has to survive the conversion to route arguments, or the chat would not
  // know where to open.
  EXPECT_EQ(opened[0].toArguments().value("focus_msg_id"), "m1");
  EXPECT_EQ(profiles, 0);
}

// A keyword far into a text is brought into the row's two lines.
TEST(LocalSearchSnippet, StartsAWordBeforeAFarKeywordAndMarksEveryRunOnce) {
  // The needle starts at index 78, after sixty x characters and eighteen more. The front must
  // therefore be cut for it to fall within the first 30 characters of the snippet.
  const QString longText = QString(60, u'x') + " words before the needle and after";
  const QString cut = localSearchSnippet(longText, {"NEEDLE"});
  EXPECT_TRUE(cut.startsWith(QStringLiteral("\u2026"))) << cut.toStdString();
  EXPECT_TRUE(cut.contains("needle"));
  EXPECT_LT(cut.indexOf("needle"), 30);
  // A keyword near the start needs no cut, so the text comes back unchanged and without an
  // ellipsis.
  EXPECT_EQ(localSearchSnippet("a needle near", {"needle"}), "a needle near");
  using Runs = QList<std::pair<int, int>>;
  // Each run is a start and a length, and case is ignored.
  EXPECT_EQ(SearchMatchHighlighter::matchRuns("Hello hello", {"hello"}), (Runs{{0, 5}, {6, 5}}));
  // "abc" covers 0 to 2 and "bcd" covers 1 to 3. The overlap is merged into one run of four, so no
  // character is marked twice.
  EXPECT_EQ(SearchMatchHighlighter::matchRuns("abcd", {"abc", "bcd"}), (Runs{{0, 4}}));
  EXPECT_EQ(SearchMatchHighlighter::matchRuns("none here", {"zz", " "}), Runs{}) << "a blank keyword marks nothing";
}

// Although the session is private, its peer is an agent (peer type 2), and such an avatar leads to
// the chat where a person's would open the profile.
TEST_F(LocalSearch, AnAgentsPrivateSessionOpensTheChatFromItsAvatar) {
  session("a1", "Helper", 10);
  SessionModel agent;
  agent.session_id = "a1";
  agent.type = "private";
  agent.peer_id = "bot";
  agent.peer_type = 2;
  QList<ChatSessionArguments> opened;
  int profiles = 0;
  LocalSearchDeps deps{
      .db = db_,
      .texts = Translations::app(),
      .people = people_,
      .findSession = [&agent](const QString&) { return std::optional<SessionModel>(agent); },
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .openProfile = [&profiles](const QVariantMap&, const QVariantMap&) { ++profiles; },
  };
  LocalSearchController page(std::move(deps));
  page.setText("help");
  QCoro::waitFor(page.search());
  // Row 0 is the section header, so the first hit is row 1.
  page.openAvatarAt(1);
  EXPECT_EQ(profiles, 0);
  ASSERT_EQ(opened.size(), 1);
  // The session from findSession has no title set, so this one comes from the stored row that was
  // hit.
  EXPECT_EQ(opened[0].title, "Helper");
}

// A hit is coloured as the conversation list colours its conversation (an
// agent's chat by the agent, a person's by the person); a session the list
// does not hold, by its id.
TEST(LocalSearchAvatar, IsColouredAsTheConversationListColoursItsSession) {
  const auto session = [](const char* id, const char* type, const char* peer, qint64 peerType) {
    SessionModel s;
    s.session_id = QString::fromUtf8(id);
    s.type = QString::fromUtf8(type);
    s.peer_id = QString::fromUtf8(peer);
    s.peer_type = peerType;
    return s;
  };
  const QList<SessionModel> known{session("s-agent", "private", "a-7", 2), session("s-person", "private", "u-9", 1),
                                  session("s-group", "group", "", 0)};
  ConversationListModel list;
  QList<ConversationRow> listed;
  for (const SessionModel& s : known) {
    ConversationRow row;
    row.key = sessionListKey(s);
    row.session = s;
    row.sessions = {s};
    listed.append(row);
  }
  list.setRows(listed);
  // Answers only for the listed sessions, so "s-gone" below takes the path of a session the list
  // does not hold.
  const auto find = [&known](const QString& id) -> std::optional<SessionModel> {
    for (const SessionModel& s : known)
      if (s.session_id == id) return s;
    return std::nullopt;
  };
  // The results are filled by hand and turned into rows directly. The store further down is never
  // opened and only completes the dependencies.
  LocalSearchResults results;
  for (const SessionModel& s : known) results.sessions.append({s.session_id, "t", s.type, {}, {}, {}});
  // One message belongs to a listed session and the other to a session that is in neither the list
  // nor the session hits.
  results.messages = {{"s-agent", "hello", "m1", 0, {}, 0}, {"s-gone", "old words", "m2", 0, {}, 0}};
  LocalSearchModel model;
  SearchPeopleStandIn people;
  LocalDb db{LocalDbDeps{QString()}};
  LocalSearchDeps deps{
      .db = db,
      .texts = Translations::app(),
      .people = people,
      .findSession = find,
      .openChat = [](const ChatSessionArguments&) {},
      .openProfile = [](const QVariantMap&, const QVariantMap&) {},
  };
  model.setRows(localSearchRows(results, deps, {}));
  // Kind and id are both needed, because s-agent has a session row and a message row. If no row
  // matches, the result is an invalid QColor.
  const auto colourOf = [&model](const QString& kind, const QString& sessionId) {
    for (int i = 0; i < model.rowCount(); ++i) {
      const QModelIndex at = model.index(i);
      if (model.data(at, LocalSearchModel::KindRole) == kind &&
          model.data(at, LocalSearchModel::SessionIdRole) == sessionId)
        return model.data(at, LocalSearchModel::AvatarColorRole).value<QColor>();
    }
    return QColor();
  };
  // The list was filled from known in the same order, so row i of the list is session i.
  for (int i = 0; i < known.size(); ++i)
    EXPECT_EQ(colourOf("session", known[i].session_id),
              list.data(list.index(i), ConversationListModel::AvatarColorRole).value<QColor>())
        << known[i].session_id.toStdString();
  EXPECT_EQ(colourOf("message", "s-agent"), colourOf("session", "s-agent"));
  EXPECT_EQ(colourOf("message", "s-gone"), paletteColorFor(QStringLiteral("s-gone")));
  // Shows that the agent's colour does not come from its session id. Without this, colouring
  // everything by id could go unnoticed for that row.
  EXPECT_NE(colourOf("session", "s-agent"), paletteColorFor(QStringLiteral("s-agent")));
}

}  // namespace
}  // namespace nolu::testing
