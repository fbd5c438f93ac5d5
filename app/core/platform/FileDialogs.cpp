/*
 * Chooses start folders and runs the image pick on top of the openFiles() that a subclass
 * supplies. The pick reads the remembered folder before the dialog and stores the new one only
 * after a file was chosen.
 */
#include "core/platform/FileDialogs.h"

#include "core/platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nolu {

QStringList FileDialogs::imageNameFilters(const QString& label) {
  return {label + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")};
}

QString FileDialogs::startFolder(const PreferenceStore* prefs) {
  if (prefs) {
    const QString last = prefs->getString(QString::fromLatin1(kLastFolderKey)).value_or(QString());
    // A remembered folder that has since been deleted or unmounted falls through to the documents
    // folder, and from there to the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  }
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void FileDialogs::rememberFolder(PreferenceStore* prefs, const QStringList& picked) {
  if (!prefs || picked.isEmpty()) return;
  // Only the first path decides the folder, even when several were picked.
  prefs->setString(QString::fromLatin1(kLastFolderKey), QFileInfo(picked.constFirst()).absolutePath());
}

QCoro::Task<std::optional<QString>> FileDialogs::pickImage(ImagePickSource source) {
  if (source == ImagePickSource::Camera) co_return std::nullopt;
  FileDialogOptions options;
  options.nameFilters = imageNameFilters(texts().images);
  options.folder = startFolder(prefs_ ? prefs_() : nullptr);
  const QStringList picked = co_await openFiles(std::move(options));
  if (picked.isEmpty()) co_return std::nullopt;
  // The store is asked for again instead of holding its pointer across the wait for the user.
  rememberFolder(prefs_ ? prefs_() : nullptr, picked);
  co_return picked.constFirst();
}

}  // namespace nolu
