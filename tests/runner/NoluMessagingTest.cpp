// The built program, signed in, against the development back end: it opens
// its IM link on its own, runs the steps after authentication, and a message
// sent to the user while it runs lands in its local store exactly once.
#include "QtPrinters.h"
#include "core/json/Json.h"
#include "support/paths/BuildPaths.h"

#include "DevMessaging.h"
#include "DevServer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kWaitMs = 30'000;

// Rows of the user's local database whose content is `content`; -1 while the
// file cannot be read yet.
int storedCopies(const QString& dbPath, const QString& content) {
  if (!QFile::exists(dbPath)) return -1;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return -1;
  }
  int count = -1;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages WHERE content = ?", -1, &stmt, nullptr) == SQLITE_OK) {
    const QByteArray text = content.toUtf8();
    sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return count;
}

TEST(NoluMessagingTest, SignedInProgramConnectsAndStoresAnArrivingMessageOnce) {
  dev::DevServer::Settings settings;
  settings.userName = "alice";
  settings.password = "secret pass";
  dev::DevServer server(settings);
  ASSERT_TRUE(server.start());
  server.messaging()->setDemoAgentEnabled(false);

  // The profile's stored sign-in, pointing at this server.
  QTemporaryDir home;
  ASSERT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("run"))));
  const QString profile = home.filePath(QStringLiteral("data/nolu/nolu/profiles/default"));
  ASSERT_TRUE(QDir().mkpath(profile));
  const Json grant = Json::parse(server.issueSessionFor("alice").toStdString());
  const std::string userId = grant["user"]["id"].get<std::string>();
  Json stored = {{"access_token", grant["access_token"]},
                 {"refresh_token", grant["refresh_token"]},
                 {"access_expires_at_ms", QDateTime::currentMSecsSinceEpoch() + 3'600'000},
                 {"user_id", userId},
                 {"username", "alice"},
                 {"app_api_endpoint", server.baseUrl().toStdString()},
                 {"app_ws_endpoint", server.imUrl().toStdString()}};
  {
    QFile f(profile + QStringLiteral("/auth_session.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(stored.dump()));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"NOLU_TEST_HARNESS", "NOLU_PROFILE", "NOLU_SCREENSHOT", "XDG_CONFIG_HOME"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  env.insert(QStringLiteral("NOLU_LOG"), QStringLiteral("1"));
  QProcess nolu;
  nolu.setProcessEnvironment(env);
  nolu.setProcessChannelMode(QProcess::MergedChannels);
  nolu.start(nolu::test::binDir() + QStringLiteral("/nolu"), {});
  ASSERT_TRUE(nolu.waitForStarted(kWaitMs));

  // The link comes up on its own once the home route shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.imServer()->authenticatedCount() == 1; }, kWaitMs))
      << nolu.readAll().toStdString();
  const QString sessionId = server.messaging()->demoSessionId();
  const QString text = QStringLiteral("hello from the agent");
  ASSERT_FALSE(server.messaging()->postMessage(sessionId, server.messaging()->agentUserId(), 2, text).is_null());

  // The default profile keeps its databases in the application's own folder.
  const QString dbPath = home.filePath(QStringLiteral("data/nolu/nolu/databases/nolu_user_")) +
                         QString::fromStdString(userId) + QStringLiteral(".db");
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedCopies(dbPath, text) == 1; }, kWaitMs))
      << "copies: " << storedCopies(dbPath, text) << " in " << dbPath.toStdString() << "\n"
      << QDir(QFileInfo(dbPath).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
  // The program acknowledged the push and is still running.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !server.imServer()->receivedOf(QStringLiteral("push_ack")).isEmpty(); }, kWaitMs));
  EXPECT_EQ(nolu.state(), QProcess::Running);
  if (HasFailure()) ADD_FAILURE() << "nolu's log:\n" << nolu.readAll().toStdString();
  nolu.kill();
  nolu.waitForFinished(kWaitMs);
}

}  // namespace
}  // namespace nolu
