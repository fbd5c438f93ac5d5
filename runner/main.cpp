// Process entry of nolu: creates the application, hands the arguments to the
// application module and hosts its root view. No application logic lives here.
#include "core/AppEntry.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("nolu"));
  QGuiApplication::setOrganizationName(QStringLiteral("nolu"));

  if (auto code = nolu::appMain(app.arguments())) return *code;

  QQmlApplicationEngine engine;
  if (!nolu::runAppRoot(engine)) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window) window->show();
  return app.exec();
}
