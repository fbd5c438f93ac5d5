// The connection banner over the pages a signed-in user opens: the program's
// own assembly against the development back end, its IM link refused. The
// banner shows under each page's title bar, never over its back button.
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "auth/login/LoginController.h"
#include "core/nav/RoutePage.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

// An upper limit for each wait and not a fixed delay: a wait ends as soon as its condition holds.
constexpr int kBannerWaitMs = 30'000;

class PageBanners : public test::ProgramAgainstDevServer {
 protected:
  // Gives the path of the top page without its query, or an empty string while no page is open, so
  // it can be polled during start-up.
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // Searches depth first and returns the first match. An invisible item ends the search of its
  // whole subtree, so a page that is hidden under another is not found by name. A null item gives
  // null.
  static QQuickItem* shownNamed(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = shownNamed(child, name)) return found;
    return nullptr;
  }
};

TEST_F(PageBanners, TheConnectionBannerKeepsClearOfEachPagesTitleBar) {
  // Starts before the program is shown, so warnings from loading the first pages count in the
  // final check too.
  test::QmlWarningCapture warnings;
  server->messaging()->setDemoAgentEnabled(true);
  QQuickWindow* window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kBannerWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kBannerWaitMs))
      << log.lines().join('\n').toStdString();

  // The link drops and every reconnect is refused: the banner comes.
  server->imServer()->setRefuseConnections(true);
  // Refusal is switched on before the cut. The other way round, a reconnect could be accepted in
  // between and the banner might not come.
  server->imServer()->dropConnections();
  QQuickItem* banner = nullptr;
  // The predicate also stores the item it finds. The pointer is then used for each page in the
  // loop, as one banner lies over them all.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (banner = shownNamed(window->contentItem(), "connectionBanner")); }, kBannerWaitMs));

  const QString agent = server->messaging()->agentUserId();
  const QVariantMap agentPage{{QStringLiteral("agent_id"), agent},
                              {QStringLiteral("agent_name"), QStringLiteral("Demo Agent")},
                              {QStringLiteral("provider_type"), 3}};
  // page is the object name by which the opened page is found in the window, and arguments is what
  // its route is pushed with.
  struct Case {
    const char* route;
    QVariantMap arguments;
    const char* page;
  } cases[] = {
      {"/agent/conn-security", agentPage, "agentConnectionsPage"},
      {"/agent/context", {{QStringLiteral("agent_id"), agent}}, "agentContextPage"},
      {"/group-info", {{QStringLiteral("session_id"), QStringLiteral("5001")}}, "groupInfoPage"},
      {"/report",
       {{QStringLiteral("target_type"), QStringLiteral("user")},
        {QStringLiteral("target_user_id"), agent},
        {QStringLiteral("title"), QStringLiteral("Demo Agent")}},
       "reportPage"},
      {"/group-invite", {{QStringLiteral("code"), QStringLiteral("nosuchcode")}}, "groupInvitePage"},
      {"/change-password", {}, "changePasswordPage"},
      {"/settings/accounts", {}, "accountSwitchPage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    ASSERT_TRUE(shell->navigator().push(QString::fromLatin1(c.route), c.arguments));
    QQuickItem* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = shownNamed(window->contentItem(), QString::fromLatin1(c.page))) != nullptr; },
        kBannerWaitMs));
    // Positions are read only after the page has come to rest, since a page still moving in would
    // give a passing value.
    ASSERT_TRUE(test::waitUntilAtRest(page, kBannerWaitMs));
    // The title bar: the page's own bar with its back button, or the header
    // of a page with the sign-in header.
    QQuickItem* bar = nullptr;
    // The bar is taken to be the back button's parent. A page without a visible back button must
    // offer its bar as the header property.
    if (QQuickItem* back = shownNamed(page, QStringLiteral("pageBackButton"))) bar = back->parentItem();
    if (!bar) bar = qvariant_cast<QQuickItem*>(page->property("header"));
    ASSERT_NE(bar, nullptr);
    // The bar's lower edge in scene coordinates, the same system as the banner's top below, so the
    // two can be compared although their parents differ.
    const qreal barBottom = bar->mapToScene(QPointF(0, bar->height())).y();
    // A bar not yet laid out would have its edge near 0, and the banner check would then pass
    // without proving anything.
    ASSERT_GT(barBottom, 20);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return banner->isVisible() && test::waitUntilAtRest(banner, 1000); }, kBannerWaitMs));
    // Allows half a pixel for rounding: with the bar down to 56, a banner at 55.5 passes and one
    // at 55 fails.
    EXPECT_GE(banner->mapToScene(QPointF(0, 0)).y(), barBottom - 0.5)
        << "banner at " << banner->mapToScene(QPointF(0, 0)).y() << ", bar down to " << barBottom;
    // Back to "/home" before the next row, so each page is opened over the same stack.
    ASSERT_TRUE(shell->navigator().pop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kBannerWaitMs));
  }
  server->imServer()->setRefuseConnections(false);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
