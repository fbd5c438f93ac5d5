// Where a user starts: the program's own assembly against the development
// back end, signed in from the login page, then the Agents tab: both views,
// an orphaned category's agents under "uncategorised", the online dot
// following a presence packet, a new chat from an agent's sheet, a drag and
// the same move by keyboard, and an agent's rename reaching its session; the
// pages an agent's sheet opens: connection security (a range ban, the
// confirmation, unban by keyboard), API scopes, the context file, and
// sharing with a friend; the create page from the title bar's add menu.
#include "DevAgentApi.h"
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "agents/service/AgentService.h"
#include "agents/tab/AgentsListController.h"
#include "auth/login/LoginController.h"
#include "calls/media/CallAudioPipeline.h"
#include "core/Container.h"
#include "core/home/HomeController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/im/ImServiceSetup.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <functional>

namespace nolu {
namespace {

// An upper bound, not a delay: QTest::qWaitFor keeps running the event loop and returns as soon as
// its condition holds, so 20 seconds are spent in full only by a wait that is about to fail.
constexpr int kAgentsWaitMs = 20'000;

// The shared ground for the tests here. SetUp puts the agents on the development server before any
// window exists, so the client's first load already sees them. A test then calls
// signInAndOpenAgents, which sets `window` and leaves the Agents tab showing. From there the
// finders walk the live item tree afresh on each call, the input helpers act on the window as a
// user would, and the server's recorded requests show what the client sent.
class AgentsTabProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // lines below would go on to use a server that may not have come up.
    if (HasFatalFailure()) return;
    dev::DevAgents& a = *server->agents();
    const QString me = server->startUserId();
    // A parent category that the server lost: its child's agent must still show.
    const QString lostParent = a.addCategory(me, QStringLiteral("Lost parent"));
    // The parent has to exist first because the child is created with its id. After the delete
    // below, that id stays in the child's record and points at no category.
    const QString orphan = a.addCategory(me, QStringLiteral("Orphan"), lostParent);
    orphanAgent = a.addAgent(me, QStringLiteral("Orphaned helper"), 1, orphan);
    // Translator goes into the first category listed for this user. The keyboard test depends on
    // it standing directly after Demo Agent in the same box, with no third agent there: it expects
    // exactly two items in the saved order.
    a.addAgent(me, QStringLiteral("Translator"), 1, a.categoryIdsOf(me).first(),
               Json{{"introduction", "Translates between English and Chinese."}});
    // The lost parent goes on the server only: its child keeps its parent id.
    server->agents()->handle(deleteRequest(lostParent), me);
    // The messaging side supplies this id and the agents side is addressed with the same one, so
    // one value serves for presence, renames, access pages and the private session.
    demoAgent = server->messaging()->agentUserId();
  }

  // Builds a request for handle() without going through the network. The path carries the /v1
  // prefix here, while the recorded requests that the tests compare have none, such as
  // "/agents/batch-sort". The id is put in as it stands, with no percent encoding.
  static dev::DevHttpRequest deleteRequest(const QString& categoryId) {
    dev::DevHttpRequest r;
    r.method = "DELETE";
    r.rawPath = "/v1/agents/categories/" + categoryId.toUtf8();
    r.path = QString::fromUtf8(r.rawPath);
    return r;
  }

  // Shows the program, signs in through the login controller, switches tab through the home
  // controller and ends once the list has loaded and a frame has been drawn. Everything a test
  // wants in the first load, such as extra agents, feature flags or forced failures, has to be set
  // on the server before this call.
  void signInAndOpenAgents(QSize size = {1280, 720}) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    // The login controller is looked up in the container, which gives null until the login side
    // has been built, so showing the window is not enough to go on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kAgentsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    // The result of login() is not looked at; success is read from the route instead. On failure
    // the program's log lines are printed, since the route alone would not tell why the sign-in
    // stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs))
        << log.lines().join('\n').toStdString();
    HomeController* home = container.find<HomeController>();
    ASSERT_NE(home, nullptr);
    home->onTabTapped(1);
    // The orphan's tile is the signal that the tab is ready: it can appear only after the agents
    // have been loaded and the one with the missing parent has been given a box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile(QStringLiteral("Orphaned helper")) != nullptr; }, kAgentsWaitMs))
        << log.lines().join('\n').toStdString();
    // Tiles can exist before they have been laid out. A drawn frame gives them their sizes and
    // places, which the pointer helpers read.
    ASSERT_TRUE(test::waitForFrame(window));
  }

  // The page on top of the stack is the last in the list. Before the first page is pushed the list
  // is empty and an empty string comes back, so a wait comparing routes simply goes on waiting.
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }

  // Walks the tree depth first and adds a parent before its children, siblings in childItems()
  // order; the tests that compare titles or row names rely on that order. A hidden item cuts off
  // its whole subtree. Visible here means Qt Quick's own flag: an item scrolled out of the window
  // still counts.
  static void collect(QQuickItem* item, const char* name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == QLatin1String(name)) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> all(const char* name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  // The first visible tile with this name, or null, which makes it usable as a wait condition.
  // Names therefore have to be unique among the agents a test looks up. Pointers are best fetched
  // again after a reload, because the list may have built new tiles.
  QQuickItem* tile(const QString& name) const {
    for (QQuickItem* t : all("agentTile"))
      if (t->property("name").toString() == name) return t;
    return nullptr;
  }
  QQuickItem* chip(const QString& title) const {
    for (QQuickItem* c : all("agentSectionChip"))
      if (c->property("Accessible.name").toString() == title || chipTitle(c) == title) return c;
    return nullptr;
  }
  // The title belongs to the chip's visual parent, not to the chip itself, so it is read one level
  // up. A chip with no parent gives an empty title.
  static QString chipTitle(QQuickItem* chip) {
    QQuickItem* line = chip->parentItem();
    return line ? line->property("title").toString() : QString();
  }
  // Scene coordinates are what the QTest mouse calls take as window positions. toPoint rounds to
  // the nearest pixel: an item at x = 100 with width 25 has its centre at 112.5, which becomes
  // 113.
  QPoint centreOf(QQuickItem* item) const {
    return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
  }
  AgentsListController* controller() { return container.find<AgentsListController>(); }
  // A shown text item reads `text` (the tiles draw their names themselves,
  // so only the name tip is one).
  bool tipShows(const QString& text) const {
    // The lambda calls itself, so it needs a named std::function to refer to; an `auto` lambda
    // could not name itself. It captures that variable by reference and so must not outlive this
    // method.
    std::function<bool(QQuickItem*)> shows = [&](QQuickItem* item) {
      if (!item || !item->isVisible()) return false;
      if (item->inherits("QQuickText") && item->property("text").toString() == text) return true;
      for (QQuickItem* child : item->childItems())
        if (shows(child)) return true;
      return false;
    };
    return shows(window->contentItem());
  }

  // Does nothing at all unless NOLU_SHOTS_DIR is set. The settling waits below are skipped too in
  // a normal run, so a test that needs the window settled after a resize or a transition has to
  // wait for that itself, as several do with waitForFrames.
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(450);  // transitions (a page's slide, a sheet's rise) come to rest first
    EXPECT_TRUE(test::waitForFrames(window, 2));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  // A pointer that comes to the item, presses and lets go, as a hand does.
  // Waits until the item stands still (a menu grows in as it opens), then
  // clicks its centre.
  void click(QQuickItem* item) {
    // A null item ends this helper with a failure in place of a crash further down, so callers can
    // pass the result of a finder directly.
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kAgentsWaitMs));
    // The centre is taken after the item has come to rest. Taken earlier, while a menu or sheet is
    // still moving, it would be a point the item has already left by the time of the press.
    const QPoint at = centreOf(item);
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // The release follows the press by 30 ms, far below the 650 ms that the drag test holds the
    // button to get a long press, so this stays a plain click.
    QTest::mouseRelease(window, Qt::LeftButton, {}, at, 30);
  }
  // The keys go to whatever item has the keyboard, not to a given field, so the focus must be in
  // place before the call. The text is sent byte by byte, which suits ASCII only. A capital letter
  // arrives as written, though no Shift is sent with it.
  void typeText(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
  }

  // Null until signInAndOpenAgents has run. The finders and input helpers use it without a check,
  // so none of them may be called before that.
  QQuickWindow* window = nullptr;
  QString orphanAgent;
  QString demoAgent;
};

TEST_F(AgentsTabProgram, BothViewsTheOrphansAndThePresenceDot) {
  // The capture starts before sign-in so that warnings raised while the pages are first built are
  // counted too. It is read at the very end, after both views have been shown.
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  // The expected heading comes from the translation table rather than from a literal, so it
  // follows the language in force at this point. The other three headings are names stored on the
  // server and are not translated.
  const QString uncategorised = Translations::app().text(QStringLiteral("ai_agents_uncategorized"));
  // The orphan's agent sits in the uncategorised box, which comes last.
  QStringList titles;
  for (QQuickItem* header : all("agentSectionHeader")) titles << header->property("title").toString();
  // Comparing the whole list checks more than the order: "Orphan" must not show up as a box of its
  // own, although that category still exists on the server.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Work"), QStringLiteral("Research"), QStringLiteral("Personal"),
                                 uncategorised}));
  QQuickItem* orphaned = tile(QStringLiteral("Orphaned helper"));
  ASSERT_NE(orphaned, nullptr);
  // The uncategorised box has the section id "0", which stands for no category. The tile carries
  // this and not the id of the orphaned category that its agent still belongs to on the server.
  EXPECT_EQ(orphaned->property("tileData").toMap().value(QStringLiteral("sectionId")).toString(), QStringLiteral("0"));
  saveShot(QStringLiteral("agents-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agents-700-en"));
  window->resize(1920, 1080);
  saveShot(QStringLiteral("agents-1920-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  window->resize(700, 720);
  saveShot(QStringLiteral("agents-700-zh"));
  // The language is a setting of the whole program, not of this window. It has to go back to
  // English before the accessible name further down is compared, as that name contains English
  // words.
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  window->resize(1280, 720);

  // The demo agent is online; a presence packet turns its dot amber.
  const auto online = [&] {
    // The tile is looked up on each call, as an update may replace it. A missing tile reads as
    // offline, so the wait for online before the change and the one after it also show that the
    // tile was there on both sides.
    QQuickItem* demo = tile(QStringLiteral("Demo Agent"));
    return demo ? demo->property("tileData").toMap().value(QStringLiteral("online")).toBool() : false;
  };
  ASSERT_TRUE(QTest::qWaitFor(online, kAgentsWaitMs));
  // The change is made on the server alone and the test asks the client for nothing, so the dot
  // can follow only if the client takes in what the server sends it.
  server->agents()->setAgentOnline(demoAgent, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !online(); }, kAgentsWaitMs));
  server->agents()->setAgentOnline(demoAgent, true);
  EXPECT_TRUE(QTest::qWaitFor(online, kAgentsWaitMs));

  // The host view: one box per computer.
  QQuickItem* toggle = test::findItem(window->contentItem(), QStringLiteral("agentsViewToggle"));
  // The toggle is found once and pressed again later to come back from the host view. Which view
  // is showing is told by the name of its scroll area, not by the toggle.
  ASSERT_NE(toggle, nullptr);
  // The window was just resized back from 700 px: the title bar moves until the page settles.
  ASSERT_TRUE(test::waitUntilAtRest(toggle, kAgentsWaitMs));
  click(toggle);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return test::findItem(window->contentItem(), QStringLiteral("home_agents_hostname_scroll")) != nullptr; },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrame(window));
  titles.clear();
  for (QQuickItem* header : all("agentSectionHeader")) titles << header->property("title").toString();
  // The headings are now computer names, so none of the category titles may remain. The list was
  // cleared above because `titles` still held those of the first view.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("studio-mac"), QStringLiteral("build-box")}));
  saveShot(QStringLiteral("agents-host-1280-en"));
  click(toggle);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return test::findItem(window->contentItem(), QStringLiteral("home_agents_scroll")) != nullptr; },
      kAgentsWaitMs));
  // Named for a screen reader, every control on the way.
  test::enableAccessibility();
  // Accessibility is switched on just before this, and a frame is drawn so that the tree read next
  // describes items that have been laid out.
  ASSERT_TRUE(test::waitForFrame(window));
  const auto nodes = test::accessibleTree(window);
  EXPECT_EQ(test::accessibilityFaults(window, nodes), QStringList());
  // One tile's full spoken name: agent, kind, state and a last part, joined by commas. "Online"
  // can match only because the demo agent was set online again above and the language was put back
  // to English.
  EXPECT_NE(test::findNode(nodes, QAccessible::Button, QStringLiteral("Demo Agent, Claude Code, Online, Main")),
            nullptr)
      << test::describeTree(nodes).toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// With more agents than fit, the scroll bar stands along the list's right
// edge as tall as the list, and a wheel turn moves it (it came as a 12 px
// square at the list's top left).
TEST_F(AgentsTabProgram, TheScrollBarStandsAlongTheListsRightEdge) {
  // These are added before sign-in, so the first load already holds them. The empty last argument
  // gives them no category. Forty more tiles than the usual few make the list longer than a window
  // 720 px high.
  for (int i = 0; i < 40; ++i)
    server->agents()->addAgent(server->startUserId(), QStringLiteral("Helper %1").arg(i), 1, QString());
  signInAndOpenAgents();
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("home_agents_scroll"));
  ASSERT_NE(list, nullptr);
  QQuickItem* bar = nullptr;
  // The assignment inside the condition keeps the pointer from the attempt that succeeded, so the
  // bar does not have to be searched for again afterwards. The same form is used in later tests.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (bar = test::findItem(window->contentItem(), QStringLiteral("agentsScrollBar"))) != nullptr; },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 2));
  // The bar's rectangle is turned into the list's own coordinates, so the checks hold wherever the
  // list sits in the window. For a list 1000 px wide and a bar 12 px wide, the bar should start at
  // x = 988 and its right edge should be at 1000. One pixel of tolerance allows for rounding.
  const QRectF inList = bar->mapRectToItem(list, QRectF(0, 0, bar->width(), bar->height()));
  EXPECT_NEAR(inList.right(), list->width(), 1.0);
  EXPECT_NEAR(inList.top(), 0.0, 1.0);
  EXPECT_NEAR(inList.height(), list->height(), 1.0);
  EXPECT_TRUE(bar->isVisible());
  // The bar's `size` is the share of the content that can be seen: 600 px shown out of 1200 gives
  // 0.5, and 1.0 means everything fits. Below 1.0 there is something to scroll, which also proves
  // that the forty agents were enough.
  EXPECT_LT(bar->property("size").toDouble(), 1.0) << "the list is longer than the window";
  saveShot(QStringLiteral("agents-scrollbar-1280-en"));
}

TEST_F(AgentsTabProgram, TheSheetsNewChatMakesTheSessionAndOpensTheChat) {
  signInAndOpenAgents();
  QQuickItem* translator = tile(QStringLiteral("Translator"));
  ASSERT_NE(translator, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(translator, kAgentsWaitMs));
  click(translator);
  QQuickItem* newChat = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The action can be in the tree before the sheet has opened or been laid out. Visibility
        // and a width above zero are checked as well, or the click could aim at an item that has
        // no area yet.
        newChat = test::findItem(window->contentItem(), QStringLiteral("agentAction_new_chat"));
        return newChat && newChat->isVisible() && newChat->width() > 0;
      },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 12));  // the sheet slides up
  saveShot(QStringLiteral("agents-sheet-1280-en"));
  EXPECT_NE(test::findItem(window->contentItem(), QStringLiteral("agentSheetIntroduction")), nullptr);
  // Counted just before the click, so anything sent during sign-in is left out. Together with the
  // check for `before + 1` after the chat has opened, this shows that one click makes one session,
  // not none and not two.
  const int before = server->callCount(QStringLiteral("/sessions/create"));
  click(newChat);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  EXPECT_EQ(server->callCount(QStringLiteral("/sessions/create")), before + 1);
  // The arguments of the page on top of the stack are what the chat was opened with. They must
  // describe the agent whose tile was clicked, in a private chat.
  const QVariantMap args = shell->navigator().pages().back()->arguments().toMap();
  EXPECT_EQ(args.value(QStringLiteral("title")).toString(), QStringLiteral("Translator"));
  EXPECT_EQ(args.value(QStringLiteral("type")).toString(), QStringLiteral("private"));
}

TEST_F(AgentsTabProgram, TheKeyboardAndADragMoveAnAgentWithTheSameRequests) {
  signInAndOpenAgents();
  // The keyboard: a tile takes the focus, Right goes to the next one, and
  // Ctrl+Left moves that one place earlier (Demo Agent, Translator in Work).
  QQuickItem* demo = tile(QStringLiteral("Demo Agent"));
  ASSERT_NE(demo, nullptr);
  // Focus is given with the Tab reason, as if the user had arrived by keyboard. Controls can tell
  // this from a focus set by pointer, for instance when deciding whether to show a focus mark.
  demo->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(demo->hasActiveFocus());
  // Clearing here makes index 0 of the recorded requests the first one caused by the keys that
  // follow. The checks below read the save from that index.
  server->agents()->clearRequests();
  QTest::keyClick(window, Qt::Key_Right);
  QQuickItem* focused = window->activeFocusItem();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->property("name").toString(), QStringLiteral("Translator"));
  // The tile holding the keyboard names its agent whole, as the pointer's does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tipShows(QStringLiteral("Translator")); }, kAgentsWaitMs));
  // The id is kept because a reload may replace the tiles. Later checks ask which agent has the
  // focus, not which item object.
  const QString translatorId = focused->property("agentId").toString();
  QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
  // Four requests are the whole exchange: one PUT that saves the order and three GETs that load
  // categories, own agents and shared agents again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->agents()->requests().size() >= 4; }, kAgentsWaitMs));
  const auto sequenceOf = [&] {
    QStringList out;
    for (const auto& r : server->agents()->requests()) out << QString::fromLatin1(r.method + ' ' + r.rawPath);
    return out;
  };
  // The save has to come first, since a list read before it would bring back the old order. The
  // three reads may arrive in any order among themselves, so they are sorted before the
  // comparison. An ASSERT in here leaves the lambda, not the test.
  const auto expectReloadAfterSave = [&](const QStringList& sequence) {
    ASSERT_GE(sequence.size(), 4);
    EXPECT_EQ(sequence[0], QStringLiteral("PUT /agents/batch-sort"));
    QStringList reload = sequence.mid(1, 3);
    reload.sort();
    EXPECT_EQ(reload, (QStringList{QStringLiteral("GET /agents/categories/list"), QStringLiteral("GET /agents/list"),
                                   QStringLiteral("GET /agents/shared-with-me")}));
  };
  expectReloadAfterSave(sequenceOf());
  // The body lists the box in its new order. Before the key press it was Demo Agent, Translator;
  // moving Translator one place earlier gives Translator, Demo Agent, so both agents are sent and
  // not just the one that moved.
  const Json items = Json::parse(server->agents()->requests()[0].body.toStdString())["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["agent_id"], translatorId.toStdString());
  EXPECT_EQ(items[1]["agent_id"], demoAgent.toStdString());
  // The moved tile keeps the focus where it went.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* now = window->activeFocusItem();
        return now && now->property("agentId").toString() == translatorId &&
               now->property("tileData").toMap().value(QStringLiteral("index")).toInt() == 0;
      },
      kAgentsWaitMs));

  // Its menu, opened before on the same tile, knows it is first now: "Move
  // up" is offered only while it can move (Demo Agent is first again after
  // "Move down"; then "Move up" is open to it once more).
  const auto menuEntry = [&](const char* name) -> QQuickItem* {
    // Hidden entries are left out by all(), so null means that the menu is closed or has not
    // opened yet. This one lookup therefore serves both to wait for the menu and to wait until it
    // has gone.
    const QList<QQuickItem*> found = all(name);
    return found.isEmpty() ? nullptr : found.first();
  };
  const auto openMenuOnFocused = [&] {
    // The Menu key goes to the item that has the keyboard, so the focused tile's menu opens
    // without any pointer position. The result of the wait is returned for the caller to assert.
    QTest::keyClick(window, Qt::Key_Menu);
    return QTest::qWaitFor([&] { return menuEntry("agentMenuMoveUp") != nullptr; }, kAgentsWaitMs);
  };
  ASSERT_TRUE(openMenuOnFocused());
  // Translator has index 0 now, so it can go down but not up. After "Move down" it has index 1 of
  // 2 and the two states swap, which would fail if the menu kept what it knew from its first
  // opening.
  EXPECT_FALSE(menuEntry("agentMenuMoveUp")->isEnabled()) << "first in its box";
  EXPECT_TRUE(menuEntry("agentMenuMoveDown")->isEnabled());
  server->agents()->clearRequests();
  click(menuEntry("agentMenuMoveDown"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* now = window->activeFocusItem();
        return now && now->property("agentId").toString() == translatorId &&
               now->property("tileData").toMap().value(QStringLiteral("index")).toInt() == 1;
      },
      kAgentsWaitMs));
  ASSERT_TRUE(openMenuOnFocused());
  EXPECT_TRUE(menuEntry("agentMenuMoveUp")->isEnabled()) << "second again";
  EXPECT_FALSE(menuEntry("agentMenuMoveDown")->isEnabled()) << "last in its box";
  QTest::keyClick(window, Qt::Key_Escape);
  // The menu must be gone before the drag starts. While it is open, the press meant for the tile
  // would go to the menu's layer instead.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menuEntry("agentMenuMoveUp") == nullptr; }, kAgentsWaitMs));

  // A long press, a move onto the empty Personal box, a release.
  QQuickItem* translator = tile(QStringLiteral("Translator"));
  QQuickItem* personal = nullptr;
  // The loop keeps the last match, so this is the final empty-box area in the tree's order. Its
  // section id is read below and is what the saved request is compared with.
  for (QQuickItem* room : all("agentSectionRoom")) personal = room;
  ASSERT_NE(translator, nullptr);
  ASSERT_NE(personal, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(translator, kAgentsWaitMs));
  const QString personalId = personal->property("sectionId").toString();
  server->agents()->clearRequests();
  // Both points are taken before the press. Once the drag has begun the tile follows the pointer,
  // so its centre would no longer be the place where the press happened.
  const QPoint from = centreOf(translator);
  const QPoint to = centreOf(personal);
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  // The button is held still for longer than a click, so the press counts as a long press and
  // picks the tile up. Moving earlier could be taken for something else, such as scrolling the
  // list.
  QTest::qWait(650);
  // Eight moves stand for a hand on its way, as a single jump could pass over what the drag needs
  // to see. Multiplying before dividing matters, since `i / 8` alone is 0 until i is 8. For a
  // distance of 100 px the first step is 12.5, rounded to 13, and the last lands exactly on `to`.
  for (int i = 1; i <= 8; ++i) QTest::mouseMove(window, from + (to - from) * i / 8);
  ASSERT_TRUE(test::waitForFrame(window));
  saveShot(QStringLiteral("agents-drag-1280-en"));
  QTest::mouseRelease(window, Qt::LeftButton, {}, to);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* t = tile(QStringLiteral("Translator"));
        return t && t->property("tileData").toMap().value(QStringLiteral("sectionId")).toString() == personalId;
      },
      kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  expectReloadAfterSave(sequenceOf());
  // The whole body is compared, so nothing else may be sent. The target box was empty, which gives
  // the agent place 0, and the box it left is not renumbered: Demo Agent does not appear.
  EXPECT_EQ(Json::parse(server->agents()->requests()[0].body.toStdString()),
            (Json{{"items", Json::array({Json{{"agent_id", translatorId.toStdString()},
                                              {"category_id", personalId.toStdString()},
                                              {"sort_order", 0}}})}}));
}

// The tile menu's "Move to category", by the keyboard (Menu key, arrows,
// Return) and by the mouse, sends what a drag onto the box sends; a
// category's own "Move to" gives it a new parent, a category with children
// among the choices.
TEST_F(AgentsTabProgram, TheMenusMoveAnAgentIntoACategoryAndACategoryUnderANewParent) {
  signInAndOpenAgents();
  dev::DevAgents& a = *server->agents();
  // Reads the box from the tile on screen, while `field` below reads the server's own record. The
  // waits on the tile show that the client has caught up; the checks on the record show what was
  // really stored.
  const auto categoryOf = [&](const QString& name) {
    QQuickItem* t = tile(name);
    return t ? t->property("tileData").toMap().value(QStringLiteral("sectionId")).toString() : QString();
  };
  // Gives strings and numbers alike as text, so a parent id stored as the number 12 compares equal
  // to the id string "12". Whatever is absent or of another type gives an empty string. The
  // contains() test is needed because reading a missing key from a constant Json object is not
  // allowed.
  const auto field = [&](const QString& id, const char* key) {
    const Json record = a.categoryRecord(id);
    const Json& v = record.is_object() && record.contains(key) ? record[key] : Json();
    return v.is_string()   ? QString::fromStdString(v.get<std::string>())
           : v.is_number() ? QString::number(v.get<qint64>())
                           : QString();
  };
  QString personalId, workId, researchId;
  // The ids are made by the server, so they are found by name. The asserts after the loop matter:
  // an empty id would equal the empty text that the helpers return for something missing, and a
  // later comparison could pass for the wrong reason.
  for (const QString& id : a.categoryIdsOf(server->startUserId())) {
    if (field(id, "name") == QStringLiteral("Personal")) personalId = id;
    if (field(id, "name") == QStringLiteral("Work")) workId = id;
    if (field(id, "name") == QStringLiteral("Research")) researchId = id;
  }
  ASSERT_FALSE(personalId.isEmpty());
  ASSERT_FALSE(workId.isEmpty());
  ASSERT_FALSE(researchId.isEmpty());

  // The keyboard: the Menu key on the Translator tile, down to the submenu,
  // Right into it, down to Personal, Return.
  QQuickItem* translator = tile(QStringLiteral("Translator"));
  ASSERT_NE(translator, nullptr);
  translator->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(translator->hasActiveFocus());
  a.clearRequests();
  QTest::keyClick(window, Qt::Key_Menu);
  QQuickItem* into = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QList<QQuickItem*> found = all("agentMenuMoveIntoItem");
        into = found.isEmpty() ? nullptr : found.first();
        return into != nullptr;
      },
      kAgentsWaitMs));
  // Down is pressed until the submenu's entry has the focus, at most eight times, so the test does
  // not depend on how many entries stand above it. The bound stops an endless loop if the entry is
  // never reached, and the assert that follows reports that case.
  for (int i = 0; i < 8 && !(window->activeFocusItem() &&
                             window->activeFocusItem()->objectName() == QStringLiteral("agentMenuMoveIntoItem"));
       ++i)
    QTest::keyClick(window, Qt::Key_Down);
  ASSERT_EQ(window->activeFocusItem()->objectName(), QStringLiteral("agentMenuMoveIntoItem"));
  QTest::keyClick(window, Qt::Key_Right);
  // Looks for a choice by the category's name among the visible entries. Null means either that
  // the submenu is not open or that the category is not offered, so a check that something is
  // missing is useful only after another target has been seen.
  const auto target = [&](const QString& name) -> QQuickItem* {
    for (QQuickItem* item : all("agentMenuMoveTarget"))
      if (item->property("targetName").toString() == name) return item;
    return nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return target(QStringLiteral("Personal")) != nullptr; }, kAgentsWaitMs));
  for (int i = 0; i < 8 && window->activeFocusItem() != target(QStringLiteral("Personal")); ++i)
    QTest::keyClick(window, Qt::Key_Down);
  ASSERT_EQ(window->activeFocusItem(), target(QStringLiteral("Personal")));
  QTest::keyClick(window, Qt::Key_Return);
  // The tile changes box after the move was saved and the list read again. Once this holds, the
  // recorded requests can be checked without a further wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return categoryOf(QStringLiteral("Translator")) == personalId; }, kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  ASSERT_FALSE(a.requests().isEmpty());
  EXPECT_EQ(a.requests()[0].rawPath, QByteArray("/agents/batch-sort"));

  // The mouse: a right click on the tile, the submenu, Research (Work has
  // child categories: it takes no agents itself).
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile(QStringLiteral("Translator")) != nullptr; }, kAgentsWaitMs));
  // Fetched again: the move has rebuilt the list, and the pointer from the keyboard part may refer
  // to a tile that no longer exists.
  translator = tile(QStringLiteral("Translator"));
  ASSERT_TRUE(test::waitUntilAtRest(translator, kAgentsWaitMs));
  QTest::mouseClick(window, Qt::RightButton, {}, centreOf(translator));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("agentMenuMoveIntoItem").isEmpty(); }, kAgentsWaitMs));
  click(all("agentMenuMoveIntoItem").first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return target(QStringLiteral("Research")) != nullptr; }, kAgentsWaitMs));
  // Research is visible by now, so the submenu is open and this null does mean that Work is not
  // offered to an agent. For the category's own menu below, Work is offered.
  EXPECT_EQ(target(QStringLiteral("Work")), nullptr);
  QQuickItem* research = target(QStringLiteral("Research"));
  ASSERT_TRUE(test::waitUntilAtRest(research, kAgentsWaitMs));
  click(research);
  ASSERT_TRUE(QTest::qWaitFor([&] { return categoryOf(QStringLiteral("Translator")) == researchId; }, kAgentsWaitMs));

  // A category under a new parent, one with children among the choices:
  // Personal becomes Work's last child, after Research.
  QQuickItem* personalChip = chip(QStringLiteral("Personal"));
  ASSERT_NE(personalChip, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(personalChip, kAgentsWaitMs));
  QTest::mouseClick(window, Qt::RightButton, {}, centreOf(personalChip));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("agentMenuMoveIntoItem").isEmpty(); }, kAgentsWaitMs));
  click(all("agentMenuMoveIntoItem").first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return target(QStringLiteral("Work")) != nullptr; }, kAgentsWaitMs));
  EXPECT_EQ(target(QStringLiteral("Personal")), nullptr) << "not into itself";
  click(target(QStringLiteral("Work")));
  // Read from the server's record. A category's parent is compared here by id, with `field`
  // turning a numeric id into text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return field(personalId, "parent_id") == workId; }, kAgentsWaitMs));
  EXPECT_EQ(field(researchId, "parent_id"), workId);
  // Places among the children count from 0. Research was there first, so Personal, added at the
  // end, gets 1. The check above makes sure that Research itself was not moved away.
  EXPECT_EQ(field(personalId, "sort_order").toInt(), 1);
}

TEST_F(AgentsTabProgram, RenamingAnAgentRenamesItsPrivateSession) {
  signInAndOpenAgents();
  Messaging* m = messagingOf(container.find<ImService>());
  ASSERT_NE(m, nullptr);
  const QString session = server->messaging()->demoSessionId();
  // The rename can reach a session only if the client already has it, so the test waits for the
  // list to hold the demo session before it changes the name.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->sessions.findSession(session).has_value(); }, kAgentsWaitMs));
  AgentService* agents = container.find<AgentService>();
  ASSERT_NE(agents, nullptr);
  const std::optional<AgentModel> renamed =
      QCoro::waitFor(agents->updateAgent(demoAgent, Json{{"agent_name", "Demo Bot"}}));
  ASSERT_TRUE(renamed);
  // The session holds the name twice, as its title and as the nickname of the other side. Both
  // must change, or different parts of the program could show different names.
  const auto renamed_ = [&] {
    const std::optional<SessionModel> now = m->sessions.findSession(session);
    return now && now->title == QStringLiteral("Demo Bot") && now->peer_nickname == QStringLiteral("Demo Bot");
  };
  EXPECT_TRUE(QTest::qWaitFor(renamed_, kAgentsWaitMs));
  std::optional<SessionModel> s;
  ImService* im = container.find<ImService>();
  ASSERT_TRUE(im);
  // A fresh sync writes the server's list over the client's. If the new name were a change on the
  // client alone, the check after this would find the old one again.
  QCoro::waitFor(im->syncSessionsFromServer(true));
  s = m->sessions.findSession(session);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, QStringLiteral("Demo Bot"));
  // The tile shows the new name too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tile(QStringLiteral("Demo Bot")) != nullptr; }, kAgentsWaitMs));
}

// The order that lost renames: a session sync reads the server's list, the
// rename lands while that answer is on its way, then the sync writes the list
// it read. The rename must outlast it (applied once more after the sync).
TEST_F(AgentsTabProgram, ARenameLandingDuringASessionSyncOutlastsIt) {
  signInAndOpenAgents();
  Messaging* m = messagingOf(container.find<ImService>());
  ImService* im = container.find<ImService>();
  AgentService* agents = container.find<AgentService>();
  ASSERT_TRUE(m && im && agents);
  const QString session = server->messaging()->demoSessionId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->sessions.findSession(session).has_value(); }, kAgentsWaitMs));
  // No other sync may be under way. Otherwise the single stalled request counted below might
  // belong to that one, and the order this test sets up would not be certain.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m->sessionSync.isAnySyncRunning(); }, kAgentsWaitMs));
  const QString oldName = m->sessions.findSession(session)->title;
  ASSERT_FALSE(oldName.isEmpty());
  const auto titleOf = [&] {
    const std::optional<SessionModel> now = m->sessions.findSession(session);
    return now ? now->title : QString();
  };

  // A sync whose listing request is held by the server.
  const QString listing = QStringLiteral("/sessions/list");
  // The stall has to be in place before the sync starts, or the request could be answered at once
  // and leave no time for the rename to land in between.
  server->stallRoute(listing);
  // The task is kept and not waited for. It starts to run at the call and stops at the held
  // request; waiting here would block the test, because the release comes further down.
  QCoro::Task<> sync = im->syncSessionsFromServer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, kAgentsWaitMs));

  // The rename lands while that sync waits: applied at once, and the
  // rename ends only once it was applied again after the sync.
  QCoro::Task<std::optional<AgentModel>> rename = agents->updateAgent(demoAgent, Json{{"agent_name", "Demo Bot"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return titleOf() == QStringLiteral("Demo Bot"); }, kAgentsWaitMs));

  // The held sync answers with the list as it was before the rename.
  server->messaging()->markAgentUser(demoAgent, oldName);
  // The order of these steps makes the race. The old name is put back before the release so that
  // the held answer carries it, the stall is lifted so that later listings pass, and the new name
  // returns only after the release. With the new name in that answer, the sync would do no harm
  // and the test would prove nothing.
  server->clearRouteOverride(listing);
  ASSERT_EQ(server->releaseStalled(listing), 1);
  server->messaging()->markAgentUser(demoAgent, QStringLiteral("Demo Bot"));
  // The sync is awaited first and the rename after it, matching the order in which they can end.
  // Tasks cannot be copied, so each is moved into the wait.
  QCoro::waitFor(std::move(sync));
  ASSERT_TRUE(QCoro::waitFor(std::move(rename)));
  EXPECT_EQ(titleOf(), QStringLiteral("Demo Bot"));
  EXPECT_EQ(m->sessions.findSession(session)->peer_nickname, QStringLiteral("Demo Bot"));
  // The store holds it too: a reload from it keeps it.
  QCoro::waitFor(m->sessions.reloadSessionsFromStore(false));
  EXPECT_EQ(titleOf(), QStringLiteral("Demo Bot"));
}

TEST_F(AgentsTabProgram, TheCategoriesPageAddsRenamesAndDeletesByKeyboard) {
  signInAndOpenAgents();
  QQuickItem* manage = test::findItem(window->contentItem(), QStringLiteral("agentsCategoriesButton"));
  ASSERT_NE(manage, nullptr);
  manage->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/agent/categories"); }, kAgentsWaitMs))
      << currentRoute().toStdString() << log.lines().join(u'\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentCategoryRow").size() >= 3; }, kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  saveShot(QStringLiteral("agent-categories-1280-en"));
  // Names come from each row's model data, in tree order. Besides checking the content, the
  // position in this list is used below as the index to select, so it must match the order of the
  // list view.
  const auto rowNames = [&] {
    QStringList names;
    for (QQuickItem* row : all("agentCategoryRow"))
      names << row->property("modelData").toMap().value(QStringLiteral("name")).toString();
    return names;
  };
  // The orphan (its parent is gone) is not on the page; the rest in tree order.
  EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Work"), QStringLiteral("Research"), QStringLiteral("Personal")}));

  // Add a top-level category: the add button, a name, Enter.
  QQuickItem* add = test::findItem(window->contentItem(), QStringLiteral("agentCategoryAddTop"));
  ASSERT_NE(add, nullptr);
  add->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  QQuickItem* field = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        field = test::findItem(window->contentItem(), QStringLiteral("agentCategoryNameField"));
        // An open field is not enough: the keys that follow go to whatever has the focus, so the
        // test waits until the name field has it.
        return field && field->hasActiveFocus();
      },
      kAgentsWaitMs));
  QTest::keyClick(window, Qt::Key_Return);  // blank: refused with a message
  // The refused Return leaves the editor open with its message, and the typing that follows goes
  // into the same field, so no new opening is needed.
  QQuickItem* error = test::findItem(window->contentItem(), QStringLiteral("agentCategoryNameError"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  typeText("Archive");
  saveShot(QStringLiteral("agent-categories-editor-700-en"));

  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().contains(QStringLiteral("Archive")); }, kAgentsWaitMs));

  // Rename it: F2 on its row in the list.
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("agentCategoryList"));
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus(Qt::TabFocusReason);
  // Sets the current row by its place among the names, for example 3 when "Archive" comes after
  // Work, Research and Personal. The wait above has already seen the name, so indexOf cannot give
  // -1 here.
  list->setProperty("currentIndex", int(rowNames().indexOf(QStringLiteral("Archive"))));
  QTest::keyClick(window, Qt::Key_F2);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        field = test::findItem(window->contentItem(), QStringLiteral("agentCategoryNameField"));
        // The filled-in text tells this editor from the one used for adding, which starts blank.
        // Without that condition, a field still left from before could satisfy the wait.
        return field && field->hasActiveFocus() && field->property("text").toString() == QStringLiteral("Archive");
      },
      kAgentsWaitMs));
  typeText("Old things");  // the name was selected: typed over
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames().contains(QStringLiteral("Old things")); }, kAgentsWaitMs))
      << rowNames().join(u',').toStdString() << " field " << field->property("text").toString().toStdString();

  // Delete asks first; the confirmation deletes.
  list->forceActiveFocus(Qt::TabFocusReason);
  list->setProperty("currentIndex", int(rowNames().indexOf(QStringLiteral("Old things"))));
  QTest::keyClick(window, Qt::Key_Delete);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (confirm = test::findItem(window->contentItem(), QStringLiteral("dialogConfirm"))) != nullptr; },
      kAgentsWaitMs));
  saveShot(QStringLiteral("agent-categories-delete-1280-en"));
  // Return is sent to the window and not clicked on the button, which shows that the open dialog
  // takes the keyboard and confirms with it.
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rowNames().contains(QStringLiteral("Old things")); }, kAgentsWaitMs));
  // Escape leaves the page, and the tab shows the change.
  QQuickItem* page = test::findItem(window->contentItem(), QStringLiteral("agentCategoriesPage"));
  ASSERT_NE(page, nullptr);
  // Escape is handled within the page, so the focus is put there first; the closed dialog may have
  // left it elsewhere.
  page->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
}

// ---------------------------------------------------------------- the pages about one agent

class AgentAccessPagesProgram : public AgentsTabProgram {
 protected:
  // The demo agent's sheet, then one of its actions.
  void openFromDemoSheet(const QString& action, const char* pageName) {
    QQuickItem* demo = tile(QStringLiteral("Demo Agent"));
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(demo, kAgentsWaitMs));
    click(demo);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          button = test::findItem(window->contentItem(), QStringLiteral("agentAction_") + action);
          return button && button->isVisible() && button->width() > 0;
        },
        kAgentsWaitMs));
    ASSERT_TRUE(test::waitForFrames(window, 12));  // the sheet slides up
    // The sheet may destroy its button as it closes. A QPointer turns null when that happens, so
    // the failure message can say that the button is gone without reading a dead object. The point
    // is kept for the same message.
    const QPointer<QQuickItem> pressed(button);
    const QPoint at = centreOf(button);
    click(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible(pageName) != nullptr; }, kAgentsWaitMs))
        << "the button " << (pressed && pressed->isVisible() ? "still shows" : "is gone") << ", the press point holds "
        << describe(topmostAt(at)) << ", the keyboard is on " << describe(window->activeFocusItem()) << "\n"
        << log.lines().join('\n').toStdString();
  }
  // The deepest item a press at `scenePoint` reaches first (the topmost by
  // stacking order at each level).
  QQuickItem* topmostAt(QPoint scenePoint) const {
    // Goes down one level at a time, changing the scene point into each item's own coordinates,
    // and stops at the item that has no child under the point. childAt considers visible children
    // only. It serves the failure message, to name what covered the button.
    QQuickItem* item = window->contentItem();
    for (;;) {
      const QPointF local = item->mapFromScene(scenePoint);
      QQuickItem* child = item->childAt(local.x(), local.y());
      if (!child) return item;
      item = child;
    }
  }
  static std::string describe(QQuickItem* item) {
    if (!item) return "nothing";
    return std::string(item->metaObject()->className()) + " '" + item->objectName().toStdString() + "'";
  }
  // Null when nothing visible has this name. Callers that use the result at once have made sure of
  // the item first, or pass it to a check.
  QQuickItem* visible(const char* name) const {
    const QList<QQuickItem*> found = all(name);
    return found.isEmpty() ? nullptr : found.first();
  }
  QQuickItem* logCard(const QString& ip) const {
    for (QQuickItem* c : all("agentConnectionLog"))
      if (c->property("ip").toString() == ip) return c;
    return nullptr;
  }
  // Searches below one item only. Each card or row has buttons with the same names, so a search
  // from the window could find the one on another card.
  static QQuickItem* inside(QQuickItem* root, const char* name) {
    return test::findItem(root, QString::fromLatin1(name));
  }
  // Uses no coordinates: the item gets the focus as if by Tab, and the key goes to the window,
  // which hands it to the focused item. Space is the default; tests pass Return for buttons and
  // tiles, and a letter key both to focus a text field and to type its first character.
  void press(QQuickItem* item, Qt::Key key = Qt::Key_Space) {
    item->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(item->hasActiveFocus());
    QTest::keyClick(window, key);
  }
  // The counterpart of deleteRequest for calls with a body. The caller gives the path without /v1,
  // which is added here.
  static dev::DevHttpRequest post(const QByteArray& rawPath, const Json& body) {
    dev::DevHttpRequest r;
    r.method = "POST";
    r.rawPath = "/v1" + rawPath;
    r.path = QString::fromUtf8(r.rawPath);
    r.body = QByteArray::fromStdString(body.dump());
    return r;
  }
};

TEST_F(AgentAccessPagesProgram, ConnectionSecurityBansByRangeAfterAskingAndUnbansByKeyboard) {
  dev::DevAgents& a = *server->agents();
  a.addConnectionLog(demoAgent, Json{{"client_type", "codex"},
                                     {"client_ip", "10.1.2.3"},
                                     {"ip_location", ""},
                                     {"geo_changed", true},
                                     {"connected_at", "2025-03-01T10:00:00Z"},
                                     {"disconnected_at", "2025-03-01T11:30:00Z"}});
  a.handle(post("/agents/" + demoAgent.toUtf8() + "/ip-rules",
                Json{{"rule_type", "ban"}, {"ip_cidr", "10.0.0.0/8"}, {"remark", "office network"}}),
           server->startUserId());
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  ASSERT_NO_FATAL_FAILURE(openFromDemoSheet(QStringLiteral("conn_security"), "agentConnectionsPage"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logCard(QStringLiteral("203.0.113.24")) != nullptr; }, kAgentsWaitMs));
  QQuickItem* ranged = logCard(QStringLiteral("10.1.2.3"));
  ASSERT_NE(ranged, nullptr);
  EXPECT_TRUE(ranged->property("banned").toBool()) << "inside the banned range: no ban button";
  EXPECT_EQ(all("agentBanRule").size(), 1);
  saveShot(QStringLiteral("agent-conn-security-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agent-conn-security-700-en"));
  window->resize(1280, 720);
  // The screenshot helper may have returned without waiting, so the layout at the restored width
  // needs frames of its own before a button's place is read.
  ASSERT_TRUE(test::waitForFrames(window, 3));

  // Ban asks first; the confirmation sends the rule and the card says banned.
  QQuickItem* card = logCard(QStringLiteral("203.0.113.24"));
  QQuickItem* ban = inside(card, "agentBanButton");
  ASSERT_NE(ban, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(ban, kAgentsWaitMs));
  // Cleared after the page has loaded, so that the check for an empty list while the question is
  // open speaks about the ban alone and not about the page's own reads.
  a.clearRequests();
  click(ban);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = visible("dialogConfirm")) != nullptr; }, kAgentsWaitMs));
  EXPECT_TRUE(visible("dialogMessage")->property("text").toString().contains(QStringLiteral("203.0.113.24")));
  EXPECT_TRUE(a.requests().isEmpty()) << "nothing before the answer";
  saveShot(QStringLiteral("agent-conn-ban-confirm-1280-en"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentBanRule").size() == 2; }, kAgentsWaitMs));
  // The card is looked up again on each try, as the change may rebuild the list. The number of
  // rules and the state of the card are waited for separately, since they need not change in the
  // same moment.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* c = logCard(QStringLiteral("203.0.113.24"));
        return c && c->property("banned").toBool();
      },
      kAgentsWaitMs));

  // Unban by keyboard, at once.
  QQuickItem* unban = nullptr;
  // There are two rules now, so the right one is chosen by its range. Removing it leaves the new
  // rule for the single address, and the card inside the range must stop being banned.
  for (QQuickItem* rule : all("agentBanRule"))
    if (rule->property("ip").toString() == QStringLiteral("10.0.0.0/8")) unban = inside(rule, "agentUnbanButton");
  ASSERT_NE(unban, nullptr);
  press(unban);
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentBanRule").size() == 1; }, kAgentsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !logCard(QStringLiteral("10.1.2.3"))->property("banned").toBool(); },
                              kAgentsWaitMs));

  test::enableAccessibility();
  ASSERT_TRUE(test::waitForFrame(window));
  EXPECT_EQ(test::accessibilityFaults(window, test::accessibleTree(window)), QStringList());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
}

// A page opened from an agent's sheet by keyboard gives the keyboard back
// to the agent's tile when it closes (the sheet's button that had it is
// gone; it went to the home page itself, and Tab started over).
TEST_F(AgentAccessPagesProgram, APageOpenedFromTheSheetByKeyboardGivesTheKeysBackToTheTile) {
  signInAndOpenAgents();
  QQuickItem* demo = tile(QStringLiteral("Demo Agent"));
  ASSERT_NE(demo, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(demo, kAgentsWaitMs));
  // The sheet is opened from the tile by keyboard, so the tile is where the keyboard has to return
  // to. A click would not set up the same starting point.
  press(demo, Qt::Key_Return);
  QQuickItem* button = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        button = test::findItem(window->contentItem(), QStringLiteral("agentAction_conn_security"));
        return button && button->isVisible() && button->width() > 0;
      },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 12));  // the sheet slides up
  press(button, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agentConnectionsPage") != nullptr; }, kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 12));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
  // Waits for this very tile and not for one of the same name. The route changes back first and
  // the focus may follow a little later, hence a wait and not a plain check.
  EXPECT_TRUE(QTest::qWaitFor([&] { return demo->hasActiveFocus(); }, kAgentsWaitMs))
      << "the keyboard is on "
      << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "");
}

TEST_F(AgentAccessPagesProgram, TheEditPageShowsNamesSavesIdsAndRotatesTheKeyOnlyAfterAsking) {
  dev::DevAgents& a = *server->agents();
  const QString me = server->startUserId();
  // Scout exists so that the introduction can mention it. The server stores a mention as @ with
  // the agent's id, the page shows it with the name, and saving must turn it back: for an id X,
  // "Ask @X first." is shown as "Ask @Scout first." and saved with " Thanks" at the end as "Ask @X
  // first. Thanks".
  const QString helper = a.addAgent(me, QStringLiteral("Scout"), 1);
  dev::DevHttpRequest put;
  put.method = "PUT";
  put.rawPath = "/v1/agents/" + demoAgent.toUtf8();
  put.path = QString::fromUtf8(put.rawPath);
  put.body = QByteArray::fromStdString(Json{{"introduction", ("Ask @" + helper + " first.").toStdString()}}.dump());
  a.handle(put, me);
  // The feature flag is set before sign-in so that the client has it when the page is built. The
  // voice kind chosen near the end of this test is offered because of it.
  server->setFeatures({}, {QStringLiteral("agent_voice_llm")});
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  ASSERT_NO_FATAL_FAILURE(openFromDemoSheet(QStringLiteral("config"), "agentEditPage"));
  QQuickItem* intro = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        intro = visible("agent_introduction_field");
        return intro && intro->property("text").toString() == QStringLiteral("Ask @Scout first.");
      },
      kAgentsWaitMs))
      << (intro ? intro->property("text").toString().toStdString() : std::string("no field"));
  ASSERT_NE(visible("agent-api-step-2-ready"), nullptr) << "an agent API agent with its id";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return visible("agent_api_install_type_field-claude") != nullptr; }, kAgentsWaitMs));
  saveShot(QStringLiteral("agent-edit-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agent-edit-700-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveShot(QStringLiteral("agent-edit-700-zh"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  window->resize(1280, 720);
  ASSERT_TRUE(test::waitForFrames(window, 3));

  // By keyboard from the name field: Tab reaches the introduction; typed at
  // its end; Tab goes on to the category, whose sheet takes Down and Enter.
  QQuickItem* name = visible("agentEditNameField");
  ASSERT_NE(name, nullptr);
  // The named item is a wrapper; the part that takes keys is in its `input` property. Tab has to
  // start from there to follow the order that a user meets.
  qvariant_cast<QQuickItem*>(name->property("input"))->forceActiveFocus(Qt::TabFocusReason);
  for (int i = 0; i < 3 && !intro->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_TRUE(intro->hasActiveFocus()) << "Tab reaches the introduction";
  // The cursor is moved to the end first, because arriving by Tab does not settle where it stands
  // and the typed text is expected after the existing sentence.
  intro->setProperty("cursorPosition", intro->property("length"));
  a.clearRequests();
  for (const QChar c : QStringLiteral(" Thanks")) QTest::keyClick(window, c.toLatin1());
  QQuickItem* category = nullptr;
  // At most four presses, stopping at the first item whose name begins with the prefix. The search
  // goes by prefix because the rest of the name is the id of the chosen category and is not known
  // here.
  for (int i = 0; i < 4 && !category; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* focused = window->activeFocusItem();
    if (focused && focused->objectName().startsWith(QStringLiteral("agent-category-field-"))) category = focused;
  }
  ASSERT_NE(category, nullptr) << "Tab goes from the introduction to the category";
  const QString before = category->objectName();
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* list = visible("agentChoiceList");
        return list && list->hasActiveFocus();
      },
      kAgentsWaitMs));
  saveShot(QStringLiteral("agent-edit-category-sheet-1280-en"));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  // The field's name changes with the choice, so a different name shows that the new category was
  // taken. Cutting off the prefix then gives its id: "agent-category-field-12" would leave "12",
  // which is what the saved body must contain.
  ASSERT_TRUE(QTest::qWaitFor([&] { return category->objectName() != before; }, kAgentsWaitMs));
  const QString chosen = category->objectName().mid(QStringLiteral("agent-category-field-").size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return category->hasActiveFocus(); }, kAgentsWaitMs)) << "the focus comes back";
  // Saved with Ctrl+S: the name goes back to the id; an agent API agent
  // stays on the page.
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agent-save-button-saved") != nullptr; }, kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  // Other requests may be recorded around the save, so only the PUT for this agent is picked out.
  // Exactly one is expected: pressing Ctrl+S once must not save twice.
  QList<dev::DevAgents::Recorded> puts;
  for (const auto& r : a.requests())
    if (r.method == "PUT" && r.rawPath == "/agents/" + demoAgent.toUtf8()) puts << r;
  ASSERT_EQ(puts.size(), 1);
  const Json body = Json::parse(puts[0].body.toStdString());
  EXPECT_EQ(body["introduction"], "Ask @" + helper.toStdString() + " first. Thanks");
  EXPECT_EQ(body["category_id"], chosen.toStdString());
  EXPECT_EQ(currentRoute(), QStringLiteral("/agent/edit"));

  // The rotation asks first: Escape sends nothing, Enter rotates and the key
  // shows in full.
  QQuickItem* rotate = visible("agentApiRotate");
  ASSERT_NE(rotate, nullptr);
  QQuickItem* keyRow = visible("agentApiKeyRow");
  ASSERT_NE(keyRow, nullptr);
  EXPECT_TRUE(keyRow->property("copyText").toString().isEmpty()) << "only the hint is known";
  a.clearRequests();
  press(rotate, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("dialogConfirm") != nullptr; }, kAgentsWaitMs));
  saveShot(QStringLiteral("agent-edit-rotate-confirm-1280-en"));
  QTest::keyClick(window, Qt::Key_Escape);
  // The dialog has to be gone before the check that nothing was sent, and before the second press,
  // or that key would go to the dialog that is still closing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("dialogConfirm") == nullptr; }, kAgentsWaitMs));
  EXPECT_TRUE(a.requests().isEmpty());
  press(rotate, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("dialogConfirm") != nullptr; }, kAgentsWaitMs));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !keyRow->property("copyText").toString().isEmpty(); }, kAgentsWaitMs));
  EXPECT_EQ(keyRow->property("value").toString(), keyRow->property("copyText").toString());
  // The list was cleared before the first press and has not been since. One request in total
  // therefore covers both rounds: none for Escape, one for Enter.
  ASSERT_EQ(a.requests().size(), 1);
  EXPECT_TRUE(a.requests()[0].rawPath.endsWith("/api/key/rotate"));
  saveShot(QStringLiteral("agent-edit-card-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agent-edit-card-700-en"));
  window->resize(1280, 720);

  // With the voice flag on, the voice kind is offered; choosing it shows
  // the voice section in the card's place.
  QQuickItem* voice = visible("agentEditType-4");
  ASSERT_NE(voice, nullptr);
  press(voice);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agentVoiceSettingsSection") != nullptr; }, kAgentsWaitMs));
  // The card for the other kind must be gone, not just joined by the voice section, so its "ready"
  // step serves as the mark of its absence.
  EXPECT_EQ(visible("agent-api-step-2-ready"), nullptr);
  saveShot(QStringLiteral("agent-edit-voice-1280-en"));

  test::enableAccessibility();
  ASSERT_TRUE(test::waitForFrame(window));
  EXPECT_EQ(test::accessibilityFaults(window, test::accessibleTree(window)), QStringList());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
}

TEST_F(AgentAccessPagesProgram, ScopesAreCheckedAndSavedByKeyboardAndThePageCloses) {
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  ASSERT_NO_FATAL_FAILURE(openFromDemoSheet(QStringLiteral("scope"), "agentScopesPage"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentScopeRow").size() == 7; }, kAgentsWaitMs));
  saveShot(QStringLiteral("agent-scopes-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agent-scopes-700-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveShot(QStringLiteral("agent-scopes-700-zh"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  window->resize(1280, 720);
  ASSERT_TRUE(test::waitForFrames(window, 3));

  // A row rebuilt on a change would be destroyed. The QPointer then turns null and the wait below
  // fails cleanly, where a plain pointer would be read after its object was gone.
  QPointer<QQuickItem> ownerCall;
  for (QQuickItem* row : all("agentScopeRow"))
    if (row->property("key").toString() == QStringLiteral("owner.call")) ownerCall = row;
  ASSERT_NE(ownerCall, nullptr);
  EXPECT_FALSE(ownerCall->property("checked").toBool());
  QQuickItem* box = inside(ownerCall, "agentScopeCheck");
  press(box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCall && ownerCall->property("checked").toBool(); }, kAgentsWaitMs));
  EXPECT_TRUE(box->hasActiveFocus()) << "the row stays, and the focus with it";

  server->agents()->clearRequests();
  press(visible("agentScopesSave"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
  QList<dev::DevAgents::Recorded> puts;
  for (const auto& r : server->agents()->requests())
    if (r.method == "PUT" && r.rawPath.endsWith("/scopes")) puts << r;
  ASSERT_EQ(puts.size(), 1);
  // The whole set is sent, not just the change: the two scopes that the agent already had, then
  // the new one at the end. A body with "owner.call" alone would take the others away.
  EXPECT_EQ(Json::parse(puts[0].body.toStdString()),
            (Json{{"scopes", Json::array({"session.send", "session.search", "owner.call"})}}));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentAccessPagesProgram, TheContextPageRetriesAFailedReadAndSavesWithCtrlS) {
  test::QmlWarningCapture warnings;
  // The failure is in place before the page asks, so its first read is refused with status 503.
  // The same call with zeros further down removes it again.
  server->agents()->failRequests(QStringLiteral("/agents/") + demoAgent, 503, 50001, QStringLiteral("busy"));
  signInAndOpenAgents();
  // Goes to the page directly by route, with the agent's id as its argument, and leaves out the
  // sheet. The fault covers this agent's requests, so the way through the sheet is not made part
  // of the test.
  navigateToRoute(QStringLiteral("/agent/context"), QVariantMap{{QStringLiteral("agent_id"), demoAgent}});
  QQuickItem* retry = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (retry = visible("agentContextRetry")) != nullptr; }, kAgentsWaitMs));
  EXPECT_FALSE(visible("agentContextSave")->isEnabled()) << "no save over a text never read";
  EXPECT_TRUE(retry->hasActiveFocus());
  saveShot(QStringLiteral("agent-context-failed-1280-en"));

  server->agents()->failRequests(QStringLiteral("/agents/") + demoAgent, 0, 0, {});
  // Return goes to the retry button, which was just shown to have the focus. The server answers
  // normally by now, so the editor can open.
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (editor = visible("agentContextEditor")) != nullptr && editor->hasActiveFocus(); }, kAgentsWaitMs));
  typeText("Keep answers short.");
  saveShot(QStringLiteral("agent-context-1280-en"));
  // Return on Save while the server refuses: the button keeps the keyboard
  // while it saves and after (a disabled one dropped it); the page stays.
  QQuickItem* save = visible("agentContextSave");
  ASSERT_NE(save, nullptr);
  server->agents()->failRequests(QStringLiteral("/agents/") + demoAgent, 503, 50001, QStringLiteral("busy"));
  save->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  // Checked right after the key with no wait in between: the button must turn busy within the
  // handling of the key itself, before any answer can arrive.
  EXPECT_TRUE(save->property("busy").toBool());
  EXPECT_TRUE(save->hasActiveFocus());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !save->property("busy").toBool(); }, kAgentsWaitMs));
  EXPECT_TRUE(save->hasActiveFocus());
  EXPECT_NE(currentRoute(), QStringLiteral("/home"));
  server->agents()->failRequests(QStringLiteral("/agents/") + demoAgent, 0, 0, {});
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
  // The page closes only on a save that succeeded. After the refused one it stayed open with the
  // text, so this second attempt can send the same words without typing them again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
  EXPECT_EQ(server->agents()->contextOf(demoAgent), QStringLiteral("Keep answers short."));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentAccessPagesProgram, SharingWithAFriendAndStoppingItByKeyboard) {
  // The friend and the friendship are made before sign-in, so the picker has someone to offer. One
  // friend means one candidate, which the counts below rely on.
  const QString bea = server->addUser(QStringLiteral("bea"), QStringLiteral("bea pass"));
  server->friends()->befriend(server->startUserId(), bea);
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  ASSERT_NO_FATAL_FAILURE(openFromDemoSheet(QStringLiteral("share"), "agentShareDialog"));
  QQuickItem* add = nullptr;
  // Both the add button and the empty notice are waited for: the notice tells that the shares have
  // been read and that there are none, which the button alone would not show.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (add = visible("agentShareAdd")) != nullptr && visible("agentShareEmpty") != nullptr; },
      kAgentsWaitMs));
  EXPECT_TRUE(add->hasActiveFocus()) << "the dialog starts at its first control";
  saveShot(QStringLiteral("agent-share-1280-en"));

  // Add, then the friend picker by keyboard.
  QTest::keyClick(window, Qt::Key_Space);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (list = visible("agentSharePickerList")) != nullptr; }, kAgentsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentShareCandidate").size() == 1; }, kAgentsWaitMs));
  EXPECT_TRUE(list->hasActiveFocus());
  saveShot(QStringLiteral("agent-share-picker-1280-en"));
  // Return takes the current candidate. With a single one in the list, no arrow key is needed to
  // select it.
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return all("agentShareRow").size() == 1; }, kAgentsWaitMs));
  EXPECT_EQ(all("agentShareRow").first()->property("userId").toString(), bea);
  ASSERT_TRUE(test::waitForFrames(window, 2));
  saveShot(QStringLiteral("agent-share-shared-1280-en"));

  // The remove button ends it at once.
  QQuickItem* remove = inside(all("agentShareRow").first(), "agentShareRemove");
  ASSERT_NE(remove, nullptr);
  // The button may be disabled for a time after the share was added. Pressing it then would do
  // nothing, so the test waits until it can be used.
  ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isEnabled(); }, kAgentsWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(remove, kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 2));
  // Counts only revokes for this friend among everything recorded since the start. The list is not
  // cleared in this test, so the filter by method and by the end of the path does that work.
  const auto deletes = [&] {
    int n = 0;
    for (const auto& r : server->agents()->requests())
      if (r.method == "DELETE" && r.rawPath.endsWith("/shares/" + bea.toUtf8())) ++n;
    return n;
  };
  press(remove);
  ASSERT_TRUE(QTest::qWaitFor([&] { return deletes() == 1; }, kAgentsWaitMs)) << "the tap sends the revoke";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return all("agentShareRow").isEmpty() && visible("agentShareEmpty"); }, kAgentsWaitMs));
  // The row that held the keyboard is destroyed with its button. Without a hand-over the dialog
  // would have no focused control, and a keyboard user would lose their place.
  EXPECT_TRUE(QTest::qWaitFor([&] { return add->hasActiveFocus(); }, kAgentsWaitMs))
      << "the ended share's row hands the keyboard to Add";
  test::enableAccessibility();
  ASSERT_TRUE(test::waitForFrame(window));
  EXPECT_EQ(test::accessibilityFaults(window, test::accessibleTree(window)), QStringList());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
  // Escape closes the dialog.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return visible("agentShareDialog") == nullptr; }, kAgentsWaitMs));
}

TEST_F(AgentAccessPagesProgram, AVoiceAgentIsCreatedFromTheAddMenuByKeyboardAndGoesToItsSetup) {
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  QQuickItem* add = test::findItem(window->contentItem(), QStringLiteral("agents-add-button"));
  ASSERT_NE(add, nullptr);
  press(add);
  QQuickItem* full = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        full = test::findItem(window->contentItem(), QStringLiteral("agents-menu-full-create"));
        return full && full->isVisible();
      },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(full, kAgentsWaitMs));
  click(full);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agentCreatePage") != nullptr; }, kAgentsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agent-create-type-3") != nullptr; }, kAgentsWaitMs));
  saveShot(QStringLiteral("agent-create-choose-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("agent-create-choose-700-en"));
  window->resize(1280, 720);
  ASSERT_TRUE(test::waitForFrames(window, 3));

  // The voice card by keyboard, then the form.
  press(visible("agent-create-type-4"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The keyboard is on the text input inside the named field, not on the field itself, so
        // the test asks whether the field is an ancestor of the focused item.
        QQuickItem* field = visible("agent-create-name-field");
        return field && window->activeFocusItem() && field->isAncestorOf(window->activeFocusItem());
      },
      kAgentsWaitMs))
      << "the name field takes the focus";
  typeText("Front desk");
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agent-create-voice-model-field") != nullptr; }, kAgentsWaitMs));
  QQuickItem* keyField = visible("agent-create-voice-key-field");
  ASSERT_NE(keyField, nullptr);
  QQuickItem* keyInput = nullptr;
  // The input has no name to search by, so it is found by its type among the direct children of
  // the field.
  for (QQuickItem* child : keyField->childItems())
    if (child->inherits("QQuickTextInput")) keyInput = child;
  ASSERT_NE(keyInput, nullptr);
  // The value 2 is TextInput.Password in Qt Quick, which shows a mask character for each one
  // typed.
  EXPECT_EQ(keyInput->property("echoMode").toInt(), 2) << "the key is not shown as typed";
  // This one key does two things: it puts the focus on the input and types "k". With the text that
  // follows, the field holds "key-42", the value checked in the request. The introduction is
  // filled the same way, "g" and then "reets visitors.".
  press(keyInput, Qt::Key_K);
  typeText("ey-42");
  // The optional introduction has a label of its own that stays once it
  // holds text (its hint alone went with the first letter).
  press(visible("agent-create-optional-profile-toggle"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agent-create-introduction-field") != nullptr; }, kAgentsWaitMs));
  press(visible("agent-create-introduction-field"), Qt::Key_G);
  typeText("reets visitors.");  // keys as typed: no shift
  QQuickItem* introLabel = visible("agent-create-introduction-label");
  ASSERT_NE(introLabel, nullptr);
  EXPECT_EQ(introLabel->property("text").toString(), Translations::app().text(QStringLiteral("ai_agent_introduction")));
  saveShot(QStringLiteral("agent-create-voice-1280-en"));
  // Cleared just before the submit, so the requests read afterwards belong to the creation and
  // what follows it. The filter below still allows for others and expects exactly one POST.
  server->agents()->clearRequests();
  press(visible("agent-create-submit"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/agent/setup"); }, kAgentsWaitMs))
      << log.lines().join('\n').toStdString();
  QList<dev::DevAgents::Recorded> posts;
  for (const auto& r : server->agents()->requests())
    if (r.method == "POST" && r.rawPath == "/agents/create") posts << r;
  ASSERT_EQ(posts.size(), 1);
  const Json body = Json::parse(posts[0].body.toStdString());
  EXPECT_EQ(body["agent_name"], "Front desk");
  EXPECT_EQ(body["introduction"], "greets visitors.");
  // The 4 matches the number in the name of the card chosen above, so it ties the choice on screen
  // to the kind that was sent. The voice model and voice id below were never entered, so those
  // values are the form's own defaults.
  EXPECT_EQ(body["provider_type"], 4);
  EXPECT_EQ(body["voice_model"], "realtime-mini-1");
  EXPECT_EQ(body["voice_id"], "alloy");
  EXPECT_EQ(body["voice_api_key"], "key-42");
  // Back from the setup guide returns to the tab, not to the create page.
  shell->navigator().pop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentsWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A voice agent's edit page offers its test call: the press starts a call
// with the agent over the real room, shown in the call overlay, and the
// hang-up leaves no audio pipeline behind.
TEST_F(AgentAccessPagesProgram, AVoiceAgentsTestCallStartsACallWithTheAgent) {
  // Set before sign-in, ahead of anything that could open audio for a call. The guard on the next
  // line removes it when the test ends, also when an ASSERT returns early, so later tests in the
  // same process do not inherit it.
  qputenv("NOLU_CALL_AUDIO", "test");
  const auto unsetAudio = qScopeGuard([] { qunsetenv("NOLU_CALL_AUDIO"); });
  test::QmlWarningCapture warnings;
  server->agents()->addAgent(server->startUserId(), QStringLiteral("Front desk"), 4);
  signInAndOpenAgents();
  QQuickItem* voice = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (voice = tile(QStringLiteral("Front desk"))) != nullptr; }, kAgentsWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(voice, kAgentsWaitMs));
  // The steps of openFromDemoSheet are written out here because that helper opens the sheet of
  // Demo Agent, and this test needs the voice agent's.
  click(voice);
  QQuickItem* config = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        config = test::findItem(window->contentItem(), QStringLiteral("agentAction_config"));
        return config && config->isVisible() && config->width() > 0;
      },
      kAgentsWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 12));  // the sheet slides up
  click(config);
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("agentEditPage") != nullptr; }, kAgentsWaitMs));
  QQuickItem* testCall = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (testCall = visible("voice_test_call_button")) != nullptr; }, kAgentsWaitMs))
      << "the test call is offered";
  // Brought into view as the keyboard reaches it, then pressed.
  press(testCall, Qt::Key_Space);
  QQuickItem* hangUp = nullptr;
  QQuickItem* peer = nullptr;
  // The card, the name and the hang-up button must all be visible in the same attempt. The two
  // pointers are set inside the condition and are used right after it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        peer = visible("callPeerName");
        return visible("aiCallCard") && peer && (hangUp = visible("callHangUp")) != nullptr;
      },
      kAgentsWaitMs))
      << "the call with the agent shows";
  EXPECT_EQ(peer->property("text").toString(), QStringLiteral("Front desk"));
  press(hangUp, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return visible("aiCallCard") == nullptr; }, kAgentsWaitMs));
  // The count covers the whole process and not just this call, so zero means that no pipeline is
  // left anywhere. It is waited for because the pipeline may end a little after the card has
  // disappeared.
  EXPECT_TRUE(QTest::qWaitFor([] { return CallAudioPipeline::liveCount() == 0; }, kAgentsWaitMs));
  // The call was shown over the edit page and added no route, so after hanging up the user is
  // still where the call was started.
  EXPECT_EQ(currentRoute(), QStringLiteral("/agent/edit"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
