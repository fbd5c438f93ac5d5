/*
 * Exercises a preference store kept in one JSON file, mostly by writing through one instance and
 * reading through another on the same path, so that the checks see what reached the disk. The
 * fixture gives each test a fresh temporary folder and can plant or read the raw bytes without
 * going through the store. The later tests start from content the store cannot represent, cannot
 * parse or cannot read, and end with an empty path.
 */
#include "core/platform/JsonFilePreferenceStore.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace nolu;
using nolu::test::LogCapture;

namespace {

struct PlatformPreferenceStoreTest : ::testing::Test {
  QString path() const { return dir.filePath("prefs/preferences.json"); }
  QByteArray fileContent() const {
    QFile f(path());
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void writeRaw(const QByteArray& content) {
    // QFile does not create parent folders, and "prefs" does not exist yet in a new temporary
    // folder.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    // A failed assertion returns from this helper only; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // Must stay declared before dir, which is initialised from its path.
  QTemporaryDir tmp;
  QDir dir{tmp.path()};
};

}  // namespace

TEST_F(PlatformPreferenceStoreTest, ValuesKeepTheirTypesAcrossInstances) {
  {
    JsonFilePreferenceStore store(path());
    ASSERT_TRUE(store.isAvailable()) << store.unavailableReason().toStdString();
    EXPECT_TRUE(store.setString("s", "text"));
    EXPECT_TRUE(store.setInt("i", 7));
    EXPECT_TRUE(store.setDouble("d", 800.0));
    EXPECT_TRUE(store.setBool("b", false));
    EXPECT_TRUE(store.setStringList("l", {"a", "b"}));
    EXPECT_TRUE(store.setStringList("empty", {}));
  }
  JsonFilePreferenceStore store(path());
  EXPECT_EQ(store.getString("s"), "text");
  EXPECT_EQ(store.getInt("i"), 7);
  EXPECT_EQ(store.getDouble("i"), 7.0);  // an integer reads as a double too
  EXPECT_EQ(store.getDouble("d"), 800.0);
  EXPECT_EQ(store.getInt("d"), std::nullopt);  // 800.0 is not the integer 800
  EXPECT_EQ(store.getBool("b"), false);
  EXPECT_EQ(store.getStringList("l"), QStringList({"a", "b"}));
  EXPECT_EQ(store.getStringList("empty"), QStringList());
  // Another type than asked for reads as absent, but the key exists.
  EXPECT_EQ(store.getString("i"), std::nullopt);
  EXPECT_EQ(store.getBool("s"), std::nullopt);
  EXPECT_TRUE(store.contains("i"));
  EXPECT_TRUE(store.remove("i"));
  // A new instance reads the file again, so this shows that the removal was saved.
  EXPECT_FALSE(JsonFilePreferenceStore(path()).contains("i"));
}

TEST_F(PlatformPreferenceStoreTest, TwoProcessesWritingDifferentKeysKeepBoth) {
  JsonFilePreferenceStore first(path());
  JsonFilePreferenceStore second(path());  // loaded before first writes, as another profile's process would
  first.setString("desktop_close_to_tray", "a");
  // second loaded before "desktop_close_to_tray" existed, so writing out only what it holds would
  // drop that key.
  second.setString("app_locale", "de_DE");
  first.setBool("chat_thinking_collapsed", true);

  JsonFilePreferenceStore reader(path());
  EXPECT_EQ(reader.getString("desktop_close_to_tray"), "a");
  EXPECT_EQ(reader.getString("app_locale"), "de_DE");
  EXPECT_EQ(reader.getBool("chat_thinking_collapsed"), true);
  EXPECT_EQ(first.getString("app_locale"), "de_DE");  // a write also picks up the others' keys
}

TEST_F(PlatformPreferenceStoreTest, FileIsPrivateAndUnknownValuesSurviveWrites) {
  writeRaw(R"({"legacy": {"nested": [1, 2]}, "nothing": null, "mixed": ["a", 1]})");
  JsonFilePreferenceStore store(path());
  EXPECT_EQ(store.value("legacy"), std::nullopt);
  // One element that is no string makes the whole list absent; it is not shortened to "a".
  EXPECT_EQ(store.getStringList("mixed"), std::nullopt);
  // Any write will do: it makes the store save the planted entries again before the raw content is
  // checked.
  store.setInt("n", 1);
  const QByteArray content = fileContent();
  EXPECT_TRUE(content.contains(R"("nested")"));
  EXPECT_TRUE(content.contains(R"("nothing": null)"));
  EXPECT_EQ(QFileInfo(path()).permissions() &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
}

TEST_F(PlatformPreferenceStoreTest, BrokenFileIsKeptAsideAndTheStoreStartsEmpty) {
  // Cut-off JSON, then two valid documents whose root is not an object. From the second pass on, a
  // ".broken" file is already there and has to be replaced.
  for (const QByteArray& broken : {QByteArray("{\"app_locale\": "), QByteArray("[1, 2]"), QByteArray("42")}) {
    SCOPED_TRACE(broken.toStdString());
    writeRaw(broken);
    LogCapture log;
    JsonFilePreferenceStore store(path());
    EXPECT_TRUE(store.isAvailable());
    EXPECT_TRUE(store.keys().isEmpty());
    QFile aside(path() + ".broken");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    EXPECT_TRUE(store.setString("k", "v"));
  }
}

TEST_F(PlatformPreferenceStoreTest, UnreadableFileMakesTheStoreUnavailableButReadsSeeThisProcessesWrites) {
  ASSERT_TRUE(QDir().mkpath(path()));  // a folder where the file should be: cannot be read, even by root
  JsonFilePreferenceStore store(path());
  EXPECT_FALSE(store.isAvailable());
  EXPECT_TRUE(store.unavailableReason().startsWith("cannot read")) << store.unavailableReason().toStdString();
  // The result tells whether the value was saved, not whether it is held: false here, yet the next
  // read gives "b".
  EXPECT_FALSE(store.setString("a", "b"));
  EXPECT_EQ(store.getString("a"), "b");
  EXPECT_TRUE(QFileInfo(path()).isDir());  // nothing was replaced
}

TEST_F(PlatformPreferenceStoreTest, NoSupportFolderMeansUnavailable) {
  // Braces, because with parentheses this line would declare a function.
  JsonFilePreferenceStore store{QString()};
  EXPECT_FALSE(store.isAvailable());
  EXPECT_EQ(store.unavailableReason(), "no application support folder");
}
