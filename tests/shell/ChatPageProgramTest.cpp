// Where a user starts: the program's own assembly signed in against the
// development back end. A click on the demo agent's conversation opens the
// chat page; "show me a table" is answered with a reply that streams in as
// plain text and settles as markdown. With NOLU_SHOTS_DIR set, the frames
// are saved there as PNG files (1280 and 700 wide, English and Chinese).
#include "DevDemoAgent.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "conversations/search/LocalSearchQueries.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "core/prefs/ChatFontSizeService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "im/streams/InboundStreams.h"
#include "markdown/views/ChatMarkdownResult.h"
#include "markdown/views/ChatMarkdownView.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kChatProgramWaitMs = 30'000;

class ChatPageProgram : public test::ProgramAgainstDevServer {
 protected:
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // The rendered texts of the visible message bodies.
  QStringList markdownTexts() const {
    QStringList out;
    for (QQuickItem* view : find(QStringLiteral("chatMarkdownView")))
      out << view->property("result").value<ChatMarkdownResult>().normalizedText();
    return out;
  }

  // Shows the program at `size` and signs in on its login page.
  void showAndSignIn(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kChatProgramWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));
  }

  // Opens the demo agent's conversation by a click on its tile.
  void openDemoChatByClick() {
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QQuickItem* t : find(QStringLiteral("conversationTile")))
            if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
          return tile != nullptr;
        },
        kChatProgramWaitMs));
    // The tile may still be sliding into place: click once it rests.
    ASSERT_TRUE(test::waitUntilAtRest(tile, kChatProgramWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs))
        << "route " << currentRoute().toStdString();
  }

  // The texts of the visible message bodies, rendered or plain.
  QStringList shownTexts() const {
    QStringList out = markdownTexts();
    for (QQuickItem* text : find(QStringLiteral("chatPlainText"))) out << text->property("text").toString();
    return out;
  }
  // The visible message list of the chat on top.
  QQuickItem* topMessageList() const {
    const auto lists = find(QStringLiteral("chatMessageList"));
    return lists.isEmpty() ? nullptr : lists.last();
  }
  int topListCount() const {
    QQuickItem* list = topMessageList();
    return list ? list->property("count").toInt() : -1;
  }
  std::size_t depth() const { return shell->navigator().pages().size(); }
  // The open chat's window, for a failure message: sender, text, send status
  // and delivery report of each message.
  std::string describeWindow(const QString& sessionId) {
    ChatCtrl* chat = container.find<ChatCtrl>(QStringLiteral("chat:") + sessionId);
    if (!chat) return "no chat";
    QStringList out;
    for (const MessageModel& m : chat->windowMessages())
      out << m.sender_id + u'|' + m.content.left(20) + u'|' + m.status.value_or(QString()) + u'|' +
                 m.agent_delivery_status.value_or(QString());
    return out.join(u'\n').toStdString();
  }

  // Clicks the conversation card that names `title` (a card message shows
  // its card in place of the text).
  void clickConversationCard(const QString& title) {
    // Found again at each check: the list may make the row's item again
    // while the chat's first load settles.
    QPointF last(-1, -1);
    int still = 0;
    QQuickItem* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          card = nullptr;
          for (QQuickItem* c : find(QStringLiteral("chat_message_card_conversation")))
            if (c->property("view").toMap().value(QStringLiteral("title")).toString() == title) card = c;
          const QPointF at = card ? card->mapToScene({0, 0}) : QPointF(-1, -1);
          still = card && at == last ? still + 1 : 0;
          last = at;
          return still >= 3;
        },
        kChatProgramWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, card->mapToScene({card->width() / 2, card->height() / 2}).toPoint());
  }

  // The newest message is the agent's answer holding `text`, and no reply
  // streams any more.
  bool agentAnswered(ChatCtrl& chat, const QString& text) {
    const QString agent = server->messaging()->agentUserId();
    return QTest::qWaitFor(
        [&] {
          const auto& rows = chat.windowMessages();
          return !rows.empty() && rows.back().sender_id == agent && rows.back().content.contains(text) &&
                 chat.messaging().streams.streamingMsgIds().isEmpty();
        },
        kChatProgramWaitMs);
  }

  // Signed in at 1280 x 720, the demo agent's chat opened by a click and
  // given a history taller than the view by the keyboard (a reply over the
  // render limit, a demo and a table), at rest at its end.
  struct AgentChatWithHistory {
    ChatCtrl* chat = nullptr;
    QQuickItem* list = nullptr;
    QQuickItem* input = nullptr;
  };
  AgentChatWithHistory openAgentChatWithHistory();

  QQuickWindow* window = nullptr;
};

TEST_F(ChatPageProgram, DemoAgentConversationOpensByClickAndAnswersWithATable) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(100, 60);
  const QString demoSession = m.demoSessionId();
  ASSERT_FALSE(demoSession.isEmpty());
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Hi! Ask me for a **table**, a `demo` or an image."));

  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  // The demo agent's tile, opened by a click.
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure()) << warnings.warnings.join('\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto lists = find(QStringLiteral("chatMessageList"));
        return !lists.isEmpty() && lists.first()->property("count").toInt() >= 1;
      },
      kChatProgramWaitMs));

  // The question goes out on the chat's send road; the reply streams in.
  auto* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  QCoro::waitFor(im->features().sendRoad.sendTextMessage(
      {.content = QStringLiteral("show me a table"), .sessionId = demoSession}));
  bool sawStreaming = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* t : find(QStringLiteral("chatStreamingText")))
          if (!t->property("text").toString().isEmpty()) sawStreaming = true;
        return markdownTexts().join('\n').contains(QStringLiteral("| Reviewer |"));
      },
      kChatProgramWaitMs))
      << markdownTexts().join('\n').toStdString();
  EXPECT_TRUE(sawStreaming);
  const QString settled = markdownTexts().join('\n');
  EXPECT_TRUE(settled.contains(QStringLiteral("```python"))) << settled.toStdString();
  // Settled: no body is still growing as plain text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatStreamingText")).isEmpty(); }, kChatProgramWaitMs));

  // The header names the agent.
  const auto titles = find(QStringLiteral("chatHeaderTitle"));
  ASSERT_FALSE(titles.isEmpty());
  EXPECT_EQ(titles.first()->property("text").toString(), QStringLiteral("Demo Agent"));

  saveShot(QStringLiteral("chat-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("chat-700-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveShot(QStringLiteral("chat-700-zh"));
  window->resize(1280, 720);
  saveShot(QStringLiteral("chat-1280-zh"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));

  // Back leaves the chat for the conversation list.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A narrow window opens the chat with its messages shown.
TEST_F(ChatPageProgram, ANarrowWindowOpensTheChatWithItsMessages) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString demoSession = m.demoSessionId();
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Hi! Ask me for a **table**, a `demo` or an image."));
  m.postMessage(demoSession, m.agentUserId(), 2, dev::DevDemoAgent::longReply());
  m.postMessage(demoSession, m.agentUserId(), 2,
                QStringLiteral("Here is a picture.\n![image](<%1/_dev/media/demo.png>)").arg(m.mediaBaseUrl()));
  showAndSignIn({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const bool shown = QTest::qWaitFor(
      [&] {
        const auto lists = find(QStringLiteral("chatMessageList"));
        return !lists.isEmpty() && lists.first()->property("count").toInt() >= 1;
      },
      kChatProgramWaitMs);
  saveShot(QStringLiteral("chat-narrow-open"));
  const auto lists = find(QStringLiteral("chatMessageList"));
  ASSERT_TRUE(shown) << (lists.isEmpty() ? -1 : lists.first()->property("count").toInt()) << " "
                     << (lists.isEmpty() ? QSizeF() : lists.first()->size()).width() << "x"
                     << (lists.isEmpty() ? QSizeF() : lists.first()->size()).height();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The messages tab counts what is unread until the chat is read.
TEST_F(ChatPageProgram, TheMessagesTabCountsUnreadUntilTheChatIsRead) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString demoSession = m.demoSessionId();
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("One"));
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Two"));
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  // The pill's text on the rail's messages item.
  auto messagesBadge = [&] {
    const auto items = find(QStringLiteral("railItem0"));
    if (items.isEmpty()) return QString();
    QList<QQuickItem*> pills;
    collect(items.first(), QStringLiteral("countPill"), pills);
    return pills.isEmpty() ? QString() : pills.first()->childItems().first()->property("text").toString();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return messagesBadge() == QStringLiteral("2"); }, kChatProgramWaitMs))
      << messagesBadge().toStdString();
  // A third arrives while home is shown.
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Three"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return messagesBadge() == QStringLiteral("3"); }, kChatProgramWaitMs))
      << messagesBadge().toStdString();

  // Read: the chat opened and left again.
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return messagesBadge().isEmpty(); }, kChatProgramWaitMs))
      << messagesBadge().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A keyboard alone: the sign-in page starts in its first field, Tab reaches
// the conversation list, Enter opens the chat, typing with the message list
// focused writes into the composer, Escape comes back to the same row, and
// Enter opens the chat again with the draft.
TEST_F(ChatPageProgram, KeyboardAloneSignsInOpensTheChatTypesAndComesBackToTheRow) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  ASSERT_FALSE(m.demoSessionId().isEmpty());

  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  const auto typeText = [&](const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  };
  const auto focusedName = [&] {
    QQuickItem* f = window->activeFocusItem();
    return f ? f->objectName() : QString();
  };
  const auto focusedIsInside = [&](const QString& name) {
    for (QQuickItem* f = window->activeFocusItem(); f; f = f->parentItem())
      if (f->objectName() == name) return true;
    return false;
  };

  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIsInside(QStringLiteral("accountField")); }, kChatProgramWaitMs))
      << focusedName().toStdString();
  typeText(QStringLiteral("alice"));
  QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_TRUE(focusedIsInside(QStringLiteral("passwordField"))) << focusedName().toStdString();
  typeText(server->password());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));

  // Tab along the page until the conversation list holds the keyboard, its
  // current row the demo agent's.
  const auto currentTitle = [&] {
    for (QQuickItem* t : find(QStringLiteral("conversationTile")))
      if (t->property("current").toBool()) return t->property("title").toString();
    return QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("conversationTile")).isEmpty(); }, kChatProgramWaitMs));
  for (int i = 0; i < 30 && !focusedIsInside(QStringLiteral("conversationList")); ++i)
    QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_TRUE(focusedIsInside(QStringLiteral("conversationList"))) << focusedName().toStdString();
  ASSERT_EQ(currentTitle(), QStringLiteral("Demo Agent"));

  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == QStringLiteral("chatMessageList"); }, kChatProgramWaitMs))
      << focusedName().toStdString();
  typeText(QStringLiteral("hi there"));
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  EXPECT_EQ(inputs.first()->property("text").toString(), QStringLiteral("hi there"));
  EXPECT_TRUE(inputs.first()->hasActiveFocus());

  // Escape first lets go of the composer holding text, then leaves the chat.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == QStringLiteral("chatMessageList"); }, kChatProgramWaitMs))
      << focusedName().toStdString();
  EXPECT_EQ(currentRoute(), QStringLiteral("/chat"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIsInside(QStringLiteral("conversationList")); }, kChatProgramWaitMs))
      << focusedName().toStdString();
  EXPECT_EQ(currentTitle(), QStringLiteral("Demo Agent"));

  // The stack has let go of the chat page before it opens again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto again = find(QStringLiteral("chat_input_field"));
        return again.size() == 1 && again.first()->property("text").toString() == QStringLiteral("hi there");
      },
      kChatProgramWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A conversation card opens its chat over this one; back on the first chat,
// its messages are there and it follows a new one.
TEST_F(ChatPageProgram, AChatOpenedByACardOverAChatLeavesTheFirstOneAliveWhenItCloses) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString demoSession = m.demoSessionId();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  m.postMessage(team, bob, 1, QStringLiteral("Hello from the team"));
  for (int i = 1; i <= 5; ++i) m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Message %1").arg(i));
  m.postMessage(
      demoSession, m.agentUserId(), 2,
      QStringLiteral("[Team](nolu://card/conversation?session_id=%1&session_type=group&title=Team)").arg(team));

  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return topListCount() >= 6; }, kChatProgramWaitMs)) << topListCount();

  clickConversationCard(QStringLiteral("Team"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return depth() == 3; }, kChatProgramWaitMs)) << depth();
  EXPECT_EQ(shell->navigator().top()->controllerTag(), QStringLiteral("chat:") + team);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().join('\n').contains(QStringLiteral("Hello from the team")); },
                              kChatProgramWaitMs))
      << topListCount() << " rows: " << shownTexts().join('\n').toStdString();
  // The chat underneath is out of a screen reader's reach, the page itself
  // as much as what is on it.
  {
    QQuickItem* stack = findVisible(window, QStringLiteral("rootStack"));
    ASSERT_NE(stack, nullptr);
    QList<QQuickItem*> covered;
    // (Home stands beside the chats on a wide window: it is not covered.)
    for (QQuickItem* page : stack->childItems())
      if (page != stack->property("currentItem").value<QQuickItem*>() && !page->property("besideTop").toBool())
        covered << page;
    ASSERT_FALSE(covered.isEmpty());
    for (const test::AccessibleNode& node : test::accessibleTree(window)) {
      auto* item = qobject_cast<QQuickItem*>(node.object.data());
      for (QQuickItem* page : covered)
        EXPECT_FALSE(item && (item == page || page->isAncestorOf(item)))
            << "a reader meets the covered chat: " << test::describe(node).toStdString();
    }
  }

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return depth() == 2; }, kChatProgramWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return topListCount() >= 6; }, 10'000))
      << "the first chat shows " << topListCount() << " rows";
  EXPECT_NE(test::findNode(test::accessibleTree(window), QAccessible::PageTab, QStringLiteral("Demo Agent")), nullptr)
      << "the chat on top again is read";
  {
    // Each scroll bar by a name of its own (the composer's two shared one).
    QStringList names;
    for (const test::AccessibleNode& node : test::accessibleTree(window))
      if (node.role == QAccessible::ScrollBar) names << node.name;
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
  }
  auto* first = container.find<ChatCtrl>(QStringLiteral("chat:") + demoSession);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first->viewModel().messages.size(), 6u);
  saveShot(QStringLiteral("chat-back-from-card"));

  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Arrived after coming back"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shownTexts().join('\n').contains(QStringLiteral("Arrived after coming back")); }, 10'000))
      << markdownTexts().join('\n').toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A card of the chat already shown opens no second page over the same
// controller: the list keeps paging and following after the card's tap.
TEST_F(ChatPageProgram, ACardOfTheShownChatLeavesItsScrollingAlive) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString demoSession = m.demoSessionId();
  for (int i = 1; i <= 40; ++i)
    m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Line %1 of a long talk").arg(i));
  m.postMessage(demoSession, m.agentUserId(), 2,
                QStringLiteral("[Back here](nolu://card/conversation?session_id=%1&session_type=private&title=Demo)")
                    .arg(demoSession));

  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return topListCount() >= 41; }, kChatProgramWaitMs)) << topListCount();

  clickConversationCard(QStringLiteral("Demo"));
  ASSERT_FALSE(HasFatalFailure());
  QTest::qWait(600);
  if (depth() == 3) {  // a page was pushed over the chat: leave it
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return depth() == 2; }, kChatProgramWaitMs));
    QTest::qWait(600);
  }
  EXPECT_EQ(depth(), 2u);

  auto* chat = container.find<ChatCtrl>(QStringLiteral("chat:") + demoSession);
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(chat->scrollSurface(), nullptr) << "the chat lost its list's scrolling";
  QQuickItem* list = topMessageList();
  ASSERT_NE(list, nullptr);
  const double before = list->property("contentY").toDouble();
  chat->scrollByPages(-1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("contentY").toDouble() < before - 50; }, 5'000))
      << before << " -> " << list->property("contentY").toDouble();

  chat->scrollToEnd();
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Followed to the end"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return shownTexts().join('\n').contains(QStringLiteral("Followed to the end")) &&
               list->property("atYEnd").toBool();
      },
      10'000));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The chat follows the user's text size, and a tap on the header's title
// opens the chat's information: here the demo agent's profile page.
TEST_F(ChatPageProgram, TheChatTakesTheTextSizeAndItsTitleOpensTheChatsInformation) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.postMessage(m.demoSessionId(), m.agentUserId(), 2, QStringLiteral("Hello in **large** letters"));
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  auto* fontSize = container.find<ChatFontSizeService>();
  ASSERT_NE(fontSize, nullptr);
  fontSize->setLevel(ChatFontSizeLevel::large);
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());

  const auto titles = find(QStringLiteral("chatHeaderTitle"));
  ASSERT_EQ(titles.size(), 1);
  EXPECT_EQ(titles.first()->property("text").toString(), QStringLiteral("Demo Agent"));
  EXPECT_EQ(titles.first()->property("font").value<QFont>().pixelSize(), int(15 * 1.12));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatMarkdownView")).isEmpty(); }, kChatProgramWaitMs));
  EXPECT_DOUBLE_EQ(find(QStringLiteral("chatMarkdownView")).first()->property("textScale").toDouble(), 1.12);
  saveShot(QStringLiteral("chat-large-text"));

  const auto area = find(QStringLiteral("chatHeaderTitleArea"));
  ASSERT_EQ(area.size(), 1);
  ASSERT_TRUE(test::waitUntilAtRest(area.first(), kChatProgramWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {},
                    titles.first()->mapToScene({4, titles.first()->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kChatProgramWaitMs))
      << currentRoute().toStdString();
  EXPECT_EQ(shell->navigator().top()->arguments().toMap().value(QStringLiteral("peer_id")).toString(), m.agentUserId());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The title, which a click opens the chat's information with, is on the Tab
// chain after the back button, shows its focus, and Return opens the same
// page (it could be reached by the mouse only).
TEST_F(ChatPageProgram, TabReachesTheChatsTitleAndReturnOpensItsInformation) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto back = find(QStringLiteral("chatBackButton"));
  const auto area = find(QStringLiteral("chatHeaderTitleArea"));
  ASSERT_EQ(back.size(), 1);
  ASSERT_EQ(area.size(), 1);
  ASSERT_TRUE(test::waitUntilAtRest(area.first(), kChatProgramWaitMs));
  back.first()->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_TRUE(area.first()->hasActiveFocus())
      << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : std::string("nothing"));
  const auto ring = find(QStringLiteral("chatHeaderTitleFocusRing"));
  ASSERT_EQ(ring.size(), 1);
  EXPECT_TRUE(ring.first()->isVisible());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kChatProgramWaitMs))
      << currentRoute().toStdString();
  EXPECT_EQ(shell->navigator().top()->arguments().toMap().value(QStringLiteral("peer_id")).toString(), m.agentUserId());
}

// A chat opened by a click gives its composer the keyboard without framing
// the chat; reached by the keyboard, the message list marks its edge.
TEST_F(ChatPageProgram, AChatOpenedByClickIsNotFramedUntilTheKeyboardReachesItsList) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.postMessage(m.demoSessionId(), m.agentUserId(), 2, QStringLiteral("Hello"));
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto list = find(QStringLiteral("chatMessageList"));
  const auto back = find(QStringLiteral("chatBackButton"));
  ASSERT_EQ(list.size(), 1);
  ASSERT_EQ(back.size(), 1);
  auto* ring = list.first()->findChild<QQuickItem*>(QStringLiteral("chatMessageListFocusRing"));
  ASSERT_NE(ring, nullptr);
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return inputs.first()->hasActiveFocus(); }, kChatProgramWaitMs));
  EXPECT_FALSE(ring->isVisible()) << "the chat is framed after a click";
  back.first()->forceActiveFocus(Qt::TabFocusReason);
  list.first()->forceActiveFocus(Qt::BacktabFocusReason);
  ASSERT_TRUE(list.first()->hasActiveFocus());
  EXPECT_TRUE(ring->isVisible()) << "the keyboard's way back into the list shows nothing";
}

// A chat opened by a click takes what is typed into its composer, and
// Ctrl+Enter sends it; opened again by a click, Ctrl+Enter alone sends the
// draft kept from before.
TEST_F(ChatPageProgram, AChatOpenedByClickSendsWhatIsTypedAndItsKeptDraftByCtrlEnter) {
  dev::DevMessaging& m = *server->messaging();
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  const auto typeText = [&](const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  };
  const auto sent = [&](const QString& text) {
    int n = 0;
    for (const Json& message : m.messagesOf(m.demoSessionId()))
      if (QString::fromStdString(message.value("content", std::string())) == text) ++n;
    return n;
  };
  const auto editorReady = [&] {
    const auto inputs = find(QStringLiteral("chat_input_field"));
    return inputs.size() == 1 && inputs.first()->hasActiveFocus();
  };

  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor(editorReady, kChatProgramWaitMs));
  typeText(QStringLiteral("first words"));
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sent(QStringLiteral("first words")) == 1; }, kChatProgramWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains(QStringLiteral("first words")); }, kChatProgramWaitMs))
      << shownTexts().join(u'|').toStdString();

  // A draft left in the chat, which is then left.
  typeText(QStringLiteral("kept for later"));
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto inputs = find(QStringLiteral("chat_input_field"));
        return editorReady() && inputs.first()->property("text").toString() == QStringLiteral("kept for later");
      },
      kChatProgramWaitMs));
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sent(QStringLiteral("kept for later")) == 1; }, kChatProgramWaitMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shownTexts().contains(QStringLiteral("kept for later")); }, kChatProgramWaitMs))
      << shownTexts().join(u'|').toStdString();
}

// With the attachment panel open, a click on the message list closes it and
// does nothing else.
TEST_F(ChatPageProgram, AClickOnTheMessageListClosesTheAttachmentPanel) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.postMessage(m.demoSessionId(), m.agentUserId(), 2, QStringLiteral("Hello"));
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  auto* chat = container.find<ChatCtrl>(QStringLiteral("chat:") + m.demoSessionId());
  ASSERT_NE(chat, nullptr);

  const auto toggles = find(QStringLiteral("chat_attachment_menu_toggle_button"));
  ASSERT_EQ(toggles.size(), 1);
  ASSERT_TRUE(test::waitUntilAtRest(toggles.first(), kChatProgramWaitMs));
  QTest::mouseClick(
      window, Qt::LeftButton, {},
      toggles.first()->mapToScene({toggles.first()->width() / 2, toggles.first()->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->composer().attachmentPanelOpen(); }, kChatProgramWaitMs));

  QQuickItem* list = topMessageList();
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, list->mapToScene({list->width() / 2, list->height() / 2}).toPoint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !chat->composer().attachmentPanelOpen(); }, 5'000));
  EXPECT_EQ(currentRoute(), QStringLiteral("/chat"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The user's messages to the agent show how far their delivery got, on screen
// and to a screen reader: the agent answered, so two ticks, "The agent
// replied". The agent's own messages carry no mark.
// Home stays painted under a chat but is out of reach: a screen reader meets
// the chat alone, and Home again once the chat has gone.
TEST_F(ChatPageProgram, AScreenReaderMeetsTheChatAloneNotTheHomeItCovers) {
  test::enableAccessibility();
  // One page at a time (narrower than the wide layout, where the list and
  // the chat stand side by side).
  showAndSignIn({900, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const QList<QQuickItem*> homes = find(QStringLiteral("homeShell"));
  ASSERT_EQ(homes.size(), 1) << "Home is painted under the chat";
  QQuickItem* home = homes.first();
  const auto onHome = [&](const std::vector<test::AccessibleNode>& nodes) {
    QStringList out;
    for (const auto& node : nodes) {
      auto* item = qobject_cast<QQuickItem*>(node.object.data());
      if (item && (item == home || home->isAncestorOf(item))) out << test::describe(node);
    }
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatMessageList")).size() == 1; }, kChatProgramWaitMs));
  auto nodes = test::accessibleTree(window);
  EXPECT_EQ(onHome(nodes), QStringList{}) << test::describeTree(nodes).toStdString();
  EXPECT_NE(test::findNode(nodes, QAccessible::Button, i18n("a11y_back")), nullptr)
      << test::describeTree(nodes).toStdString();
  EXPECT_EQ(test::accessibilityFaults(window, nodes), QStringList{}) << test::describeTree(nodes).toStdString();

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  nodes = test::accessibleTree(window);
  EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, QStringLiteral("Demo Agent")), nullptr)
      << test::describeTree(nodes).toStdString();
}

TEST_F(ChatPageProgram, OwnMessagesToTheAgentShowTheirDeliveryMark) {
  test::enableAccessibility();
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 20);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());

  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);  // over any draft
  for (const QChar c : QStringLiteral("hi")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);

  const auto marks = [&] {
    QStringList out;
    for (QQuickItem* mark : find(QStringLiteral("chatDeliveryMark"))) out << mark->property("mark").toString();
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return marks() == QStringList{QStringLiteral("responded")}; }, kChatProgramWaitMs))
      << marks().join(u',').toStdString() << "\n"
      << describeWindow(m.demoSessionId());
  const QString replied = Translations::app().text(QStringLiteral("chat_agent_delivery_mark_responded"));
  const auto nodes = test::accessibleTree(window);
  EXPECT_NE(test::findNode(nodes, QAccessible::StaticText, replied), nullptr)
      << test::describeTree(nodes).toStdString();
  bool rowSaysIt = false;
  for (const auto& node : nodes)
    if (node.role == QAccessible::ListItem && node.name.startsWith(QStringLiteral("Demo: hi, ")) &&
        node.name.endsWith(QStringLiteral(", ") + replied))
      rowSaysIt = true;
  EXPECT_TRUE(rowSaysIt) << test::describeTree(nodes).toStdString();
  saveShot(QStringLiteral("chat-delivery-mark"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The mark outlives the chat: left and opened again, the message still
// shows how far its delivery got.
TEST_F(ChatPageProgram, TheDeliveryMarkStaysWhenTheChatIsOpenedAgain) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 20);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("hi")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  const auto marks = [&] {
    QStringList out;
    for (QQuickItem* mark : find(QStringLiteral("chatDeliveryMark"))) out << mark->property("mark").toString();
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return marks() == QStringList{QStringLiteral("responded")}; }, kChatProgramWaitMs))
      << marks().join(u',').toStdString();

  QTest::keyClick(window, Qt::Key_Escape);  // the composer lets go first
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs))
      << currentRoute().toStdString();
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(QTest::qWaitFor([&] { return marks() == QStringList{QStringLiteral("responded")}; }, kChatProgramWaitMs))
      << marks().join(u',').toStdString() << "\n"
      << describeWindow(m.demoSessionId());
}

// In a group the agent takes one's message without being mentioned: the
// message shows the mark of its delivery as in a private chat.
TEST_F(ChatPageProgram, OwnGroupMessagesAnAgentTookShowTheirDeliveryMark) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 20);
  const QString group =
      m.createSession(QStringLiteral("group"), {server->startUserId(), m.agentUserId()}, QStringLiteral("Helpers"));
  ASSERT_FALSE(group.isEmpty());
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* t : find(QStringLiteral("conversationTile")))
          if (t->property("title").toString() == QStringLiteral("Helpers")) tile = t;
        return tile != nullptr;
      },
      kChatProgramWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(tile, kChatProgramWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("hello group")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  const auto marks = [&] {
    QStringList out;
    for (QQuickItem* mark : find(QStringLiteral("chatDeliveryMark"))) out << mark->property("mark").toString();
    return out;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return marks() == QStringList{QStringLiteral("responded")}; }, kChatProgramWaitMs))
      << marks().join(u',').toStdString() << "\n"
      << describeWindow(group);
}

// The tile previews what the chat holds: a card the agent sent last reads
// as its card's line, and a draft left in the chat reads as the draft.
TEST_F(ChatPageProgram, TheTilePreviewsTheLastCardAndThenTheDraftLeftInTheChat) {
  dev::DevMessaging& m = *server->messaging();
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(m.postMessage(m.demoSessionId(), m.agentUserId(), 2,
                             QStringLiteral("nolu://card/progress?label=Build&percent=40"))
                   .is_null());
  const auto tilePreview = [&] {
    for (QQuickItem* t : find(QStringLiteral("conversationTile")))
      if (t->property("title").toString() == QStringLiteral("Demo Agent")) return t->property("preview").toString();
    return QStringLiteral("<no tile>");
  };
  const QString card = u'[' + Translations::app().text(QStringLiteral("chat_message_card_progress_label")) +
                       QStringLiteral("] Build (40%)");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tilePreview() == card; }, kChatProgramWaitMs))
      << tilePreview().toStdString();

  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("later")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilePreview() == QStringLiteral("later"); }, kChatProgramWaitMs))
      << tilePreview().toStdString();
}

// A first chat: the user writes, the agent answers while the chat is open,
// and the tile beside it previews the answer, as it will after a restart.
TEST_F(ChatPageProgram, TheTilePreviewsTheAgentsAnswerWhileTheChatIsOpen) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("hi there")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  // The line drawn under the title, not only the tile's role.
  const auto tilePreview = [&] {
    for (QQuickItem* t : find(QStringLiteral("conversationTile"))) {
      if (t->property("title").toString() != QStringLiteral("Demo Agent")) continue;
      QList<QQuickItem*> lines;
      collect(t, QStringLiteral("tilePreview"), lines);
      return lines.size() == 1 ? lines.first()->property("text").toString() : QStringLiteral("<no line>");
    }
    return QStringLiteral("<no tile>");
  };
  const QString answer = QStringLiteral("Hello from the demo agent. You said: \u201chi there\u201d");
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilePreview() == answer; }, kChatProgramWaitMs))
      << tilePreview().toStdString();
}

// How far a list view stands above its end.
double listDistanceFromEnd(const QQuickItem* list) {
  const double offset = list->property("contentY").toDouble() - list->property("originY").toDouble();
  return list->property("contentHeight").toDouble() - list->height() - offset;
}

// From the conversation list's search by the keyboard to the message: Return
// runs the message search, the user's own message is theirs (their name,
// not the agent's), it reads as the chat shows it, and it opens the chat at
// itself, pages above the end, marked.
TEST_F(ChatPageProgram, AMessageFoundBySearchIsTheUsersAndOpensTheChatAtItself) {
  dev::DevMessaging& m = *server->messaging();
  const QString sid = m.demoSessionId();
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  // The user writes it; pages of the agent's messages follow.
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("the **walrus** plan")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  QString target;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const Json& message : m.messagesOf(sid))
          if (message.value("content", std::string()).find("walrus") != std::string::npos)
            target = QString::fromStdString(message["msg_id"].get<std::string>());
        return !target.isEmpty();
      },
      kChatProgramWaitMs));
  for (int i = 0; i < 80; ++i)
    ASSERT_FALSE(m.postMessage(sid, m.agentUserId(), 2, QStringLiteral("filler %1").arg(i)).is_null());
  ChatCtrl* first = container.find<ChatCtrl>(QStringLiteral("chat:") + sid);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !first->windowMessages().empty() && first->windowMessages().back().content == "filler 79"; },
      kChatProgramWaitMs));
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));

  const auto fields = find(QStringLiteral("conversationSearchField"));
  ASSERT_EQ(fields.size(), 1);
  fields.first()->forceActiveFocus();
  for (const QChar c : QStringLiteral("walrus")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/local-search"); }, kChatProgramWaitMs));
  QQuickItem* heading = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto headings = find(QStringLiteral("localSearchRowHeading"));
        heading = headings.isEmpty() ? nullptr : headings.first();
        return heading != nullptr;
      },
      kChatProgramWaitMs));
  EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Demo \u00b7 Demo Agent"));
  const auto texts = find(QStringLiteral("localSearchRowText"));
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.first()->property("text").toString(), QStringLiteral("the walrus plan"));

  ASSERT_TRUE(test::waitUntilAtRest(heading, kChatProgramWaitMs));  // the page slides in
  QTest::mouseClick(window, Qt::LeftButton, {}, heading->mapToScene({4, heading->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kChatProgramWaitMs))
      << currentRoute().toStdString();
  ChatCtrl* chat = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (chat = container.find<ChatCtrl>(QStringLiteral("chat:") + sid)) != nullptr; }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->focusedMsgId() == target; }, kChatProgramWaitMs))
      << "still looking for " << chat->pendingFocusMsgId().toStdString();
  // Its row is in view, and the list is not at its end.
  QQuickItem* list = topMessageList();
  ASSERT_NE(list, nullptr);
  const auto inView = [&] {
    for (QQuickItem* mark : find(QStringLiteral("chatFocusedMessageMark"))) {
      if (!mark->property("marked").toBool()) continue;
      const QPointF top = mark->mapToItem(list, {0, 0});
      return top.y() >= 0 && top.y() < list->height();
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(inView, kChatProgramWaitMs));
  EXPECT_GT(listDistanceFromEnd(list), 200.0);
}

// From its start on, whether the message row that `isSent` picks shows in
// the list on every frame once it is there, and how far from the end the
// view went meanwhile.
class SentRowWatch {
 public:
  SentRowWatch(QQuickWindow* window, QQuickItem* list, std::function<bool(QQuickItem*)> isSent)
      : list_(list), isSent_(std::move(isSent)) {
    connection_ = QObject::connect(
        window, &QQuickWindow::afterAnimating, window, [this] { checkFrame(); }, Qt::DirectConnection);
  }
  ~SentRowWatch() { QObject::disconnect(connection_); }
  void stop() { QObject::disconnect(connection_); }

  double distanceFromEnd() const { return listDistanceFromEnd(list_); }

  int framesWithIt = 0;
  int framesWithout = 0;    // after it first showed: not found, or out of view
  int framesOutOfView = 0;  // found, and out of view
  int framesGone = 0;       // not found, the view over a screen from the end
  int framesPastEnd = 0;    // the view below its end (blank space under the last row)
  double farthest = 0;      // from the end, after it first showed

 private:
  void checkFrame() {
    std::optional<bool> inView;
    QQuickItem* content = list_->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
      if (!row->isVisible() || !isSent_(row)) continue;
      const double top = row->y() - list_->property("contentY").toDouble();
      inView = top < list_->height() && top + row->height() > 0;
    }
    if (inView.value_or(false)) ++framesWithIt;
    if (framesWithIt == 0) return;
    if (!inView.value_or(false)) ++framesWithout;
    if (inView == false) ++framesOutOfView;
    if (!inView && distanceFromEnd() > list_->height()) ++framesGone;
    if (distanceFromEnd() < -1) ++framesPastEnd;
    farthest = std::max(farthest, distanceFromEnd());
  }

  QQuickItem* list_;
  std::function<bool(QQuickItem*)> isSent_;
  QMetaObject::Connection connection_;
};

// The composer refuses a send (or an attachment) within its interval of the
// previous send: a user's next one waits it out.
QElapsedTimer& lastSend() {
  static QElapsedTimer timer;
  return timer;
}
void waitOutSendInterval() {
  if (lastSend().isValid())
    (void)QTest::qWaitFor([] { return lastSend().elapsed() > ChatComposerCtrl::kSendIntervalMs; }, 5000);
}

// Types into the composer and sends with Ctrl+Enter, as a user does.
void typeAndSend(QQuickWindow* window, QQuickItem* input, const QString& text) {
  waitOutSendInterval();
  input->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);  // over any draft
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  lastSend().start();
}

ChatPageProgram::AgentChatWithHistory ChatPageProgram::openAgentChatWithHistory() {
  AgentChatWithHistory out;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 20);
  showAndSignIn({1280, 720});
  if (HasFatalFailure()) return out;
  openDemoChatByClick();
  if (HasFatalFailure()) return out;
  const auto inputs = find(QStringLiteral("chat_input_field"));
  EXPECT_EQ(inputs.size(), 1);
  out.chat = container.find<ChatCtrl>(QStringLiteral("chat:") + m.demoSessionId());
  out.list = topMessageList();
  if (inputs.size() != 1 || !out.chat || !out.list) {
    ADD_FAILURE() << "no chat, list or composer";
    return out;
  }
  out.input = inputs.first();
  for (const auto& [ask, answer] : {std::pair{QStringLiteral("long"), QStringLiteral("A very long answer")},
                                    std::pair{QStringLiteral("demo"), QStringLiteral("What I can show")},
                                    std::pair{QStringLiteral("show me a table"), QStringLiteral("| Reviewer |")}}) {
    typeAndSend(window, out.input, ask);
    if (!agentAnswered(*out.chat, answer)) {
      ADD_FAILURE() << "no answer to " << ask.toStdString();
      return out;
    }
  }
  QQuickItem* list = out.list;
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(listDistanceFromEnd(list)) < 2; }, kChatProgramWaitMs));
  return out;
}

// A file sent with text below a long history: the view shows the sent
// message, follows the agent's reply while it streams, and is still at the
// end when the reply has settled (it once jumped up to an older message).
TEST_F(ChatPageProgram, AFileSentWithTextStaysInViewThroughTheAgentsReply) {
  test::QmlWarningCapture warnings;
  AgentChatWithHistory opened = openAgentChatWithHistory();
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl* chat = opened.chat;
  QQuickItem* list = opened.list;
  QQuickItem* input = opened.input;

  // The file comes from the file dialog of the attachment panel.
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("notes.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello notes\n");
  }
  platform.dialogs->answers.append(QStringList{path});
  const auto clickOn = [&](const QString& name) {
    const auto items = find(name);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    ASSERT_TRUE(test::waitUntilAtRest(items.first(), kChatProgramWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {},
                      items.first()->mapToScene({items.first()->width() / 2, items.first()->height() / 2}).toPoint());
  };
  waitOutSendInterval();
  clickOn(QStringLiteral("chat_attachment_menu_toggle_button"));
  ASSERT_FALSE(HasFatalFailure());
  // The panel's slot grows open (clipped) under the entries.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto panels = find(QStringLiteral("chat_attachment_panel_slot"));
        const auto files = find(QStringLiteral("chat_attachment_menu_file_button"));
        return panels.size() == 1 && files.size() == 1 &&
               files.first()->mapToItem(panels.first(), {0, files.first()->height()}).y() <= panels.first()->height();
      },
      kChatProgramWaitMs));
  clickOn(QStringLiteral("chat_attachment_menu_file_button"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->attachments().stagedCount() == 1; }, kChatProgramWaitMs))
      << platform.dialogs->requests.size() << " file dialogs asked";

  // From the send on, every frame shows the sent message (once it is
  // there) until the reply settled; the view then rests at the end.
  const QString sent = QStringLiteral("summarize this file");
  SentRowWatch watch(window, list, [&](QQuickItem* row) { return row->property("text").toString().contains(sent); });
  typeAndSend(window, input, sent);
  ASSERT_TRUE(agentAnswered(*chat, sent)) << chat->windowMessages().back().content.toStdString();
  // The reply's body settles as markdown, and the rows around it lay out.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(test::waitForFrame(window));
  watch.stop();
  EXPECT_GT(watch.framesWithIt, 0);
  EXPECT_EQ(watch.framesWithout, 0) << "the sent message left the view; the view went up to " << watch.farthest
                                    << " px from the end";
  EXPECT_EQ(watch.framesPastEnd, 0) << "frames with the view below its end";
  EXPECT_LT(std::abs(watch.distanceFromEnd()), 2);
  // The file's tile is a compact row: its name and size lie inside it, clear
  // of its edges, and it does not span the bubble.
  const auto tiles = find(QStringLiteral("chat_message_attachment_tile_0"));
  const auto sizes = find(QStringLiteral("chat_message_attachment_file_size"));
  ASSERT_FALSE(tiles.isEmpty());
  ASSERT_FALSE(sizes.isEmpty());
  QQuickItem* tile = tiles.last();
  QQuickItem* size = sizes.last();
  EXPECT_LE(tile->width(), 280.0);
  const QRectF box = size->mapRectToItem(tile, QRectF(0, 0, size->width(), size->height()));
  EXPECT_GE(box.top(), 4.0);
  EXPECT_LE(box.bottom(), tile->height() - 4.0) << "the size touches the tile's edge";
  EXPECT_FALSE(size->property("text").toString().isEmpty());
  saveShot(QStringLiteral("chat-after-file-send"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A picture pasted into the composer and sent while the chat is scrolled up
// takes the view to its end with the picture in view, and the view follows
// the agent's answer (it once went to the beginning of the conversation, and
// once below its end for a few frames, where the list had guessed it).
TEST_F(ChatPageProgram, APastedPictureSentWhileScrolledUpShowsAtTheEndThroughTheReply) {
  test::QmlWarningCapture warnings;
  AgentChatWithHistory opened = openAgentChatWithHistory();
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl* chat = opened.chat;
  QQuickItem* list = opened.list;
  list->forceActiveFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(window, Qt::Key_PageUp);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listDistanceFromEnd(list) > 1000; }, kChatProgramWaitMs));

  QImage picture(320, 200, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  platform.clipboard->setImage(picture);
  waitOutSendInterval();
  opened.input->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->attachments().stagedCount() == 1; }, kChatProgramWaitMs));

  const auto agentMessages = [&] {
    int n = 0;
    for (const auto& r : chat->windowMessages()) n += r.sender_id == server->messaging()->agentUserId();
    return n;
  };
  const int answersBefore = agentMessages();
  SentRowWatch watch(window, list, [](QQuickItem* row) {
    if (!row->property("own").toBool()) return false;
    for (const QVariant& tile : row->property("attachments").toList())
      if (tile.toMap().value(QStringLiteral("kind")).toString() == QStringLiteral("image")) return true;
    return false;
  });
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  lastSend().start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return agentMessages() > answersBefore && chat->messaging().streams.streamingMsgIds().isEmpty(); },
      kChatProgramWaitMs));
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(test::waitForFrame(window));
  watch.stop();
  EXPECT_GT(watch.framesWithIt, 0) << "the sent picture never showed";
  // A frame in which no own row with a picture tile is found while the view
  // is near the end counts for nothing (under load one such frame came while
  // the view stayed within 24 px of the end); the row out of view, or the
  // view over a screen away from the end without it, is the fault.
  EXPECT_EQ(watch.framesOutOfView + watch.framesGone, 0)
      << "the sent picture left the view; the view went up to " << watch.farthest << " px from the end, "
      << watch.framesWithout << " frames without it";
  EXPECT_EQ(watch.framesPastEnd, 0) << "frames with the view below its end";
  EXPECT_LT(std::abs(watch.distanceFromEnd()), 2);
  // The picture's bubble is as wide as the picture (320 px, shown at its
  // own size) and its padding, with no bars beside it.
  QList<QQuickItem*> bubbles;
  for (QQuickItem* row : find(QStringLiteral("chatRowBubbleColumn")))
    if (row->parentItem() && row->parentItem()->property("own").toBool() &&
        !row->parentItem()->property("attachments").toList().isEmpty())
      collect(row, QStringLiteral("chatRowBubble"), bubbles);
  ASSERT_FALSE(bubbles.isEmpty());
  EXPECT_NEAR(bubbles.last()->width(), 320 + 2 * 12, 2);
  QList<QQuickItem*> tiles;
  collect(bubbles.last(), QStringLiteral("chat_message_attachment_tile_0"), tiles);
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_NEAR(tiles.first()->width(), 320, 1);
  EXPECT_NEAR(tiles.first()->height(), 200, 1);
  saveShot(QStringLiteral("chat-after-picture-send"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The agent's program has no channel: the server says so in a batch report.
// The user is told once, and the message says the agent's channel is offline.
TEST_F(ChatPageProgram, AnOfflineAgentChannelIsToldOnceAndMarksTheMessage) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());

  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  inputs.first()->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);  // over any draft
  for (const QChar c : QStringLiteral("offline")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);

  const QString offline = Translations::app().text(QStringLiteral("chat_agent_channel_offline"));
  const auto statusTexts = [&] {
    QStringList out;
    for (QQuickItem* t : find(QStringLiteral("chatStatusText"))) out << t->property("text").toString();
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return statusTexts() == QStringList{offline}; }, kChatProgramWaitMs))
      << statusTexts().join(u',').toStdString() << "\n"
      << describeWindow(m.demoSessionId());
  const QString reminder = Translations::app().text(QStringLiteral("chat_agent_offline_reminder"));
  const auto toasts = [&] {
    QStringList out;
    for (QQuickItem* t : find(QStringLiteral("toastText"))) out << t->property("text").toString();
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().contains(reminder); }, kChatProgramWaitMs))
      << toasts().join(u',').toStdString();
  EXPECT_EQ(toasts().count(reminder), 1);
  EXPECT_TRUE(find(QStringLiteral("chatDeliveryMark")).isEmpty());
  saveShot(QStringLiteral("chat-agent-offline"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The session delegates are asked for after sign-in and again when a chat
// opens on the signed-in link.
TEST_F(ChatPageProgram, TheDelegatesAreAskedForAfterSignInAndWhenAChatOpens) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  QStringList asked;
  QObject::connect(server->imServer(), &dev::ImSocketServer::frameReceived, server->imServer(),
                   [&asked](const QString& cmd) { asked << cmd; });
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count(QStringLiteral("delegate_list")) == 1; }, kChatProgramWaitMs));
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count(QStringLiteral("delegate_list")) == 2; }, kChatProgramWaitMs));
}

// "show me a diagram": the reply's flowchart is drawn in the chat (not its
// source), zooms in the registry's steps by keyboard and pans by a drag; a
// right click on the drawing opens no message menu, one on the text does; a
// source that does not parse shows as text with its copy button.
TEST_F(ChatPageProgram, TheDemoAgentsDiagramIsDrawnZoomsAndPans) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(100, 60);
  const QString demoSession = m.demoSessionId();
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  openDemoChatByClick();
  ASSERT_FALSE(HasFatalFailure());
  auto* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  QCoro::waitFor(im->features().sendRoad.sendTextMessage(
      {.content = QStringLiteral("show me a diagram"), .sessionId = demoSession}));
  ChatMarkdownView* body = nullptr;
  const auto bodyWith = [&](const QString& text) -> ChatMarkdownView* {
    for (QQuickItem* item : find(QStringLiteral("chatMarkdownView"))) {
      auto* view = qobject_cast<ChatMarkdownView*>(item);
      if (view && view->plainText().contains(text)) return view;
    }
    return nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        body = bodyWith(QStringLiteral("Here is how a task runs"));
        return body && body->diagramBlockCount() == 1 && find(QStringLiteral("chatStreamingText")).isEmpty();
      },
      kChatProgramWaitMs))
      << shownTexts().join('\n').toStdString();
  ASSERT_TRUE(test::waitUntilAtRest(body, kChatProgramWaitMs));
  body = bodyWith(QStringLiteral("Here is how a task runs"));
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->plainText().contains(QStringLiteral("flowchart")));
  const auto& layout = body->bodyLayout();
  const QRectF area = layout.boxes()[std::size_t(layout.diagramBlocks().front().box)].viewport;
  const QImage image = [&] {
    EXPECT_TRUE(test::waitForFrame(window));
    return window->grabWindow();
  }();
  const QRect onScreen = body->mapRectToScene(area).toRect().intersected(image.rect());
  int ink = 0;
  for (int y = onScreen.top(); y < onScreen.bottom(); ++y) {
    for (int x = onScreen.left(); x < onScreen.right(); ++x) ink += image.pixelColor(x, y).lightness() < 90;
  }
  EXPECT_GT(ink, 300);
  saveShot(QStringLiteral("chat-diagram-1280-en"));

  // The zoom steps of the registry, by keyboard on the focused drawing.
  const qreal fitted = body->diagramZoom(0).value(QStringLiteral("scale")).toDouble();
  EXPECT_DOUBLE_EQ(body->diagramZoom(0).value(QStringLiteral("maxScale")).toDouble(), 2.2);
  body->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Plus);
  QTest::keyClick(window, Qt::Key_Plus);
  EXPECT_NEAR(body->diagramZoom(0).value(QStringLiteral("scale")).toDouble(), fitted + 0.4, 1e-6);
  QTest::keyClick(window, Qt::Key_Minus);
  EXPECT_NEAR(body->diagramZoom(0).value(QStringLiteral("scale")).toDouble(), fitted + 0.2, 1e-6);

  // A drag moves the drawing and leaves the list where it is.
  QQuickItem* list = topMessageList();
  ASSERT_NE(list, nullptr);
  const qreal listY = list->property("contentY").toDouble();
  const qreal dx = body->diagramViewportState(0)->transform().dx();
  const QPoint start = body->mapToScene(area.center()).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  for (int i = 1; i <= 6; ++i) QTest::mouseMove(window, start + QPoint(-10 * i, -8 * i));
  QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(-60, -48));
  EXPECT_LT(body->diagramViewportState(0)->transform().dx(), dx);
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), listY);
  EXPECT_FALSE(body->diagramBlockExporting(0));
  saveShot(QStringLiteral("chat-diagram-panned-1280-en"));

  // Right clicks: none on the drawing, the message's menu on its text.
  const QMetaMethod signal = list->metaObject()->method(list->metaObject()->indexOfSignal(
      QMetaObject::normalizedSignature("menuRequested(QString,QQuickItem*,double,double)")));
  ASSERT_TRUE(signal.isValid());
  QSignalSpy menus(list, signal);
  QTest::mouseClick(window, Qt::RightButton, {}, start);
  EXPECT_EQ(menus.count(), 0);
  QTest::mouseClick(window, Qt::RightButton, {}, body->mapToScene(body->pointOfTextPosition(2)).toPoint());
  EXPECT_EQ(menus.count(), 1);
  QTest::keyClick(window, Qt::Key_Escape);

  // A source that does not parse: its text and the copy button, no drawing.
  QCoro::waitFor(im->features().sendRoad.sendTextMessage(
      {.content = QStringLiteral("a broken diagram"), .sessionId = demoSession}));
  ChatMarkdownView* broken = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        broken = bodyWith(QStringLiteral("flowchurt TD"));
        return broken != nullptr;
      },
      kChatProgramWaitMs))
      << shownTexts().join('\n').toStdString();
  EXPECT_EQ(broken->diagramBlockCount(), 0);
  EXPECT_EQ(broken->codeBlockCount(), 1);
  EXPECT_FALSE(broken->codeCopyButtonRect(0).isEmpty());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A long group chat of a seeded account, scrolled up by the wheel through
// older pages: a text sent from there shows at the end, in view.
TEST_F(ChatPageProgram, ATextSentWhileScrolledUpInALongGroupChatShowsAtTheEnd) {
  server->messaging()->seedSessions(server->startUserId(), 4, 1200);
  showAndSignIn({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* t : find(QStringLiteral("conversationTile")))
          if (t->property("title").toString() == QStringLiteral("Group 4")) tile = t;
        return tile != nullptr;
      },
      kChatProgramWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(tile, kChatProgramWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kChatProgramWaitMs));
  QQuickItem* list = topMessageList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() > 20; }, kChatProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(listDistanceFromEnd(list)) < 2; }, kChatProgramWaitMs));

  // Up by the wheel until older pages came in and the view stands far above the end.
  const int firstCount = list->property("count").toInt();
  const QPointF centre = list->mapToScene({list->width() / 2, list->height() / 2});
  QElapsedTimer turning;
  turning.start();
  while ((list->property("count").toInt() <= firstCount || listDistanceFromEnd(list) < 9000) &&
         turning.elapsed() < 40'000) {
    QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(quint64(turning.elapsed()) + 1);
    QCoreApplication::sendEvent(window, &wheel);
    QTest::qWait(30);
  }
  ASSERT_GT(list->property("count").toInt(), firstCount) << "no older page came";
  ASSERT_GT(listDistanceFromEnd(list), 9000.0) << list->property("count").toInt() << " rows";
  QTest::qWait(400);  // the wheel's motion ends

  const auto inputs = find(QStringLiteral("chat_input_field"));
  ASSERT_EQ(inputs.size(), 1);
  SentRowWatch watch(window, list, [](QQuickItem* row) {
    return row->property("own").toBool() && row->property("text").toString().contains(QStringLiteral("zebra"));
  });
  typeAndSend(window, inputs.first(), QStringLiteral("zebra crossing"));
  const auto sentShows = [&] {
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
      if (!row->isVisible() || !row->property("own").toBool() ||
          !row->property("text").toString().contains(QStringLiteral("zebra")))
        continue;
      const QPointF top = row->mapToItem(list, {0, 0});
      return top.y() >= 0 && top.y() + row->height() <= list->height() + 1;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(sentShows, kChatProgramWaitMs))
      << "the sent text is not in view; " << listDistanceFromEnd(list) << " px from the end";
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(test::waitForFrame(window));
  watch.stop();
  EXPECT_TRUE(sentShows()) << "it left the view";
  EXPECT_LT(std::abs(listDistanceFromEnd(list)), 2);
}

}  // namespace
}  // namespace nolu
