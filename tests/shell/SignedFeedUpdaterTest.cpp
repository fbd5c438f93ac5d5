// The updater against the development back end's signed feed: a newer
// signed release is offered, downloaded, checked and installed; an item
// whose signature does not verify is refused before anything is downloaded.
#include "DevServer.h"
#include "core/desktop/DesktopAutoUpdaterService.h"
#include "core/http/HttpClient.h"
#include "shell/desktop/SignedFeedUpdater.h"
#include "shell/desktop/linux/DesktopPlatform.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

namespace {

// An installer as a release carries one: it leaves a mark in the folder it
// was given.
const QByteArray kInstaller = "#!/bin/sh\necho installed > \"$1/installed-marker\"\n";

// Runs a real updater against a development server started for each test, with the steps that need
// a person or a desktop replaced by callbacks that record into the fixture's members. A test picks
// the running version and, where it matters, changes the feed, then drives one check to its end
// and reads what was offered, told, downloaded or installed. The recorded lists are not cleared
// between checks, so a second check in the same test adds to the first one's entries.
class SignedFeedUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    server.updateFeed()->publish(QStringLiteral("9.1.0"), kInstaller);
  }
  // The callbacks capture the fixture itself, so the updater must not outlive it; each test holds
  // it in a local, which goes before the members do. The server must already be started, since the
  // feed address is built from its base URL.
  std::unique_ptr<SignedFeedUpdater> updater(const QString& running) {
    SignedFeedUpdater::Deps deps;
    deps.currentVersion = running;
    deps.network = sharedNetworkAccessManager();
    deps.downloadFolder = downloads.path();
    // Accepts every offer, so a release that gets this far goes on to download without anyone
    // answering.
    deps.offer = [this](QString version) -> QCoro::Task<bool> {
      offered << version;
      co_return true;
    };
    deps.install = [this](const QString& file) {
      installedFrom = file;
      return startVerifiedInstaller(file, installFolder.path());
    };
    // The "! " prefix keeps the error flag in the same list as the text, so a test can tell a
    // failure from plain news.
    deps.tell = [this](const QString& text, bool error) { told << (error ? QStringLiteral("! ") : QString()) + text; };
    deps.progress = [this](qint64 received, qint64 total) { lastProgress = {received, total}; };
    auto u = std::make_unique<SignedFeedUpdater>(std::move(deps));
    EXPECT_TRUE(u->setPublicKey(server.updateFeed()->publicKeyBase64()).value());
    EXPECT_TRUE(u->setFeedUrl(QUrl(server.baseUrl() + QStringLiteral("/app/appcast.xml?platform=linux"))).ok());
    return u;
  }
  // Turns the coroutine into a plain call by running the event loop until the result is there. A
  // check still pending after 20 seconds comes back as a failed result with the text "timeout".
  PlatformResult<> check(SignedFeedUpdater& u) {
    std::optional<PlatformResult<>> out;
    // The lambda needs a name: its coroutine reaches the captures through the closure object after
    // it suspends, and a temporary closure would be gone by then.
    auto run = [&]() -> QCoro::Task<> { out = co_await u.checkForUpdates(false); };
    auto task = run();
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 20'000))
      return PlatformError::failed(QStringLiteral("timeout"));
    return *out;
  }

  dev::DevServer server;
  QTemporaryDir downloads, installFolder;
  QStringList offered, told;
  QString installedFrom;
  std::pair<qint64, qint64> lastProgress{0, 0};
};

}  // namespace

TEST_F(SignedFeedUpdaterTest, ANewerSignedReleaseIsOfferedVerifiedAndInstalled) {
  auto u = updater(QStringLiteral("0.1.0"));
  const PlatformResult<> checked = check(*u);
  ASSERT_TRUE(checked.ok()) << checked.error().message.toStdString();
  EXPECT_EQ(offered, QStringList{QStringLiteral("9.1.0")});
  ASSERT_FALSE(installedFrom.isEmpty());
  QFile file(installedFrom);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), kInstaller);
  EXPECT_EQ(lastProgress.second, kInstaller.size());
  const QString marker = installFolder.filePath(QStringLiteral("installed-marker"));
  // The installer script runs as a process of its own, so its marker is waited for rather than
  // expected at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10'000));
}

// The signed text is filled in one pass, and a version is a version: one
// that holds a "%3" or a path, however well signed, is refused and nothing is
// written outside the download folder.
TEST_F(SignedFeedUpdaterTest, AVersionIsSignedAsWrittenAndOneThatIsNoVersionIsRefused) {
  UpdateFeedItem item;
  item.version = QStringLiteral("9.%3");
  item.url = QUrl(QStringLiteral("https://u.example/r"));
  item.size = 42;
  item.sha256Hex = QByteArray(64, 'a');
  // Were the fields filled one after another, with the size as the third, the "%3" inside the
  // version would be replaced too and "9.%3" would be signed as "9.42".
  EXPECT_EQ(item.statement(), QByteArray("nolu-update\n9.%3\nhttps://u.example/r\n42\n") + QByteArray(64, 'a'));
  const struct {
    const char* version;
    bool plain;
  } versions[] = {{"9.1.0", true},    {"10.0-rc1", true},     {"1.2.3.4", true}, {"9.%3", false},
                  {"../../x", false}, {"9.1/../../x", false}, {"9.1\n", false},  {"", false}};
  // The row ending in a newline matters because a pattern closed with "$" can match just before a
  // final newline and let it through.
  for (const auto& v : versions)
    EXPECT_EQ(UpdateFeedItem::isPlainVersion(QString::fromLatin1(v.version)), v.plain) << v.version;

  server.updateFeed()->publish(QStringLiteral("9.2/../../../escaped"), kInstaller);
  auto u = updater(QStringLiteral("0.1.0"));
  check(*u);
  EXPECT_TRUE(offered.isEmpty() || !offered.contains(QStringLiteral("9.2/../../../escaped")));
  EXPECT_FALSE(QFile::exists(QDir(downloads.path()).filePath(QStringLiteral("../../../escaped.run"))));
  EXPECT_TRUE(installedFrom.isEmpty() || installedFrom.startsWith(downloads.path()));
}

TEST_F(SignedFeedUpdaterTest, AnItemWhoseSignatureFailsIsRefusedBeforeAnyDownload) {
  server.updateFeed()->setSignatureBroken(true);
  auto u = updater(QStringLiteral("0.1.0"));
  EXPECT_FALSE(check(*u).ok());
  EXPECT_TRUE(offered.isEmpty());
  // The server's own count shows that the refusal came before the installer was requested, not
  // after a discarded download.
  EXPECT_EQ(server.updateFeed()->downloads(), 0);
  EXPECT_TRUE(installedFrom.isEmpty());
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told.first().startsWith(u"! "));

  // Signed with another key than the build's: the same.
  server.updateFeed()->setSignatureBroken(false);
  // This second server is never started; it only lends a public key that does not match the feed's
  // signature.
  dev::DevServer other;
  ASSERT_TRUE(u->setPublicKey(other.updateFeed()->publicKeyBase64()).value());
  EXPECT_FALSE(check(*u).ok());
  EXPECT_EQ(server.updateFeed()->downloads(), 0);
}

TEST_F(SignedFeedUpdaterTest, TheRunningVersionOrANewerOneIsUpToDateAndKeysMustBeWhole) {
  auto u = updater(QStringLiteral("9.1.0"));
  EXPECT_TRUE(check(*u).ok());
  EXPECT_TRUE(offered.isEmpty());
  EXPECT_EQ(server.updateFeed()->downloads(), 0);
  // Being up to date counts as success, and one message is still told.
  EXPECT_EQ(told.size(), 1);

  EXPECT_FALSE(u->setPublicKey(QString()).value());
  EXPECT_FALSE(u->setPublicKey(QStringLiteral("c2hvcnQ=")).value());
  const struct {
    const char *a, *b;
    int order;
  } versions[] = {{"1.10.0", "1.9.3", 1}, {"1.2", "1.2.0", 0}, {"0.1.0", "0.1.1", -1}, {"2", "10", -1}};
  // Parts compare as numbers, so 1.10.0 is above 1.9.3 and 2 is below 10, where text order would
  // say the opposite. A missing part counts as zero, which makes 1.2 equal to 1.2.0.
  for (const auto& v : versions)
    EXPECT_EQ(SignedFeedUpdater::compareVersions(QString::fromLatin1(v.a), QString::fromLatin1(v.b)), v.order)
        << v.a << " vs " << v.b;
}

TEST_F(SignedFeedUpdaterTest, OnlyAProgramInAFolderOfTheUsersOwnUpdatesItself) {
  EXPECT_TRUE(installedByPackageManager(QStringLiteral("/usr/bin")));
  // The ".." steps resolve to /usr/bin, so another spelling of a system folder gets the same
  // answer.
  EXPECT_TRUE(installedByPackageManager(QStringLiteral("/usr/lib/nolu/../../bin")));
  EXPECT_FALSE(installedByPackageManager(installFolder.path()));
}

// Only a build that names no back end of its own (it talks to the
// development back end on loopback) takes the key its set-up hands over.
TEST(UpdaterKeyOfTheBuild, TheBuildsOwnKeyWinsAndAKeyFromOutsideIsTakenOnlyByADevelopmentBuild) {
  // With no built-in key, an empty API base lets the handed-over key in, trimmed of its spaces; a
  // named one yields an empty key instead.
  const struct {
    const char *builtIn, *apiBase, *handedOver, *taken;
  } cases[] = {{"BUILT=", "", "DEV=", "BUILT="},
               {"BUILT=", "https://api.example/v1", "DEV=", "BUILT="},
               {"", "", " DEV= ", "DEV="},
               {"", "https://api.example/v1", "DEV=", ""},
               {"", "", "", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(DesktopAutoUpdaterService::keyFor(QString::fromLatin1(c.builtIn), QString::fromLatin1(c.apiBase),
                                                QString::fromLatin1(c.handedOver)),
              QString::fromLatin1(c.taken))
        << c.builtIn << " | " << c.apiBase << " | " << c.handedOver;
}
