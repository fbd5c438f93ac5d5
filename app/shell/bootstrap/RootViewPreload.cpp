#include "shell/bootstrap/RootViewPreload.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

namespace nolu {
namespace {

constexpr char kPreparedProperty[] = "_nolu_root_view_prepared";
constexpr char kPreloadName[] = "_nolu_preloaded_qml";
constexpr char kKeptName[] = "_nolu_compiled_ahead_qml";

void compileOnLoaderThread(QQmlEngine& engine, const QList<QUrl>& urls, const char* name) {
  for (const QUrl& url : urls) {
    if (url.isEmpty()) continue;
    // Only compiled here: nothing is created from it.
    auto* component = new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
    component->setObjectName(QString::fromLatin1(name));
  }
}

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

void preloadQmlFiles(QQmlEngine& engine, const QList<QUrl>& urls) { compileOnLoaderThread(engine, urls, kPreloadName); }

void compileQmlFilesAhead(QQmlEngine& engine, const QList<QUrl>& urls) {
  compileOnLoaderThread(engine, urls, kKeptName);
}

QList<QUrl> chatPageFiles() {
  QList<QUrl> out;
  // The page pulls in the types it names (its body, list, rows, bubbles);
  // the list's header and footer and a row's optional parts go by file.
  for (const char* file :
       {"ChatPage", "ChatHistoryHeader", "ChatActivityFooter", "ChatDeliveryMark", "ChatBodyAttachments",
        "ChatWaitingDots", "ChatRetryLink", "ChatLongMessageButton", "ChatRowCard", "ChatRowAvatar", "ChatQuotePreview",
        "ChatStreamingText", "ChatStatusLine", "ChatRowFocusRing", "ChatSelectionCheck", "ChatSystemNotice",
        "ChatBubbleBadges", "ChatBodyPlainText"})
    out << QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/%1.qml").arg(QLatin1String(file)));
  return out;
}

void releasePreloadedFiles(QQmlEngine& engine) {
  const QList<QQmlComponent*> held =
      engine.findChildren<QQmlComponent*>(QString::fromLatin1(kPreloadName), Qt::FindDirectChildrenOnly);
  for (QQmlComponent* component : held) component->deleteLater();
}

}  // namespace nolu
