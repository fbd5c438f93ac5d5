/*
 * Walks the folders of one host and keeps the trail of crumbs, the listed entries and the picks
 * that a view draws. Navigation edits history_ first and then starts loadDirectory, which asks the
 * source, waits, and writes the answer into entries_ and the last crumb. loadGeneration_ ties an
 * answer to its request, so a slow reply for a folder already left is dropped. Views learn of new
 * state through changed() and rebuild their rows from entriesForView and breadcrumbsForView. The
 * path, size and file kind helpers are static and touch none of this state.
 */
#include "remote_files/picker/RemoteFilePickerModel.h"

#include "core/Clock.h"
#include "core/i18n/ChatTimeLabel.h"
#include "core/i18n/Translations.h"
#include "core/platform/PreferenceStore.h"
#include "remote_files/picker/RemoteFolderSource.h"

#include <QSet>
#include <algorithm>
#include <memory>

namespace nolu {
namespace {

// Gives the path helpers one separator and no closing slash: "C:\Users\" becomes "C:/Users" and
// "C:/" becomes "C:". The size test keeps a lone "/" from turning into an empty path.
QString normalised(QString path) {
  path.replace(u'\\', u'/');
  if (path.size() >= 2 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// Only the part after the last dot counts, so "a.tar.gz" gives "gz", and ".env" gives "env"
// because a leading dot counts too. A name without a dot gives an empty string.
QString extensionOf(const QString& name) {
  const int dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace

// Keeps references to the source and the clock, so both must outlive the model. Without
// preferences no folder is remembered and loadInitial opens the host's default. Nothing is listed
// until a load is called.
RemoteFilePickerModel::RemoteFilePickerModel(RemoteFolderSource& source, RemotePickTarget target, bool multiple,
                                             QString lastPathKey, Maybe<PreferenceStore> preferences, Clock& clock,
                                             QObject* parent)
    : QObject(parent),
      source_(source),
      target_(target),
      multiple_(multiple),
      lastPathKey_(std::move(lastPathKey)),
      preferences_(preferences),
      clock_(clock) {}

// Defined here because the header only forward declares Timer, and destroying the unique_ptr to it
// needs the full type.
RemoteFilePickerModel::~RemoteFilePickerModel() = default;

// The root has no name and gives none, which lets callers supply their own label. "/srv/data/"
// gives "data", and a path without a slash is returned whole.
std::optional<QString> RemoteFilePickerModel::baseNameOf(const std::optional<QString>& path) {
  if (!path) return std::nullopt;
  const QString p = normalised(*path);
  if (p.isEmpty() || p == u"/") return std::nullopt;
  const int slash = p.lastIndexOf(u'/');
  return slash < 0 ? p : p.mid(slash + 1);
}

// "/srv/data" gives "/srv", "/srv" gives "/", and "C:/Users" gives "C:". The root, a bare drive
// and a path without a slash have no parent, and canGoUp relies on that to disable going up.
std::optional<QString> RemoteFilePickerModel::parentPathOf(const QString& path) {
  const QString p = normalised(path);
  if (p.isEmpty() || p == u"/") return std::nullopt;
  if (p.size() == 2 && p[1] == u':') return std::nullopt;
  const int slash = p.lastIndexOf(u'/');
  if (slash < 0) return std::nullopt;
  if (slash == 0) return QStringLiteral("/");
  return p.left(slash);
}

// Units step by 1024 with one decimal above plain bytes: 1536 is "1.5 KB". Megabytes come last, as
// what the other tests leave over.
QString RemoteFilePickerModel::formatFileSize(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
  if (bytes >= 1024LL * 1024 * 1024)
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024), 0, 'f', 1);
}

// The MIME type is tried before the extension and wins when they disagree: "notes.txt" sent as
// application/zip is an archive. A type that matches none of the tests, such as text/plain, leaves
// the choice to the extension.
QString RemoteFilePickerModel::fileKindOf(const RemoteFileEntry& entry) {
  const QString mime = entry.mimeType.value_or(QString()).toLower();
  if (mime.startsWith(u"image/")) return QStringLiteral("image");
  if (mime.startsWith(u"video/")) return QStringLiteral("video");
  if (mime.startsWith(u"audio/")) return QStringLiteral("audio");
  if (mime.contains(u"pdf")) return QStringLiteral("pdf");
  if (mime.contains(u"zip") || mime.contains(u"compressed")) return QStringLiteral("archive");
  static const QList<std::pair<QStringList, const char*>> kinds = {
      {{"pdf"}, "pdf"},
      {{"jpg", "jpeg", "png", "gif", "webp", "svg"}, "image"},
      {{"mp4", "mov", "avi", "mkv"}, "video"},
      {{"mp3", "wav", "flac", "aac"}, "audio"},
      {{"zip", "rar", "7z", "tar", "gz"}, "archive"},
      {{"doc", "docx"}, "word"},
      {{"xls", "xlsx"}, "sheet"},
      {{"ppt", "pptx"}, "slides"},
      {{"json", "xml", "yaml", "yml"}, "data"},
      {{"md", "txt"}, "text"},
  };
  const QString ext = extensionOf(entry.name);
  for (const auto& [extensions, kind] : kinds) {
    if (extensions.contains(ext)) return QString::fromLatin1(kind);
  }
  return QStringLiteral("file");
}

// Either a known extension or a text type is enough. "text/" is matched as a prefix, while the
// application types must be equal to the whole trimmed string.
bool RemoteFilePickerModel::isTextPreviewable(const QString& name, const QString& mimeType) {
  static const QSet<QString> extensions = {
      "md",   "markdown", "mdx",  "txt",        "text", "log",    "js",   "jsx",     "ts",  "tsx",   "css",
      "scss", "less",     "html", "htm",        "vue",  "svelte", "dart", "java",    "kt",  "kts",   "swift",
      "m",    "mm",       "go",   "rs",         "c",    "h",      "cc",   "cpp",     "hpp", "cs",    "py",
      "rb",   "php",      "sh",   "bash",       "zsh",  "fish",   "json", "jsonl",   "xml", "yaml",  "yml",
      "toml", "ini",      "conf", "properties", "env",  "csv",    "sql",  "graphql", "gql", "gradle"};
  if (extensions.contains(extensionOf(name))) return true;
  const QString mime = mimeType.trimmed().toLower();
  return mime.startsWith(u"text/") || mime == u"application/json" || mime == u"application/xml" ||
         mime == u"application/javascript" || mime == u"application/x-yaml";
}

// A QCoro task runs as soon as it is called and goes on after its handle is dropped, so discarding
// it here does not stop the load. The coroutines therefore check alive_ themselves after waiting.
void RemoteFilePickerModel::start(QCoro::Task<> task) { Q_UNUSED(task); }

// Folders come first in both orders. By time, the newest leads and entries without a time follow
// the dated ones; equal or absent times fall back to the name, ignoring case. The sort is stable,
// so names differing only in case keep their previous order.
void RemoteFilePickerModel::sortEntries() {
  const bool byTime = sortByTime_;
  std::stable_sort(entries_.begin(), entries_.end(), [byTime](const RemoteFileEntry& a, const RemoteFileEntry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    const QString an = a.name.toLower();
    const QString bn = b.name.toLower();
    if (byTime) {
      const bool at = a.modifiedAt.has_value();
      const bool bt = b.modifiedAt.has_value();
      if (at != bt) return at;
      if (at && *a.modifiedAt != *b.modifiedAt) return *a.modifiedAt > *b.modifiedAt;
    }
    return an < bn;
  });
}

QCoro::Task<> RemoteFilePickerModel::loadDirectory(std::optional<QString> path, QString label, bool inPlace,
                                                   bool adoptReportedPath) {
  // Taken before the wait, so starting another load at once makes this one stale.
  const quint64 generation = ++loadGeneration_;
  loading_ = true;
  error_.clear();
  entries_.clear();
  // An in-place load reuses the last crumb, but an empty history still gets one, so the folder
  // shown has a crumb while the request runs.
  if (!inPlace || history_.isEmpty()) history_.append(Crumb{path, label});
  Q_EMIT changed();
  // The guard must be taken before the wait, since the model may be destroyed during it.
  const LivenessGuard alive = alive_.guard();
  auto request = source_.list(path, showHidden_);
  const RemoteListing listing = co_await std::move(request);
  // Liveness is tested first because loadGeneration_ is a member and cannot be read once the model
  // is gone. A stale load leaves loading_ alone, as it now belongs to the newer one. Passing this
  // test also means history_.last() is still the crumb of this request, because navigation that
  // edits history_ starts a load straight away.
  if (!alive || generation != loadGeneration_) co_return;
  loading_ = false;
  // The crumb stays after a failure, so retry() knows which folder to ask for again.
  if (!listing.ok) {
    error_ = listing.error;
    Q_EMIT changed();
    co_return;
  }
  entries_ = listing.entries;
  sortEntries();
  // An answer without a machine name keeps the one learned earlier.
  if (!listing.machineName.isEmpty()) machineName_ = listing.machineName;
  if (!listing.currentPath.isEmpty()) {
    reportedPath_ = listing.currentPath;
    if (!history_.isEmpty()) {
      Crumb& last = history_.last();
      // Without adoption the crumb keeps the path that was asked for, even when that is none.
      // Opening the default folder and getting "/home/dev" back thus yields the label "dev" with
      // no path, while uploadFolder falls back to reportedPath_.
      last.path = adoptReportedPath ? std::optional<QString>(listing.currentPath) : path;
      // A pseudo path is no name to show: the given label stands for it.
      const std::optional<QString> requested = path && isPseudoPath(*path) ? std::nullopt : baseNameOf(path);
      // A reported root has no base name, so the label falls back to the requested folder's name
      // and then to the one given: "::root" answered with "/" shows "root".
      last.label = baseNameOf(listing.currentPath).value_or(requested.value_or(label));
    }
  }
  // Only a successful load of a real path is remembered, so a folder that failed to open never
  // replaces the stored one.
  if (!history_.isEmpty() && history_.last().path && !history_.last().path->isEmpty() &&
      !isPseudoPath(*history_.last().path) && preferences_) {
    preferences_->setValue(lastPathKey_, *history_.last().path);
  }
  Q_EMIT changed();
}

QCoro::Task<> RemoteFilePickerModel::loadInitial() {
  history_.clear();
  selection_.clear();
  QString stored;
  if (preferences_) {
    // A stored value of another type is treated as if nothing were stored.
    if (auto v = preferences_->value(lastPathKey_); v && std::holds_alternative<QString>(*v)) {
      stored = std::get<QString>(*v);
    }
  }
  if (stored.isEmpty()) {
    co_await loadDirectory(std::nullopt, QStringLiteral("root"));
    co_return;
  }
  // Foretells the number loadDirectory will take below, because the timer is armed before that
  // call. With loadGeneration_ at 0 the timer watches load 1 and does nothing if load 2 has begun.
  const quint64 generation = loadGeneration_ + 1;
  // The listing is not cancelled: a late answer still fills the list, and
  // the error stays until the next load.
  firstLoadTimer_ = clock_.singleShot(kInitialLoadTimeoutMs, [this, generation] {
    if (loadGeneration_ != generation || !loading_) return;
    loading_ = false;
    error_ = i18n("remote_picker_load_timeout");
    Q_EMIT changed();
  });
  co_await loadDirectory(stored, baseNameOf(stored).value_or(QStringLiteral("root")));
}

// With a single pick, moving to another folder drops it; with several, picks gathered in different
// folders add up.
void RemoteFilePickerModel::clearSelectionIfSingle() {
  if (!multiple_ && !selection_.isEmpty()) selection_.clear();
}

// Returns a copy, which stays valid when loadDirectory empties entries_.
std::optional<RemoteFileEntry> RemoteFilePickerModel::entryAt(const QString& path) const {
  for (const RemoteFileEntry& e : entries_) {
    if (e.path == path) return e;
  }
  return std::nullopt;
}

void RemoteFilePickerModel::openFolder(const QString& path) {
  const std::optional<RemoteFileEntry> entry = entryAt(path);
  if (!entry) return;
  clearSelectionIfSingle();
  start(loadDirectory(entry->path, entry->name));
}

bool RemoteFilePickerModel::canGoUp() const {
  return !history_.isEmpty() && history_.last().path && parentPathOf(*history_.last().path).has_value();
}

void RemoteFilePickerModel::goUp() {
  if (!canGoUp()) return;
  // Worked out before removeLast, which discards the crumb it is read from.
  const QString parent = *parentPathOf(*history_.last().path);
  clearSelectionIfSingle();
  history_.removeLast();
  // From a single crumb the removal leaves history_ empty and the load adds the parent as a new
  // one. Otherwise the crumb before it is reused and takes the parent's path once the host reports
  // one.
  start(loadDirectory(parent, baseNameOf(parent).value_or(QStringLiteral("/")), true));
}

void RemoteFilePickerModel::goBack() {
  if (history_.size() < 2) return;
  clearSelectionIfSingle();
  history_.removeLast();
  const Crumb last = history_.last();
  start(loadDirectory(last.path, last.label, true));
}

void RemoteFilePickerModel::back() {
  if (history_.size() < 2) {
    goUp();
  } else {
    goBack();
  }
}

void RemoteFilePickerModel::goToCrumb(int index) {
  // The last crumb is the folder already shown, so choosing it does nothing. With three crumbs,
  // index 0 drops two and reloads the first.
  if (index < 0 || index >= history_.size() - 1) return;
  clearSelectionIfSingle();
  while (history_.size() > index + 1) history_.removeLast();
  const Crumb last = history_.last();
  start(loadDirectory(last.path, last.label, true));
}

void RemoteFilePickerModel::goHome() {
  history_.clear();
  selection_.clear();
  // Adopts the path the host reports, because "::home" has no slash and so no parent to go up to.
  start(loadDirectory(QStringLiteral("::home"), QStringLiteral("Home"), false, true));
}

void RemoteFilePickerModel::goRoot() {
  history_.clear();
  selection_.clear();
  start(loadDirectory(QStringLiteral("::root"), QStringLiteral("root"), false, true));
}

void RemoteFilePickerModel::openPath(const QString& path, const QString& label) {
  history_.clear();
  selection_.clear();
  start(loadDirectory(path, label));
}

void RemoteFilePickerModel::retry() {
  if (history_.isEmpty()) {
    start(loadInitial());
    return;
  }
  const Crumb last = history_.last();
  start(loadDirectory(last.path, last.label, true));
}

void RemoteFilePickerModel::resetToDefault() {
  history_.clear();
  selection_.clear();
  // Removed before the load, which asks for no path and so does not store one again.
  if (preferences_) preferences_->remove(lastPathKey_);
  start(loadDirectory(std::nullopt, QStringLiteral("root")));
}

// Hidden entries are filtered by the source, so this needs a new listing, whereas toggleSort only
// reorders what is already held.
void RemoteFilePickerModel::toggleHidden() {
  showHidden_ = !showHidden_;
  retry();
}

void RemoteFilePickerModel::toggleSort() {
  sortByTime_ = !sortByTime_;
  sortEntries();
  Q_EMIT changed();
}

bool RemoteFilePickerModel::isSelected(const QString& path) const {
  return std::any_of(selection_.cbegin(), selection_.cend(), [&](const RemoteFileEntry& e) { return e.path == path; });
}

// Works only on entries of the current listing and ignores kinds the target does not allow.
// Picking a selected entry again removes it; new picks go to the end, which keeps the order of
// picking.
void RemoteFilePickerModel::toggleSelection(const QString& path) {
  const std::optional<RemoteFileEntry> entry = entryAt(path);
  if (!entry) return;
  if (entry->isDirectory ? !foldersPickable() : !filesPickable()) return;
  if (isSelected(path)) {
    selection_.erase(
        std::remove_if(selection_.begin(), selection_.end(), [&](const RemoteFileEntry& e) { return e.path == path; }),
        selection_.end());
  } else {
    if (!multiple_) selection_.clear();
    selection_.append(*entry);
  }
  Q_EMIT changed();
}

void RemoteFilePickerModel::clearSelection() {
  if (selection_.isEmpty()) return;
  selection_.clear();
  Q_EMIT changed();
}

void RemoteFilePickerModel::createFolder(const QString& name) {
  // The model and name are parameters, not captures: the coroutine keeps its parameters, while
  // captures would vanish with the lambda when this method returns.
  auto run = [](RemoteFilePickerModel* self, QString n) -> QCoro::Task<> { co_await self->createFolderNow(n); };
  start(run(this, name));
}

QCoro::Task<std::optional<RemoteFileEntry>> RemoteFilePickerModel::createFolderNow(QString name) {
  // One creation at a time: the flag stays set through the relisting, and a second call meanwhile
  // gives none.
  if (creatingFolder_) co_return std::nullopt;
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  creatingFolder_ = true;
  Q_EMIT changed();
  const LivenessGuard alive = alive_.guard();
  // Copied before the wait, so the folder goes where the user was when asking, even if they
  // navigate meanwhile.
  const std::optional<QString> parent = history_.isEmpty() ? std::nullopt : history_.last().path;
  const QString label = history_.isEmpty() ? QStringLiteral("root") : history_.last().label;
  auto create = source_.createFolder(parent, trimmed);
  const RemoteFolderSource::Created created = co_await std::move(create);
  if (!alive) co_return std::nullopt;
  // No load has run yet, so the entries stay on show beside the error.
  if (!created.folder) {
    error_ = created.error;
    creatingFolder_ = false;
    Q_EMIT changed();
    co_return std::nullopt;
  }
  // Lists the parent again in its own crumb. loadDirectory empties error_ before asking, so an
  // earlier error does not count as a failure of this step.
  co_await loadDirectory(parent, label, true);
  if (!alive) co_return std::nullopt;
  // The folder was made but its parent could not be listed again: the
  // error is shown and nothing is handed back as made.
  if (!error_.isEmpty()) {
    creatingFolder_ = false;
    Q_EMIT changed();
    co_return std::nullopt;
  }
  if (foldersPickable()) {
    // Replaces the whole selection, even with several allowed. If the new folder is absent from
    // the listing, the selection stays as it was.
    if (const auto loaded = entryAt(created.folder->path)) selection_ = {*loaded};
  }
  creatingFolder_ = false;
  Q_EMIT changed();
  co_return created.folder;
}

std::optional<QString> RemoteFilePickerModel::currentPath() const {
  return history_.isEmpty() ? std::nullopt : history_.last().path;
}

std::optional<RemoteFileEntry> RemoteFilePickerModel::currentDirectoryEntry() const {
  if (history_.isEmpty()) return std::nullopt;
  RemoteFileEntry e;
  e.path = history_.last().path.value_or(QString());
  e.name = history_.last().label;
  e.isDirectory = true;
  return e;
}

// Leaves out a default folder whose crumb has no path, since its entry carries an empty one.
std::optional<RemoteFileEntry> RemoteFilePickerModel::pickableCurrentDirectory() const {
  auto e = currentDirectoryEntry();
  if (!e || e->path.trimmed().isEmpty() || isPseudoPath(e->path)) return std::nullopt;
  return e;
}

QString RemoteFilePickerModel::uploadFolder() const {
  if (!history_.isEmpty() && history_.last().path && !history_.last().path->isEmpty()) return *history_.last().path;
  return reportedPath_.value_or(QString());
}

QString RemoteFilePickerModel::entryTimeLabel(const RemoteFileEntry& entry, const QDateTime& now) {
  if (!entry.modifiedAt || !entry.modifiedAt->isValid()) return {};
  return formatChatTimeLabel(entry.modifiedAt->toMSecsSinceEpoch(), now);
}

QString RemoteFilePickerModel::entrySubtitle(const RemoteFileEntry& entry, const QDateTime& now) {
  QStringList parts;
  if (!entry.isDirectory && entry.size) parts.append(formatFileSize(*entry.size));
  if (const QString t = entryTimeLabel(entry, now); !t.isEmpty()) parts.append(t);
  return parts.join(QStringLiteral(" · "));
}

QVariantList RemoteFilePickerModel::entriesForView() const {
  // One moment serves the whole list, so time labels in different rows are measured from the same
  // point.
  const QDateTime now = QDateTime::currentDateTime();
  QVariantList out;
  out.reserve(entries_.size());
  for (const RemoteFileEntry& e : entries_) {
    out.append(QVariantMap{
        {QStringLiteral("path"), e.path},
        {QStringLiteral("name"), e.name},
        {QStringLiteral("isDirectory"), e.isDirectory},
        {QStringLiteral("subtitle"), entrySubtitle(e, now)},
        {QStringLiteral("kind"), e.isDirectory ? QStringLiteral("folder") : fileKindOf(e)},
        {QStringLiteral("selected"), isSelected(e.path)},
        {QStringLiteral("previewable"),
         previewAllowed_ && !e.isDirectory && isTextPreviewable(e.name, e.mimeType.value_or(QString()))},
    });
  }
  return out;
}

QVariantList RemoteFilePickerModel::breadcrumbsForView() const {
  QVariantList out;
  for (const Crumb& c : history_) {
    // A crumb without a path is given an empty one, so the view cannot tell the two apart here;
    // firstCrumbHasPath tells them apart for the first crumb.
    out.append(QVariantMap{{QStringLiteral("path"), c.path.value_or(QString())}, {QStringLiteral("label"), c.label}});
  }
  return out;
}

}  // namespace nolu
