#pragma once
// The program's own assembly (bootstrap plan, services, root view, route
// bindings) over the app-wide container, a store in a temporary folder and
// the development back end, whose REST port also serves as the built-in
// WebSocket endpoint (it answers 404 on "/ws", as the build's did). Nothing
// is signed in: tests start where a user starts.
#include "DevMessaging.h"
#include "DevServer.h"
#include "auth/Regions.h"
#include "auth/login/LoginController.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/http/HttpClient.h"
#include "core/media/MediaCaches.h"
#include "core/nav/RoutePage.h"
#include "core/theme/AppTheme.h"
#include "im/store/LocalDb.h"
#include "shell/bootstrap/AppShell.h"
#include "support/LogCapture.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu::test {

class ProgramAgainstDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    server = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server->start());
    server->messaging()->setDemoAgentEnabled(false);

    const QString restWs = QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port());
    endpoints = BuiltInEndpoints{server->baseUrl(), server->baseUrl(), restWs, restWs};
    BuiltInEndpoints::setApp(&endpoints);
    db = std::make_unique<LocalDb>(LocalDbDeps{dbDir.path()});
    LocalDb::setApp(db.get());
    Container::setApp(&container);
    FrameScheduler::setApp(&frames);
  }

  // Starts the program's shell and root view and shows its window, as the
  // program does; null (with a failure) when the view does not load. With
  // `shown` false the window stays hidden, so no frame is drawn until the
  // test shows it.
  QQuickWindow* showProgram(QSize size = {}, bool shown = true) {
    AppShellDeps options;  // the program's plans over the app-wide container
    options.frames = &frames;
    shell = std::make_unique<AppShell>(std::move(options));
    engine = std::make_unique<QQmlApplicationEngine>();
    if (!shell->loadRootView(*engine) || engine->rootObjects().isEmpty()) {
      ADD_FAILURE() << "the root view did not load";
      return nullptr;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    if (!window) {
      ADD_FAILURE() << "the root object is not a window";
      return nullptr;
    }
    if (size.isValid()) window->resize(size);
    if (shown) window->show();
    return window;
  }

  // Sends a request through the program's network manager and waits for the
  // answer. One manager dispatches a host's requests in the order they were
  // made, so whatever the program had asked before has reached the server
  // by then: a count of calls read afterwards includes it.
  bool serverRoundTrip(int timeoutMs = 10'000) {
    std::unique_ptr<QNetworkReply> reply(
        sharedNetworkAccessManager()->get(QNetworkRequest(QUrl(server->baseUrl() + QStringLiteral("/health")))));
    return QTest::qWaitFor([&] { return reply->isFinished(); }, timeoutMs);
  }

  // ---- where a user starts ----
  static void collectVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collectVisible(child, name, out);
  }
  // The first shown item of the window with this object name; null when none.
  static QQuickItem* findVisible(QQuickWindow* window, const QString& name) {
    QList<QQuickItem*> out;
    collectVisible(window ? window->contentItem() : nullptr, name, out);
    return out.isEmpty() ? nullptr : out.first();
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // From the login page: alice signs in, and the conversation titled
  // `title` opens by a click on its tile. False (with a failure) when a step
  // does not happen in time.
  bool signInAndOpenConversation(QQuickWindow* window, const QString& title, int timeoutMs) {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, timeoutMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    if (!QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, timeoutMs)) return false;
    return openConversation(window, title, timeoutMs);
  }

  // Clicks the conversation list's tile of this title once it is listed and
  // at rest, and waits for the chat.
  bool openConversation(QQuickWindow* window, const QString& title, int timeoutMs) {
    QQuickItem* tile = nullptr;
    const bool listed = QTest::qWaitFor(
        [&] {
          QList<QQuickItem*> tiles;
          collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
          for (QQuickItem* t : tiles)
            if (t->property("title").toString() == title) tile = t;
          return tile != nullptr;
        },
        timeoutMs);
    if (!listed || !test::waitUntilAtRest(tile, timeoutMs)) return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
    return QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, timeoutMs);
  }

  void TearDown() override {
    // App dialogs live in a process-wide service: one a test left open would
    // cover the next test's window and swallow its clicks.
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    engine.reset();
    shell.reset();
    container.reset();
    // The process's media caches and their download clients were made on
    // this test's clock, for this test's back end; the theme is the
    // process's too, and a new profile starts light.
    MediaCaches::app().reset();
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
    Container::setApp(nullptr);
    FrameScheduler::setApp(nullptr);
    LocalDb::setApp(nullptr);
    db.reset();
    BuiltInEndpoints::setApp(nullptr);
  }

  FakePlatform platform;
  std::unique_ptr<dev::DevServer> server;
  BuiltInEndpoints endpoints;
  QTemporaryDir dbDir;
  std::unique_ptr<LocalDb> db;
  FrameScheduler frames;
  Container container{frames};
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<QQmlApplicationEngine> engine;
  LogCapture log;
};

}  // namespace nolu::test
