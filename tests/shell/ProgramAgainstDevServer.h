#pragma once
// The program's own assembly (bootstrap plan, services, root view, route
// bindings) over the app-wide container, a store in a temporary folder and
// the development back end, whose REST port also serves as the built-in
// WebSocket endpoint (it answers 404 on "/ws", as the build's did). Nothing
// is signed in: tests start where a user starts.
#include "DevMessaging.h"
#include "DevServer.h"
#include "auth/Regions.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/http/HttpClient.h"
#include "im/store/LocalDb.h"
#include "shell/bootstrap/AppShell.h"
#include "support/LogCapture.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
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

  void TearDown() override {
    engine.reset();
    shell.reset();
    container.reset();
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
