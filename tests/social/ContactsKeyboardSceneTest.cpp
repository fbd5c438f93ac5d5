// The contacts pages' plain buttons by keyboard alone, over their real
// controllers and the development back end.
#include "DevFriends.h"
#include "DevServer.h"
#include "conversations/view/ConversationViews.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "im/SignedInClient.h"
#include "social/SocialTestNeighbours.h"
#include "social/SocialViews.h"
#include "social/contacts/FriendRequestsController.h"
#include "social/friends/FriendService.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>

namespace nolu {
namespace {

// Return on a request's "Reject" rejects that request: the key no longer
// goes on to the list, whose own Return accepted the current request.
TEST(ContactsKeyboardScene, ReturnOnARequestsRejectButtonRejectsItAndAcceptsNothing) {
  test::QmlWarningCapture warnings;
  test::SignedInServer signedIn = test::startSignedInServer();
  ASSERT_TRUE(signedIn.server);
  dev::DevServer* server = signedIn.server.get();
  ManualClock clock;
  FrameScheduler frames;
  Container container{frames};
  FriendService friends{clock, test::quietFriendDeps()};
  friends.httpClient()->setBaseUrl(server->baseUrl());
  const QString token = signedIn.token;
  friends.httpClient()->addInterceptor(test::bearerAuth([token] { return token; }));
  server->friends()->addRequest(server->addUser(QStringLiteral("dave"), QStringLiteral("pw")), signedIn.userId);
  server->friends()->addRequest(server->addUser(QStringLiteral("erin"), QStringLiteral("pw")), signedIn.userId,
                                QStringLiteral("hello"));
  FriendRequestsController requests(friends, clock, {.toast = [](const QString&, bool) {}});
  requests.onInit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.loading() && requests.model()->count() == 2; }, 10'000));

  ASSERT_NE(ConversationViews::staticMetaObject.className(), nullptr);
  QQmlEngine engine;
  SocialViews::provide(engine, container);
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import Nolu.Social
FriendRequestsPage {
    id: page
    required property QtObject requests
    route: QtObject { function object(name) { return page.requests } }
})",
                    QUrl(QStringLiteral("qrc:/nolu_social_tests/Requests.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{QStringLiteral("requests"), QVariant::fromValue<QObject*>(&requests)}})));
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(700, 600);
  root->setParentItem(window.contentItem());
  root->setSize({700, 600});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QList<QQuickItem*> rejects;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    rejects.clear();
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String("friendRequestReject") && item->isVisible()) rejects << item;
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(window.contentItem());
    return rejects.size() == 2;
  }));
  // The list's current row is the first; the second row's button takes Return.
  QQuickItem* second = rejects[0]->mapToScene({}).y() > rejects[1]->mapToScene({}).y() ? rejects[0] : rejects[1];
  second->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(second));
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return requests.model()->index(1).data(FriendRequestListModel::StatusRole).toInt() == 2; }, 10'000));
  EXPECT_EQ(requests.model()->index(0).data(FriendRequestListModel::StatusRole).toInt(), 0) << "nothing accepted";

  // While its answer is on the way the row's buttons wait: Accept keeps the
  // keyboard (a disabled one gave it up), takes no second Return, and Tab
  // goes on to the row's Reject rather than back to the page's first control.
  server->stallRoute(QStringLiteral("/friends/handle"));
  QQuickItem* accept = nullptr;
  std::function<void(QQuickItem*)> findAccept = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("friendRequestAccept") && item->isVisible()) accept = item;
    for (QQuickItem* child : item->childItems()) findAccept(child);
  };
  findAccept(window.contentItem());
  ASSERT_NE(accept, nullptr);
  // Its white label reads on its green in either theme (the success colour
  // for text and marks gave 2.4 : 1 in the dark theme, 3.5 : 1 in the light).
  for (const ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    AppThemeState::instance().setBrightness(brightness);
    const QColor fill = accept->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    const QColor ink = accept->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    EXPECT_GE(Theme::contrastRatio(fill, ink), 4.5) << (brightness == ThemeBrightness::Dark ? "dark" : "light");
  }
  accept->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return accept->property("busy").toBool(); }, 10'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, 10'000));
  EXPECT_TRUE(accept->hasActiveFocus());
  EXPECT_TRUE(accept->property("visualFocus").toBool());
  QTest::keyClick(&window, Qt::Key_Return);
  QTest::qWait(100);
  EXPECT_EQ(server->stalledCount(), 1) << "one answer sent";
  QTest::keyClick(&window, Qt::Key_Tab);
  QQuickItem* next = window.activeFocusItem();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->objectName(), QStringLiteral("friendRequestReject"));
  EXPECT_FALSE(next->property("available").toBool()) << "the row's other answer waits too";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
