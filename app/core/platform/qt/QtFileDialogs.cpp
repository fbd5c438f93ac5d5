#include "core/platform/qt/QtFileDialogs.h"

#include "core/DiagnosticLog.h"
#include "core/theme/AppTheme.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QWindow>

namespace nolu {

QString FileDialogWords::translate(const char* context, const char* sourceText, const char*, int) const {
  // Asked for every text Qt translates, on any thread: only the dialog's own
  // (made on the interface's thread) reads the program's words.
  if (qstrcmp(context, "FileDialog") != 0) return {};
  if (qstrcmp(sourceText, "Filter") == 0) return dialogs_.texts().filter;
  if (qstrcmp(sourceText, "File name") == 0) return dialogs_.texts().fileName;
  return {};
}

QtFileDialogs::QtFileDialogs(std::function<QWindow*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

QtFileDialogs::~QtFileDialogs() {
  // The platform may outlive the application object (it goes at process
  // exit), which took its translators with it.
  if (words_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(words_.get());
}

QQmlEngine* QtFileDialogs::engineFor(QWindow* window) {
  if (window)
    if (QQmlEngine* engine = qmlEngine(window)) return engine;
  if (!ownEngine_) ownEngine_ = std::make_unique<QQmlEngine>();
  return ownEngine_.get();
}

void QtFileDialogs::giveSoftwareDrawnSurface(QQuickWindow& window) {
  if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software) return;
  // Qt's own dialog (where the desktop has none) is a popup of the window
  // whose surface, and its filter list's, the style draws through a shadow
  // effect, which the software renderer leaves out: the dialog's controls
  // floated over the page. There they are drawn as the style's surface
  // without the shadow.
  static constexpr char kSurface[] = "softwareDrawnSurface";
  for (QObject* dialog : window.findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
    if (!dialog->inherits("QQuickFileDialogImpl")) continue;
    QList<QObject*> popups = dialog->findChildren<QObject*>();
    popups.prepend(dialog);
    for (QObject* popup : popups) {
      if (!popup->inherits("QQuickPopup")) continue;
      auto* background = popup->property("background").value<QObject*>();
      QQmlEngine* engine = qmlEngine(popup);
      if ((background && background->objectName() == QLatin1String(kSurface)) || !engine) continue;
      QQmlComponent component(engine);
      component.setData("import QtQuick\nRectangle { objectName: \"softwareDrawnSurface\"; radius: 4 }\n", QUrl());
      QObject* surface = component.create(qmlContext(popup));
      if (!surface) continue;
      // The app's surface and edge in the theme shown (the style's dialog
      // colour, an attached property, had no item to attach to here).
      const AppPalette& colours = currentAppTheme().colours;
      surface->setProperty("color", colours.surface);
      if (QObject* border = surface->property("border").value<QObject*>()) {
        border->setProperty("width", 1);
        border->setProperty("color", colours.border);
      }
      surface->setParent(popup);
      // The dialog takes its size from its surface.
      if (background)
        for (const char* size : {"implicitWidth", "implicitHeight"})
          surface->setProperty(size, background->property(size));
      popup->setProperty("background", QVariant::fromValue(surface));
    }
  }
}

QCoro::Task<QStringList> QtFileDialogs::run(FileDialogOptions options, Mode mode) {
  QWindow* parent = parentWindow_ ? parentWindow_() : nullptr;
  if (!words_) {
    words_ = std::make_unique<FileDialogWords>(*this);
    QCoreApplication::installTranslator(words_.get());
  }
  QQmlComponent component(engineFor(parent));
  component.setData(mode == ChooseFolder ? QByteArrayLiteral("import QtQuick.Dialogs\nFolderDialog {}\n")
                                         : QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog {}\n"),
                    QUrl());
  std::unique_ptr<QObject> dialog(component.create());
  if (!dialog) {
    diagnosticLog(QStringLiteral("⚠️ [FileDialogs] cannot create the dialog: ") + component.errorString());
    co_return QStringList();
  }
  if (mode != ChooseFolder) dialog->setProperty("fileMode", int(mode));
  if (!options.title.isEmpty()) dialog->setProperty("title", options.title);
  if (mode != ChooseFolder && !options.nameFilters.isEmpty()) dialog->setProperty("nameFilters", options.nameFilters);
  if (!options.folder.isEmpty()) dialog->setProperty("currentFolder", QUrl::fromLocalFile(options.folder));
  if (mode == SaveFile && !options.suggestedName.isEmpty()) {
    const QString folder = options.folder.isEmpty() ? QDir::homePath() : options.folder;
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(options.suggestedName)));
  }
  // Qt's own dialog would label its buttons in English whatever the
  // user's language.
  const FileDialogTexts words = texts();
  dialog->setProperty("acceptLabel", mode == SaveFile ? words.save : words.open);
  dialog->setProperty("rejectLabel", words.cancel);
  if (parent) dialog->setProperty("parentWindow", QVariant::fromValue(parent));

  FileDialogWaiter waiter;
  QObject::connect(dialog.get(), SIGNAL(accepted()), &waiter, SLOT(accept()));
  QObject::connect(dialog.get(), SIGNAL(rejected()), &waiter, SLOT(reject()));
  QMetaObject::invokeMethod(dialog.get(), "open");
  if (!dialog->property("visible").toBool()) {
    // Neither a native dialog nor Qt's own could be shown: answer as a cancel
    // instead of waiting for an answer that cannot come.
    diagnosticLog(QStringLiteral("⚠️ [FileDialogs] the file dialog could not be shown"));
    co_return QStringList();
  }
  if (auto* window = qobject_cast<QQuickWindow*>(parent)) giveSoftwareDrawnSurface(*window);
  current_ = dialog.get();
  const bool accepted = co_await qCoro(&waiter, &FileDialogWaiter::finished);
  current_ = nullptr;

  QStringList paths;
  if (accepted) {
    const QList<QUrl> picked = mode == ChooseFolder ? QList<QUrl>{dialog->property("selectedFolder").toUrl()}
                                                    : dialog->property("selectedFiles").value<QList<QUrl>>();
    for (const QUrl& url : picked)
      if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  co_return paths;
}

QCoro::Task<QStringList> QtFileDialogs::openFiles(FileDialogOptions options) {
  const Mode mode = options.multiple ? OpenFiles : OpenFile;
  co_return co_await run(std::move(options), mode);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(FileDialogOptions options) {
  const QStringList paths = co_await run(std::move(options), SaveFile);
  if (paths.isEmpty()) co_return std::nullopt;
  co_return paths.constFirst();
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseFolder(FileDialogOptions options) {
  const QStringList paths = co_await run(std::move(options), ChooseFolder);
  if (paths.isEmpty()) co_return std::nullopt;
  co_return paths.constFirst();
}

}  // namespace nolu
