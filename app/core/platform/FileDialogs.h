#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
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

enum class ImagePickSource { Gallery, Camera };

// The words of ours a dialog shows, in the user's language.
struct FileDialogTexts {
  QString images = QStringLiteral("Images");  // the picture filter's name
  QString open = QStringLiteral("Open");
  QString save = QStringLiteral("Save");
  QString cancel = QStringLiteral("Cancel");
  QString filter = QStringLiteral("Filter");       // the label of the filter choice
  QString fileName = QStringLiteral("File name");  // the label of a save dialog's name field
};

// File open and save dialogs and the image picker. Every call completes when
// the user has answered; cancelling gives no paths.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Local file paths the user picked; empty when cancelled.
  virtual QCoro::Task<QStringList> openFiles(FileDialogOptions options) = 0;
  virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;
  // A local folder the user chose (options.folder: where it starts); none
  // when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseFolder(FileDialogOptions options) = 0;

  // One image from the gallery (a file dialog with image filters) or from a
  // camera (none on desktops without a camera capture: no image).
  virtual QCoro::Task<std::optional<QString>> pickImage(ImagePickSource source);

  // The words the dialogs show, asked at each dialog (the language may have
  // changed); English until the program gives them.
  void setTexts(std::function<FileDialogTexts()> texts) { texts_ = std::move(texts); }
  FileDialogTexts texts() const { return texts_ ? texts_() : FileDialogTexts{}; }
  // Where the picture pick keeps the folder of its last pick (asked at each
  // pick; none: it starts in the user's documents, never the process's
  // working folder).
  void setFolderMemory(std::function<PreferenceStore*()> prefs) { prefs_ = std::move(prefs); }

  // The picture files' filter, named `label` (the user's language).
  static QStringList imageNameFilters(const QString& label);
  // The filter that shows every file under `label` (the user's language);
  // offered after the kind's own filter so that nothing is hidden for good.
  static QString allFilesFilter(const QString& label) { return label + QStringLiteral(" (*)"); }
  // Where an open dialog starts: the folder of the last pick (kept in
  // `prefs`) when it still exists, else the user's documents.
  static QString startFolder(const PreferenceStore* prefs);
  static void rememberFolder(PreferenceStore* prefs, const QStringList& picked);
  static constexpr const char* kLastFolderKey = "file_dialog_last_folder";

 private:
  std::function<FileDialogTexts()> texts_;
  std::function<PreferenceStore*()> prefs_;
};

}  // namespace nolu
