/*
 * Runs a picker for files and folders on a remote host and delivers one result. The model holds
 * the listing and selection, RemoteTransfers moves files, and this class adds previews and
 * favourites around them. Every way out goes through finish(), where the first call wins and
 * running transfers are closed. Service calls run as detached coroutines, so those for favourites
 * and previews test alive_ after waiting, before they touch a member. Every change to favourites
 * is announced by favoritesChanged.
 */
#include "remote_files/picker/RemoteFilePicker.h"

#include "core/i18n/Translations.h"
#include "remote_files/picker/RemoteFolderSource.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/transfer/RemoteTransfers.h"

#include <QCoroSignal>
#include <QSet>
#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace nolu {
namespace {

constexpr int kShortPathLimit = 50;
// The tail plus the three dots makes exactly the limit: a path of 60 characters becomes "..." and
// its last 47, 50 in all.
constexpr int kShortPathTail = 47;

// Size, time and type stay unset, so a result picked from favourites carries less than one picked
// from a listing.
RemoteFileEntry entryOfFavorite(const FavoritePath& f) {
  RemoteFileEntry e;
  e.path = f.path;
  e.name = f.name;
  e.isDirectory = f.isDirectory;
  return e;
}

// Runs on by itself (a QCoro task lives on when its handle is dropped).
void detach(QCoro::Task<> task) { Q_UNUSED(task); }

}  // namespace

RemoteFilePicker::RemoteFilePicker(RemoteFilePickerDeps deps, RemoteFilePickerOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      source_(std::move(deps.source)),
      server_(deps.server),
      prompts_(deps.prompts),
      favoriteService_(deps.favorites) {
  Q_ASSERT(source_);
  options_.fileServerBase = options_.fileServerBase.trimmed();
  while (options_.fileServerBase.endsWith(u'/')) options_.fileServerBase.chop(1);
  model_ = std::make_unique<RemoteFilePickerModel>(*source_, options_.target, options_.multiple, options_.lastPathKey,
                                                   deps.preferences, deps.clock);
  model_->setPreviewAllowed(!options_.fileServerBase.isEmpty());
  transfers_ = std::make_unique<RemoteTransfers>(deps.server, deps.prompts);
  // The favourite marks follow the machine the listing reports.
  connect(model_.get(), &RemoteFilePickerModel::changed, this, &RemoteFilePicker::favoritesChanged);
}

RemoteFilePicker::~RemoteFilePicker() {
  // Comes first, so that a coroutine resumed from now on leaves without using the members.
  alive_.invalidate();
  transfers_->close();
}

// The two loads do not wait for each other, and either may end first.
void RemoteFilePicker::start() {
  detach(model_->loadInitial());
  detach(loadFavorites());
}

// May be awaited before or after the end, since a finished picker answers at once. No value means
// it was dismissed.
QCoro::Task<std::optional<QList<RemoteFileEntry>>> RemoteFilePicker::result() {
  if (!finished_) co_await qCoro(this, &RemoteFilePicker::finished);
  // A copy: QCoro moves out of a non-const lvalue, and every caller hears the result.
  co_return std::as_const(result_);
}

void RemoteFilePicker::finish(std::optional<QList<RemoteFileEntry>> entries) {
  // A second confirm or a late dismiss cannot replace the result. The flag and the result are set
  // before the signal, because callers waiting in result() read them when it wakes them.
  if (finished_) return;
  finished_ = true;
  result_ = std::move(entries);
  // A download in flight ends with the picker.
  transfers_->close();
  Q_EMIT finished();
}

void RemoteFilePicker::confirm() {
  // With nothing selected the picker stays open; an empty list is never delivered from here.
  if (model_->selection().isEmpty()) return;
  finish(model_->selection());
}

void RemoteFilePicker::useCurrentDirectory() {
  if (!model_->foldersPickable()) return;
  const auto folder = model_->pickableCurrentDirectory();
  if (!folder) return;
  finish(QList<RemoteFileEntry>{*folder});
}

void RemoteFilePicker::dismiss() { finish(std::nullopt); }

void RemoteFilePicker::download() {
  if (options_.fileServerBase.isEmpty() || model_->selection().isEmpty()) return;
  QList<RemoteTransferEntry> picked;
  // The selection is copied, so later changes to it do not alter a download already started.
  for (const RemoteFileEntry& e : model_->selection()) picked.append({e.path, e.name, e.isDirectory});
  detach(transfers_->downloadSelection(std::move(picked), options_.fileServerBase));
}

void RemoteFilePicker::upload() {
  if (options_.fileServerBase.isEmpty()) return;
  RemoteFilePickerModel* model = model_.get();
  const LivenessGuard alive = alive_.guard();
  // The callback may run after the picker is gone, and the model with it, so the guard is tested
  // before the raw pointer is used. It reloads the folder shown at that moment, which need not be
  // the one uploaded to.
  detach(transfers_->uploadFiles(model->uploadFolder(), options_.fileServerBase, [alive, model]() -> QCoro::Task<> {
    if (!alive) co_return;
    const auto shown = model->currentDirectoryEntry();
    if (!shown) co_return;
    const std::optional<QString> path = shown->path.isEmpty() ? std::nullopt : std::optional<QString>(shown->path);
    co_await model->loadDirectory(path, shown->name, true);
  }));
}

void RemoteFilePicker::previewText(const QString& path) {
  // previewPath_ is also the busy mark: while it is set, further requests are ignored, so only one
  // fetch runs at a time.
  if (!previewPath_.isEmpty() || finished_ || options_.fileServerBase.isEmpty()) return;
  const std::optional<RemoteFileEntry> entry = model_->entryAt(path);
  if (!entry || entry->isDirectory ||
      !RemoteFilePickerModel::isTextPreviewable(entry->name, entry->mimeType.value_or(QString())))
    return;
  previewPath_ = entry->path;
  Q_EMIT previewPathChanged();
  detach(fetchPreview(*entry));
}

// The entry is taken by value because the coroutine outlives the call that started it, and a
// listing change must not affect it.
QCoro::Task<> RemoteFilePicker::fetchPreview(RemoteFileEntry entry) {
  const LivenessGuard alive = alive_.guard();
  const QString base = options_.fileServerBase;
  FileServerClient::TextFetch fetched = co_await server_.fetchText(base, entry.path);
  if (!alive) co_return;
  // Cleared on success and failure alike, since a path left here would block every later preview.
  previewPath_.clear();
  Q_EMIT previewPathChanged();
  // Closed meanwhile: nothing more is shown.
  if (finished_) co_return;
  if (fetched.failure) {
    prompts_.showToast(i18n("remote_preview_failed").arg(entry.name, describeTransferError(*fetched.failure)), true);
    co_return;
  }
  // Base and path are joined so that the same path on two servers gives two different texts.
  Q_EMIT textOpened(fetched.bytes,
                    TextDocumentDescriptor::forRemoteFile(base + u':' + entry.path, entry.name.trimmed()));
}

// ---------------------------------------------------------------- favourites

std::optional<QString> RemoteFilePicker::machineInUse() const {
  // A machine chosen by hand wins over the one the listing reports, and goes on doing so when the
  // listing moves to another.
  if (selectedMachine_) return selectedMachine_;
  const QString reported = model_->machineName();
  if (!reported.isEmpty()) return reported;
  return std::nullopt;
}

QList<FavoritePath> RemoteFilePicker::visibleFavorites() const {
  const auto machine = machineInUse();
  // While no machine is known, the favourites of all machines are shown.
  if (!machine) return favorites_;
  QList<FavoritePath> out;
  for (const FavoritePath& f : favorites_)
    if (f.machineName == *machine) out.append(f);
  return out;
}

QStringList RemoteFilePicker::favoritePathsOfMachine() const {
  // Uses the machine of the listing, not machineInUse(): the marks belong to the entries on
  // screen, whichever machine the favourites view is filtered by.
  const QString machine = model_->machineName();
  QStringList out;
  for (const FavoritePath& f : favorites_)
    if (f.machineName == machine) out.append(f.path);
  return out;
}

QString RemoteFilePicker::shortenPath(const QString& path) {
  if (path.size() <= kShortPathLimit) return path;
  return QStringLiteral("...") + path.right(kShortPathTail);
}

QVariantList RemoteFilePicker::favoritesForView() const {
  QVariantList out;
  for (const FavoritePath& f : visibleFavorites()) {
    const bool selected = std::any_of(selectedFavorites_.begin(), selectedFavorites_.end(),
                                      [&](const FavoritePath& s) { return s.id == f.id; });
    out.append(QVariantMap{{QStringLiteral("id"), f.id},
                           {QStringLiteral("path"), f.path},
                           {QStringLiteral("name"), f.name},
                           {QStringLiteral("isDirectory"), f.isDirectory},
                           {QStringLiteral("machineName"), f.machineName},
                           {QStringLiteral("subtitle"), shortenPath(f.path)},
                           {QStringLiteral("selected"), selected}});
  }
  return out;
}

QVariantList RemoteFilePicker::favoriteMachinesForView() const {
  QStringList names;
  for (const FavoritePath& f : favorites_)
    if (!names.contains(f.machineName)) names.append(f.machineName);
  const QString reported = model_->machineName();
  // The listing's machine is offered even without favourites. With two on "a", one on "b" and a
  // listing from "c", the counts are 2, 1 and 0.
  if (!reported.isEmpty() && !names.contains(reported)) names.append(reported);
  std::sort(names.begin(), names.end());
  const auto inUse = machineInUse();
  QVariantList out;
  for (const QString& name : names) {
    const auto count = std::count_if(favorites_.begin(), favorites_.end(),
                                     [&](const FavoritePath& f) { return f.machineName == name; });
    out.append(QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("count"), int(count)},
                           {QStringLiteral("inUse"), inUse && *inUse == name}});
  }
  return out;
}

// Returns a copy, which stays valid when favorites_ is changed later.
std::optional<FavoritePath> RemoteFilePicker::favoriteById(const QString& id) const {
  for (const FavoritePath& f : favorites_)
    if (f.id == id) return f;
  return std::nullopt;
}

QCoro::Task<> RemoteFilePicker::loadFavorites() {
  const LivenessGuard alive = alive_.guard();
  favoritesLoading_ = true;
  Q_EMIT favoritesChanged();
  auto listing = favoriteService_.list();
  QList<FavoritePath> loaded = co_await std::move(listing);
  if (!alive) co_return;
  favorites_ = std::move(loaded);
  const QStringList known = favoritePathsOfMachine();
  // A path that the fresh list already holds for this machine needs no busy mark any more.
  favoriteBusy_.removeIf([&](const QString& p) { return known.contains(p); });
  favoritesLoading_ = false;
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::toggleFavoritesView() {
  // Ticks are dropped on leaving the view, so they cannot be confirmed later without being seen.
  if (showingFavorites_) selectedFavorites_.clear();
  showingFavorites_ = !showingFavorites_;
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::toggleFavorite(const QString& path) {
  // An add for this path is still waiting for its answer; a second one would store it twice.
  if (favoriteBusy_.contains(path)) return;
  const QString machine = model_->machineName();
  if (favoritePathsOfMachine().contains(path)) {
    for (const FavoritePath& f : favorites_) {
      if (f.path == path && f.machineName == machine) {
        // The loop has to end here: the deletion may edit favorites_ before this call returns,
        // which would break the iteration.
        detach(deleteFavorite(f));
        return;
      }
    }
    return;
  }
  const auto entry = model_->entryAt(path);
  if (!entry) return;
  detach(addFavorite(*entry, machine));
}

QCoro::Task<> RemoteFilePicker::addFavorite(RemoteFileEntry entry, QString machine) {
  const LivenessGuard alive = alive_.guard();
  // Set before the service is asked, so a quick second toggle finds the mark. It is removed after
  // a failed add as well, leaving the list as it was.
  favoriteBusy_.append(entry.path);
  Q_EMIT favoritesChanged();
  auto adding = favoriteService_.add(entry.path, entry.name, entry.isDirectory, machine);
  const std::optional<FavoritePath> added = co_await std::move(adding);
  if (!alive) co_return;
  if (added) favorites_.prepend(*added);
  favoriteBusy_.removeAll(entry.path);
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::removeFavorite(const QString& id) {
  if (const auto f = favoriteById(id)) detach(deleteFavorite(*f));
}

QCoro::Task<> RemoteFilePicker::deleteFavorite(FavoritePath favorite) {
  const LivenessGuard alive = alive_.guard();
  auto removing = favoriteService_.remove(favorite.id);
  const bool removed = co_await std::move(removing);
  // The entry leaves the list and the ticks only once the service confirms the removal; after a
  // failure it stays visible.
  if (!alive || !removed) co_return;
  favorites_.removeIf([&](const FavoritePath& f) { return f.id == favorite.id; });
  selectedFavorites_.removeIf([&](const FavoritePath& f) { return f.id == favorite.id; });
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::openFavorite(const QString& id) {
  const auto f = favoriteById(id);
  if (!f) return;
  // A favourite file opens the folder it lies in. If the path has no parent, the view stays as it
  // is.
  const std::optional<QString> folder =
      f->isDirectory ? std::optional<QString>(f->path) : RemoteFilePickerModel::parentPathOf(f->path);
  if (!folder) return;
  showingFavorites_ = false;
  selectedFavorites_.clear();
  Q_EMIT favoritesChanged();
  // Falls back to the whole path as the title when it has no last part.
  model_->openPath(*folder, RemoteFilePickerModel::baseNameOf(folder).value_or(*folder));
}

void RemoteFilePicker::toggleFavoriteSelection(const QString& id) {
  const auto f = favoriteById(id);
  if (!f) return;
  const auto ticked = std::find_if(selectedFavorites_.begin(), selectedFavorites_.end(),
                                   [&](const FavoritePath& s) { return s.id == id; });
  if (ticked != selectedFavorites_.end()) {
    selectedFavorites_.erase(ticked);
  } else {
    // In single mode a new tick replaces the old one, while ticking the same favourite again
    // clears it.
    if (!options_.multiple) selectedFavorites_.clear();
    selectedFavorites_.append(*f);
  }
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::clearFavoriteSelection() {
  selectedFavorites_.clear();
  Q_EMIT favoritesChanged();
}

void RemoteFilePicker::confirmFavorites() {
  if (selectedFavorites_.isEmpty()) return;
  QList<RemoteFileEntry> out;
  for (const FavoritePath& f : selectedFavorites_) out.append(entryOfFavorite(f));
  finish(out);
}

void RemoteFilePicker::chooseMachine(const QString& name) {
  selectedMachine_ = name;
  // The ticks may belong to the machine just left, and confirmFavorites() would deliver them
  // although they are no longer shown.
  selectedFavorites_.clear();
  Q_EMIT favoritesChanged();
}

}  // namespace nolu
