#include "chat/ChatCtrl.h"
#include "chat/StandaloneChatServices.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/prefs/ChatBackgroundService.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "platform/FakePreferenceStore.h"

#include "im/PlainMessagingDeps.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace nolu;

namespace {

// What a chat stands on besides its messaging features.
struct BackgroundChatNeighbours {
  explicit BackgroundChatNeighbours(Clock& clock) : standalone(clock) {}
  MarkdownRenderCache renderCache;
  MarkdownRendering rendering{renderCache, ChatMarkdownPipeline::shared(), {}};
  ChatRenderPrewarm prewarm{rendering};
  test::StandaloneChatNeighbours standalone;
};

std::unique_ptr<ChatCtrl> chatWith(ImService& im, ManualClock& clock, FrameScheduler& frames,
                                   BackgroundChatNeighbours& n, ChatBackgroundService& background) {
  ChatServices s = n.standalone.services(im.features(), frames, clock, ChatDraftMemory::app(), ChatDraftIndex::app(),
                                         n.prewarm, n.rendering, Translations::app());
  s.background = background;
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), QStringLiteral("s1")}};
  return std::make_unique<ChatCtrl>(s, route);
}

}  // namespace

// With no style of the user's the page shows the default colour; with one
// the page follows the user's colour and image, and a blank image URL means
// the colour alone.
TEST(ChatBackgroundTest, PageBackgroundFollowsTheUsersStyle) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  auto im = assembleImService(test::signedOutLink(), plainMessagingDeps(db, clock, nullptr, &frames));
  BackgroundChatNeighbours neighbours(clock);
  ChatBackgroundService none(nullptr, [] { return QStringLiteral("u1"); });
  auto bare = chatWith(*im, clock, frames, neighbours, none);
  EXPECT_EQ(bare->backgroundColor(), QColor(0xF2, 0xF2, 0xF2));
  EXPECT_TRUE(bare->backgroundImageUrl().isEmpty());

  ChatBackgroundService service(nullptr, [] { return QStringLiteral("u1"); });
  auto chat = chatWith(*im, clock, frames, neighbours, service);
  QSignalSpy changed(chat.get(), &ChatCtrl::backgroundChanged);
  service.setColor(QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(chat->backgroundColor(), QColor(0x10, 0x20, 0x30));
  service.setImageUrl(QStringLiteral(" https://cdn.example/bg.png "));
  EXPECT_EQ(chat->backgroundImageUrl(), QStringLiteral("https://cdn.example/bg.png"));
  // A blank address changes nothing; a colour drops the picture.
  service.setImageUrl(QStringLiteral(" "));
  EXPECT_EQ(chat->backgroundImageUrl(), QStringLiteral("https://cdn.example/bg.png"));
  service.setColor(QColor(0x10, 0x20, 0x30));
  EXPECT_TRUE(chat->backgroundImageUrl().isEmpty());
  EXPECT_EQ(chat->backgroundColor(), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(changed.count(), 3);
}

// The background service lives across sign-ins; a chat opened after another
// account signed in shows that account's background, not the last one's.
TEST(ChatBackgroundTest, AChatOpenedAfterAnotherSignInShowsThatUsersBackground) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  auto im = assembleImService(test::signedOutLink(), plainMessagingDeps(db, clock, nullptr, &frames));
  test::FakePreferenceStore prefs;
  QString user = QStringLiteral("u1");
  ChatBackgroundService service(&prefs, [&] { return user; });
  service.setColor(QColor(0x10, 0x20, 0x30));
  user = QStringLiteral("u2");
  service.setColor(QColor(0x40, 0x50, 0x60));
  user = QStringLiteral("u1");  // u1 signs in again; nothing else has asked the service yet

  BackgroundChatNeighbours neighbours(clock);
  auto chat = chatWith(*im, clock, frames, neighbours, service);
  chat->onInit();
  chat->onReady();
  EXPECT_EQ(chat->backgroundColor(), QColor(0x10, 0x20, 0x30));
  chat->onClose();
}
