// Where a user starts: the program's own assembly against the development
// back end, signed in from the login page, then the Agents tab's add menu.
// Quick onboarding by keyboard: the program chosen, "Claude Code-2" made
// beside an existing "Claude Code", 4 s reads on a manual clock until the
// back end's outside program connects at the fifth, one greeting in the
// agent's chat, then its chat. The setup guide after creating an agent-API
// agent: its key, the program picked in the sheet, the task copied, the
// connection checked, then the chat. A voice agent's settings in its edit
// page. The introduction's large editor from
// the edit page: typed text in both, an agent picked by keyboard, saved as
// its id.
#include "DevAgentApi.h"
#include "DevAgentClient.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/home/HomeController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

// Drives the program through its window with key and mouse events and checks both ends: what the
// visible QML items show, and what the development server has recorded. A test seeds the server
// where it needs to, then signs in, which sets the window pointer the lookup and input helpers
// read. Pages are reached from the add menu or from an agent tile's sheet, and items are found by
// object name. The program answers asynchronously, so the steps wait for a condition up to one
// shared limit, and a wait ends as soon as its condition holds.
constexpr int kGuideWaitMs = 20'000;

// The helpers that use ASSERT_ return void, because a fatal assertion is a bare return; what they
// produce is left in the window member or in the state of the program. Helpers that return a value
// report trouble through that value instead: null, an empty string or false.
class AgentGuidePagesProgram : public test::ProgramAgainstDevServer {
 protected:
  // Takes away a clock a test has put in before the base class takes the program down, so teardown
  // does not run on a clock that moves only when told to. It runs after tests that never set one
  // as well.
  void TearDown() override {
    Clock::setApp(nullptr);
    ProgramAgainstDevServer::TearDown();
  }

  // Must come before any helper that looks at the window, as this is where the pointer is set.
  // Agents seeded on the server before this call are there when the tab first loads; the steps end
  // when the add button is visible and a frame has been drawn.
  void signInAndOpenAgents() {
    window = showProgram({1280, 720});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kGuideWaitMs));
    // The sign-in goes straight to the controller, so these tests do not depend on the login
    // form's fields. The controller exists only some time after the window does, hence the wait
    // before it.
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return route() == QStringLiteral("/home"); }, kGuideWaitMs))
        << log.lines().join('\n').toStdString();
    container.find<HomeController>()->onTabTapped(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agents-add-button") != nullptr; }, kGuideWaitMs));
    ASSERT_TRUE(test::waitForFrame(window));
  }
  // The add menu's entry by keyboard: from the first (quick onboarding),
  // Down walks the list.
  void openFromAddMenu(int downs, const char* pageName) {
    press(shown("agents-add-button"));
    QQuickItem* item = nullptr;
    // An entry can be in the item tree before the menu has been laid out, so a width above zero is
    // required too, and then the end of the menu's movement.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (item = shown("agents-menu-quick-onboard")) != nullptr && item->width() > 0; }, kGuideWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(item, kGuideWaitMs));
    item->forceActiveFocus(Qt::TabFocusReason);  // its keys go to the list
    // The count is relative to the first entry: 0 leaves the focus on quick onboarding, 1 moves to
    // the entry that opens the create page. A new entry placed between them would change the
    // counts the tests pass.
    for (int i = 0; i < downs; ++i) QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(pageName) != nullptr; }, kGuideWaitMs))
        << log.lines().join('\n').toStdString();
  }
  // Looks the page up anew at each call, so no pointer outlives the page. The result is null while
  // the page is not shown.
  QObject* quickController() const {
    QQuickItem* page = shown("quickOnboardPage");
    return page ? page->property("controller").value<QObject*>() : nullptr;
  }

  // The path of the topmost page on the navigator's stack, or an empty string for an empty stack,
  // so a comparison in a wait is simply false until a page is there.
  QString route() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // Walks depth first and adds a parent before its children. Stopping at an invisible item loses
  // nothing, since in Qt Quick its children count as invisible too. Matches are appended, so the
  // caller passes an empty list.
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  // When several visible items share the name, the first in tree order wins. Null means "not
  // visible" as well as "not there", which is what lets the tests check that a page or button has
  // gone.
  QQuickItem* shown(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out.isEmpty() ? nullptr : out.first();
  }
  QQuickItem* shown(const char* name) const { return shown(QString::fromLatin1(name)); }
  QQuickItem* focused() const { return window->activeFocusItem(); }
  // The focus often sits on an inner part of a control, such as the input inside a field, so an
  // ancestor counts as holding it. A null on either side gives false, so a control not yet shown
  // can be passed in.
  static bool holds(QQuickItem* outer, QQuickItem* inner) {
    return outer && inner && (outer == inner || outer->isAncestorOf(inner));
  }
  // Keys go to the window's focus item, not to the item passed in. The check that the focus was
  // really taken keeps the key from landing on some other control when this one is disabled or
  // cannot take focus.
  void press(QQuickItem* item, Qt::Key key = Qt::Key_Space) {
    ASSERT_NE(item, nullptr);
    item->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(item->hasActiveFocus()) << item->objectName().toStdString();
    QTest::keyClick(window, key);
  }
  // Tab until the named control holds the focus.
  bool tabTo(const char* name, int most = 30) {
    QStringList walked;
    // The focus is checked before each Tab, so a control that already holds it costs no key. With
    // the default of 30, a control up to 29 Tabs away is found. The names and classes passed on
    // the way go into the failure message, which shows where the chain went instead.
    for (int i = 0; i < most; ++i) {
      if (holds(shown(name), focused())) return true;
      QTest::keyClick(window, Qt::Key_Tab);
      walked << (focused() ? focused()->objectName() + u':' + QString::fromLatin1(focused()->metaObject()->className())
                           : QStringLiteral("-"));
    }
    ADD_FAILURE() << walked.join(u' ').toStdString();
    return holds(shown(name), focused());
  }
  // Sends one key click per character to whatever has the focus, so the caller must first make
  // sure the right field has it.
  void typeText(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
  }
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    // Without the directory variable nothing is moved, waited for or saved, so an ordinary run
    // does not pay for the pauses below.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::mouseMove(window, {window->width() - 4, window->height() - 4});  // no tooltip from a resting pointer
    QTest::qWait(450);                                                      // a page's slide, a sheet's rise
    EXPECT_TRUE(test::waitForFrames(window, 2));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // The window and the language change even when no pictures are saved, so the page is also laid
  // out narrow and in Chinese, and QML warnings from that are caught. English and 1280 px must be
  // back at the end: later steps compare English text and rely on the wide layout.
  void shotsAtBothWidths(const QString& name) {
    shot(name + QStringLiteral("-1280-en"));
    window->resize(700, 720);
    shot(name + QStringLiteral("-700-en"));
    Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
    shot(name + QStringLiteral("-700-zh"));
    Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
    window->resize(1280, 720);
    EXPECT_TRUE(test::waitForFrames(window, 2));
  }
  // Accessibility is switched on first and a frame is drawn before the tree is read. The faults
  // are compared with an empty list rather than counted, so a failure prints them.
  void expectAccessible() {
    test::enableAccessibility();
    ASSERT_TRUE(test::waitForFrame(window));
    EXPECT_EQ(test::accessibilityFaults(window, test::accessibleTree(window)), QStringList());
  }
  // The messages with this text in any of the user's sessions.
  int messagesWithText(const QString& text) const {
    // Reads the server's own store, not the client's view, so it counts what was really sent. All
    // the listed sessions are searched: a greeting sent twice, or once more into another chat,
    // would give 2 and not 1.
    const dev::DevRestResult list = server->messaging()->sessionList(server->startUserId(), "200", "0");
    int n = 0;
    // The sessions may stand under either of two keys, and below a session's id may too; the
    // second is used when the first is absent.
    const auto& items = list.data.contains("list") ? list.data["list"] : list.data["sessions"];
    for (const auto& s : items) {
      const QString id = QString::fromStdString(s.value("session_id", s.value("id", std::string())));
      for (const auto& m : server->messaging()->messagesOf(id))
        if (QString::fromStdString(m.value("content", std::string())) == text) ++n;
    }
    return n;
  }
  // An agent made through the pages gets its id from the server, so the tests learn it here by its
  // exact name. An empty string means there is no such agent, and callers must check for that
  // before searching texts for the id.
  QString agentNamed(const QString& name) const {
    for (const QString& id : server->agents()->agentIdsOf(server->startUserId()))
      if (QString::fromStdString(server->agents()->agentRecord(id).value("agent_name", std::string())) == name)
        return id;
    return {};
  }

  // A tile of the agents tab by its name, then an action of its sheet.
  void openFromSheet(const QString& agentName, const QString& action, const char* pageName) {
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Every tile has the same object name, so the agent's name is read from the tile's
          // property. The list is gathered again at each try because tiles appear as the tab
          // loads.
          QList<QQuickItem*> tiles;
          collect(window->contentItem(), QStringLiteral("agentTile"), tiles);
          for (QQuickItem* t : tiles)
            if (t->property("name").toString() == agentName) tile = t;
          return tile != nullptr;
        },
        kGuideWaitMs));
    // The click goes to a scene position worked out once, from the tile's middle. A tile still
    // sliding would have left that point by the time the click arrives.
    ASSERT_TRUE(test::waitUntilAtRest(tile, kGuideWaitMs));
    const QPoint at = tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = shown(QStringLiteral("agentAction_") + action)) != nullptr && button->width() > 0; },
        kGuideWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(button, kGuideWaitMs));
    press(button, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(pageName) != nullptr; }, kGuideWaitMs))
        << log.lines().join('\n').toStdString();
  }

  // Null until signInAndOpenAgents has run. It is set from showProgram and not deleted here.
  QQuickWindow* window = nullptr;
};

TEST_F(AgentGuidePagesProgram, QuickOnboardingByKeyboardWaitsForTheProgramGreetsItOnceAndOpensItsChat) {
  // Created before the program is shown, so that the check at the end of the test covers warnings
  // from loading the first pages too.
  test::QmlWarningCapture warnings;
  // Added before the sign-in so the plain name is already taken when the page picks one; that is
  // what makes "Claude Code-2" the expected name further down.
  server->agents()->addAgent(server->startUserId(), QStringLiteral("Claude Code"), 3);
  server->agentClient()->connectAtRead(5);
  signInAndOpenAgents();
  // The page's reads follow this clock; everything started before keeps the real one.
  static ManualClock* const manual = new ManualClock(Clock::app().nowMs());
  // The manual clock starts at the present time of the one it replaces, so time does not jump, and
  // it is never deleted, so a pointer to it kept past the test stays valid. It must be in place
  // before the page opens. The limits of the QTest waits still run on real time.
  Clock::setApp(manual);
  openFromAddMenu(0, "quickOnboardPage");
  QQuickItem* claude = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (claude = shown("quick-onboard-option-claude")) != nullptr; }, kGuideWaitMs));
  ASSERT_NE(shown("quick-onboard-option-codex"), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return claude->hasActiveFocus(); }, kGuideWaitMs))
      << "the first card takes the focus";
  shotsAtBothWidths(QStringLiteral("agent-quick-choose"));

  // Forgets the requests made while signing in and loading the tab, so the count of POSTs below
  // belongs to this one Return.
  server->agents()->clearRequests();
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* copy = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (copy = shown("quick-onboard-copy-task")) != nullptr; }, kGuideWaitMs))
      << log.lines().join('\n').toStdString();
  const QString id = agentNamed(QStringLiteral("Claude Code-2"));
  ASSERT_FALSE(id.isEmpty()) << "a free name beside the existing agent";
  int creates = 0;
  for (const auto& r : server->agents()->requests()) creates += r.method == "POST" ? 1 : 0;
  EXPECT_EQ(creates, 1);
  ASSERT_NE(shown("quick-onboard-status-banner"), nullptr);
  ASSERT_NE(shown(QStringLiteral("quick-onboard-task-scroll-claude")), nullptr);
  // The button is visible before it gets the focus, and Space sent earlier would go to another
  // item.
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->hasActiveFocus(); }, kGuideWaitMs));
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_TRUE(platform.clipboard->text().contains(QStringLiteral("--agent ") + id)) << "the task, filled in";
  EXPECT_TRUE(platform.clipboard->text().contains(QStringLiteral("--key ")));
  shotsAtBothWidths(QStringLiteral("agent-quick-waiting"));

  // Four-second reads; the outside program connects at the fifth.
  for (int n = 1; n <= 5; ++n) {
    // Stops one millisecond short of the interval to show the read is not early, then completes
    // it. For n = 1 the server has seen 0 reads at 3,999 ms and 1 at 4,000 ms; for n = 5 it has
    // seen 4 and then 5, at 20,000 ms in all.
    manual->advance(3'999);
    QCoreApplication::processEvents();
    EXPECT_EQ(server->agentClient()->readsOf(id), n - 1) << n;
    manual->advance(1);
    // The read's answer is in before the clock moves on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server->agentClient()->readsOf(id) == n && !quickController()->property("polling").toBool(); },
        kGuideWaitMs))
        << n;
  }
  QQuickItem* chat = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (chat = shown("quick-onboard-start-chat")) != nullptr; }, kGuideWaitMs));
  // The greeting is looked up in the current language, so this works because the screenshots above
  // have put English back.
  const QString probe = Translations::app().text(QStringLiteral("ai_agent_quick_probe_message"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return messagesWithText(probe) == 1; }, kGuideWaitMs)) << "one greeting";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* hint = shown("quickOnboardOnlineHint");
        return hint && hint->property("text").toString() ==
                           Translations::app().text(QStringLiteral("ai_agent_quick_online_hint"));
      },
      kGuideWaitMs));
  EXPECT_EQ(shown("quickOnboardOnlineTitle")->property("text").toString(), QStringLiteral("Claude Code-2 is online"));
  // A minute is fifteen intervals of four seconds, so reads that had gone on would show up in the
  // count.
  manual->advance(60'000);
  QCoreApplication::processEvents();
  EXPECT_EQ(server->agentClient()->readsOf(id), 5) << "no reads once online";
  expectAccessible();
  shotsAtBothWidths(QStringLiteral("agent-quick-online"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->hasActiveFocus(); }, kGuideWaitMs));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return route() == QStringLiteral("/chat"); }, kGuideWaitMs));
  // Counted again because entering the chat must not send the greeting a second time.
  EXPECT_EQ(messagesWithText(probe), 1);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentGuidePagesProgram, TheSetupGuideOfANewApiAgentHandsOverItsKeyAndTaskAndChecksTheConnection) {
  test::QmlWarningCapture warnings;
  signInAndOpenAgents();
  openFromAddMenu(1, "agentCreatePage");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agent-create-type-3") != nullptr; }, kGuideWaitMs));
  press(shown("agent-create-type-3"), Qt::Key_Return);
  // Choosing the type moves the focus to the name field by itself. The typed keys follow the
  // focus, so they have to wait for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return holds(shown("agent-create-name-field"), focused()); }, kGuideWaitMs));
  typeText("Night shift");
  press(shown("agent-create-submit"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agentSetupGuidePage") != nullptr; }, kGuideWaitMs))
      << log.lines().join('\n').toStdString();
  const QString id = agentNamed(QStringLiteral("Night shift"));
  ASSERT_FALSE(id.isEmpty());
  QQuickItem* key = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (key = shown("agent-setup-api-key-value")) != nullptr; }, kGuideWaitMs));
  EXPECT_TRUE(key->property("text").toString().startsWith(QStringLiteral("ak_"))) << "the full key, shown once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agent-setup-task-preview") != nullptr; }, kGuideWaitMs));
  EXPECT_NE(shown(QStringLiteral("agent-setup-task-scroll-claude")), nullptr) << "the agent's own program first";
  // The same button is read again after the connection check: its label starts as the check and
  // becomes the start of the chat.
  EXPECT_EQ(shown("agent-setup-primary-action")->property("text").toString(),
            Translations::app().text(QStringLiteral("ai_agent_setup_check_connection")));
  EXPECT_EQ(shown("agent-setup-continue-config"), nullptr);
  shotsAtBothWidths(QStringLiteral("agent-setup-api"));

  // The program by keyboard: Tab to the selector, the sheet, Down, Enter
  // (once the page's slide is over and the pages below have gone).
  ASSERT_TRUE(test::waitUntilAtRest(shown("agentSetupGuidePage"), kGuideWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agentCreatePage") == nullptr; }, kGuideWaitMs));
  ASSERT_TRUE(test::waitForFrames(window, 2));
  ASSERT_TRUE(tabTo("agent-setup-guide-selector"));
  QTest::keyClick(window, Qt::Key_Space);
  QQuickItem* codex = nullptr;
  // The sheet is ready when its first option has the focus, not merely when it is visible; Down
  // moves from there, so one key reaches the second option.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return (codex = shown("agent-setup-guide-option-codex")) != nullptr &&
               shown("agent-setup-guide-option-claude")->hasActiveFocus();
      },
      kGuideWaitMs));
  shot(QStringLiteral("agent-setup-sheet-1280-en"));
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_TRUE(codex->hasActiveFocus());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shown(QStringLiteral("agent-setup-task-scroll-codex")) != nullptr; }, kGuideWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return holds(shown("agent-setup-guide-selector"), focused()); }, kGuideWaitMs))
      << "the focus returns to the selector";
  ASSERT_TRUE(tabTo("agent-setup-copy-task"));
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_TRUE(platform.clipboard->text().startsWith(QStringLiteral("codex --remote ")));
  EXPECT_TRUE(platform.clipboard->text().contains(QStringLiteral("--agent ") + id));

  // The program connects; the status card's check sees it.
  server->agents()->setAgentOnline(id, true);
  ASSERT_TRUE(tabTo("agent-setup-status-card"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return shown("agentSetupStatusTitle")->property("text").toString() ==
               Translations::app().text(QStringLiteral("ai_agent_setup_online"));
      },
      kGuideWaitMs));
  // Fetched again after the status has changed, and pressed below to open the chat.
  QQuickItem* primary = shown("agent-setup-primary-action");
  EXPECT_EQ(primary->property("text").toString(),
            Translations::app().text(QStringLiteral("ai_agent_setup_start_chat")));
  expectAccessible();
  shotsAtBothWidths(QStringLiteral("agent-setup-online"));
  press(primary, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return route() == QStringLiteral("/chat"); }, kGuideWaitMs));
  // Back from the chat: the guide is still below it; "Later" closes it.
  shell->navigator().pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agent-setup-later") != nullptr; }, kGuideWaitMs));
  press(shown("agent-setup-later"), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return route() == QStringLiteral("/home"); }, kGuideWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentGuidePagesProgram, TheLargeIntroductionEditorSharesTheTextAndAPickedAgentIsSavedAsItsId) {
  test::QmlWarningCapture warnings;
  // Both ids are kept: this one is what the saved text must hold, the other names the agent being
  // edited and its picker entry.
  const QString scout = server->agents()->addAgent(server->startUserId(), QStringLiteral("Scout"), 1);
  const QString demo = server->messaging()->agentUserId();
  signInAndOpenAgents();
  openFromSheet(QStringLiteral("Demo Agent"), QStringLiteral("config"), "agentEditPage");
  QQuickItem* form = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (form = shown("agent_introduction_field")) != nullptr; }, kGuideWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(form, kGuideWaitMs));
  form->forceActiveFocus(Qt::TabFocusReason);
  typeText("Hi");
  press(shown("agent_introduction_expand_button"));
  QQuickItem* field = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (field = shown("agent_introduction_expanded_field")) != nullptr && field->hasActiveFocus(); },
      kGuideWaitMs));
  EXPECT_EQ(field->property("text").toString(), form->property("text").toString());
  EXPECT_TRUE(field->property("text").toString().endsWith(QStringLiteral("Hi")));
  EXPECT_NE(shown("agentIntroductionBackdrop"), nullptr) << "a card over the form at 1280 px";
  // The editor's route is not opaque: once it has faded in, the form stays
  // painted below the card but takes no input; the edit page's route is
  // opaque, so the agents tab below it stays hidden.
  auto* stack = test::findItem(window->contentItem(), QStringLiteral("rootStack"));
  ASSERT_NE(stack, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, kGuideWaitMs));
  auto* editPage = test::findItem(window->contentItem(), QStringLiteral("agentEditPage"));
  auto* home = test::findItem(window->contentItem(), QStringLiteral("homeShell"));
  ASSERT_NE(editPage, nullptr);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(shown("agent_introduction_field"), form) << "the form is visible below the card";
  EXPECT_FALSE(editPage->isEnabled()) << "the covered form takes no input";
  // Home stands beside the pages on a wide window; the edit page's opaque
  // route would hide it on a narrower one.
  EXPECT_TRUE(home->isVisible() && home->property("besideTop").toBool()) << "home beside the pages at 1280 px";
  shot(QStringLiteral("agent-introduction-1280-en"));
  // 699 is one pixel under the limit: the backdrop goes and the card is as wide as the window. The
  // width is then put back, because the later checks expect home beside the pages.
  window->resize(699, 720);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agentIntroductionBackdrop") == nullptr; }, kGuideWaitMs));
  EXPECT_EQ(shown("agentIntroductionCard")->width(), 699) << "the whole window below 700 px";
  shot(QStringLiteral("agent-introduction-699-en"));
  window->resize(1280, 720);

  // Typed here, it shows in the form; the picker puts "@Scout " at the cursor.
  field->forceActiveFocus();
  // Puts the cursor at the end so the typing appends: "Hi" and ", ask" give "Hi, ask".
  field->setProperty("cursorPosition", field->property("length"));
  typeText(", ask");
  EXPECT_TRUE(form->property("text").toString().endsWith(QStringLiteral("Hi, ask")));
  press(shown("agent_insert_id_button_expanded"), Qt::Key_Return);
  QQuickItem* search = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (search = shown("contact_agent_picker_search_field")) != nullptr && search->hasActiveFocus(); },
      kGuideWaitMs));
  // Scout must be listed before the query is typed. In a list not yet loaded the other agent would
  // be missing as well, and the filter check would pass without any filtering.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shown(QStringLiteral("agent_picker_item_") + scout) != nullptr; }, kGuideWaitMs));
  typeText("sco");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shown(QStringLiteral("agent_picker_item_") + demo) == nullptr; }, kGuideWaitMs))
      << "the query filters";
  shot(QStringLiteral("agent-introduction-picker-1280-en"));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("insertIdPickerSheet") == nullptr && field->hasActiveFocus(); },
                              kGuideWaitMs));
  // The name goes in with a space after it and the cursor behind that space, so writing can go on
  // at once.
  EXPECT_TRUE(field->property("text").toString().endsWith(QStringLiteral("Hi, ask @Scout ")));
  EXPECT_EQ(field->property("cursorPosition").toInt(), field->property("length").toInt());
  expectAccessible();

  // Escape closes the editor; the form kept the text and saves the id.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("agentIntroductionEditorPage") == nullptr; }, kGuideWaitMs));
  EXPECT_TRUE(form->property("text").toString().endsWith(QStringLiteral("@Scout ")));
  EXPECT_TRUE(editPage->isEnabled()) << "on top again, the form takes input";
  EXPECT_TRUE(home->isVisible() && home->property("besideTop").toBool()) << "home beside the pages at 1280 px";
  // Cleared so that the PUT found below comes from this save.
  server->agents()->clearRequests();
  form->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
  QByteArray body;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The body stays empty until a PUT for the edited agent arrives; other requests are passed
        // over, and the wait runs on until one is found.
        for (const auto& r : server->agents()->requests())
          if (r.method == "PUT" && r.rawPath == "/agents/" + demo.toUtf8()) body = r.body;
        return !body.isEmpty();
      },
      kGuideWaitMs));
  // The field shows "@Scout ", while the request must carry "@" and Scout's id in that place: the
  // name is for reading, the id is what is stored.
  const std::string saved = Json::parse(body.toStdString())["introduction"].get<std::string>();
  EXPECT_NE(saved.find("Hi, ask @" + scout.toStdString()), std::string::npos) << saved;
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentGuidePagesProgram, AVoiceAgentsSettingsShowItsVoiceAndHideTheKey) {
  test::QmlWarningCapture warnings;
  // Seeds a complete voice setup so the edit page has stored values to show. Of the key there is
  // just the hint, which the placeholder is checked for below.
  server->agents()->addAgent(server->startUserId(), QStringLiteral("Front desk"), 4, {},
                             dev::DevAgents::Json{{"voice_provider", "realtime"},
                                                  {"voice_model", "realtime-mini-1"},
                                                  {"voice_endpoint", "wss://voice.example/v1/realtime"},
                                                  {"voice_id", "verse"},
                                                  {"voice_api_key_hint", "9f3a"}});
  signInAndOpenAgents();
  openFromSheet(QStringLiteral("Front desk"), QStringLiteral("config"), "agentEditPage");
  QQuickItem* key = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (key = shown("voice_api_key_field")) != nullptr; }, kGuideWaitMs));
  // The echo mode, text and placeholder belong to the text input inside the field, not to the
  // named item around it. It is looked for among the direct children by base class, so a derived
  // input type matches too.
  QQuickItem* keyInput = nullptr;
  for (QQuickItem* child : key->childItems())
    if (child->inherits("QQuickTextInput")) keyInput = child;
  ASSERT_NE(keyInput, nullptr);
  EXPECT_EQ(keyInput->property("echoMode").toInt(), 2) << "hidden as typed";
  EXPECT_TRUE(keyInput->property("text").toString().isEmpty()) << "a stored key never shows";
  EXPECT_TRUE(keyInput->property("placeholderText").toString().contains(QStringLiteral("9f3a")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("voice_model_field") != nullptr; }, kGuideWaitMs));
  QQuickItem* preset = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The preset control is named for "realtime-mini" while the stored model is
        // "realtime-mini-1". Its current value must be the seeded voice id, "verse".
        QList<QQuickItem*> all;
        collect(window->contentItem(), QStringLiteral("voice_preset_realtime-mini"), all);
        preset = all.isEmpty() ? nullptr : all.first();
        return preset != nullptr;
      },
      kGuideWaitMs));
  EXPECT_EQ(preset->property("currentValue").toString(), QStringLiteral("verse"));
  ASSERT_TRUE(test::waitUntilAtRest(key, kGuideWaitMs));
  shot(QStringLiteral("agent-edit-voice-section-1280-en"));
  window->resize(700, 720);
  shot(QStringLiteral("agent-edit-voice-section-700-en"));
  // Back to the wide window before the accessibility check, which reads the tree as it stands at
  // that moment.
  window->resize(1280, 720);
  expectAccessible();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
