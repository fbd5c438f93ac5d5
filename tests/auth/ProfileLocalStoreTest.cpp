/*
 * Checks the JSON session file and the token storage built on top of it, using files in temporary
 * directories. A test writes raw bytes, loads a store from that path, awaits its changes, and then
 * compares the store's getters with the file parsed afresh. The AuthStorage tests wrap the store
 * in a ProfileKeyValueStore and hand over a secret store, keeping a pointer to the fake's entries
 * where they need to see which side a token landed on. Each storage is initialised with init()
 * before it is read or written.
 */
#include "auth/AuthStorage.h"
#include "auth/AuthTestSupport.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace nolu;
using namespace nolu::test;

namespace {
// A file that cannot be opened looks the same as an empty one. Callers compare with non-empty
// text, so an unreadable file still fails their check.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(ProfileLocalStoreTest, LoadsEmptyForMissingBlankOrNonObjectFilesAndLogsOnlyMalformedOnes) {
  struct Case {
    const char* name;
    // nullopt leaves the file out altogether, while an empty array creates one of zero bytes.
    std::optional<QByteArray> content;
    bool logged;
  };
  // Valid JSON that is not an object is dropped silently, and so is a file of nothing but
  // whitespace, although that would not parse either. Only text that breaks off, such as {"a":, is
  // reported.
  const Case cases[] = {
      {"missing", std::nullopt, false},       {"empty", QByteArray(""), false},
      {"blank", QByteArray(" \n\t "), false}, {"array", QByteArray("[]"), false},
      {"number", QByteArray("42"), false},    {"malformed", QByteArray("{\"a\":"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    if (c.content) writeFile(sessionFile(dir), *c.content);
    LogCapture log;
    auto store = ProfileLocalStore::load(sessionFile(dir));
    EXPECT_FALSE(store->containsKey("access_token"));
    EXPECT_EQ(log.contains("⚠️ ProfileLocalStore load failed, start empty: "), c.logged);
  }
}

TEST(ProfileLocalStoreTest, TypedReadsTreatOtherTypesAsAbsent) {
  QTemporaryDir dir;
  writeFile(sessionFile(dir), R"({"a":"text","n":7,"b":true,"bt":"true","exp_text":" 1700000000123 ","list":[1]})");
  auto store = ProfileLocalStore::load(sessionFile(dir));
  EXPECT_EQ(store->getString("a"), QString("text"));
  // The number 7 is not turned into the text "7"; a read of the wrong type gives nothing.
  EXPECT_EQ(store->getString("n"), std::nullopt);
  EXPECT_EQ(store->getInt("n"), 7);
  EXPECT_EQ(store->getBool("b"), true);
  EXPECT_EQ(store->getBool("bt"), std::nullopt);  // "true" as text is not a boolean
  EXPECT_TRUE(store->containsKey("list"));        // kept as read
  EXPECT_EQ(store->getString("list"), std::nullopt);

  struct ExpiryCase {
    // JSON source that is spliced into the file as it stands, so the inner quotes decide whether
    // the value is a text or a number.
    const char* stored;
    std::optional<qint64> expected;
  };
  // The expiry is more lenient than getInt() is meant to look here: a text is trimmed and parsed,
  // so " 1700000000123 " gives the same number as the bare digits. "soon" and the boolean give
  // nothing.
  for (const ExpiryCase& c :
       {ExpiryCase{"1700000000123", 1700000000123}, ExpiryCase{"\" 1700000000123 \"", 1700000000123},
        ExpiryCase{"\"soon\"", std::nullopt}, ExpiryCase{"true", std::nullopt}}) {
    SCOPED_TRACE(c.stored);
    writeFile(sessionFile(dir), QByteArray("{\"access_expires_at_ms\":") + c.stored + "}");
    EXPECT_EQ(ProfileLocalStore::load(sessionFile(dir))->readAccessExpiresAtMs(), c.expected);
  }
}

TEST(ProfileLocalStoreTest, WritesInOrderAndTheFileEndsWithEveryChange) {
  QTemporaryDir dir;
  auto store = ProfileLocalStore::load(sessionFile(dir));
  std::vector<quint64> completedOrder;
  QObject::connect(store.get(), &ProfileLocalStore::writeCompleted,
                   [&](quint64 sequence, bool) { completedOrder.push_back(sequence); });
  std::vector<QCoro::Task<>> writes;
  // QCoro tasks start when they are called, so all ten changes are requested before the first one
  // is awaited.
  for (int i = 0; i < 10; ++i) writes.push_back(store->setValue(QString("k%1").arg(i), qint64(i)));
  for (auto& w : writes) QCoro::waitFor(w);

  // Each change reports its own completion, numbered from 1 in call order. Merging writes or
  // finishing them out of turn would break this list.
  EXPECT_EQ(completedOrder, (std::vector<quint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const auto file = readJsonFile(sessionFile(dir));
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file["k9"], 9);
  // Memory is the truth: a reload sees the same map.
  EXPECT_EQ(ProfileLocalStore::load(sessionFile(dir))->getInt("k9"), 9);
}

TEST(ProfileLocalStoreTest, FileIsPrivateAndReplacedWithoutLeavingTheTemporaryFile) {
  QTemporaryDir dir;
  writeFile(sessionFile(dir), R"({"old":true})");
  // The file starts out readable by group and others, so the private permissions checked below
  // must come from the store's write and not from how the file was created.
  QFile::setPermissions(sessionFile(dir), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  auto store = ProfileLocalStore::load(sessionFile(dir));
  QCoro::waitFor(store->setValue("access_token", QString("secret")));

  const QFile::Permissions perms = QFileInfo(sessionFile(dir)).permissions();
  EXPECT_TRUE(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner));
  EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
  // Hidden and System are included so that a leftover temporary file with a leading dot would be
  // listed too.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"auth_session.json"});
  // The key that was there before the load must survive, since the file is replaced as a whole
  // from the map in memory.
  EXPECT_EQ(readJsonFile(sessionFile(dir)), nlohmann::ordered_json::parse(R"({"old":true,"access_token":"secret"})"));
}

// A link planted where the session file belongs is never written through
// (the tokens would land in a file of someone else's choosing); the write
// fails, and the next one after the link is gone carries the change.
TEST(ProfileLocalStoreTest, PlantedLinkIsNeverWrittenThroughAndTheNextWriteCarriesTheChange) {
  QTemporaryDir dir;
  writeFile(sessionFile(dir), R"({"user_id":"u1"})");
  // Loaded while the real file is still there, so the store already holds u1 in memory when the
  // link takes its place.
  auto store = ProfileLocalStore::load(sessionFile(dir));
  const QString victim = dir.filePath("victim.txt");
  writeFile(victim, "keep me");
  // QFile::link() does not overwrite an existing name, so the real file has to go first.
  ASSERT_TRUE(QFile::remove(sessionFile(dir)));
  ASSERT_TRUE(QFile::link(victim, sessionFile(dir)));
  {
    LogCapture log;
    // The task completes normally even though the flush fails. The failure shows in the log, and
    // the new value stays in memory.
    QCoro::waitFor(store->setValue("user_id", QString("u2")));
    EXPECT_TRUE(log.contains("⚠️ ProfileLocalStore flush failed: "));
  }
  EXPECT_EQ(fileBytes(victim), QByteArray("keep me"));
  EXPECT_TRUE(QFileInfo(sessionFile(dir)).isSymLink());
  // The two entries are the victim and the link itself.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);  // no temporary left
  EXPECT_EQ(store->getString("user_id"), QString("u2"));
  {
    // Nor is one read: a reload starts empty.
    LogCapture log;
    EXPECT_FALSE(ProfileLocalStore::load(sessionFile(dir))->containsKey("user_id"));
    EXPECT_TRUE(log.contains("⚠️ ProfileLocalStore load failed, start empty: "));
  }

  // Removing a link deletes the link and not its target, so the victim remains for the last check.
  ASSERT_TRUE(QFile::remove(sessionFile(dir)));
  // Only username is set here, yet u2 reaches the file as well: a write carries the whole map,
  // including the change whose flush failed.
  QCoro::waitFor(store->setValue("username", QString("bob")));
  const auto file = readJsonFile(sessionFile(dir));
  EXPECT_EQ(file["user_id"], "u2");
  EXPECT_EQ(file["username"], "bob");
  EXPECT_EQ(fileBytes(victim), QByteArray("keep me"));
}

TEST(ProfileLocalStoreTest, SetValueKeepsJsonTypesAndNoneRemoves) {
  QTemporaryDir dir;
  auto store = ProfileLocalStore::load(sessionFile(dir));
  QCoro::waitFor(store->setValue("s", QString("x")));
  // Too large for 32 bits, so a narrower integer anywhere on the way to the file would show.
  QCoro::waitFor(store->setValue("i", qint64(1700000000000)));
  QCoro::waitFor(store->setValue("b", false));
  QCoro::waitFor(store->setValue("gone", QString("y")));
  QCoro::waitFor(store->remove("gone"));
  // ordered_json compares objects entry by entry, so this also pins the key order: s, i, b, as
  // they were first set.
  EXPECT_EQ(readJsonFile(sessionFile(dir)), nlohmann::ordered_json::parse(R"({"s":"x","i":1700000000000,"b":false})"));
}

TEST(AuthStorageTest, ClearAllRemovesTheTwelveSessionKeysAndKeepsTheRest) {
  QTemporaryDir dir;
  nlohmann::ordered_json initial = nlohmann::ordered_json::object();
  for (const QString& key : AuthStorage::authKeys()) initial[key.toStdString()] = "v";
  // These four belong to the device or to the list of accounts rather than to the session, so
  // clearing must leave them alone.
  initial["app_region"] = "cn";
  initial["app_api_endpoint"] = "https://api.example.test/v1";
  initial["saved_accounts_v1"] = "[]";
  initial["__legacy_prefs_migrated_v1"] = true;
  writeFile(sessionFile(dir), QByteArray::fromStdString(initial.dump()));
  auto store = ProfileLocalStore::load(sessionFile(dir));
  AuthStorage storage(ProfileKeyValueStore(store.get()), std::make_unique<NoSecretStore>());
  QCoro::waitFor(storage.init());
  QCoro::waitFor(storage.clearAll());

  // The file was filled from authKeys() itself, so a key added to that list would be cleared
  // without failing the comparison below. This count is what makes such a change visible.
  EXPECT_EQ(AuthStorage::authKeys().size(), 12);
  EXPECT_EQ(readJsonFile(sessionFile(dir)),
            nlohmann::ordered_json::parse(R"({"app_region":"cn","app_api_endpoint":"https://api.example.test/v1",
                                             "saved_accounts_v1":"[]","__legacy_prefs_migrated_v1":true})"));
}

TEST(AuthStorageTest, TokensLiveInTheSecretStoreWhenOneAnswersAndInTheFileOtherwise) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "secret store answers" : "no secret store");
    QTemporaryDir dir;
    auto store = ProfileLocalStore::load(sessionFile(dir));
    auto secrets = std::make_unique<FakeSecretStore>(answers);
    auto entries = secrets->entries;
    AuthStorage storage(ProfileKeyValueStore(store.get()), std::move(secrets));
    QCoro::waitFor(storage.init());
    QCoro::waitFor(storage.writeString("access_token", "acc"));
    QCoro::waitFor(storage.writeString("refresh_token", "ref"));
    QCoro::waitFor(storage.writeString("user_id", "u1"));

    EXPECT_EQ(storage.readString("access_token"), QString("acc"));
    EXPECT_EQ(storage.readString("refresh_token"), QString("ref"));
    const auto file = readJsonFile(sessionFile(dir));
    EXPECT_EQ(file["user_id"], "u1");
    // A token is in exactly one place: in the entries when the secret store answers, in the file
    // when it does not. user_id goes to the file in both passes.
    EXPECT_EQ(file.contains("access_token"), !answers);
    EXPECT_EQ(file.contains("refresh_token"), !answers);
    EXPECT_EQ(entries->size(), answers ? 2 : 0);

    // Clearing has to reach both places, the file and the secret store.
    QCoro::waitFor(storage.clearAll());
    EXPECT_EQ(storage.readString("access_token"), std::nullopt);
    EXPECT_TRUE(entries->isEmpty());
  }
}

TEST(AuthStorageTest, TokensFoundInClearMoveIntoTheSecretStoreAtInit) {
  QTemporaryDir dir;
  writeFile(sessionFile(dir), R"({"access_token":"acc","refresh_token":"ref","user_id":"u1"})");
  auto store = ProfileLocalStore::load(sessionFile(dir));
  auto secrets = std::make_unique<FakeSecretStore>(true);
  auto entries = secrets->entries;
  AuthStorage storage(ProfileKeyValueStore(store.get()), std::move(secrets));
  QCoro::waitFor(storage.init());

  EXPECT_EQ(storage.readString("access_token"), QString("acc"));
  EXPECT_EQ(storage.readString("refresh_token"), QString("ref"));
  // After the move the clear copies must be gone from the file; only user_id, which is not a
  // secret, stays.
  EXPECT_EQ(readJsonFile(sessionFile(dir)), nlohmann::ordered_json::parse(R"({"user_id":"u1"})"));
  EXPECT_EQ(entries->size(), 2);

  // A later run reads them back from the secret store.
  auto again = ProfileLocalStore::load(sessionFile(dir));
  auto sameSecrets = std::make_unique<FakeSecretStore>(true);
  // Sharing the entries makes this second store act as the same keyring in a later run.
  sameSecrets->entries = entries;
  AuthStorage restored(ProfileKeyValueStore(again.get()), std::move(sameSecrets));
  QCoro::waitFor(restored.init());
  // The file no longer holds the token, so this value can only come from the shared entries.
  EXPECT_EQ(restored.readString("refresh_token"), QString("ref"));
}

TEST(AuthStorageTest, BothTokensComeBackFromAKeyringThatAnswersLater) {
  // Tokens in the keyring, and tokens found in clear that move into it: each
  // key of the loop is read after the keyring's earlier answer arrived.
  for (const bool inClear : {false, true}) {
    SCOPED_TRACE(inClear ? "moved from the file" : "read from the keyring");
    QTemporaryDir dir;
    auto secrets = std::make_unique<FakeSecretStore>(true);
    // Each read and write now goes through a zero timer, so init() really suspends between the two
    // tokens instead of running straight through.
    secrets->suspends = true;
    auto entries = secrets->entries;
    if (inClear) {
      writeFile(sessionFile(dir), R"({"access_token":"acc","refresh_token":"ref","user_id":"u1"})");
    } else {
      writeFile(sessionFile(dir), R"({"user_id":"u1"})");
      // An entry's key is the session file's path, a bar and the token's name, so these seeds
      // match only a storage working on this very file.
      entries->insert(sessionFile(dir) + "|access_token", "acc");
      entries->insert(sessionFile(dir) + "|refresh_token", "ref");
    }
    auto store = ProfileLocalStore::load(sessionFile(dir));
    AuthStorage storage(ProfileKeyValueStore(store.get()), std::move(secrets));
    QCoro::waitFor(storage.init());
    EXPECT_TRUE(storage.secretsInUse());
    EXPECT_EQ(storage.readString("access_token"), QString("acc"));
    EXPECT_EQ(storage.readString("refresh_token"), QString("ref"));
    // Both passes end with the same file: either the tokens were never in it, or init() moved them
    // out.
    EXPECT_EQ(readJsonFile(sessionFile(dir)), nlohmann::ordered_json::parse(R"({"user_id":"u1"})"));
    EXPECT_EQ(entries->size(), 2);
  }
}
