/*
 * Picks a folder for the user's saves and creates files there under cleaned names.
 * createUniqueFile runs the name through sanitizedSaveName itself, then tries numbered variants
 * until one can be created.
 */
#include "core/platform/SaveLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace nolu {

namespace {

constexpr int kMaxSaveNameLength = 200;
constexpr int kMaxNumberedTries = 10000;

bool saveNameIsOnlyDots(const QString& name) {
  for (const QChar c : name) {
    if (c != u'.') return false;
  }
  return true;
}

}  // namespace

QString userSaveFolder() {
  for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    // mkpath also succeeds when the folder already exists.
    if (!folder.isEmpty() && QDir().mkpath(folder)) return folder;
  }
  return QDir::homePath();
}

QString sanitizedSaveName(const QString& suggested) {
  QString name;
  name.reserve(suggested.size());
  for (const QChar c : suggested) {
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c == QChar(0x7F)) continue;
    name.append(c);
  }
  name = name.trimmed();
  if (name.isEmpty() || saveNameIsOnlyDots(name)) return {};
  if (name.size() > kMaxSaveNameLength) {
    // The suffix is cut to 16 units so that it cannot use up the limit. For "png", keep is 200 - 4
    // = 196, and 196 + 1 + 3 gives 200 again.
    const QString suffix = QFileInfo(name).suffix().left(16);
    const int keep = kMaxSaveNameLength - (suffix.isEmpty() ? 0 : int(suffix.size()) + 1);
    name = name.left(keep) + (suffix.isEmpty() ? QString() : u'.' + suffix);
  }
  return name;
}

std::optional<QString> createUniqueFile(const QString& folder, const QString& name) {
  const QString safe = sanitizedSaveName(name);
  if (safe.isEmpty() || folder.isEmpty()) return std::nullopt;
  const QDir dir(folder);
  if (!dir.exists() && !QDir().mkpath(folder)) return std::nullopt;

  // "archive.tar.gz" numbers as "archive (2).tar.gz"; a leading dot is part of
  // the base name, not an extension.
  int dot = int(safe.indexOf(u'.', 1));
  // "photo.png" splits into "photo" and ".png"; ".bashrc" has no dot after the first character and
  // stays whole.
  const QString base = dot > 0 ? safe.left(dot) : safe;
  const QString extension = dot > 0 ? safe.mid(dot) : QString();

  for (int n = 1; n <= kMaxNumberedTries; ++n) {
    const QString candidate = n == 1 ? safe : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension);
    const QString path = dir.filePath(candidate);
    QFile file(path);
    // NewOnly makes the existence check and the creation one step. The file closes when `file`
    // goes out of scope and stays behind, empty.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
    if (!file.exists()) return std::nullopt;  // not a name clash: the folder refuses writes
  }
  return std::nullopt;
}

}  // namespace nolu
