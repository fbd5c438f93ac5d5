// Where a user starts: the program's own assembly signed in against the
// development back end with a seeded account. The Messages tab shows the
// conversations as tiles, and a click or Enter on one opens its chat.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/LoginController.h"
#include "conversations/ConversationListController.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/home/HomeController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "core/nav/RoutePage.h"
#include "im/store/LocalDb.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/bootstrap/AppShell.h"
#include "support/LogCapture.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kHomeSceneWaitMs = 20'000;

class ConversationsHomeScene : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    if (HasFatalFailure()) return;
    server->messaging()->seedSessions(server->startUserId(), 24, 240);
    decorateSeededSessions();
  }

  // What a lived-in list has: long titles, emoji, pins and mutes.
  void decorateSeededSessions() {
    dev::DevMessaging& m = *server->messaging();
    const QString me = server->startUserId();
    const auto listed = m.sessionList(me, QStringLiteral("100"), QStringLiteral("0")).data["list"];
    QStringList groups, privates;
    for (const auto& item : listed) {
      const QString id = QString::fromStdString(item.value("session_id", std::string()));
      (item.value("session_type", 0) == 2 ? groups : privates) << id;
    }
    ASSERT_GE(groups.size(), 3);
    ASSERT_GE(privates.size(), 4);
    m.renameSession(
        me, groups.at(0),
        QStringLiteral("Quarterly planning for the research platform and the agent rollout 🚀 (long title)"));
    m.renameSession(me, groups.at(1), QStringLiteral("周末徒步群 🏔️ 山野"));
    m.renameSession(me, groups.at(2), QStringLiteral("Design review ✏️"));
    m.setSessionPinned(me, groups.at(1), true);
    m.setSessionPinned(me, privates.at(0), true);
    m.setSessionMuted(me, groups.at(2), true);
    m.setSessionMuted(me, privates.at(1), true);
  }

  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  QList<QQuickItem*> tiles() const {
    QList<QQuickItem*> out;
    collectTiles(window->contentItem(), out);
    return out;
  }
  static void collectTiles(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == QLatin1String("conversationTile")) out << item;
    for (QQuickItem* child : item->childItems()) collectTiles(child, out);
  }

  // The top route's path (a chat route carries its arguments as a query).
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }

  QQuickWindow* window = nullptr;
};

TEST_F(ConversationsHomeScene, SignedInUserSeesTilesAndOpensOneByClickAndByEnter) {
  test::QmlWarningCapture warnings;
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeSceneWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeSceneWaitMs))
      << log.lines().join('\n').toStdString();

  // The seeded conversations arrive as tiles with their titles.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() >= 5; }, kHomeSceneWaitMs))
      << log.lines().join('\n').toStdString();
  ASSERT_TRUE(test::waitForFrame(window));
  QQuickItem* first = tiles().first();
  saveShot(QStringLiteral("home-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("home-700-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveShot(QStringLiteral("home-700-zh"));
  window->resize(1280, 720);
  saveShot(QStringLiteral("home-1280-zh"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  ASSERT_TRUE(test::waitForFrame(window));
  first = tiles().first();
  const QString title = first->property("title").toString();
  EXPECT_FALSE(title.isEmpty());

  // A click opens the conversation's chat with its title.
  ASSERT_TRUE(test::waitUntilAtRest(first, kHomeSceneWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {}, first->mapToScene({first->width() / 2, first->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kHomeSceneWaitMs))
      << "route " << currentRoute().toStdString();
  const auto& pages = shell->navigator().pages();
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back()->arguments().toMap().value(QStringLiteral("title")).toString(), title);
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeSceneWaitMs));

  // The keyboard: Shift+Tab from the list walks back through the title
  // bar's buttons, each ringed while it holds the keyboard (the style's
  // ripple alone is too faint to see); the list takes focus, Down moves,
  // Enter opens.
  QQuickItem* list = nullptr;
  for (QQuickItem* item = first; item; item = item->parentItem())
    if (item->objectName() == QLatin1String("conversationList")) list = item;
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus(Qt::TabFocusReason);
  const auto ringShown = [](QQuickItem* button) {
    for (QQuickItem* ring : button->childItems())
      if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")))
        return ring->isVisible();
    return false;
  };
  for (const char* name : {"addMenuButton", "favoritesButton"}) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 6 && window->activeFocusItem()->objectName() != QLatin1String(name); ++i)
      QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(window->activeFocusItem()->objectName(), QLatin1String(name));
    EXPECT_TRUE(ringShown(window->activeFocusItem()));
  }
  list->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kHomeSceneWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A start with a stored sign-in and an empty store: the home page is built
// and shown before any of its requests (the session sync, favourites, the
// conversations) leaves, and its list still fills from the sync once the
// page has been on screen for a frame.
TEST_F(ConversationsHomeScene, ASignedInStartSendsItsRequestsAfterTheHomeShowsAndFillsTheList) {
  const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
  test::FakePreferenceStore& stored = *platform.prefs;
  stored.setString(QStringLiteral("access_token"), QString::fromStdString(grant["access_token"].get<std::string>()));
  stored.setString(QStringLiteral("refresh_token"), QString::fromStdString(grant["refresh_token"].get<std::string>()));
  stored.setString(QStringLiteral("user_id"), QString::fromStdString(grant["user"]["id"].get<std::string>()));
  stored.setInt(QStringLiteral("access_expires_at_ms"), QDateTime::currentMSecsSinceEpoch() + 3'600'000);

  // Hidden: the home page is built, but no frame shows it yet.
  window = showProgram({1280, 720}, false);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeSceneWaitMs))
      << log.lines().join('\n').toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::findItem(window->contentItem(), "conversationList"); }, kHomeSceneWaitMs));
  ASSERT_TRUE(serverRoundTrip());
  const char* held[] = {"/sessions/list", "/sessions/favorites/ids", "/sessions/conversations"};
  for (const char* path : held) EXPECT_EQ(server->callCount(QString::fromLatin1(path)), 0) << path;
  EXPECT_TRUE(tiles().isEmpty());

  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() >= 5; }, kHomeSceneWaitMs))
      << log.lines().join('\n').toStdString();
  EXPECT_GE(server->callCount(QStringLiteral("/sessions/list")), 1);
  EXPECT_EQ(server->callCount(QStringLiteral("/sessions/favorites/ids")), 1);
}

// Leaving the Messages tab for another and coming back asks the server for
// the conversations again; while another tab shows, nothing is asked.
TEST_F(ConversationsHomeScene, ComingBackToTheMessagesTabRefreshesTheList) {
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeSceneWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeSceneWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() >= 5; }, kHomeSceneWaitMs));
  HomeController* home = container.find<HomeController>();
  ASSERT_NE(home, nullptr);
  const QString conversations = QStringLiteral("/sessions/conversations");
  // Quiet: no fetch of the list for a while.
  int calls = server->callCount(conversations);
  for (int still = 0; still < 20;) {
    QTest::qWait(100);
    const int now = server->callCount(conversations);
    still = now == calls ? still + 1 : 0;
    calls = now;
  }

  home->onTabTapped(1);
  ASSERT_EQ(home->currentTab(), 1);
  QTest::qWait(1500);
  ASSERT_TRUE(serverRoundTrip());
  EXPECT_EQ(server->callCount(conversations), calls);

  home->onTabTapped(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->callCount(conversations) > calls; }, kHomeSceneWaitMs));
}

// A start after an earlier run paints the stored order, pins included, from
// its first rows; the server's page that follows moves none of the pinned
// rows.
TEST_F(ConversationsHomeScene, ARestartPaintsTheStoredPinsFirst) {
  const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
  test::FakePreferenceStore& stored = *platform.prefs;
  stored.setString(QStringLiteral("access_token"), QString::fromStdString(grant["access_token"].get<std::string>()));
  stored.setString(QStringLiteral("refresh_token"), QString::fromStdString(grant["refresh_token"].get<std::string>()));
  stored.setString(QStringLiteral("user_id"), QString::fromStdString(grant["user"]["id"].get<std::string>()));
  stored.setInt(QStringLiteral("access_expires_at_ms"), QDateTime::currentMSecsSinceEpoch() + 3'600'000);
  const auto controller = [this] {
    return qobject_cast<ConversationListController*>(container.find<QObject>(QStringLiteral("conversationList")));
  };
  const auto pinnedKeys = [](const QList<ConversationRow>& rows) {
    QStringList keys;
    for (const ConversationRow& row : rows)
      if (row.isPinned) keys << row.key;
    return keys;
  };

  // The first run fills the store.
  window = showProgram({700, 900});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && controller()->conversationsLoaded(); }, kHomeSceneWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinnedKeys(controller()->rows()).size() == 2; }, kHomeSceneWaitMs));
  QStringList pinned = pinnedKeys(controller()->rows());
  pinned.sort();
  QTest::qWait(500);

  // The restart: the first rows shown already lead with the pins.
  engine.reset();
  shell.reset();
  container.reset();
  window = showProgram({700, 900});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && !controller()->rows().isEmpty(); }, kHomeSceneWaitMs));
  ASSERT_FALSE(controller()->conversationsLoaded()) << "the server's page came before the stored rows";
  // The two leading rows, marked pinned.
  const auto topTwo = [](const QList<ConversationRow>& rows) {
    QStringList keys;
    for (int i = 0; i < 2 && i < rows.size(); ++i)
      if (rows[i].isPinned) keys << rows[i].key;
    keys.sort();
    return keys;
  };
  EXPECT_EQ(topTwo(controller()->rows()), pinned);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->conversationsLoaded(); }, kHomeSceneWaitMs));
  QTest::qWait(2000);
  EXPECT_EQ(topTwo(controller()->rows()), pinned);
  // The top row is in view, not above the list's top.
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("conversationList"));
  ASSERT_NE(list, nullptr);
  EXPECT_LE(list->property("contentY").toReal(), list->property("originY").toReal() + 0.5);
}

// Someone joins a group on the list while its detail is still fresh in the
// session cache: its avatar shows the new member, and reading the row's
// members starts no fetch that answers while the row is being read (which
// QML reports as a binding loop on the tile's members).
TEST_F(ConversationsHomeScene, AGroupsAvatarFollowsANewMemberWithoutABindingLoop) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  const QString me = server->startUserId();
  const QString bob = m.addUser(QStringLiteral("bob"), QStringLiteral("pw-bob-1"));
  const QString carol = m.addUser(QStringLiteral("carol"), QStringLiteral("pw-carol-1"));
  const QString group = m.createSession(QStringLiteral("group"), {me, bob}, QStringLiteral("Trail crew"));
  ASSERT_FALSE(group.isEmpty());
  m.postMessage(group, bob, 1, QStringLiteral("Saturday at the trailhead"));

  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeSceneWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeSceneWaitMs));
  const auto crewMembers = [&] {
    for (QQuickItem* tile : tiles())
      if (tile->property("title").toString() == QStringLiteral("Trail crew")) {
        QVariant members = tile->property("members");
        if (members.metaType() == QMetaType::fromType<QJSValue>()) members = members.value<QJSValue>().toVariant();
        return int(members.toList().size());
      }
    return -1;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return crewMembers() == 2; }, kHomeSceneWaitMs)) << "members " << crewMembers();

  m.addMember(group, carol);
  EXPECT_TRUE(QTest::qWaitFor([&] { return crewMembers() == 3; }, kHomeSceneWaitMs)) << "members " << crewMembers();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
