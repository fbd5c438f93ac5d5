// A start with a stored sign-in, where a returning user starts: the program
// signed in once on its page, closed, and started again over the same
// profile.
#include "DevServer.h"
#include "auth/login/LoginController.h"
#include "im/ImService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kHomeStartWaitMs = 30'000;

class HomeStartProgram : public test::ProgramAgainstDevServer {
 protected:
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  void closeProgram() {
    engine.reset();
    shell.reset();
    container.reset();
  }
  QQuickItem* item(QQuickWindow* window, const char* name) {
    return test::findItem(window->contentItem(), QString::fromLatin1(name));
  }
};

// The link is asked for right after the home page's first frame; until it
// has been tried, the page shows no "not connected" banner, not even for a
// frame.
TEST_F(HomeStartProgram, AStoredSignInStartsOnHomeWithoutALinkDownBannerWhileTheLinkComesUp) {
  QQuickWindow* window = showProgram(QSize(1280, 720));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeStartWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeStartWaitMs));
  closeProgram();

  window = showProgram(QSize(1280, 720), false);
  ASSERT_NE(window, nullptr);
  bool bannerSeen = false;
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    ++frames;
    if (QQuickItem* banner = item(window, "connectionBanner"); banner && banner->isVisible()) bannerSeen = true;
  });
  window->show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* im = container.find<ImService>();
        return currentRoute() == QStringLiteral("/home") && im && im->stage() == ImConnectionStage::connected;
      },
      kHomeStartWaitMs));
  EXPECT_GT(frames, 0);
  EXPECT_FALSE(bannerSeen);
  QQuickItem* banner = item(window, "connectionBanner");
  EXPECT_TRUE(banner && !banner->isVisible());
}

}  // namespace
}  // namespace nolu
