/*
 * Creates, checks and writes the private folders and files, with one implementation on system
 * calls and one on Qt classes for Windows. The first opens a folder or file without following a
 * link in its last component and then inspects the open descriptor, so the check and the change
 * concern the same object. Functions that take an error pointer put a text there when they return
 * false; the pointer may be null.
 */
#include "core/profile/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace nolu {
namespace {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

#ifndef Q_OS_WIN
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Writes all of `bytes` to `fd`, again after an interrupted write.
bool writeAll(int fd, const QByteArray& bytes) {
  // A write may accept fewer bytes than offered: if 4 of 10 are taken, the next call starts at
  // offset 4 with 6 left.
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}
#endif

}  // namespace

#ifndef Q_OS_WIN

bool ensurePrivateFolder(const QString& path, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("no folder"));
    return false;
  }
  const QString absolute = QDir(path).absolutePath();
  QStringList missing;
  // Climbs until something exists, putting each missing folder in front so that parents are made
  // first: with only /a present, /a/b/c gives /a/b, then /a/b/c. lstat also counts a dangling link
  // as existing, so no folder is created in its place.
  for (QString p = absolute;;) {
    struct stat st {};
    if (::lstat(native(p).constData(), &st) == 0) break;
    missing.prepend(p);
    const QString parent = QFileInfo(p).absolutePath();
    // The file system root is its own parent; without this test the loop would not end there.
    if (parent == p) break;
    p = parent;
  }
  for (const QString& p : missing) {
    // EEXIST is accepted because another process may have made the folder since the climb. If
    // something else than a folder took the last name, the open below fails.
    if (::mkdir(native(p).constData(), 0700) != 0 && errno != EEXIST) {
      setError(error, QStringLiteral("cannot create %1: %2").arg(p, errnoText()));
      return false;
    }
  }
  // The folder itself, opened without following a link, is checked and
  // tightened through its descriptor, so nothing can be swapped in between.
  const int fd = ::open(native(absolute).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    setError(error, QStringLiteral("cannot open folder %1: %2").arg(absolute, errnoText()));
    return false;
  }
  struct stat st {};
  // Ownership is tested before the mode. Mode 0755 has the bits 055 in common with 077 and is
  // tightened to 0700; 0700 has none and is left alone.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    setError(error, QStringLiteral("cannot inspect %1: %2").arg(absolute, errnoText()));
  } else if (st.st_uid != ::geteuid()) {
    setError(error, QStringLiteral("%1 belongs to another user").arg(absolute));
    ok = false;
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    setError(error, QStringLiteral("cannot make %1 private: %2").arg(absolute, errnoText()));
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool ensurePrivateFolderBelow(const QString& root, const QString& path, QString* error) {
  if (root.isEmpty()) return ensurePrivateFolder(path, error);
  // Both paths are cleaned before they are compared, so that ".." cannot pass the prefix test:
  // /data/app/../x becomes /data/x, which is outside /data/app.
  const QString top = QDir::cleanPath(QDir(root).absolutePath());
  const QString target = QDir::cleanPath(QDir(path).absolutePath());
  // The added slash keeps siblings out: /data/app2 starts with /data/app but is not inside it.
  if (target != top && !target.startsWith(top + QLatin1Char('/'))) return ensurePrivateFolder(path, error);
  if (!ensurePrivateFolder(top, error)) return false;
  QString current = top;
  // For the root /s and the target /s/profiles/default this checks /s/profiles, then the full
  // path; each parent is verified before anything is created in it. When the target is the root
  // itself, there is nothing left to do.
  for (const QString& part : target.mid(top.size()).split(u'/', Qt::SkipEmptyParts)) {
    current += QLatin1Char('/') + part;
    if (!ensurePrivateFolder(current, error)) return false;
  }
  return true;
}

bool isPlainFileOrMissing(const QString& path) {
  struct stat st {};
  // Only ENOENT means missing. After another error, such as a parent that may not be searched, the
  // answer is false and the write is refused.
  if (::lstat(native(path).constData(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

bool isOwnLinkToOwnFolder(const QString& path) {
  struct stat link {};
  // lstat looks at the link itself, the later stat at what it names; a dangling link fails that
  // second call and gives false.
  if (path.isEmpty() || ::lstat(native(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  if (link.st_uid != ::geteuid()) return false;
  struct stat target {};
  return ::stat(native(path).constData(), &target) == 0 && S_ISDIR(target.st_mode) && target.st_uid == ::geteuid();
}

bool makeFilePrivate(const QString& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the S_ISREG test then
  // refuses the pipe.
  const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  if (!isPlainFileOrMissing(path)) {
    setError(error, QStringLiteral("%1 is not a plain file").arg(path));
    return false;
  }
  const QString folder = QFileInfo(path).absolutePath();
  const QString base = QFileInfo(path).fileName();
  QString tmpPath;
  int fd = -1;
  // Only a name that is already taken leads to another try, up to 16 in all; any other error ends
  // the loop at once. The file sits in the target's folder because rename cannot cross file
  // systems.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmpPath = QStringLiteral("%1/.%2.%3.tmp")
                  .arg(folder, base, QString::number(QRandomGenerator::system()->generate64(), 36));
    fd = ::open(native(tmpPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    setError(error, QStringLiteral("cannot create a temporary file in %1: %2").arg(folder, errnoText()));
    return false;
  }
  if (!writeAll(fd, bytes)) {
    // The text is built before close and unlink, since either may change errno.
    setError(error, QStringLiteral("cannot write %1: %2").arg(tmpPath, errnoText()));
    ::close(fd);
    ::unlink(native(tmpPath).constData());
    return false;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || std::rename(native(tmpPath).constData(), native(path).constData()) != 0) {
    setError(error, QStringLiteral("cannot replace %1: %2").arg(path, errnoText()));
    ::unlink(native(tmpPath).constData());
    return false;
  }
  return true;
}

bool appendToPrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
  // O_APPEND puts each write at the current end of the file. The mode 0600 applies only to a file
  // created here; an existing one keeps its permissions.
  const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, QStringLiteral("cannot open %1: %2").arg(path, errnoText()));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    setError(error, QStringLiteral("%1 is not a plain file").arg(path));
    ::close(fd);
    return false;
  }
  if (!writeAll(fd, bytes)) {
    setError(error, QStringLiteral("cannot write %1: %2").arg(path, errnoText()));
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

#else  // Q_OS_WIN: the user's profile folders carry their own access lists.

bool ensurePrivateFolder(const QString& path, QString* error) {
  // mkpath also succeeds when the folder already exists.
  if (path.isEmpty() || !QDir().mkpath(path)) {
    setError(error, QStringLiteral("cannot create %1").arg(path));
    return false;
  }
  return true;
}

bool ensurePrivateFolderBelow(const QString&, const QString& path, QString* error) {
  // The root needs no separate pass here, as mkpath creates the missing parents itself.
  return ensurePrivateFolder(path, error);
}

bool isPlainFileOrMissing(const QString& path) {
  const QFileInfo info(path);
  return !info.exists() || (info.isFile() && !info.isSymLink());
}

bool isOwnLinkToOwnFolder(const QString&) { return false; }

bool makeFilePrivate(const QString& path) {
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  if (!isPlainFileOrMissing(path)) {
    setError(error, QStringLiteral("%1 is not a plain file").arg(path));
    return false;
  }
  QSaveFile file(path);
  // QSaveFile writes to a temporary file, and only commit() puts it in place of the target. The
  // order of the tests matters: after a failed open or a short write, commit() is not reached and
  // the target stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    setError(error, file.errorString());
    return false;
  }
  return true;
}

bool appendToPrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
  if (!isPlainFileOrMissing(path)) {
    setError(error, QStringLiteral("%1 is not a plain file").arg(path));
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size()) {
    setError(error, file.errorString());
    return false;
  }
  return true;
}

#endif

}  // namespace nolu
