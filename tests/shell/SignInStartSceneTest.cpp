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
#include <utility>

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

// Every page the sign-in page leads to is left by Escape, as by its back
// button, back to the sign-in page with the keyboard.
TEST_F(SignInStartScene, EscapeLeavesEachPageTheSignInPageOpens) {
  test::QmlWarningCapture warnings;
  QQuickWindow* window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSignInStartWaitMs));
  const std::pair<const char*, const char*> pages[] = {{"/register", "registerPage"},
                                                       {"/reset-password", "resetPage"},
                                                       {"/phone-login", "phonePage"},
                                                       {"/app-agreement", "appAgreementPage"},
                                                       {"/user-agreement", "userAgreementPage"}};
  for (const auto& [route, name] : pages) {
    SCOPED_TRACE(route);
    ASSERT_TRUE(shell->navigator().push(QString::fromLatin1(route)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QLatin1String(route); }, kSignInStartWaitMs));
    QQuickItem* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = findVisible(window, QString::fromLatin1(name))) != nullptr; },
                                kSignInStartWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(page, kSignInStartWaitMs));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSignInStartWaitMs));
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
