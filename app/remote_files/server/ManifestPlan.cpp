/*
 * Turns a folder manifest received as JSON into a plan of local files and folders, without
 * touching the disk. Each entry's relative path goes through localPathInside, which works on text
 * alone, and the answer decides whether the entry is planned or refused. An empty QString is the
 * refusal value throughout, so a caller must test for it before using a path.
 */
#include "remote_files/server/ManifestPlan.h"

#include "core/json/JsonReaders.h"

#include <QDir>
#include <QRegularExpression>

namespace nolu {
namespace {

// Numbers and booleans keep their JSON spelling, so a file listed as 12 becomes "12". Null, arrays
// and objects give an empty string, which parseManifest skips.
QString jsonText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
  return {};
}

// Drive prefixes count on each platform, so "C:x" is refused on Linux too.
bool isAbsoluteAnywhere(const QString& path) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  return path.startsWith(u'/') || path.startsWith(u'\\') || drive.match(path).hasMatch();
}

}  // namespace

bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
         !name.contains(QChar(0));
}

QString localPathInside(const QString& root, const QString& folderName, const QString& rel) {
  if (!folderName.isEmpty() && !isPlainFileName(folderName)) return {};
  QString relative = rel;
  relative.replace(u'\\', u'/');
  if (relative.isEmpty() || isAbsoluteAnywhere(relative) || relative.contains(QChar(0))) return {};
  const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (part == u"..") return {};
  }
  const QString cleanRoot = QDir::cleanPath(root);
  QString joined = cleanRoot;
  if (!folderName.isEmpty()) joined += u'/' + folderName;
  for (const QString& part : parts) {
    if (part != u".") joined += u'/' + part;
  }
  joined = QDir::cleanPath(joined);
  // The trailing slash makes the match end at a folder boundary: with root "/data", a result of
  // "/data2/x" must not pass. A root of "/" already ends in one.
  const QString prefix = cleanRoot.endsWith(u'/') ? cleanRoot : cleanRoot + u'/';
  if (!joined.startsWith(prefix)) return {};
  return QDir::toNativeSeparators(joined);
}

ManifestPlan parseManifest(const QString& root, const Json& manifest, const QString& folderName) {
  ManifestPlan plan;
  plan.truncated = jsonField(manifest, "truncated") == Json(true);
  const Json& unreadable = jsonField(manifest, "unreadable");
  if (unreadable.is_number_integer()) plan.unreadable = unreadable.get<qint64>();
  const Json& entries = jsonField(manifest, "entries");
  if (!entries.is_array()) return plan;
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    const QString rel = jsonText(jsonField(entry, "rel"));
    if (rel.isEmpty()) continue;
    const QString local = localPathInside(root, folderName, rel);
    if (local.isEmpty()) {
      plan.refused.append(rel);
      continue;
    }
    if (jsonField(entry, "is_dir") == Json(true)) {
      plan.folders.append(local);
      continue;
    }
    // A file without a host path can't be requested, so it is left out without being counted as
    // refused.
    const QString abs = jsonText(jsonField(entry, "abs"));
    if (!abs.isEmpty()) plan.items.append(RemoteDownloadItem{abs, local});
  }
  return plan;
}

}  // namespace nolu
