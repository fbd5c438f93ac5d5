// Files and folders of the profile against a planted link or a folder of
// another user: nothing is written, truncated or chmod-ed through a link,
// folders are made private, another user's folder is refused.
#include "core/platform/JsonFilePreferenceStore.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace nolu;

namespace {

// Group and others may read this mode, so a test can tell whether it was tightened
// (writePrivateFileAtomically) or left alone (expectUntouched).
const QFile::Permissions kShared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// A mask over the six group and other bits. A path is private when `permissions() & kOthers` is
// empty; the mask also drops the owner bits and the current-user bits that Qt reports beside them.
const QFile::Permissions kOthers =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// GoogleTest builds a new fixture for each test, so every test starts in an empty temporary
// folder, which is removed with its contents afterwards.
struct PrivateFilesTest : ::testing::Test {
  // A file of someone else's choosing, readable by all, that a link points to.
  QString plantLink(const QString& where) {
    // The counter rises before use, giving victim-1.txt, then victim-2.txt, so a second link in
    // one test would get its own target.
    const QString victim = tmp.filePath(QStringLiteral("victim-%1.txt").arg(++victims));
    write(victim, "keep me");
    QFile::setPermissions(victim, kShared);
    // QFile::link does not replace an existing file, so callers must first remove whatever stands
    // at `where`.
    EXPECT_TRUE(QFile::link(victim, where));
    return victim;
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT here leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a victim that has vanished fails the
    // comparison with "keep me".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void expectUntouched(const QString& victim) {
    EXPECT_EQ(read(victim), QByteArray("keep me"));
    // Exactly the two read bits of kShared must remain: one bit fewer would mean a chmod went
    // through the link.
    EXPECT_EQ(QFileInfo(victim).permissions() & kOthers, QFile::ReadGroup | QFile::ReadOther);
  }

  QTemporaryDir tmp;
  int victims = 0;
};

TEST_F(PrivateFilesTest, FoldersAreCreatedPrivateAndOpenOnesAreTightened) {
  // None of the three levels exists yet. Each is checked below, since a private last folder would
  // say nothing about the parents made on the way.
  const QString nested = tmp.filePath(QStringLiteral("support/profiles/work"));
  ASSERT_TRUE(ensurePrivateFolder(nested));
  for (const QString& p :
       {tmp.filePath(QStringLiteral("support")), tmp.filePath(QStringLiteral("support/profiles")), nested}) {
    EXPECT_EQ(QFileInfo(p).permissions() & kOthers, QFile::Permissions()) << p.toStdString();
  }
  const QString open = tmp.filePath(QStringLiteral("open"));
  ASSERT_TRUE(QDir().mkdir(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                     QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
  ASSERT_TRUE(ensurePrivateFolder(open));
  EXPECT_EQ(QFileInfo(open).permissions() & kOthers, QFile::Permissions());
}

TEST_F(PrivateFilesTest, LinkedOrForeignFoldersAreRefused) {
  const QString real = tmp.filePath(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkdir(real));
  const QString link = tmp.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(real, link));
  QString error;
  EXPECT_FALSE(ensurePrivateFolder(link, &error));
  EXPECT_FALSE(error.isEmpty());
#ifndef Q_OS_WIN
  // The skip returns from the test, so the rest runs only as root; the link checks above have
  // already run by then.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const QString foreign = tmp.filePath(QStringLiteral("foreign"));
  ASSERT_TRUE(QDir().mkdir(foreign));
  // The test runs as user 0 here, so a folder owned by 65534 belongs to someone else. encodeName
  // gives the path in the bytes the system call expects.
  ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
  EXPECT_FALSE(ensurePrivateFolder(foreign, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("belongs to another user"))) << error.toStdString();
#endif
}

// The support folder holds every profile. One that another user owns (or
// can write) lets that user rename the folders inside it or swap them for
// links between our checks, so no profile is made inside it; an open one of
// the user's own is made private before anything is made inside it.
TEST_F(PrivateFilesTest, ProfilesAreMadeOnlyInsideASupportFolderPrivateToTheUser) {
  // The support directory outlives a single test, so it is reset in a destructor, which also runs
  // when an ASSERT or the skip returns early.
  struct Restore {
    ~Restore() { AppProfile::setApplicationSupportDirectory({}); }
  } restore;
  const QString open = tmp.filePath(QStringLiteral("open"));
  ASSERT_TRUE(QDir().mkdir(open));
  // The mode is set in a separate step because the umask can strip bits from a folder as mkdir
  // makes it, but not from this call.
  ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | kOthers));
  AppProfile::setApplicationSupportDirectory(open);
  const QString profile = AppProfile::profileDirectory(QStringLiteral("work"));
  EXPECT_TRUE(QFileInfo(profile).isDir());
  EXPECT_EQ(QFileInfo(open).permissions() & kOthers, QFile::Permissions());
#ifndef Q_OS_WIN
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const QString foreign = tmp.filePath(QStringLiteral("foreign"));
  ASSERT_TRUE(QDir().mkdir(foreign));
  ASSERT_TRUE(QFile::setPermissions(foreign, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | kOthers));
  ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
  AppProfile::setApplicationSupportDirectory(foreign);
  // The returned path is ignored: what counts is that asking for a profile created nothing in the
  // foreign folder.
  AppProfile::profileDirectory(QStringLiteral("work"));
  EXPECT_FALSE(QFileInfo::exists(foreign + QStringLiteral("/profiles")));
  QString error;
  // The base folder is judged as well as the path below it, and the refusal must come before the
  // first missing level, "profiles", is made.
  EXPECT_FALSE(ensurePrivateFolderBelow(foreign, foreign + QStringLiteral("/profiles/work"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("belongs to another user"))) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(foreign + QStringLiteral("/profiles")));
  // A folder of the user's inside it is refused all the same.
  ASSERT_TRUE(QDir().mkdir(foreign + QStringLiteral("/profiles")));
  EXPECT_FALSE(ensurePrivateFolderBelow(foreign, foreign + QStringLiteral("/profiles"), &error));
#endif
}

TEST_F(PrivateFilesTest, AtomicWriteNeverGoesThroughALinkAndLeavesNoTemporaryFile) {
  const QString target = tmp.filePath(QStringLiteral("auth_session.json"));
  write(target, "old");
  // The old file is readable by all, so the check below proves that its mode is not carried over
  // to the new contents.
  QFile::setPermissions(target, kShared);
  ASSERT_TRUE(writePrivateFileAtomically(target, "new"));
  EXPECT_EQ(read(target), QByteArray("new"));
  EXPECT_EQ(QFileInfo(target).permissions() & kOthers, QFile::Permissions());
  // Hidden brings in temporary files whose names start with a dot, and System brings in entries
  // such as broken links that a plain listing leaves out.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("auth_session.json")});

  ASSERT_TRUE(QFile::remove(target));
  const QString victim = plantLink(target);
  QString error;
  EXPECT_FALSE(writePrivateFileAtomically(target, "tokens", &error));
  expectUntouched(victim);
  // Renaming a new file over the link would also spare the victim. That the link still stands
  // shows the write was refused, not that it took the link's place.
  EXPECT_TRUE(QFileInfo(target).isSymLink());
}

TEST_F(PrivateFilesTest, PreferencesAreNeitherReadNorWrittenThroughALink) {
  const QString support = tmp.filePath(QStringLiteral("support"));
  const QString path = support + QStringLiteral("/preferences.json");
  {
    // The store makes the support folder itself: private from the start.
    JsonFilePreferenceStore store(path);
    ASSERT_TRUE(store.isAvailable()) << store.unavailableReason().toStdString();
    EXPECT_EQ(QFileInfo(support).permissions() & kOthers, QFile::Permissions());
    ASSERT_TRUE(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(QFileInfo(path).permissions() & kOthers, QFile::Permissions());
  }
  // The first store is already gone with its block; its file must go too, to free the path for the
  // link.
  ASSERT_TRUE(QFile::remove(path));
  const QString victim = plantLink(path);
  test::LogCapture log;
  JsonFilePreferenceStore store(path);
  EXPECT_FALSE(store.isAvailable());
  EXPECT_FALSE(store.setString(QStringLiteral("k"), QStringLiteral("x")));
  expectUntouched(victim);
  EXPECT_TRUE(QFileInfo(path).isSymLink());
}

}  // namespace
