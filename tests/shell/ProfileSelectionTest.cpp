// Choosing the profile from the command line and the environment, the
// profile folders, and the guard's paths that end before the lock.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "core/platform/JsonFilePreferenceStore.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/ProfileGuard.h"
#include "shell/entry/ProfilePreferences.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace nolu {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // An empty optional removes the variable, while an empty value sets it to nothing; the tests
  // tell the two apart. The old value is saved only if the variable was set, because qgetenv
  // returns an empty array in both cases. The name is kept as a pointer and must outlive the
  // object.
  ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  // Puts back the saved value or removes the variable again, also when a fatal assertion leaves
  // the test early.
  ~ScopedEnv() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

// Restores the default profile and the platform's folders after each test.
class ProfileTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a missing folder service or a chosen profile does not
  // leak into the next test.
  void TearDown() override {
    AppProfile::setCurrent(std::nullopt);
    AppProfile::setApplicationSupportDirectory({});
    AppProfile::setFolderServiceMissing(false);
  }
};

struct ArgsCase {
  const char* label;
  QStringList arguments;
  std::optional<QByteArray> env;
  // Empty when neither source names a profile. An empty string is a choice of its own, which
  // setCurrentProfile turns into default.
  std::optional<QString> expected;
};

TEST_F(ProfileTest, ProfileComesFromFirstProfileArgumentElseEnvironment) {
  const QString nolu = QStringLiteral("nolu");
  // Only the form with the equals sign counts. In the case of the ignored arguments, --profile
  // followed by work and -profile=x are both passed over, so home comes from the environment.
  const ArgsCase cases[] = {
      {"argument", {nolu, "--profile=work"}, std::nullopt, QStringLiteral("work")},
      {"argument beats environment", {nolu, "--profile=work"}, QByteArray("home"), QStringLiteral("work")},
      {"first argument wins", {nolu, "--profile=a", "--profile=b"}, std::nullopt, QStringLiteral("a")},
      {"empty argument still beats environment", {nolu, "--profile="}, QByteArray("home"), QString()},
      {"value kept as written", {nolu, "--profile= Team-A "}, std::nullopt, QStringLiteral(" Team-A ")},
      {"other arguments ignored",
       {nolu, "--profile", "work", "-profile=x"},
       QByteArray("home"),
       QStringLiteral("home")},
      {"environment", {nolu}, QByteArray("home"), QStringLiteral("home")},
      {"empty environment is a value", {nolu}, QByteArray(""), QString()},
      {"neither", {nolu}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Set or cleared anew for each case, so a variable from the surrounding shell cannot change
    // the outcome.
    ScopedEnv env(kProfileVariable, c.env);
    const auto got = profileFromArgsOrEnv(c.arguments);
    // Fatal, because the comparison below reads through both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

TEST_F(ProfileTest, SetCurrentProfileNormalisesValidNamesAndKeepsCurrentOnInvalid) {
  struct Case {
    std::optional<QString> name;
    bool ok;
    QString current;  // after the call, starting from "before"
  };
  const QString before = QStringLiteral("before");
  // Names are trimmed and lower-cased before they are judged: "  Work" with a tab becomes work,
  // and blanks alone mean default. 32 characters pass and 33 do not. The name becomes a folder
  // name, so dots and slashes are refused and ../etc cannot lead out of the profiles root.
  const Case cases[] = {
      {std::nullopt, true, "default"},
      {QString(), true, "default"},
      {QStringLiteral("   "), true, "default"},
      {QStringLiteral("Team-A"), true, "team-a"},
      {QStringLiteral("  Work\t"), true, "work"},
      {QStringLiteral("a_b-9"), true, "a_b-9"},
      {QString(32, u'x'), true, QString(32, u'x')},
      {QString(33, u'x'), false, before},
      {QStringLiteral("Bad Name"), false, before},
      {QStringLiteral("dots.not.allowed"), false, before},
      {QStringLiteral("../etc"), false, before},
      {QStringLiteral("naïve"), false, before},
      {QStringLiteral("work\nother"), false, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
    // Starting from a name other than default shows that a refused name keeps the current profile
    // instead of falling back to default.
    ASSERT_TRUE(setCurrentProfile(before));
    EXPECT_EQ(setCurrentProfile(c.name), c.ok);
    EXPECT_EQ(AppProfile::current(), c.current);
    EXPECT_EQ(AppProfile::isDefault(), c.current == QLatin1String("default"));
  }
}

TEST_F(ProfileTest, ProfileFoldersAreCreatedPrivateWithTheirParents) {
  QTemporaryDir tmp;
  // Neither share nor nolu exists yet, so the call has to create the parents as well.
  const QString support = tmp.filePath(QStringLiteral("share/nolu"));
  AppProfile::setApplicationSupportDirectory(support);
  ASSERT_TRUE(setCurrentProfile(QStringLiteral("team-a")));

  const QString dir = AppProfile::currentProfileDirectory();
  EXPECT_EQ(dir, support + QStringLiteral("/profiles/team-a"));
  const auto privateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  // The first path is the share folder, reached through its child.
  for (const QString& path : {support + "/..", support, support + "/profiles", dir}) {
    SCOPED_TRACE(path.toStdString());
    QFileInfo info(path);
    ASSERT_TRUE(info.isDir());
    // Only owner bits: nobody else may list tokens or databases.
    EXPECT_EQ(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), privateDir);
  }
  // The root alone is not created by asking for it.
  AppProfile::setApplicationSupportDirectory(tmp.filePath(QStringLiteral("other")));
  EXPECT_FALSE(QFileInfo::exists(AppProfile::profilesRootDirectory()));
}

TEST_F(ProfileTest, MissingFolderServiceGivesNoFolderAndSkipsTheGuard) {
  QTemporaryDir cwd;
  const QString oldCwd = QDir::currentPath();
  // With no folder service the paths are empty, and a file name added to an empty path would land
  // in the working folder. An empty one makes such a write visible.
  QDir::setCurrent(cwd.path());
  AppProfile::setFolderServiceMissing(true);
  EXPECT_TRUE(AppProfile::profilesRootDirectory().isEmpty());
  EXPECT_TRUE(AppProfile::currentProfileDirectory().isEmpty());

  // The harness variable has to be cleared, or the guard would return before it looks at the
  // profile.
  ScopedEnv harness(kTestHarnessVariable, std::nullopt);
  ScopedEnv profile(kProfileVariable, std::nullopt);
  test::LogCapture log;
  // No value means the start goes on; a number would be the exit code. The profile is chosen even
  // though the rest of the guard is skipped.
  EXPECT_EQ(runProfileGuard({QStringLiteral("nolu"), QStringLiteral("--profile=work")}), std::nullopt);
  EXPECT_EQ(AppProfile::current(), QStringLiteral("work"));
  EXPECT_EQ(log.lines().size(), 1);  // the skipped guard is logged
  // Nothing was written relative to the working folder.
  EXPECT_TRUE(QDir(cwd.path()).isEmpty());
  // Goes back before the temporary folder is removed at the end of the scope.
  QDir::setCurrent(oldCwd);
}

TEST_F(ProfileTest, InvalidProfileEndsWith64AndKeepsCurrentProfile) {
  ScopedEnv harness(kTestHarnessVariable, std::nullopt);
  // The bad name comes from the environment here, as the arguments hold none.
  ScopedEnv profile(kProfileVariable, QByteArray("Bad Name"));
  EXPECT_EQ(runProfileGuard({QStringLiteral("nolu")}), std::optional<int>(kInvalidProfileExitCode));
  EXPECT_EQ(AppProfile::current(), QStringLiteral("default"));
}

TEST_F(ProfileTest, TestHarnessSkipsTheGuard) {
  ScopedEnv harness(kTestHarnessVariable, QByteArray("1"));
  // The same bad name would end the start with an exit code without the harness variable, so the
  // name is not even judged here.
  EXPECT_EQ(runProfileGuard({QStringLiteral("nolu"), QStringLiteral("--profile=Bad Name")}), std::nullopt);
  EXPECT_EQ(AppProfile::current(), QStringLiteral("default"));
}

// A profile's own store takes over the shared one's settings, but never the
// sign-in (the default profile's migration moves that) nor over a value the
// profile holds already.
TEST(ProfilePreferencesTest, TheSharedStoreSeedsAProfilesOwnStoreWithoutTheSignIn) {
  QTemporaryDir tmp;
  JsonFilePreferenceStore shared(tmp.filePath(QStringLiteral("preferences.json")));
  shared.setString(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
  shared.setInt(QStringLiteral("desktop_window_width"), 1000);
  shared.setBool(QStringLiteral("desktop_close_to_tray"), false);
  shared.setString(QStringLiteral("access_token"), QStringLiteral("secret"));
  shared.setString(QStringLiteral("app_api_endpoint"), QStringLiteral("https://old.example"));
  JsonFilePreferenceStore own(profilePreferencesPath(tmp.filePath(QStringLiteral("profiles/work"))));
  // Written before the seeding, so that the shared 1000 meets a value already held and must give
  // way to 900.
  own.setInt(QStringLiteral("desktop_window_width"), 900);

  // Of five shared settings two are copied, the theme and the tray switch. The width is already
  // held, and the token and the endpoint belong to the sign-in.
  EXPECT_EQ(seedProfilePreferences(shared, own), 2);
  // A second store on the same file shows that the seeded values were written to disk.
  JsonFilePreferenceStore reread(own.filePath());
  EXPECT_EQ(reread.getString(QStringLiteral("app_theme_mode")), QStringLiteral("dark"));
  // A missing key would give an empty optional, which is not equal to false, so this also proves
  // that the value was copied.
  EXPECT_EQ(reread.getBool(QStringLiteral("desktop_close_to_tray")), false);
  EXPECT_EQ(reread.getInt(QStringLiteral("desktop_window_width")), 900);
  EXPECT_FALSE(reread.contains(QStringLiteral("access_token")));
  EXPECT_FALSE(reread.contains(QStringLiteral("app_api_endpoint")));
  // Later changes of either stay where they were made.
  own.setBool(QStringLiteral("desktop_close_to_tray"), true);
  // Seeding copies and does not link the stores: the profile's switch is now true while the shared
  // file still says false.
  EXPECT_EQ(JsonFilePreferenceStore(shared.filePath()).getBool(QStringLiteral("desktop_close_to_tray")), false);
}

}  // namespace
}  // namespace nolu
