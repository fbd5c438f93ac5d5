#pragma once
// The program's own assembly (shell, root view, route bindings, the tests'
// fake platform) signed in as alice on its login page against the
// development back end on a thread of its own, with the Home route's
// Messages list showing. `seed` fills the back end before the sign-in.
// NOLU_TEST_HARNESS and a temporary XDG_DATA_HOME keep the run away from the
// keyring and any profile outside its folder.
#include "BenchBackEndProcess.h"
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "DevServer.h"
#include "auth/Regions.h"
#include "auth/login/LoginController.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/nav/RoutePage.h"
#include "im/store/LocalDb.h"
#include "shell/bootstrap/AppShell.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

namespace nolu::bench {

inline void collectVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
  if (!item || !item->isVisible()) return;
  if (item->objectName() == name) out << item;
  for (QQuickItem* child : item->childItems()) collectVisible(child, name, out);
}

class SignedInProgram {
 public:
  static constexpr int kWaitMs = 60000;

  // `seed` runs on the back end's thread; the program is started once the
  // Messages list shows at least `tiles` conversations. `adjust` may change
  // the shell's options first (a baseline without one of its measures).
  // With `backEndRole`, the back end is that registered role's, in a process
  // of its own (its memory is then not the program's), and `seed` is unused.
  SignedInProgram(const std::function<void(dev::DevServer&)>& seed, int tiles,
                  const std::function<void(AppShellDeps&)>& adjust = {}, const char* backEndRole = nullptr) {
    qputenv("NOLU_TEST_HARNESS", "1");
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    QString base, password;
    quint16 port = 0;
    if (backEndRole) {
      backEnd_ = std::make_unique<BackEndProcess>(backEndRole, settings);
      if (!backEnd_->started()) return;
      base = backEnd_->baseUrl();
      port = backEnd_->port();
      password = backEnd_->password();
    } else {
      host_ = std::make_unique<ServerThread>(settings);
      if (!host_->started()) return;
      host_->run([&] {
        dev::DevServer& s = host_->server();
        s.messaging()->setDemoAgentEnabled(false);
        seed(s);
        base = s.baseUrl();
        port = s.port();
        password = s.password();
      });
    }
    const QString ws = QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);
    endpoints_ = BuiltInEndpoints{base, base, ws, ws};
    BuiltInEndpoints::setApp(&endpoints_);
    db_ = std::make_unique<LocalDb>(LocalDbDeps{dir_.path()});
    LocalDb::setApp(db_.get());
    Container::setApp(&container_);
    FrameScheduler::setApp(&frames_);
    AppShellDeps options;
    options.frames = &frames_;
    if (adjust) adjust(options);
    shell_ = std::make_unique<AppShell>(std::move(options));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    if (!shell_->loadRootView(*engine_) || engine_->rootObjects().isEmpty()) return;
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (!window_) return;
    window_->resize(1280, 1024);
    window_->show();
    if (!spinUntil([&] { return container_.find<LoginController>() != nullptr; }, kWaitMs)) return;
    container_.find<LoginController>()->login(QStringLiteral("alice"), password, true);
    if (!spinUntil([&] { return route() == QStringLiteral("/home"); }, kWaitMs)) return;
    started_ = spinUntil([&] { return this->tiles().size() >= tiles; }, kWaitMs);
  }
  ~SignedInProgram() {
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    engine_.reset();
    shell_.reset();
    container_.reset();
    Container::setApp(nullptr);
    FrameScheduler::setApp(nullptr);
    LocalDb::setApp(nullptr);
    db_.reset();
    BuiltInEndpoints::setApp(nullptr);
    qunsetenv("NOLU_TEST_HARNESS");
    if (savedDataHome_.isEmpty())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome_);
  }
  bool started() const { return started_; }
  AppShell& shell() { return *shell_; }
  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return *engine_; }
  // The back end's process, when it has one.
  const BackEndProcess* backEndProcess() const { return backEnd_.get(); }
  // Runs f with the back end on its thread and waits (a back end on a thread only).
  void onServer(const std::function<void(dev::DevServer&)>& f) {
    if (host_) host_->run([&] { f(host_->server()); });
  }

  QString route() const {
    const auto& pages = shell_->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // The visible items named `name`, from the top of the window down.
  QList<QQuickItem*> visible(const QString& name) const {
    QList<QQuickItem*> out;
    collectVisible(window_->contentItem(), name, out);
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    return out;
  }
  QList<QQuickItem*> tiles() const { return visible(QStringLiteral("conversationTile")); }

  // Lets the program settle: no gap over 20 ms for a quarter of a second.
  void settle() {
    for (int i = 0; i < 40; ++i) {
      StallProbe quiet;
      quiet.start();
      spinUntil([] { return false; }, 250);
      if (quiet.stopMs() < 20) return;
    }
  }

 private:
  QTemporaryDir home_;
  QByteArray savedDataHome_;
  test::FakePlatform platform_;
  std::unique_ptr<ServerThread> host_;
  std::unique_ptr<BackEndProcess> backEnd_;
  BuiltInEndpoints endpoints_;
  QTemporaryDir dir_;
  std::unique_ptr<LocalDb> db_;
  FrameScheduler frames_;
  Container container_{frames_};
  std::unique_ptr<AppShell> shell_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  bool started_ = false;
};

}  // namespace nolu::bench
