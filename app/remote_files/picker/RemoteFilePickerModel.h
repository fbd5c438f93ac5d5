#pragma once

#include "core/Liveness.h"
#include "core/wiring/Maybe.h"
#include "remote_files/picker/RemoteFileEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class PreferenceStore;
class RemoteFolderSource;
class Timer;

enum class RemotePickTarget { Files, Directories, Both };

// The picker's state over one host: the folder shown and how the user got
// there (the crumbs), loading and error, order, the selection (in the order
// picked), hidden files, folder creation and the folder remembered under
// the opener's key. Listing and creation go through the source it is given;
// only the newest load writes its answer.
class RemoteFilePickerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the picker's opener")
  // {path, name, isDirectory, subtitle, kind, selected, previewable} in display order.
  Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY changed)
  // {path, label} oldest first; the last is the folder shown.
  Q_PROPERTY(QVariantList breadcrumbs READ breadcrumbsForView NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
  Q_PROPERTY(bool firstCrumbHasPath READ firstCrumbHasPath NOTIFY changed)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY changed)
  Q_PROPERTY(bool showHidden READ showHidden NOTIFY changed)
  Q_PROPERTY(bool sortByTime READ sortByTime NOTIFY changed)
  Q_PROPERTY(bool creatingFolder READ creatingFolder NOTIFY changed)
  Q_PROPERTY(QString machineName READ machineName NOTIFY changed)
  Q_PROPERTY(bool filesPickable READ filesPickable CONSTANT)
  Q_PROPERTY(bool foldersPickable READ foldersPickable CONSTANT)
  Q_PROPERTY(bool multiple READ multiple CONSTANT)

 public:
  static constexpr int kInitialLoadTimeoutMs = 8'000;

  RemoteFilePickerModel(RemoteFolderSource& source, RemotePickTarget target, bool multiple, QString lastPathKey,
                        Maybe<PreferenceStore> preferences, Clock& clock, QObject* parent = nullptr);
  ~RemoteFilePickerModel() override;

  QCoro::Task<> loadInitial();
  QCoro::Task<> loadDirectory(std::optional<QString> path, QString label, bool inPlace = false,
                              bool adoptReportedPath = false);
  Q_INVOKABLE void openFolder(const QString& path);
  Q_INVOKABLE void goUp();
  Q_INVOKABLE void goBack();
  // The toolbar's back: up from a single crumb, else back one crumb.
  Q_INVOKABLE void back();
  Q_INVOKABLE void goToCrumb(int index);
  Q_INVOKABLE void goHome();
  Q_INVOKABLE void goRoot();
  Q_INVOKABLE void openPath(const QString& path, const QString& label);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void resetToDefault();
  Q_INVOKABLE void toggleHidden();
  Q_INVOKABLE void toggleSort();
  Q_INVOKABLE void toggleSelection(const QString& path);
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE bool isSelected(const QString& path) const;
  Q_INVOKABLE void createFolder(const QString& name);
  QCoro::Task<std::optional<RemoteFileEntry>> createFolderNow(QString name);

  const QList<RemoteFileEntry>& entries() const { return entries_; }
  const QList<RemoteFileEntry>& selection() const { return selection_; }
  std::optional<RemoteFileEntry> entryAt(const QString& path) const;
  // The folder shown as an entry (none without a crumb).
  std::optional<RemoteFileEntry> currentDirectoryEntry() const;
  // The folder shown when it is a real path (not empty, not a pseudo path).
  std::optional<RemoteFileEntry> pickableCurrentDirectory() const;
  // Where an upload goes: the folder shown, else the host's reported path.
  QString uploadFolder() const;
  std::optional<QString> currentPath() const;

  QVariantList entriesForView() const;
  QVariantList breadcrumbsForView() const;
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  bool canGoBack() const { return history_.size() >= 2; }
  bool canGoUp() const;
  bool firstCrumbHasPath() const { return !history_.isEmpty() && history_.first().path.has_value(); }
  int selectionCount() const { return int(selection_.size()); }
  bool showHidden() const { return showHidden_; }
  bool sortByTime() const { return sortByTime_; }
  bool creatingFolder() const { return creatingFolder_; }
  QString machineName() const { return machineName_.value_or(QString()); }
  std::optional<QString> reportedPath() const { return reportedPath_; }
  bool filesPickable() const { return target_ != RemotePickTarget::Directories; }
  bool foldersPickable() const { return target_ != RemotePickTarget::Files; }
  bool multiple() const { return multiple_; }
  // Whether the picker may offer a text preview (set by the opener when the
  // host has a file server).
  void setPreviewAllowed(bool allowed) { previewAllowed_ = allowed; }

  static std::optional<QString> baseNameOf(const std::optional<QString>& path);
  static std::optional<QString> parentPathOf(const QString& path);
  static QString formatFileSize(qint64 bytes);
  // A row's time: the chat's time label of its last change, seen from `now`;
  // empty without one.
  static QString entryTimeLabel(const RemoteFileEntry& entry, const QDateTime& now);
  // A row's second line: a file's size and time, a folder's time, joined
  // by " · "; empty when neither is known.
  static QString entrySubtitle(const RemoteFileEntry& entry, const QDateTime& now);
  // pdf, image, video, audio, archive, word, sheet, slides, data, text, file.
  static QString fileKindOf(const RemoteFileEntry& entry);
  static bool isTextPreviewable(const QString& name, const QString& mimeType);

 Q_SIGNALS:
  void changed();

 private:
  struct Crumb {
    std::optional<QString> path;
    QString label;
  };
  void sortEntries();
  void clearSelectionIfSingle();
  void start(QCoro::Task<> task);

  RemoteFolderSource& source_;
  RemotePickTarget target_;
  bool multiple_;
  QString lastPathKey_;
  Maybe<PreferenceStore> preferences_;
  Clock& clock_;
  // Bounds the first load of a remembered folder.
  std::unique_ptr<Timer> firstLoadTimer_;
  QList<RemoteFileEntry> entries_;
  QList<RemoteFileEntry> selection_;
  QList<Crumb> history_;
  bool loading_ = false;
  QString error_;
  quint64 loadGeneration_ = 0;
  std::optional<QString> reportedPath_;
  std::optional<QString> machineName_;
  bool showHidden_ = false;
  bool sortByTime_ = false;
  bool creatingFolder_ = false;
  bool previewAllowed_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
