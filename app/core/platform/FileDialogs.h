#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

class PreferenceStore;

struct FileDialogOptions {
  QString title;
  QStringList nameFilters;  // e.g. "Images (*.png *.jpg)"
  QString folder;           // start folder; empty: the platform's choice
  QString suggestedName;    // save dialogs only
  bool multiple = false;    // open dialogs only
};

enum class ImageSource { Gallery, Camera };

// File open and save dialogs and the image picker. Every call completes when
// the user has answered; cancelling gives no paths.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Local file paths the user picked; empty when cancelled.
  virtual QCoro::Task<QStringList> openFiles(FileDialogOptions options) = 0;
  virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;

  // One image from the gallery (a file dialog with image filters) or from a
  // camera (none on desktops without a camera capture: no image).
  virtual QCoro::Task<std::optional<QString>> pickImage(ImageSource source);

  static QStringList imageNameFilters();
  // The filter that shows every file under `label` (the user's language);
  // offered after the kind's own filter so that nothing is hidden for good.
  static QString allFilesFilter(const QString& label) { return label + QStringLiteral(" (*)"); }
  // Where an open dialog starts: the folder of the last pick (kept in
  // `prefs`) when it still exists, else the user's documents.
  static QString startFolder(const PreferenceStore* prefs);
  static void rememberFolder(PreferenceStore* prefs, const QStringList& picked);
  static constexpr const char* kLastFolderKey = "file_dialog_last_folder";
};

}  // namespace nolu
