// Where a new user starts: the program's own assembly with no stored sign-in,
// against the development back end. The sign-in page is built and shown
// before its first request leaves, and that request still leaves once the
// page is on screen.
#include "DevServer.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/bootstrap/AppShell.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kSignInStartWaitMs = 20'000;

class SignInStartScene : public test::ProgramAgainstDevServer {
 protected:
  // The start loads its translation tables into its own instance, so the
  // tests after this one still see none.
  void SetUp() override {
    Translations::setApp(&texts);
    ProgramAgainstDevServer::SetUp();
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    Translations::setApp(nullptr);
  }

  Translations texts;
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
};

TEST_F(SignInStartScene, TheSignInPageAsksForItsMethodsOnlyOnceItShows) {
  test::QmlWarningCapture warnings;
  // Hidden: the sign-in page is built, but no frame shows it yet.
  QQuickWindow* window = showProgram({1280, 720}, false);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSignInStartWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::findItem(window->contentItem(), "loginButton"); }, kSignInStartWaitMs));
  ASSERT_TRUE(serverRoundTrip());
  EXPECT_EQ(server->callCount(QStringLiteral("/auth/methods")), 0);
  EXPECT_FALSE(shell->firstRouteFramed());

  window->show();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server->callCount(QStringLiteral("/auth/methods")) == 1; }, kSignInStartWaitMs));
  EXPECT_TRUE(shell->firstRouteFramed());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
