/*
 * Loads the root QML from the resources, adding the import path first, and reports failure when no
 * root object was created.
 */
#include "core/AppEntry.h"

#include "core/DiagnosticLog.h"

#include <QQmlApplicationEngine>
#include <QUrl>

namespace nolu {

std::optional<int> appMain(const QStringList& arguments) {
  Q_UNUSED(arguments);
  return std::nullopt;
}

bool runAppRoot(QQmlApplicationEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.load(QUrl(QStringLiteral("qrc:/Nolu/core/qml/Main.qml")));
  return !engine.rootObjects().isEmpty();
}

}  // namespace nolu
