#include "chat/ChatCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ComposerEditing.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/routes/BindingScope.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PlainMessagingDeps.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/store/LocalDb.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/OpenChatPage.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePlatform.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace nolu;

namespace {

RouteArguments chatRoute(const QString& sessionId) {
  return {QStringLiteral("/chat"), QStringLiteral("/chat"), QVariantMap{{QStringLiteral("session_id"), sessionId}}, {}};
}

}  // namespace

TEST(ChatBindingTest, EachOpenSessionGetsItsOwnControllerThatGoesWithThePage) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;  // outlives the container's IM service
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  container.put(assembleImService({}, plainMessagingDeps(db, clock, nullptr, &frames)));
  const RouteEntry* entry = AppRoutes::find(AppRoutes::all(), QStringLiteral("/chat"));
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
  frames.pumpFrame();  // a ready hook queued for a closed page finds nothing
}

TEST(ChatBindingTest, OpeningChatsPushesEachSessionOnceAndChatsStack) {
  ManualClock clock;  // outlives the container's IM service
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  Container::setApp(&container);
  container.put(std::make_unique<ImService>(clock));
  {
    const std::vector<RouteEntry> table = AppRoutes::build();  // the navigator keeps a reference
    RootRouteNavigator nav(table, container);
    RootRouteNavigator::setRoot(&nav);
    nav.resetTo(QStringLiteral("/home"));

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
    RootRouteNavigator::setRoot(nullptr);
  }
  Container::setApp(nullptr);
}

// A chat already open further down is gone back to, not pushed a second
// time over the same controller.
TEST(ChatBindingTest, OpeningAChatOpenBelowGoesBackToItsPage) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;  // outlives the container's IM service
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  Container::setApp(&container);
  container.put(assembleImService({}, plainMessagingDeps(db, clock, nullptr, &frames)));
  {
    const std::vector<RouteEntry> table = AppRoutes::build();
    RootRouteNavigator nav(table, container);
    RootRouteNavigator::setRoot(&nav);
    nav.resetTo(QStringLiteral("/home"));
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
    frames.pumpFrame();
    RootRouteNavigator::setRoot(nullptr);
  }
  Container::setApp(nullptr);
}

// The chat the binding builds hears the application: paused, it writes its
// draft at once rather than after the typing pause; and its delegate limit
// follows the IM service's delegate entries.
TEST(ChatBindingTest, TheBoundChatWritesItsDraftWhenPausedAndFollowsTheDelegateEntries) {
  test::FakePlatform platform;
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  ImService* im = container.put(assembleImService({}, plainMessagingDeps(db, clock, nullptr, &frames)));
  const RouteEntry* entry = AppRoutes::find(AppRoutes::all(), QStringLiteral("/chat"));
  ASSERT_NE(entry, nullptr);
  auto scope = std::make_unique<BindingScope>(container, chatRoute(QStringLiteral("s1")));
  entry->binding->dependencies(*scope);
  auto* chat = qobject_cast<ChatCtrl*>(scope->exposed(QStringLiteral("chatCtrl")));
  ASSERT_NE(chat, nullptr);
  frames.pumpFrame();  // ready

  chat->composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("half a thought")));
  const QString key = chatDraftKey(QString(), QStringLiteral("s1"));
  EXPECT_FALSE(platform.prefs->contains(key));
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(platform.prefs->getString(key), QStringLiteral("half a thought"));

  EXPECT_FALSE(chat->hasDelegate());
  im->features().replies.onDelegateListResp(
      Json{{"delegates", Json::array({{{"session_id", "s1"}, {"agent_id", "a1"}, {"max_consecutive_replies", 3}}})}});
  EXPECT_TRUE(chat->hasDelegate());
  EXPECT_EQ(chat->maxConsecutiveReplies(), 3);
  scope.reset();
}

// The drafts a chat keeps in memory belong to the program that typed them:
// a second program in the same process (the next test) opens the same chat
// empty, while the first program's chat opened again has its draft back.
TEST(ChatBindingTest, DraftsInMemoryBelongToTheirProgram) {
  const RouteEntry* entry = AppRoutes::find(AppRoutes::all(), QStringLiteral("/chat"));
  ASSERT_NE(entry, nullptr);
  struct Program {
    test::FakePlatform platform;
    QTemporaryDir dir;
    LocalDb db{LocalDbDeps{dir.path()}};
    ManualClock clock;
    FrameScheduler frames{FrameScheduler::Mode::Manual};
    Container container{frames};
    Program() { container.put(assembleImService({}, plainMessagingDeps(db, clock, nullptr, &frames))); }
  };
  const auto openChat = [&](Program& program) -> std::pair<std::unique_ptr<BindingScope>, ChatCtrl*> {
    auto scope = std::make_unique<BindingScope>(program.container, chatRoute(QStringLiteral("s1")));
    entry->binding->dependencies(*scope);
    auto* chat = qobject_cast<ChatCtrl*>(scope->exposed(QStringLiteral("chatCtrl")));
    program.frames.pumpFrame();         // ready
    QCoreApplication::processEvents();  // the session entry, which restores the draft
    program.frames.pumpFrame();
    return {std::move(scope), chat};
  };
  {
    auto first = std::make_unique<Program>();
    auto [scope, chat] = openChat(*first);
    ASSERT_NE(chat, nullptr);
    chat->composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("typed in the first program")));
    scope.reset();  // leaving the chat keeps its draft in memory
    auto [again, reopened] = openChat(*first);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->composer().text(), QStringLiteral("typed in the first program"));
  }
  auto second = std::make_unique<Program>();
  auto [scope, chat] = openChat(*second);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->composer().text(), QString());
}
