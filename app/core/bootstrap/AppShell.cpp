#include "core/bootstrap/AppShell.h"

#include "auth/AuthService.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/routes/AppRoutes.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

namespace nolu {
namespace {

QPointer<AppShell>& currentShell() {
  static QPointer<AppShell> shell;
  return shell;
}

template <class T>
QObject* handOut(T* object) {
  // The shell owns these; the engine must never delete them.
  if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
  return object;
}

}  // namespace

AppShell::AppShell(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  Container& container = options_.container ? *options_.container : Container::app();
  if (!options_.plan.container) options_.plan.container = &container;
  root_ = std::make_unique<AppRootState>(options_.plan);
  navigator_ = std::make_unique<RootRouteNavigator>(AppRoutes::all(), container);
  overlay_ = std::make_unique<RootOverlayState>();

  OpenDocumentCollaborators docs;
  docs.channels = options_.channels;
  docs.frames = options_.frames;
  QPointer<RootRouteNavigator> nav(navigator_.get());
  docs.navigatorReady = [nav] { return nav && nav->depth() > 0; };
  documents_ = std::make_unique<OpenDocumentHook>(std::move(docs));

  RootRouteNavigator::setRoot(navigator_.get());
  connect(root_.get(), &AppRootState::finished, this, &AppShell::onBootstrapFinished);
}

AppShell::~AppShell() {
  if (RootRouteNavigator::root() == navigator_.get()) RootRouteNavigator::setRoot(nullptr);
  // Routes close before the services they use go away.
  navigator_.reset();
}

AppShell* AppShell::current() { return currentShell().data(); }

void AppShell::exposeToQml() { currentShell() = this; }

AppRootState* AppRootState::create(QQmlEngine*, QJSEngine*) {
  AppShell* shell = AppShell::current();
  return shell ? static_cast<AppRootState*>(handOut(&shell->root())) : nullptr;
}

RootRouteNavigator* RootRouteNavigator::create(QQmlEngine*, QJSEngine*) {
  AppShell* shell = AppShell::current();
  return shell ? static_cast<RootRouteNavigator*>(handOut(&shell->navigator())) : nullptr;
}

RootOverlayState* RootOverlayState::create(QQmlEngine*, QJSEngine*) {
  AppShell* shell = AppShell::current();
  return shell ? static_cast<RootOverlayState*>(handOut(&shell->overlay())) : nullptr;
}

bool AppShell::loadRootView(QQmlApplicationEngine& engine) {
  // The Material style is the base the themes build on; an explicit choice
  // in the environment wins.
  // Set once per process: Qt refuses a change after the first Controls import.
  static bool styleChosen = false;
  if (!styleChosen && qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
  }
  styleChosen = true;
  engine.addImportPath(QStringLiteral("qrc:/"));
  exposeToQml();
  engine.load(QUrl(QStringLiteral("qrc:/Nolu/core/qml/Main.qml")));
  if (engine.rootObjects().isEmpty()) return false;
  FrameScheduler& frames = options_.frames ? *options_.frames : FrameScheduler::app();
  if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) frames.attachWindow(window);
  start();
  return true;
}

void AppShell::onBootstrapFinished(bool ok) {
  if (!ok) return;
  // The application's locale: one chosen at run time wins, else the saved
  // one; none means en_US.
  Translations& texts = Translations::app();
  if (!texts.locale() && !root_->savedLocale().isEmpty()) texts.setLocale(parseSupportedLocale(root_->savedLocale()));

  // No banner shows without a sign-in; the layer follows the auth service.
  Container& container = options_.plan.target();
  if (AuthService* auth = container.find<AuthService>()) {
    overlay_->setSignedIn(auth->isLoggedIn());
    connect(auth, &AuthService::isLoggedInChanged, overlay_.get(),
            [overlay = overlay_.get(), auth] { overlay->setSignedIn(auth->isLoggedIn()); });
  }
  navigator_->resetTo(root_->initialRoute());
  if (firstRouteShown_) return;
  firstRouteShown_ = true;
  FrameScheduler& frames = options_.frames ? *options_.frames : FrameScheduler::app();
  QPointer<AppShell> self(this);
  frames.afterNextFrame([self] {
    if (!self) return;
    // After the application's first frame: the resume refresh, the deferred
    // services, the open-document hook, in this order, none awaited.
    if (self->options_.notifyAppResumed) self->options_.notifyAppResumed();
    self->deferred_.run(self->options_.deferred);
    self->documents_->arm();
    Q_EMIT self->firstRouteShown(self->navigator_->currentRoute());
  });
}

}  // namespace nolu
