#include "shell/bootstrap/RootViewPreload.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

namespace nolu {
namespace {

constexpr char kPreparedProperty[] = "_nolu_root_view_prepared";
constexpr char kPreloadName[] = "_nolu_preloaded_qml";

}  // namespace

QUrl rootViewUrl() { return QUrl(QStringLiteral("qrc:/Nolu/Shell/qml/Main.qml")); }

void prepareRootView(QQmlEngine& engine) {
  // The Material style is the base the themes build on; an explicit choice
  // in the environment wins. Set once per process: Qt refuses a change after
  // the first Controls import.
  static bool styleChosen = false;
  if (!styleChosen && qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
  }
  styleChosen = true;
  if (engine.property(kPreparedProperty).toBool()) return;
  engine.setProperty(kPreparedProperty, true);
  engine.addImportPath(QStringLiteral("qrc:/"));
  preloadQmlFiles(engine, {rootViewUrl()});
}

void preloadQmlFiles(QQmlEngine& engine, const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (url.isEmpty()) continue;
    // Only compiled here: nothing is created from it.
    auto* component = new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
    component->setObjectName(QString::fromLatin1(kPreloadName));
  }
}

void releasePreloadedFiles(QQmlEngine& engine) {
  const QList<QQmlComponent*> held =
      engine.findChildren<QQmlComponent*>(QString::fromLatin1(kPreloadName), Qt::FindDirectChildrenOnly);
  for (QQmlComponent* component : held) component->deleteLater();
}

}  // namespace nolu
