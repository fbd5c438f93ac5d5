#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// One entry of a host folder; its path is its identity.
struct RemoteFileEntry {
  QString path;
  QString name;
  bool isDirectory = false;
  std::optional<qint64> size;
  std::optional<QDateTime> modifiedAt;
  std::optional<QString> mimeType;
};

// The answer of one listing: the entries, the folder the host really
// listed (it differs for the default folder and the pseudo paths) and the
// host's machine name; or the failure's text.
struct RemoteListing {
  bool ok = false;
  QString error;
  QList<RemoteFileEntry> entries;
  QString currentPath;
  QString machineName;
};

// "::home" and "::root" name a host's home folder and top level: never
// remembered, picked or downloaded.
inline bool isPseudoPath(const QString& path) { return path.startsWith(QStringLiteral("::")); }

}  // namespace nolu
