// Moving the sign-in of older versions from the preference store into the
// default profile's own store, once.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "auth/ProfileLocalStore.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/LegacyPrefsMigration.h"
#include "support/platform/FakePlatform.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

// Exercises both forms of migrateLegacyPrefs: one takes the stores and returns the number of moved
// keys or -1 on failure, the other works on the process-wide profile store and the platform's
// preferences. The fixture keeps the profile store in a temporary file, and each loadStore reads
// that file anew, so a test can tell what reached the disk from what is only in memory. A finished
// run leaves a marker in the profile store that stops later runs; a failed run leaves the legacy
// keys and no success count, so the next start can try again.
class LegacyMigrationTest : public ::testing::Test {
 protected:
  QString storePath() const { return QDir(dir_.path()).filePath(QStringLiteral("auth_session.json")); }
  std::unique_ptr<ProfileLocalStore> loadStore() const { return ProfileLocalStore::load(storePath()); }
  int migrate(ProfileLocalStore& store, PreferenceStore* prefs) {
    // Blocks until the coroutine is done while events are still handled, so tests can use the
    // count directly.
    return QCoro::waitFor(migrateLegacyPrefs(store, prefs));
  }

  QTemporaryDir dir_;
  test::FakePreferenceStore prefs_;
  test::LogCapture log_;
};

TEST_F(LegacyMigrationTest, CopiesPresentKeysOfPlainTypesThenRemovesThem) {
  prefs_.setString("access_token", "legacy-token");
  prefs_.setString("refresh_token", "refresh");
  // Too large for 32 bits, so a narrowing on the way would show when the value is read back.
  prefs_.setInt("access_expires_at_ms", 1'700'000'000'000);
  prefs_.setBool("username_modified", true);
  prefs_.setString("app_ws_endpoint", "wss://im.example/ws");
  prefs_.setStringList("email", {"a@example.com"});  // never a sign-in value
  prefs_.setDouble("user_id", 12.5);
  prefs_.setString("unrelated_key", "stays");
  auto store = loadStore();
  // Must be stored before the migration, to make access_token a key that both sides hold.
  QCoro::waitFor(store->setValue("access_token", ProfileLocalStore::Value(QStringLiteral("current-token"))));

  // Eight legacy keys are set and four move: access_token is already held, email is a list,
  // user_id is a double and unrelated_key is no sign-in key.
  EXPECT_EQ(migrate(*store, &prefs_), 4);

  // Already held by the profile store: neither copied nor removed.
  EXPECT_EQ(store->getString("access_token"), QStringLiteral("current-token"));
  EXPECT_EQ(prefs_.getString("access_token"), QStringLiteral("legacy-token"));
  // Skipped types stay behind.
  EXPECT_FALSE(store->containsKey("email"));
  EXPECT_TRUE(prefs_.contains("email"));
  EXPECT_FALSE(store->containsKey("user_id"));
  EXPECT_TRUE(prefs_.contains("user_id"));
  EXPECT_TRUE(prefs_.contains("unrelated_key"));
  // Moved keys keep their types, reach the file and leave the preference store.
  auto reloaded = loadStore();
  EXPECT_EQ(reloaded->getString("refresh_token"), QStringLiteral("refresh"));
  EXPECT_EQ(reloaded->getInt("access_expires_at_ms"), 1'700'000'000'000);
  EXPECT_EQ(reloaded->getBool("username_modified"), true);
  EXPECT_EQ(reloaded->getString("app_ws_endpoint"), QStringLiteral("wss://im.example/ws"));
  // The marker goes into the profile's store beside the values and is not part of the count of 4.
  EXPECT_EQ(reloaded->getBool(kLegacyPrefsMarker), true);
  for (const char* moved : {"refresh_token", "access_expires_at_ms", "username_modified", "app_ws_endpoint"}) {
    EXPECT_FALSE(prefs_.contains(moved)) << moved;
  }
  EXPECT_TRUE(log_.lines().contains(QStringLiteral("✅ Migrated 4 legacy auth keys into profile store")));
}

TEST_F(LegacyMigrationTest, RunsOnlyOnceAndSilentlyWithNothingToMove) {
  auto store = loadStore();
  // Zero means a run that succeeded with nothing to do, unlike -1, so the marker is still written.
  EXPECT_EQ(migrate(*store, &prefs_), 0);
  EXPECT_EQ(loadStore()->getBool(kLegacyPrefsMarker), true);
  EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join(u'\n').toStdString();

  // Marker set: later legacy values are left alone.
  prefs_.setString("access_token", "late");
  // The same call would have moved this key before the marker was set; now it returns 0 and the
  // key stays.
  EXPECT_EQ(migrate(*store, &prefs_), 0);
  EXPECT_FALSE(store->containsKey("access_token"));
  EXPECT_TRUE(prefs_.contains("access_token"));
}

TEST_F(LegacyMigrationTest, UnavailablePreferenceStoreFailsWithoutMarker) {
  prefs_.setString("access_token", "legacy-token");
  prefs_.setUnavailable("disk gone");
  auto store = loadStore();
  EXPECT_EQ(migrate(*store, &prefs_), -1);
  // A null preference store counts as a failure just like an unavailable one. Neither may set the
  // marker, or the sign-in would never be moved later.
  EXPECT_EQ(migrate(*store, nullptr), -1);
  EXPECT_FALSE(store->containsKey(kLegacyPrefsMarker));
  EXPECT_TRUE(log_.contains(QStringLiteral("⚠️ Legacy prefs migration failed (will re-login): disk gone")));
}

TEST_F(LegacyMigrationTest, FailedProfileWriteKeepsLegacyKeysForTheNextStart) {
  prefs_.setString("access_token", "legacy-token");
  // A link where the store's file belongs makes every write fail (no write
  // goes through a link).
  const QString session = QDir(dir_.path()).filePath(QStringLiteral("auth_session.json"));
  // The target does not exist; the store still loads, and only the write fails.
  ASSERT_TRUE(QFile::link(QDir(dir_.path()).filePath(QStringLiteral("elsewhere.json")), session));
  {
    auto store = loadStore();
    EXPECT_EQ(migrate(*store, &prefs_), -1);
    // Only the text before the reason is checked, since the reason comes from the failed write.
    EXPECT_TRUE(log_.contains(QStringLiteral("⚠️ Legacy prefs migration failed (will re-login): ")));
    EXPECT_EQ(prefs_.getString("access_token"), QStringLiteral("legacy-token"));
  }
  // The next start (the disk works again) moves it.
  ASSERT_TRUE(QFile::remove(session));
  // A newly loaded store stands for the next start. The key left behind by the failed run is still
  // there, so the count is 1.
  auto store = loadStore();
  EXPECT_EQ(migrate(*store, &prefs_), 1);
  EXPECT_EQ(loadStore()->getString("access_token"), QStringLiteral("legacy-token"));
  EXPECT_FALSE(prefs_.contains("access_token"));
}

TEST(LegacyMigrationStartupTest, OnlyTheDefaultProfileMigrates) {
  QTemporaryDir tmp;
  AppProfile::setApplicationSupportDirectory(tmp.path());
  test::FakePlatform platform;
  platform.prefs->setString("access_token", "legacy-token");

  // The order matters: work runs first, while the token is still there to be taken, and must leave
  // it for default.
  for (const char* profile : {"work", "default"}) {
    SCOPED_TRACE(profile);
    ASSERT_TRUE(AppProfile::setCurrent(QString::fromLatin1(profile)));
    // The instance must be dropped after the profile changes, so that the next use opens the store
    // of the new profile.
    ProfileLocalStore::resetInstance();
    migrateLegacyPrefs();
    const bool isDefault = AppProfile::isDefault();
    // For work the token is absent from the store and still in the preferences; for default it is
    // the other way round.
    EXPECT_EQ(ProfileLocalStore::instance().getString("access_token").has_value(), isDefault);
    EXPECT_EQ(platform.prefs->contains("access_token"), !isDefault);
  }
  EXPECT_TRUE(QFile::exists(QDir(AppProfile::profileDirectory("default")).filePath("auth_session.json")));
  // The other profile gets no file at all, so not even a marker.
  EXPECT_FALSE(QFile::exists(QDir(AppProfile::profileDirectory("work")).filePath("auth_session.json")));

  // These tests have no fixture to clean up after them, so the process-wide state is put back by
  // hand.
  ProfileLocalStore::resetInstance();
  AppProfile::setCurrent(std::nullopt);
  AppProfile::setApplicationSupportDirectory({});
}

TEST(LegacyMigrationStartupTest, NothingToMoveSetsTheMarkerAtOnceAndWritesItBehind) {
  QTemporaryDir tmp;
  AppProfile::setApplicationSupportDirectory(tmp.path());
  test::FakePlatform platform;
  platform.prefs->setString("unrelated_key", "stays");
  ASSERT_TRUE(AppProfile::setCurrent(QStringLiteral("default")));
  ProfileLocalStore::resetInstance();

  migrateLegacyPrefs();
  // The start reads the marker from memory; the file follows on the writer.
  EXPECT_EQ(ProfileLocalStore::instance().getBool(kLegacyPrefsMarker), true);
  const QString file = QDir(AppProfile::profileDirectory("default")).filePath("auth_session.json");
  // Each poll loads the file again. While the marker is missing getBool gives an empty optional,
  // which is not equal to true, so the wait goes on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ProfileLocalStore::load(file)->getBool(kLegacyPrefsMarker) == true; }));
  EXPECT_TRUE(platform.prefs->contains("unrelated_key"));

  ProfileLocalStore::resetInstance();
  AppProfile::setCurrent(std::nullopt);
  AppProfile::setApplicationSupportDirectory({});
}

}  // namespace
}  // namespace nolu
