// The chat menu's session actions against the development back end: what
// each sends, what it changes here, and that a refusal changes nothing.
#include "im/SessionSyncTestFixture.h"

#include "QuietChatMenuDeps.h"
#include "agent_chat/cards/ChatCard.h"
#include "chat/actions/ChatCardTexts.h"
#include "chat/menu/ChatMenuActions.h"
#include "chat/menu/SessionMuteStore.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/favorites/UserSessionFavoriteService.h"

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTcpSocket>

namespace nolu::testing {
namespace {

// Runs the chat menu's actions with their page and store replaced by callbacks. menuFor wires one
// menu to an HTTP client and a Chat: the actions read the chat's type, title and role from it and
// leave their effects in it. A test either drives an action's task to its end and checks the
// answer, or calls a choose method, which hands back nothing to wait on, and waits for a toast,
// question or step to appear in the Chat. The callbacks hold the Chat by reference, so it is
// declared before its menu and outlives it.
class ChatMenu : public SessionSyncFixture {
 protected:
  // Both input and record: type, title, role and confirmAnswer steer the menu, the rest notes what
  // it did. The type is also written, when a chat is converted.
  struct Chat {
    QString type = QStringLiteral("private");
    QString title = QStringLiteral("Old");
    int role = 1;
    int dissolved = 0;
    int converted = 0;
    int syncs = 0;
    QStringList titles;  // "<id>|<title>|<type>" as stored
    QList<std::pair<QString, bool>> toasts;
    bool confirmAnswer = true;
    QStringList confirms;  // "<title>|<message>|<label>|<danger>"
    QStringList steps;     // "clear", "back" in the order they ran
  };

  std::unique_ptr<ChatMenuActions> menuFor(const QString& sid, Chat& chat, HttpClient* client = nullptr) {
    // Resolved once, so the session actions and the favourites talk to the same back end. The
    // pointer is kept raw in both, so a client passed in must outlive the menu.
    HttpClient* used = client ? client : service_->httpClient();
    ChatMenuDeps deps = test::quietChatMenuDeps(sid, std::make_shared<SessionActionsClient>([used] { return used; }));
    deps.favorites = std::make_shared<UserSessionFavoriteService>([used] { return used; });
    // Type, title and role are read at each call, not copied, so a test can change them under a
    // menu already built.
    deps.sessionType = [&chat] { return chat.type; };
    deps.sessionTitle = [&chat] { return chat.title; };
    deps.myRole = [&chat] { return chat.role; };
    deps.isMuted = [this](const QString& id) {
      const auto s = list().findSession(id);
      return s && s->is_muted;
    };
    // The parameters are taken by value because a coroutine copies them into its frame, where they
    // survive a suspension. The captures stay in the closure the menu owns, so the menu must live
    // until the task ends.
    deps.applyMuted = [this](QString id, bool muted) -> QCoro::Task<> {
      co_await applySessionMuted(db_, &list(), id, muted, 42);
    };
    deps.updateTitle = [&chat](QString id, QString title, QString type) -> QCoro::Task<> {
      chat.titles << id + "|" + title + "|" + type;
      co_return;
    };
    deps.forceSessionSync = [&chat]() -> QCoro::Task<> {
      ++chat.syncs;
      co_return;
    };
    deps.afterDissolve = [&chat]() -> QCoro::Task<> {
      ++chat.dissolved;
      co_return;
    };
    deps.afterConvert = [&chat]() -> QCoro::Task<> {
      ++chat.converted;
      // Without this the chat would still read as private, and a second conversion would not be
      // refused as "already a group".
      chat.type = "group";
      co_return;
    };
    deps.toast = [&chat](const QString& text, bool error) { chat.toasts.append({text, error}); };
    deps.confirm = [&chat](QString title, QString message, QString label, bool danger) -> QCoro::Task<bool> {
      // Noted before the answer is given, so a declined question leaves a trace to wait for too.
      chat.confirms << QStringList{title, message, label, danger ? "danger" : "plain"}.join("|");
      co_return chat.confirmAnswer;
    };
    deps.clearHistory = [&chat]() -> QCoro::Task<> {
      chat.steps << "clear";
      co_return;
    };
    deps.goBack = [&chat] { chat.steps << "back"; };
    return std::make_unique<ChatMenuActions>(std::move(deps));
  }

  // Gives 1 or 0 from the session's row and -1 when there is no row, which tells "not muted" from
  // "never stored".
  qint64 storedMuted(const QString& sid) {
    return count(QStringLiteral("SELECT is_muted FROM sessions WHERE session_id = '%1'").arg(sid));
  }
};

TEST_F(ChatMenu, MuteIsStoredOnlyAfterTheServerAccepts) {
  const QString p = msg().createSession("private", {alice_, bob_});
  Chat chat;
  auto menu = menuFor(p, chat);
  EXPECT_TRUE(drive(menu->setSessionMuted(true)));
  EXPECT_EQ(storedMuted(p), 1) << "a placeholder row carries the mute";
  EXPECT_TRUE(drive(menu->setSessionMuted(false)));
  // The row stays and its flag is cleared, so this is 0 and not -1.
  EXPECT_EQ(storedMuted(p), 0);

  // Refused by the server (not a member): nothing stored.
  const QString other = msg().createSession("private", {bob_, msg().addUser("carol", "pw")});
  auto stranger = menuFor(other, chat);
  EXPECT_FALSE(drive(stranger->setSessionMuted(true)));
  EXPECT_EQ(storedMuted(other), -1);
}

TEST_F(ChatMenu, RenameTakesTheServersTitleAndSyncs) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  Chat chat;
  chat.type = "group";
  auto menu = menuFor(g, chat);
  menu->chooseRename("  New   name ");
  // The checks below do not wait again: they rely on the title and the sync being done before the
  // toast.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.toasts.isEmpty(); }, 5000));
  EXPECT_FALSE(chat.toasts[0].second) << "success style";
  // The outer spaces are gone but the three inner ones stay. A rename made only here folds them as
  // well, as the next test shows.
  EXPECT_EQ(chat.titles, QStringList{g + "|New   name|group"});
  EXPECT_EQ(chat.syncs, 1);
}

// The server does not know the session: the title changes here, and the
// user is told it changed on this device only, not that it was renamed.
TEST_F(ChatMenu, ASessionUnknownToTheServerIsRenamedHereOnlyAndSaysSo) {
  // The toast is compared with translated texts, so the tables are loaded before the menu runs.
  Translations::app().setTables(loadTranslations());
  Chat chat;
  auto menu = menuFor("local-only", chat);
  menu->chooseRename("  Just   here ");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.toasts.isEmpty(); }, 5000));
  EXPECT_EQ(chat.titles, QStringList{"local-only|Just here|private"});
  EXPECT_EQ(chat.syncs, 0);
  EXPECT_EQ(chat.toasts[0].first, i18n("chat_rename_local_only"));
  EXPECT_NE(chat.toasts[0].first, i18n("chat_rename_success"));
  // The texts are shared by the whole process, so they are emptied again for the tests that
  // follow.
  Translations::app().setTables(AppTranslations{});
}

// The menu's entries by the kind of chat and my role in it (0: a visitor
// who is no member).
TEST(ChatMenuEntries, EachKindOfChatAndRoleGetsItsEntries) {
  // The run of entries that all the group rows share. The private row cannot use it, since convert
  // stands between forwardCard and rename.
  const QString always = "forwardCard rename favorite aiDelegate notifications";
  struct Case {
    bool group;
    int role;
    QString expected;
  } cases[] = {
      {false, 0, "forwardCard convert rename favorite aiDelegate notifications delete"},
      {true, 0, "members groupNickname " + always + " report delete"},
      {true, 1, "members groupNickname " + always + " report delete"},
      {true, 2, "members groupNickname runtimeSettings groupQr " + always + " report delete"},
      {true, 3, "members groupNickname runtimeSettings groupQr " + always + " report dissolve delete"},
  };
  for (const Case& c : cases) {
    ChatMenuState s;
    s.isGroup = c.group;
    // The session id, card and favourites are on in every case, so only the kind of chat and the
    // role make the difference.
    s.hasSessionId = true;
    s.myRole = c.role;
    s.canForwardCard = true;
    s.hasFavorites = true;
    EXPECT_EQ(chatMenuEntryIds(s).join(' '), c.expected) << "group " << c.group << " role " << c.role;
  }
  // The owner's group from the last case with those three flags left unset: what the role gives,
  // such as dissolve, must remain.
  ChatMenuState bare;
  bare.isGroup = true;
  bare.myRole = 3;
  EXPECT_EQ(chatMenuEntryIds(bare).join(' '),
            "members groupNickname runtimeSettings groupQr rename aiDelegate notifications dissolve delete")
      << "no session id, title or favourites: no card, favourite or report";
}

// A 404 without the business code (a proxy's page, a wrong path) is a
// failure: nothing is renamed, not even locally.
TEST_F(ChatMenu, ABare404IsAFailedRename) {
  QTcpServer proxy;
  // Port 0 lets the system pick a free port, which is read back below for the service's address.
  ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&proxy, &QTcpServer::newConnection, &proxy, [&proxy] {
    QTcpSocket* s = proxy.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
      s->readAll();
      // The length of 9 is that of the body "not found"; the literal is merely split over two
      // lines.
      s->write(
          "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot "
          "found");
      // Bytes still waiting are written before the socket closes, so the reply arrives whole.
      s->disconnectFromHost();
    });
  });
  SessionService bare(clock_);
  bare.start(QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort()));
  Chat chat;
  auto menu = menuFor("s1", chat, bare.httpClient());
  // The bare client is asked first, to show that the status alone does not count as "unknown to
  // the server"; the menu's behaviour below rests on that distinction.
  const SessionRenameResult raw = drive(SessionActionsClient([&bare] { return bare.httpClient(); }).rename("s1", "X"));
  EXPECT_EQ(raw.httpStatus, 404);
  EXPECT_FALSE(raw.unknownToServer());
  menu->chooseRename("X");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.toasts.isEmpty(); }, 5000));
  EXPECT_TRUE(chat.toasts[0].second) << "error style";
  EXPECT_TRUE(chat.titles.isEmpty());
}

TEST_F(ChatMenu, DissolveNeedsTheOwnerAndConvertNeedsAPrivateChat) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  Chat chat;
  chat.type = "group";
  chat.role = 1;
  auto menu = menuFor(g, chat);
  EXPECT_FALSE(drive(menu->dissolveGroup())) << "not the owner: nothing sent";
  // The same menu is used again: the earlier refusal left the group in place, so it can still be
  // dissolved now.
  chat.role = 3;
  EXPECT_TRUE(drive(menu->dissolveGroup()));
  EXPECT_EQ(chat.dissolved, 1);

  // Bob comes first and owns this group, while the Chat still says role 3. The menu's own check
  // therefore passes and the refusal has to come from the server.
  const QString mine = msg().createSession("group", {bob_, alice_}, "Bob's");
  auto notOwner = menuFor(mine, chat);
  EXPECT_FALSE(drive(notOwner->dissolveGroup())) << "the server refuses a member";
  EXPECT_EQ(chat.dissolved, 1);

  const QString p = msg().createSession("private", {alice_, bob_});
  // A fresh Chat, because the other one is of type "group" and could not be converted.
  Chat priv;
  auto convert = menuFor(p, priv);
  convert->chooseConvert();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !priv.toasts.isEmpty(); }, 5000));
  EXPECT_FALSE(priv.toasts[0].second);
  EXPECT_EQ(priv.converted, 1);
  EXPECT_FALSE(drive(convert->convertToGroup())) << "already a group";
}

TEST_F(ChatMenu, TheFavouriteEntryFollowsTheServer) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  Chat chat;
  auto menu = menuFor(g, chat);
  drive(menu->prepare());
  EXPECT_FALSE(menu->isFavorite());
  EXPECT_TRUE(drive(menu->toggleFavorite()));
  EXPECT_TRUE(menu->isFavorite());
  // A second menu gets a favourites service of its own, so its answer cannot come from what the
  // first one remembered.
  auto reopened = menuFor(g, chat);
  drive(reopened->prepare());
  EXPECT_TRUE(reopened->isFavorite());
}

TEST_F(ChatMenu, DeleteAsksInTheDangerStyleAndLeavesOnlyAfterTheHistoryWent) {
  const QString p = msg().createSession("private", {alice_, bob_});
  Chat chat;
  chat.confirmAnswer = false;
  auto menu = menuFor(p, chat);
  menu->chooseDelete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.confirms.isEmpty(); }, 5000));
  // One more round of events, so that a delete which wrongly went on after the refusal would show
  // in the steps.
  QCoreApplication::processEvents();
  EXPECT_TRUE(chat.steps.isEmpty()) << "declined: nothing cleared, the page stays";

  chat.confirmAnswer = true;
  menu->chooseDelete();
  // Waits for both steps, since the history is cleared in a task and leaving follows it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat.steps.size() == 2; }, 5000));
  EXPECT_EQ(chat.steps, (QStringList{"clear", "back"}));
  // Index 1, as the declined question is at 0. The message has two lines: the question, then the
  // note that the delete is local.
  EXPECT_EQ(chat.confirms[1],
            QStringList({i18n("common_confirm"),
                         i18n("conversations_delete_confirm") + "\n" + i18n("conversations_delete_local_only"),
                         i18n("common_delete"), "danger"})
                .join("|"));
  // A delete that succeeds is silent: leaving the page is the only sign of it.
  EXPECT_TRUE(chat.toasts.isEmpty());
}

}  // namespace
}  // namespace nolu::testing
