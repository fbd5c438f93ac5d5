#pragma once

#include "core/platform/FileDialogs.h"

#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace nolu {

// Waits for one dialog's answer.
class FileDialogWaiter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public Q_SLOTS:
  void accept() { Q_EMIT finished(true); }
  void reject() { Q_EMIT finished(false); }
 Q_SIGNALS:
  void finished(bool accepted);
};

// The labels of Qt's own file dialog in the program's words: Qt looks them up
// in its translations, which the program does not ship, and would show them
// in English whatever the user's language.
class FileDialogWords : public QTranslator {
 public:
  explicit FileDialogWords(const FileDialogs& dialogs) : dialogs_(dialogs) {}
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;

 private:
  const FileDialogs& dialogs_;
};

// File dialogs through Qt Quick Dialogs' FileDialog (the desktop's native
// dialog where Qt has one, else Qt's own), shown over the program's window.
class QtFileDialogs : public FileDialogs {
 public:
  // parentWindow answers the window the dialogs belong to (may be null).
  explicit QtFileDialogs(std::function<QWindow*()> parentWindow);
  ~QtFileDialogs() override;

  QCoro::Task<QStringList> openFiles(FileDialogOptions options) override;
  QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;
  QCoro::Task<std::optional<QString>> chooseFolder(FileDialogOptions options) override;

  // The dialog being shown, if any (tests answer it).
  QObject* currentDialog() const { return current_; }

 private:
  enum Mode { OpenFile = 0, OpenFiles = 1, SaveFile = 2, ChooseFolder = 3 };
  QCoro::Task<QStringList> run(FileDialogOptions options, Mode mode);
  QQmlEngine* engineFor(QWindow* window);
  static void giveSoftwareDrawnSurface(QQuickWindow& window);

  std::function<QWindow*()> parentWindow_;
  std::unique_ptr<QQmlEngine> ownEngine_;
  std::unique_ptr<FileDialogWords> words_;  // installed with the first dialog
  QPointer<QObject> current_;
};

}  // namespace nolu
