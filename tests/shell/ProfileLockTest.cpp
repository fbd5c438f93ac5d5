// The single-instance lock: exclusive between holders, released with its
// holder, held once per process, and the files it leaves for the next start.
#include "QtPrinters.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/FileLock.h"
#include "shell/entry/ProfileLock.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(FileLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath(QStringLiteral("profile.lock"));
  auto first = std::make_unique<FileLock>();
  ASSERT_EQ(first->tryLock(path), FileLock::Result::Acquired);

  FileLock second;
  EXPECT_EQ(second.tryLock(path), FileLock::Result::Refused);
  EXPECT_FALSE(second.isLocked());
  EXPECT_FALSE(second.errorString().isEmpty());

  // A holder that goes away (as a crashed process does) frees the lock.
  first.reset();
  EXPECT_EQ(second.tryLock(path), FileLock::Result::Acquired);
}

TEST(FileLockTest, OverwriteReplacesTheWholeContent) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath(QStringLiteral("profile.lock"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("4294967295\nstale\n");
  }
  FileLock lock;
  ASSERT_EQ(lock.tryLock(path), FileLock::Result::Acquired);
  ASSERT_TRUE(lock.overwrite("42\n"));
  EXPECT_EQ(readFile(path), QByteArray("42\n"));
  ASSERT_TRUE(lock.overwrite("7\n"));
  EXPECT_EQ(readFile(path), QByteArray("7\n"));
}

TEST(FileLockTest, UnopenableFileIsAnErrorNotARefusal) {
  QTemporaryDir tmp;
  QFile blocker(tmp.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  FileLock lock;
  EXPECT_EQ(lock.tryLock(tmp.filePath(QStringLiteral("not-a-folder/profile.lock"))), FileLock::Result::OpenFailed);
}

// A link planted where the lock belongs is refused: the file it points to
// is neither created, truncated nor locked.
TEST(FileLockTest, PlantedLinkIsRefusedAndItsTargetLeftAlone) {
  QTemporaryDir tmp;
  const QString victim = tmp.filePath(QStringLiteral("victim.txt"));
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  const QString path = tmp.filePath(QStringLiteral("profile.lock"));
  ASSERT_TRUE(QFile::link(victim, path));
  FileLock lock;
  EXPECT_EQ(lock.tryLock(path), FileLock::Result::OpenFailed);
  EXPECT_FALSE(lock.errorString().isEmpty());
  EXPECT_EQ(readFile(victim), QByteArray("keep me"));
  FileLock other;
  EXPECT_EQ(other.tryLock(victim), FileLock::Result::Acquired);  // nobody holds the target
}

// acquireProfileLock holds its lock for the life of the process, so this is
// the one test that takes it.
TEST(ProfileLockTest, TakenOnceWritesPidAndPortAndSecondCallIsTrue) {
  static bool ran = false;
  if (ran) GTEST_SKIP() << "the process-wide lock can be taken once per process";
  ran = true;
  QTemporaryDir tmp;
  // A profile folder that cannot exist: a failure, not "held by another".
  {
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  AppProfile::setApplicationSupportDirectory(tmp.filePath(QStringLiteral("file")));
  QString error;
  EXPECT_EQ(acquireProfileLock(&error), ProfileLockOutcome::Failed);
  EXPECT_FALSE(error.isEmpty());

  AppProfile::setApplicationSupportDirectory(tmp.path());
  ASSERT_TRUE(AppProfile::setCurrent(QStringLiteral("lock-test")));
  const QString dir = AppProfile::currentProfileDirectory();
  {
    QFile stale(QDir(dir).filePath(QStringLiteral("profile.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("99999999\n");
  }

  EXPECT_EQ(acquireProfileLock(), ProfileLockOutcome::Acquired);
  EXPECT_EQ(readFile(QDir(dir).filePath(QStringLiteral("profile.lock"))),
            QByteArray::number(QCoreApplication::applicationPid()) + '\n');
  const QString socket = QDir(dir).filePath(QStringLiteral("activation.sock"));
  ASSERT_TRUE(QFileInfo::exists(socket));
  const QDateTime socketMade = QFileInfo(socket).lastModified();

  // Another holder in the same process is refused: the lock is really held.
  FileLock other;
  EXPECT_EQ(other.tryLock(QDir(dir).filePath(QStringLiteral("profile.lock"))), FileLock::Result::Refused);

  // The server it started brings the window to the front on "activate".
  {
    test::FakePlatform platform;
    EXPECT_EQ(activateRunningInstance(dir), ActivationOutcome::Sent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.window->calls.contains(QStringLiteral("focus")); }, 5000));
    EXPECT_TRUE(platform.window->visible);
  }

  // Asking again changes nothing.
  EXPECT_EQ(acquireProfileLock(), ProfileLockOutcome::Acquired);
  EXPECT_TRUE(QFileInfo::exists(socket));
  EXPECT_EQ(QFileInfo(socket).lastModified(), socketMade);

  AppProfile::setCurrent(std::nullopt);
  AppProfile::setApplicationSupportDirectory({});
}

}  // namespace
}  // namespace nolu
