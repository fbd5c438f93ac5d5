/*
 * Lets a caller await a folder choice while the user browses. pick resets the state, starts the
 * first listing and waits for finished; choose and cancel end the wait through finish. Listings
 * run on their own and are matched by a generation number, so only the latest may change what is
 * shown.
 */
#include "chat/actions/QuickBindFolderPicker.h"

#include <QCoroSignal>
#include <QPointer>

namespace nolu {

QuickBindFolderPicker::QuickBindFolderPicker(List list, QObject* parent) : QObject(parent), list_(std::move(list)) {}

QCoro::Task<std::optional<QString>> QuickBindFolderPicker::pick(QString start) {
  if (active_) finish(std::nullopt);
  QPointer<QuickBindFolderPicker> self(this);
  active_ = true;
  result_.reset();
  currentPath_.clear();
  folders_.clear();
  error_.clear();
  Q_EMIT changed();
  const QString from = start.trimmed();
  load(from.isEmpty() ? std::nullopt : std::optional<QString>(from));
  // The signals sent while loading starts can already lead to a cancel; waiting for finished after
  // that would miss it.
  if (!self || !active_) co_return std::nullopt;
  co_await qCoro(this, &QuickBindFolderPicker::finished);
  if (!self) co_return std::nullopt;
  co_return result_;
}

QCoro::Task<> QuickBindFolderPicker::load(std::optional<QString> parentId) {
  if (!list_) co_return;
  QPointer<QuickBindFolderPicker> self(this);
  // If folder A is requested as 1 and B as 2, A's late answer no longer matches and is dropped.
  const quint64 generation = ++generation_;
  loading_ = true;
  error_.clear();
  Q_EMIT changed();
  const RemoteListing listing = co_await list_(parentId);
  // A later listing (or a closed browser) wins over this one.
  if (!self || generation != generation_ || !active_) co_return;
  loading_ = false;
  if (!listing.ok) {
    error_ = listing.error;
    Q_EMIT changed();
    co_return;
  }
  // A host that names no path leaves the requested one, or empty for the root.
  currentPath_ = listing.currentPath.trimmed().isEmpty() ? parentId.value_or(QString()) : listing.currentPath.trimmed();
  machineName_ = listing.machineName.trimmed();
  folders_.clear();
  for (const RemoteFileEntry& e : listing.entries) {
    if (!e.isDirectory || e.path.trimmed().isEmpty()) continue;
    folders_.append(QVariantMap{{QStringLiteral("id"), e.path}, {QStringLiteral("name"), e.name}});
  }
  Q_EMIT changed();
}

void QuickBindFolderPicker::openFolder(const QString& id) {
  if (!active_ || id.trimmed().isEmpty()) return;
  load(id);
}

void QuickBindFolderPicker::goUp() {
  if (!active_) return;
  if (const auto parent = parentPathOf(currentPath_)) load(*parent);
}

void QuickBindFolderPicker::choose() {
  if (!active_ || loading_ || currentPath_.trimmed().isEmpty()) return;
  finish(currentPath_.trimmed());
}

void QuickBindFolderPicker::cancel() {
  if (active_) finish(std::nullopt);
}

void QuickBindFolderPicker::finish(std::optional<QString> result) {
  active_ = false;
  loading_ = false;
  // Makes any listing still under way stale.
  ++generation_;
  result_ = std::move(result);
  Q_EMIT changed();
  // Comes last because it resumes pick, which reads the stored result.
  Q_EMIT finished();
}

// "C:\Users\docs" gives "C:/Users", then "C:/", then none; "/home" gives "/".
std::optional<QString> QuickBindFolderPicker::parentPathOf(const QString& path) {
  QString p = path.trimmed();
  p.replace(u'\\', u'/');
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  const int cut = int(p.lastIndexOf(u'/'));
  if (cut < 0 || p == QLatin1String("/") || (p.size() == 3 && p.endsWith(QLatin1String(":/")))) return std::nullopt;
  if (cut == 0) return QStringLiteral("/");
  // "C:/Users" goes up to "C:/", the drive's root.
  if (cut == 2 && p.at(1) == u':') return p.left(3);
  return p.left(cut);
}

}  // namespace nolu
