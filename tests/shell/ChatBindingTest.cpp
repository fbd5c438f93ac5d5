// The "/chat" binding in the program's own assembly, signed in from the
// login page against the development back end.
#include "ProgramAgainstDevServer.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ComposerEditing.h"
#include "core/Container.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/routes/BindingScope.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/agents/InboundAgentReplies.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/OpenChatPage.h"
#include "support/QtPrinters.h"
#include "support/SceneWaits.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace nolu;

namespace {

constexpr int kBindingWaitMs = 20'000;

RouteArguments chatRoute(const QString& sessionId) {
  return {QStringLiteral("/chat"), QStringLiteral("/chat"), QVariantMap{{QStringLiteral("session_id"), sessionId}}, {}};
}

class ChatBindingTest : public test::ProgramAgainstDevServer {
 protected:
  // The program, signed in and at home.
  void start() {
    window = showProgram({1280, 800});
    ASSERT_NE(window, nullptr);
    // A second program in the process starts signed in with the first one's account.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return container.find<LoginController>() != nullptr || currentRoute() == QStringLiteral("/home"); },
        kBindingWaitMs));
    if (currentRoute() != QStringLiteral("/home"))
      container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kBindingWaitMs));
  }
  const RouteEntry* chatEntry() const { return AppRoutes::find(AppRoutes::all(), QStringLiteral("/chat")); }
  ImService& im() { return container.need<ImService>(); }
  QString userId() { return container.need<AuthService>().currentUserId().value_or(QString()); }
  Messaging& messagingOfProgram() { return im().features(); }
  // A chat's ready hook runs after the next frame.
  void nextFrames() { ASSERT_TRUE(test::waitForFrames(window, 2)); }

  QQuickWindow* window = nullptr;
};

}  // namespace

TEST_F(ChatBindingTest, EachOpenSessionGetsItsOwnControllerThatGoesWithThePage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const RouteEntry* entry = chatEntry();
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->binding, nullptr);

  auto first = std::make_unique<BindingScope>(container, chatRoute(QStringLiteral(" s1 ")));
  entry->binding->dependencies(*first);
  auto second = std::make_unique<BindingScope>(container, chatRoute(QStringLiteral("s2")));
  entry->binding->dependencies(*second);
  EXPECT_TRUE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s1")));
  EXPECT_EQ(container.find<ChatCtrl>(), nullptr) << "nothing untagged";

  // Built by the page's first lookup, with the session of its route.
  auto* one = qobject_cast<ChatCtrl*>(first->exposed(QStringLiteral("chatCtrl")));
  auto* two = qobject_cast<ChatCtrl*>(second->exposed(QStringLiteral("chatCtrl")));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  EXPECT_EQ(one->sessionId(), QStringLiteral("s1"));
  EXPECT_EQ(two->sessionId(), QStringLiteral("s2"));

  second.reset();  // the pushed chat's page closes
  EXPECT_FALSE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s2")));
  EXPECT_EQ(container.find<ChatCtrl>(QStringLiteral("chat:s1")), one);
  first.reset();
  EXPECT_FALSE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s1")));
  ASSERT_TRUE(serverRoundTrip());  // a ready hook queued for a closed page finds nothing
}

TEST_F(ChatBindingTest, OpeningChatsPushesEachSessionOnceAndChatsStack) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    RootRouteNavigator& nav = shell->navigator();

    auto blank = openChatPage(QStringLiteral("  "), QStringLiteral("x"));
    EXPECT_TRUE(blank.isReady());
    EXPECT_EQ(nav.pages().size(), 1u);

    auto first = openChatPage(QStringLiteral("s1"), QStringLiteral("Bob"), QStringLiteral(" group "));
    ASSERT_EQ(nav.pages().size(), 2u);
    EXPECT_EQ(nav.top()->path(), QStringLiteral("/chat"));
    EXPECT_TRUE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s1")));
    EXPECT_EQ(nav.top()->arguments().toMap().value(QStringLiteral("type")), QStringLiteral("group"));

    auto again = openChatPage(QStringLiteral("s1"), QStringLiteral("Bob"));
    EXPECT_TRUE(again.isReady()) << "the chat on top is not opened twice";
    EXPECT_EQ(nav.pages().size(), 2u);

    auto second = openChatPage(QStringLiteral("s2"), QStringLiteral("Carol"));
    ASSERT_EQ(nav.pages().size(), 3u) << "a chat opened from a chat stacks";
    EXPECT_TRUE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s1")));
    nav.pop();
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s2")));
    nav.pop();
    EXPECT_TRUE(first.isReady());
    EXPECT_FALSE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s1")));
  }
}

// A chat already open further down is gone back to, not pushed a second
// time over the same controller.
TEST_F(ChatBindingTest, OpeningAChatOpenBelowGoesBackToItsPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    RootRouteNavigator& nav = shell->navigator();
    auto first = openChatPage(QStringLiteral("s1"), QStringLiteral("Bob"));
    auto second = openChatPage(QStringLiteral("s2"), QStringLiteral("Carol"));
    ASSERT_EQ(nav.pages().size(), 3u);
    auto* below = qobject_cast<ChatCtrl*>(nav.pages()[1]->object(QStringLiteral("chatCtrl")));
    ASSERT_NE(below, nullptr);

    auto back = openChatPage(QStringLiteral(" s1 "), QStringLiteral("Bob"));
    EXPECT_TRUE(back.isReady());
    ASSERT_EQ(nav.pages().size(), 2u);
    EXPECT_EQ(nav.top()->controllerTag(), QStringLiteral("chat:s1"));
    EXPECT_FALSE(container.isRegistered<ChatCtrl>(QStringLiteral("chat:s2")));
    EXPECT_EQ(container.find<ChatCtrl>(QStringLiteral("chat:s1")), below);
    EXPECT_TRUE(second.isReady());
    nav.resetTo(QStringLiteral("/home"));
    ASSERT_TRUE(serverRoundTrip());
  }
}

// The chat the binding builds hears the application: paused, it writes its
// draft at once rather than after the typing pause; and its delegate limit
// follows the IM service's delegate entries.
TEST_F(ChatBindingTest, TheBoundChatWritesItsDraftWhenPausedAndFollowsTheDelegateEntries) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto scope = std::make_unique<BindingScope>(container, chatRoute(QStringLiteral("s1")));
  chatEntry()->binding->dependencies(*scope);
  auto* chat = qobject_cast<ChatCtrl*>(scope->exposed(QStringLiteral("chatCtrl")));
  ASSERT_NE(chat, nullptr);
  nextFrames();  // ready

  chat->composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("half a thought")));
  const QString key = chatDraftKey(userId(), QStringLiteral("s1"));
  PreferenceStore& prefs = Platform::app().need<PreferenceStore>();
  EXPECT_FALSE(prefs.contains(key));
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(prefs.getString(key), QStringLiteral("half a thought"));

  EXPECT_FALSE(chat->hasDelegate());
  messagingOfProgram().replies.onDelegateListResp(
      Json{{"delegates", Json::array({{{"session_id", "s1"}, {"agent_id", "a1"}, {"max_consecutive_replies", 3}}})}});
  EXPECT_TRUE(chat->hasDelegate());
  EXPECT_EQ(chat->maxConsecutiveReplies(), 3);
  scope.reset();
}

// The drafts a chat keeps in memory belong to the program that typed them:
// a second program in the same process (the next test) opens the same chat
// empty, while the first program's chat opened again has its draft back.
TEST_F(ChatBindingTest, DraftsInMemoryBelongToTheirProgram) {
  const auto openChat = [&]() -> std::pair<std::unique_ptr<BindingScope>, ChatCtrl*> {
    auto scope = std::make_unique<BindingScope>(container, chatRoute(QStringLiteral("s1")));
    chatEntry()->binding->dependencies(*scope);
    auto* chat = qobject_cast<ChatCtrl*>(scope->exposed(QStringLiteral("chatCtrl")));
    // Ready, then the session entry, which restores the draft.
    nextFrames();
    QCoreApplication::processEvents();
    nextFrames();
    return {std::move(scope), chat};
  };
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto [scope, chat] = openChat();
    ASSERT_NE(chat, nullptr);
    chat->composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("typed in the first program")));
    scope.reset();  // leaving the chat keeps its draft in memory
    auto [again, reopened] = openChat();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->composer().text(), QStringLiteral("typed in the first program"));
  }
  // A second program in the same process, over a new store and back end.
  TearDown();
  SetUp();
  ASSERT_NO_FATAL_FAILURE(start());
  auto [scope, chat] = openChat();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->composer().text(), QString());
}
