// Where a user starts: the program's own assembly signed in from the login
// page against the development back end. From the conversation list the
// user reaches the pages around it: the local search of stored messages,
// an agent's work sessions, a profile and a new session with an agent.
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "core/nav/RoutePage.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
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

constexpr int kPagesWaitMs = 20'000;

class ConversationListPages : public test::ProgramAgainstDevServer {
 protected:
  // Signs in through the login page and waits for the conversation tiles.
  void signIn(int tiles) {
    window = showProgram({1280, 720});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kPagesWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs))
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTiles().size() >= tiles; }, kPagesWaitMs))
        << log.lines().join('\n').toStdString();
  }

  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  QVariantMap currentArguments() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QVariantMap() : pages.back()->arguments().toMap();
  }

  QList<QQuickItem*> shown(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  // A popup of that name (found through its item in the overlay).
  QObject* popupNamed(const QString& name) const {
    QList<QQuickItem*> all;
    collectAll(window->contentItem(), all);
    for (QQuickItem* item : all)
      if (item->parent() && item->parent()->objectName() == name) return item->parent();
    return nullptr;
  }
  static void collectAll(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item) return;
    out << item;
    for (QQuickItem* child : item->childItems()) collectAll(child, out);
  }
  QList<QQuickItem*> shownTiles() const { return shown(QStringLiteral("conversationTile")); }
  QQuickItem* tileTitled(const QString& title) const {
    for (QQuickItem* tile : shownTiles())
      if (tile->property("title").toString() == title) return tile;
    return nullptr;
  }

  void click(QQuickItem* item, QPointF at = {-1, -1}, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kPagesWaitMs));
    if (at.x() < 0) at = {item->width() / 2, item->height() / 2};
    QTest::mouseClick(window, button, {}, item->mapToScene(at).toPoint());
  }

  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  // Signs in with the demo agent and opens its work sessions from its row's
  // menu, loaded.
  void openDemoAgentsWorkSessions(QObject*& dialog, QObject*& panel) {
    server->messaging()->setDemoAgentEnabled(true);
    signIn(1);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* agent = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (agent = tileTitled(QStringLiteral("Demo Agent"))) != nullptr; }, kPagesWaitMs));
    click(agent, {agent->width() / 2, agent->height() / 2}, Qt::RightButton);
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          entry = test::findItem(window->contentItem(), QStringLiteral("rowMenu_workSessions"));
          return entry && entry->isVisible();
        },
        kPagesWaitMs));
    click(entry);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          dialog = popupNamed(QStringLiteral("sessionListPanel"));
          if (!dialog || !dialog->property("opened").toBool()) return false;
          panel = qvariant_cast<QObject*>(dialog->property("panel"));
          return panel && !panel->property("loading").toBool();
        },
        kPagesWaitMs));
    ASSERT_TRUE(panel->property("errorText").toString().isEmpty())
        << panel->property("errorText").toString().toStdString();
  }
  // The shown work-session entry of that title.
  QQuickItem* sessionEntryTitled(const QString& title) const {
    for (QQuickItem* row : shown(QStringLiteral("sessionListEntry")))
      if (row->property("modelData").toMap().value(QStringLiteral("title")).toString() == title) return row;
    return nullptr;
  }

  QQuickWindow* window = nullptr;
};

// Typing in the list's search offers the search of stored messages; it opens
// the local search page with the text, which lists the stored message.
TEST_F(ConversationListPages, TheListsSearchLeadsToTheLocalSearchOfStoredMessages) {
  test::QmlWarningCapture warnings;
  server->messaging()->seedSessions(server->startUserId(), 6, 60);
  signIn(3);
  ASSERT_FALSE(HasFatalFailure());

  // A conversation read once has its messages on this device.
  QQuickItem* first = shownTiles().first();
  click(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  const QString sessionId = currentArguments().value(QStringLiteral("session_id")).toString();
  ASSERT_FALSE(sessionId.isEmpty());
  // The newest message shown: the lowest bubble on screen. The search below
  // lists hits newest first, so it is the first message hit and in view
  // however many stored messages share its words (the items' order in the
  // tree says nothing about the rows' order).
  QString stored;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        qreal lowest = -1;
        for (QQuickItem* bubble : shown(QStringLiteral("chatRowBubble"))) {
          QQuickItem* row = bubble;
          while (row && !row->property("msgId").isValid()) row = row->parentItem();
          const QString text = row ? row->property("text").toString() : QString();
          const qreal y = bubble->mapToScene({0, 0}).y();
          if (text.startsWith(QStringLiteral("Seeded message")) && y > lowest) {
            stored = text;
            lowest = y;
          }
        }
        return !stored.isEmpty();
      },
      kPagesWaitMs));
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));

  QQuickItem* field = test::findItem(window->contentItem(), QStringLiteral("conversationSearchField"));
  ASSERT_NE(field, nullptr);
  click(field);
  for (const char c : stored.toLatin1()) QTest::keyClick(window, c);
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        entry = test::findItem(window->contentItem(), QStringLiteral("searchMessagesEntry"));
        return entry && entry->isVisible();
      },
      kPagesWaitMs));
  saveShot(QStringLiteral("list-search-messages-entry"));
  click(entry);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/local-search"); }, kPagesWaitMs));

  // The page searched at once; its message hit names the stored text.
  test::enableAccessibility();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const test::AccessibleNode& node : test::accessibleTree(window))
          if (node.role == QAccessible::ListItem && node.name.endsWith(QStringLiteral(", ") + stored)) return true;
        return false;
      },
      kPagesWaitMs))
      << stored.toStdString() << '\n'
      << test::describeTree(test::accessibleTree(window)).toStdString();
  saveShot(QStringLiteral("local-search-from-list"));
  // Escape leaves the page for the list, as its back button does.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs))
      << currentRoute().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Typed into the list's search while the list stood scrolled down: the
// matches show from their first row, the exact one at the top in view.
TEST_F(ConversationListPages, ASearchTypedWhileScrolledDownShowsItsMatchesFromTheTop) {
  server->messaging()->seedSessions(server->startUserId(), 40, 80);
  signIn(8);
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("conversationList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() >= 15; }, kPagesWaitMs));
  const int before = list->property("count").toInt();
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("contentY").toDouble() > 500; }, kPagesWaitMs));

  QQuickItem* field = test::findItem(window->contentItem(), QStringLiteral("conversationSearchField"));
  ASSERT_NE(field, nullptr);
  click(field);
  for (const char c : QByteArray("Peer 1")) QTest::keyClick(window, c);
  // Peer 1 and Peer 10 to 19 (the groups among them by their members).
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() < before; }, kPagesWaitMs));
  QQuickItem* exact = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        exact = tileTitled(QStringLiteral("Peer 1"));
        if (!exact) return false;
        const QPointF top = exact->mapToItem(list, {0, 0});
        return top.y() >= -0.5 && top.y() + exact->height() <= list->height() + 0.5;
      },
      kPagesWaitMs))
      << "contentY " << list->property("contentY").toDouble() << ", originY " << list->property("originY").toDouble();
  EXPECT_NEAR(list->property("contentY").toDouble(), list->property("originY").toDouble(), 0.5);
}

// A conversation found by the list's search and opened from there shows,
// back in the results, what happened in it: the agent's reply as its preview
// line and that reply's time, as the full list shows it.
TEST_F(ConversationListPages, ASearchResultFollowsWhatHappensInItsConversation) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 20);
  m.seedSessions(server->startUserId(), 4, 8);
  signIn(3);
  ASSERT_FALSE(HasFatalFailure());

  QQuickItem* field = test::findItem(window->contentItem(), QStringLiteral("conversationSearchField"));
  ASSERT_NE(field, nullptr);
  click(field);
  for (const char c : QByteArrayLiteral("Demo")) QTest::keyClick(window, c);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return shownTiles().size() == 1 && tileTitled(QStringLiteral("Demo Agent")) != nullptr; }, kPagesWaitMs));
  click(shownTiles().first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  QList<QQuickItem*> inputs;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !(inputs = shown(QStringLiteral("chat_input_field"))).isEmpty(); }, kPagesWaitMs));
  click(inputs.first());
  // A draft another test left for this chat goes first.
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_Delete);
  for (const char c : QByteArrayLiteral("ping")) QTest::keyClick(window, c);
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  const QString reply = QStringLiteral("Hello from the demo agent. You said: \u201cping\u201d");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* bubble : shown(QStringLiteral("chatRowBubble"))) {
          QQuickItem* row = bubble;
          while (row && !row->property("msgId").isValid()) row = row->parentItem();
          if (row && row->property("text").toString() == reply) return true;
        }
        return false;
      },
      kPagesWaitMs))
      << "composer: " << inputs.first()->property("text").toString().toStdString() << ", rows: " <<
      [&] {
        QStringList texts;
        for (QQuickItem* bubble : shown(QStringLiteral("chatRowBubble"))) {
          QQuickItem* row = bubble;
          while (row && !row->property("msgId").isValid()) row = row->parentItem();
          if (row) texts << row->property("text").toString();
        }
        return texts.join(QStringLiteral(" | ")).toStdString();
      }()
      << ", focus: "
      << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : std::string());
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));

  // Still the search's one result, now with the reply.
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Demo"));
  QQuickItem* found = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        found = shownTiles().size() == 1 ? tileTitled(QStringLiteral("Demo Agent")) : nullptr;
        return found && found->property("preview").toString() == reply;
      },
      kPagesWaitMs))
      << (found ? found->property("preview").toString().toStdString() : std::string("no single result"));
  ASSERT_NE(found, nullptr);
  const QString shownTime = found->property("timeLabel").toString();
  saveShot(QStringLiteral("list-search-demo-agent"));

  // The full list shows the same line and time.
  click(test::findItem(window->contentItem(), QStringLiteral("conversationSearchClear")));
  QQuickItem* listed = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return shownTiles().size() > 1 && (listed = tileTitled(QStringLiteral("Demo Agent"))) != nullptr; },
      kPagesWaitMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        listed = tileTitled(QStringLiteral("Demo Agent"));
        return listed && listed->property("preview").toString() == reply;
      },
      kPagesWaitMs))
      << (listed ? listed->property("preview").toString().toStdString() : std::string());
  EXPECT_EQ(listed->property("timeLabel").toString(), shownTime);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A chat opened by a click and left with Escape gives the keyboard back to
// its conversation's row, as one opened by the keyboard does.
TEST_F(ConversationListPages, EscapeFromAChatOpenedByMouseReturnsFocusToItsRow) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.seedSessions(server->startUserId(), 4, 8);
  signIn(3);
  ASSERT_FALSE(HasFatalFailure());
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  const auto focusedIsInside = [&](const QString& name) {
    for (QQuickItem* f = window->activeFocusItem(); f; f = f->parentItem())
      if (f->objectName() == name) return true;
    return false;
  };
  const auto currentTitle = [&] {
    for (QQuickItem* t : shownTiles())
      if (t->property("current").toBool()) return t->property("title").toString();
    return QString();
  };
  // Not the first row, so that a list merely given the focus would not pass.
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        tile = nullptr;
        for (QQuickItem* t : shownTiles())
          if (t != shownTiles().first() && t->property("title").toString() != QStringLiteral("Demo Agent")) tile = t;
        return tile != nullptr;
      },
      kPagesWaitMs));
  const QString title = tile->property("title").toString();
  click(tile);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(QStringLiteral("chat_input_field")).isEmpty(); }, kPagesWaitMs));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedIsInside(QStringLiteral("conversationList")); }, kPagesWaitMs))
      << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : std::string("none"));
  EXPECT_EQ(currentTitle(), title);
  // The keyboard goes on from there: Enter opens the same conversation.
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("title")).toString(), title);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The demo agent's row menu opens the agent's work sessions, grouped by
// folder; a session there opens its chat.
TEST_F(ConversationListPages, TheDemoAgentsRowMenuOpensItsWorkSessions) {
  test::QmlWarningCapture warnings;
  QObject* dialog = nullptr;
  QObject* panel = nullptr;
  openDemoAgentsWorkSessions(dialog, panel);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(panel->property("groups").toList().size(), 2);
  saveShot(QStringLiteral("work-sessions-of-demo-agent"));

  // The project folder lists the agent's chat; a click on it opens it.
  QList<QQuickItem*> chips = shown(QStringLiteral("sessionListChip"));
  ASSERT_FALSE(chips.isEmpty());
  click(chips.first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("selectedIndex").toInt() == 0; }, kPagesWaitMs));
  // Return on "New session" while the agent refuses: the button keeps the
  // keyboard while the request runs and after it failed (a disabled one
  // dropped it), and the panel stays open.
  server->imServer()->setRequestHandler(QStringLiteral("agent_session_bind"),
                                        [](const dev::ImRequest&) -> std::optional<Json> {
                                          return Json{{"code", "agent_offline"}, {"error", "The agent is offline"}};
                                        });
  QQuickItem* create = shown(QStringLiteral("sessionListCreate")).value(0);
  ASSERT_NE(create, nullptr);
  create->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(create->property("busy").toBool());
  EXPECT_TRUE(create->hasActiveFocus());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("busyKey").toString().isEmpty(); }, kPagesWaitMs));
  EXPECT_TRUE(create->hasActiveFocus());
  EXPECT_TRUE(dialog->property("opened").toBool());
  QQuickItem* chat = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (chat = sessionEntryTitled(QStringLiteral("Demo Agent"))) != nullptr; },
                              kPagesWaitMs));
  click(chat);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("session_id")).toString(), server->messaging()->demoSessionId());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The keyboard on a work session stays there while the list changes under
// it: the agent's output turns a chat's dot on and off, and a resume runs
// and is refused. The same entry keeps the focus (the list kept its
// entries), Down goes on to the next one and Return tries the resume again.
TEST_F(ConversationListPages, AFocusedWorkSessionKeepsTheKeyboardWhileTheListChanges) {
  test::QmlWarningCapture warnings;
  QObject* dialog = nullptr;
  QObject* panel = nullptr;
  openDemoAgentsWorkSessions(dialog, panel);
  ASSERT_FALSE(HasFatalFailure());
  // The project folder: the agent's chat and a session to resume.
  click(shown(QStringLiteral("sessionListChip")).value(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("selectedIndex").toInt() == 0; }, kPagesWaitMs));
  int binds = 0;
  server->imServer()->setRequestHandler(QStringLiteral("agent_session_bind"),
                                        [&binds](const dev::ImRequest&) -> std::optional<Json> {
                                          ++binds;
                                          return Json{{"code", "agent_offline"}, {"error", "The agent is offline"}};
                                        });
  QQuickItem* resume = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (resume = sessionEntryTitled(QStringLiteral("Refactor the parser"))) != nullptr; }, kPagesWaitMs));
  ASSERT_FALSE(resume->property("modelData").toMap().value(QStringLiteral("hasChat")).toBool());
  const auto focusedTitle = [&] {
    QQuickItem* item = window->activeFocusItem();
    return item && item->objectName() == QStringLiteral("sessionListEntry")
               ? item->property("modelData").toMap().value(QStringLiteral("title")).toString()
               : QStringLiteral("<%1>").arg(item ? item->objectName() : QStringLiteral("none"));
  };
  // By keyboard from "New session": Tab reaches the first entry, Down the
  // second.
  shown(QStringLiteral("sessionListCreate")).value(0)->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_EQ(focusedTitle(), QStringLiteral("Demo Agent"));
  QTest::keyClick(window, Qt::Key_Down);
  ASSERT_TRUE(resume->hasActiveFocus());

  // The agent works in the bound chat and stops: its dot comes and goes.
  AgentOutputStates& outputs = container.find<ImService>()->features().outputs;
  const QString chat = server->messaging()->demoSessionId();
  outputs.set(chat, Json::object());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* row = sessionEntryTitled(QStringLiteral("Demo Agent"));
        return row && row->property("modelData").toMap().value(QStringLiteral("live")).toBool();
      },
      kPagesWaitMs));
  EXPECT_EQ(focusedTitle(), QStringLiteral("Refactor the parser"));
  outputs.remove(chat);
  QCoreApplication::processEvents();
  EXPECT_EQ(focusedTitle(), QStringLiteral("Refactor the parser"));

  // Return resumes it; the agent refuses. The entry keeps the keyboard while
  // the request runs and after, and the panel stays open.
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_FALSE(panel->property("busyKey").toString().isEmpty());
  EXPECT_EQ(focusedTitle(), QStringLiteral("Refactor the parser"));
  // A second Return while it runs asks nothing more.
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("busyKey").toString().isEmpty(); }, kPagesWaitMs));
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(focusedTitle(), QStringLiteral("Refactor the parser"));
  EXPECT_TRUE(dialog->property("opened").toBool());
  // Return again: a second try, refused again.
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return binds == 2 && panel->property("busyKey").toString().isEmpty(); }, kPagesWaitMs));
  EXPECT_EQ(focusedTitle(), QStringLiteral("Refactor the parser"));

  // The keyboard goes on from there: Up reaches the chat, Return opens it.
  QTest::keyClick(window, Qt::Key_Up);
  EXPECT_EQ(focusedTitle(), QStringLiteral("Demo Agent"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("session_id")).toString(), chat);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// An entry of two sessions with the demo agent: its sheet's header starts a
// third session with the agent, and its chat opens; the tile's avatar and
// the sheet's header open the agent's profile.
TEST_F(ConversationListPages, AThreadSheetStartsANewSessionWithTheDemoAgentAndAvatarsOpenItsProfile) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString me = server->startUserId();
  const QString second = m.createSession(QStringLiteral("private"), {me, m.agentUserId()});
  ASSERT_FALSE(second.isEmpty());
  m.renameSession(me, second, QStringLiteral("Trip planning"));
  const auto sessionsWithAgent = [&] {
    int n = 0;
    const Json listed = m.sessionList(me, QStringLiteral("100"), QStringLiteral("0")).data["list"];
    for (const auto& item : listed)
      if (item.contains("peer") && QString::fromStdString(item["peer"].value("id", std::string())) == m.agentUserId())
        ++n;
    return n;
  };
  ASSERT_EQ(sessionsWithAgent(), 2);
  signIn(1);
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* agent = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* tile : shownTiles())
          if (tile->property("key").toString().startsWith(QStringLiteral("private:2:"))) agent = tile;
        return agent && agent->property("threadCount").toInt() == 2;
      },
      kPagesWaitMs))
      << [&] {
           QStringList seen;
           for (QQuickItem* tile : shownTiles())
             seen << tile->property("key").toString() + u' ' + QString::number(tile->property("threadCount").toInt());
           return seen.join(", ").toStdString();
         }();

  // The avatar opens the agent's profile.
  click(agent, {40, agent->height() / 2});
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kPagesWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("peer_id")).toString(), m.agentUserId());
  EXPECT_EQ(currentArguments().value(QStringLiteral("peer_type")).toString(), "2");
  // The avatar's click is the avatar's alone: the row's sheet stays shut.
  QObject* sheet = popupNamed(QStringLiteral("conversationThreadSheet"));
  EXPECT_FALSE(sheet && sheet->property("visible").toBool());
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));

  // The row opens its sessions' sheet; its header offers a new session.
  click(agent, {agent->width() / 2, agent->height() / 2});
  QQuickItem* start = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        start = test::findItem(window->contentItem(), QStringLiteral("threadSheetNewSession"));
        return start && start->isVisible();
      },
      kPagesWaitMs));
  saveShot(QStringLiteral("thread-sheet-of-demo-agent"));
  click(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs))
      << log.lines().join('\n').toStdString();
  const QString opened = currentArguments().value(QStringLiteral("session_id")).toString();
  EXPECT_FALSE(opened.isEmpty());
  EXPECT_NE(opened, second);
  EXPECT_NE(opened, m.demoSessionId());
  EXPECT_EQ(sessionsWithAgent(), 3);
  ASSERT_TRUE(shell->navigator().pop());

  // The sheet's header opens the profile too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        agent = nullptr;
        for (QQuickItem* tile : shownTiles())
          if (tile->property("key").toString().startsWith(QStringLiteral("private:2:"))) agent = tile;
        return agent != nullptr;
      },
      kPagesWaitMs));
  click(agent, {agent->width() / 2, agent->height() / 2});
  QQuickItem* header = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        header = test::findItem(window->contentItem(), QStringLiteral("threadSheetProfile"));
        return header && header->isVisible();
      },
      kPagesWaitMs));
  click(header);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kPagesWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// People are shown by their nicknames: a peer's tile, its chat's title and
// its profile, and a group's members; the user name only where the account
// is named ("@" and the user name).
TEST_F(ConversationListPages, PeopleAreShownByTheirNicknamesAndTheirUserNamesOnlyAsTheirAccounts) {
  server->messaging()->seedSessions(server->startUserId(), 4, 8);  // peers 1-3, a group with peer4 and member4
  signIn(4);
  ASSERT_FALSE(HasFatalFailure());
  const auto textOf = [&](const QString& name) {
    const QList<QQuickItem*> items = shown(name);
    return items.isEmpty() ? QString() : items.first()->property("text").toString();
  };
  const auto openTitleOfChat = [&](const QString& tileTitle) {
    QQuickItem* tile = tileTitled(tileTitle);
    ASSERT_NE(tile, nullptr) << tileTitle.toStdString();
    click(tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPagesWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("chatHeaderTitle")) == tileTitle; }, kPagesWaitMs))
        << textOf(QStringLiteral("chatHeaderTitle")).toStdString();
    const QList<QQuickItem*> title = shown(QStringLiteral("chatHeaderTitleArea"));
    ASSERT_FALSE(title.isEmpty());
    click(title.first());
  };

  openTitleOfChat(QStringLiteral("Peer 2"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kPagesWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("accountInfoName")) == "Peer 2"; }, kPagesWaitMs))
      << textOf(QStringLiteral("accountInfoName")).toStdString();
  EXPECT_TRUE(textOf(QStringLiteral("accountInfoAccountLine")).endsWith(QStringLiteral(" @peer2")))
      << textOf(QStringLiteral("accountInfoAccountLine")).toStdString();
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPagesWaitMs));

  openTitleOfChat(QStringLiteral("Group 4"));
  ASSERT_FALSE(HasFatalFailure());
  QStringList members;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        members.clear();
        for (QQuickItem* row : shown(QStringLiteral("groupInfoMemberRow"))) {
          const QVariantMap member = row->property("modelData").toMap();
          members << member.value(QStringLiteral("name")).toString() + u' ' +
                         member.value(QStringLiteral("subtitle")).toString();
        }
        return members.size() == 3;
      },
      kPagesWaitMs))
      << currentRoute().toStdString() << ": " << members.join(", ").toStdString();
  EXPECT_EQ(members, QStringList({QStringLiteral("Demo @alice"), QStringLiteral("Peer 4 @peer4"),
                                  QStringLiteral("Member 4 @member4")}));
}

}  // namespace
}  // namespace nolu
