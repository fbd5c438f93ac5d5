#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>

namespace nolu {

// One file of a download: its host path (as /download takes it) and the
// local file it is written to.
struct RemoteDownloadItem {
  QString source;
  QString target;
  bool operator==(const RemoteDownloadItem&) const = default;
};

// A folder's manifest turned into local work: the files and folders in
// manifest order, and what the host could not or would not list.
struct ManifestPlan {
  QList<RemoteDownloadItem> items;
  QStringList folders;
  bool truncated = false;
  qint64 unreadable = 0;
  // Entries refused because they would land outside the local root (an
  // absolute or "../" path), named for the summary.
  QStringList refused;
};

// True when `name` is one plain path segment: no separator, not "." or "..".
bool isPlainFileName(const QString& name);

// The local path of `rel` under root/folderName, or empty when rel is
// absolute, climbs with "..", or the result would leave the root.
QString localPathInside(const QString& root, const QString& folderName, const QString& rel);

// Expands the manifest of the selected folder `folderName` for a download
// into `root`: entries with an empty "rel" are skipped, the rest are kept
// only when their local path stays inside `root`.
ManifestPlan parseManifest(const QString& root, const Json& manifest, const QString& folderName);

}  // namespace nolu
