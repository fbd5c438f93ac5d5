#pragma once

#include "core/Liveness.h"
#include "core/TextDocument.h"
#include "core/wiring/Maybe.h"
#include "remote_files/favorites/FavoritePathService.h"
#include "remote_files/picker/RemoteFileEntry.h"
#include "remote_files/picker/RemoteFilePickerModel.h"
#include "remote_files/transfer/RemoteTransfers.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class FileServerClient;
class PreferenceStore;
class RemoteFolderSource;

// How one picker opens: what may be picked, one or several, where the
// folder last shown is remembered, and the host's file server (empty: none,
// so no download, upload or preview).
struct RemoteFilePickerOptions {
  RemotePickTarget target = RemotePickTarget::Both;
  bool multiple = true;
  QString lastPathKey;
  QString fileServerBase;
};

// What one opening of the picker needs: the host's folders, the user's
// favourites, the file server's client, the transfers' dialogs and the clock
// that bounds the first listing.
struct RemoteFilePickerDeps {
  std::unique_ptr<RemoteFolderSource> source;
  FavoritePathService favorites;
  const FileServerClient& server;
  TransferPrompts& prompts;
  Maybe<PreferenceStore> preferences;
  Clock& clock;
};

// One opening of the remote file picker over one agent host: the model, the
// transfers, the favourites view, and how it ends (confirmed entries, the
// folder shown, or nothing when dismissed). The dialog draws it; its opener
// awaits result().
class RemoteFilePicker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the picker's opener")
  Q_PROPERTY(nolu::RemoteFilePickerModel* model READ model CONSTANT)
  Q_PROPERTY(nolu::RemoteTransfers* transfers READ transfers CONSTANT)
  Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
  Q_PROPERTY(bool finished READ isFinished NOTIFY finished)
  // The favourites view: {id, path, name, isDirectory, machineName, subtitle, selected} of the machine in use.
  Q_PROPERTY(QVariantList favorites READ favoritesForView NOTIFY favoritesChanged)
  Q_PROPERTY(bool favoritesLoading READ favoritesLoading NOTIFY favoritesChanged)
  Q_PROPERTY(bool showingFavorites READ showingFavorites NOTIFY favoritesChanged)
  Q_PROPERTY(int selectedFavoriteCount READ selectedFavoriteCount NOTIFY favoritesChanged)
  // The machine shown in the favourites view ("" with no machine chosen or
  // reported) and whether one is.
  Q_PROPERTY(bool hasMachineInUse READ hasMachineInUse NOTIFY favoritesChanged)
  Q_PROPERTY(QString machineInUse READ machineInUseText NOTIFY favoritesChanged)
  // {name, count, inUse} sorted by name.
  Q_PROPERTY(QVariantList favoriteMachines READ favoriteMachinesForView NOTIFY favoritesChanged)
  // Paths of the listing's machine that are favourites, and those being added.
  Q_PROPERTY(QStringList favoritePaths READ favoritePathsOfMachine NOTIFY favoritesChanged)
  Q_PROPERTY(QStringList favoriteBusyPaths READ favoriteBusyPaths NOTIFY favoritesChanged)
  // The file whose text is being fetched for its preview ("" when none; one
  // at a time).
  Q_PROPERTY(QString previewPath READ previewPath NOTIFY previewPathChanged)

 public:
  RemoteFilePicker(RemoteFilePickerDeps deps, RemoteFilePickerOptions options, QObject* parent = nullptr);
  ~RemoteFilePicker() override;

  // Starts the first listing and the favourites; neither is awaited.
  void start();
  // The picked entries; none when dismissed. Completes once.
  QCoro::Task<std::optional<QList<RemoteFileEntry>>> result();

  RemoteFilePickerModel* model() const { return model_.get(); }
  RemoteTransfers* transfers() const { return transfers_.get(); }
  QString baseUrl() const { return options_.fileServerBase; }
  bool isFinished() const { return finished_; }

  // The selection, in the order it was picked.
  Q_INVOKABLE void confirm();
  // The folder shown, when it is a real path.
  Q_INVOKABLE void useCurrentDirectory();
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void download();
  Q_INVOKABLE void upload();
  // Fetches a text file of the folder shown from the host's file server and
  // hands it over (textOpened); a failure is said in one toast.
  Q_INVOKABLE void previewText(const QString& path);
  QString previewPath() const { return previewPath_; }

  // The favourites view.
  Q_INVOKABLE void toggleFavoritesView();
  Q_INVOKABLE void toggleFavorite(const QString& path);
  Q_INVOKABLE void removeFavorite(const QString& id);
  Q_INVOKABLE void openFavorite(const QString& id);
  Q_INVOKABLE void toggleFavoriteSelection(const QString& id);
  Q_INVOKABLE void clearFavoriteSelection();
  Q_INVOKABLE void confirmFavorites();
  Q_INVOKABLE void chooseMachine(const QString& name);

  QVariantList favoritesForView() const;
  bool favoritesLoading() const { return favoritesLoading_; }
  bool showingFavorites() const { return showingFavorites_; }
  int selectedFavoriteCount() const { return int(selectedFavorites_.size()); }
  bool hasMachineInUse() const { return machineInUse().has_value(); }
  QString machineInUseText() const { return machineInUse().value_or(QString()); }
  QVariantList favoriteMachinesForView() const;
  QStringList favoritePathsOfMachine() const;
  QStringList favoriteBusyPaths() const { return favoriteBusy_; }
  // The chosen machine, else the listing's (none before either is known).
  std::optional<QString> machineInUse() const;
  QList<FavoritePath> visibleFavorites() const;
  // A path over 50 characters as "..." and its last 47.
  static QString shortenPath(const QString& path);

 Q_SIGNALS:
  void finished();
  void favoritesChanged();
  void previewPathChanged();
  // The fetched bytes of a previewed file, for the text document viewer
  // (read only: a host's file is never written back from here).
  void textOpened(const QByteArray& bytes, const nolu::TextDocumentDescriptor& descriptor);

 private:
  void finish(std::optional<QList<RemoteFileEntry>> entries);
  QCoro::Task<> loadFavorites();
  QCoro::Task<> addFavorite(RemoteFileEntry entry, QString machine);
  QCoro::Task<> deleteFavorite(FavoritePath favorite);
  std::optional<FavoritePath> favoriteById(const QString& id) const;
  QCoro::Task<> fetchPreview(RemoteFileEntry entry);

  RemoteFilePickerOptions options_;
  std::unique_ptr<RemoteFolderSource> source_;
  const FileServerClient& server_;
  TransferPrompts& prompts_;
  FavoritePathService favoriteService_;
  std::unique_ptr<RemoteFilePickerModel> model_;
  std::unique_ptr<RemoteTransfers> transfers_;
  bool finished_ = false;
  std::optional<QList<RemoteFileEntry>> result_;
  QList<FavoritePath> favorites_;
  bool favoritesLoading_ = false;
  bool showingFavorites_ = false;
  QStringList favoriteBusy_;
  QList<FavoritePath> selectedFavorites_;
  std::optional<QString> selectedMachine_;
  QString previewPath_;
  AliveFlag alive_;
};

}  // namespace nolu
