/*
 * Checks how user profiles and saved accounts are read from JSON, and how the saved-account list
 * behaves on a real profile file. The record tests parse literals and compare fields. The list
 * tests call open(), which stacks the account store on the auth storage and that on the file, then
 * change the list through the store and check either what it reads back or the raw text in the
 * file. Tasks are driven to completion with QCoro::waitFor, so each test runs as plain sequential
 * code.
 */
#include "auth/AuthRecords.h"
#include "auth/AuthTestSupport.h"
#include "auth/SavedAccountStore.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>

using namespace nolu;
using namespace nolu::test;
using Json = nlohmann::ordered_json;

namespace {

// An empty refresh prefix leaves both tokens empty. Otherwise the id is appended: account("u2",
// 100, "new-") gets refresh token "new-u2" and access token "acc-u2".
SavedAccount account(const QString& id, qint64 lastActive, const QString& refresh = "ref-") {
  SavedAccount a;
  a.userId = id;
  a.username = id + "-name";
  a.accessToken = refresh.isEmpty() ? QString() : "acc-" + id;
  a.refreshToken = refresh.isEmpty() ? QString() : refresh + id;
  a.accessExpiresAtMs = 1'700'000'000'000;
  a.region = "global";
  a.apiEndpoint = "https://api.example.test/v1";
  a.lastActiveAtMs = lastActive;
  return a;
}

// Declaration order matters: the storage uses the file's raw pointer and the account store uses
// the storage's, so destruction in reverse order takes the users down first.
struct SavedAccountsFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<ProfileLocalStore> file = ProfileLocalStore::load(sessionFile(dir));
  std::unique_ptr<AuthStorage> storage;
  std::unique_ptr<SavedAccountStore> accounts;

  // Must run before a test touches accounts. Passing a secret store moves the tokens out of the
  // file.
  void open(std::unique_ptr<SecretStore> secrets = std::make_unique<NoSecretStore>()) {
    storage = std::make_unique<AuthStorage>(ProfileKeyValueStore(file.get()), std::move(secrets));
    QCoro::waitFor(storage->init());
    accounts = std::make_unique<SavedAccountStore>(storage.get());
  }
  // The list is kept as a string that itself holds JSON, so it needs its own parse; a missing key
  // gives JSON null.
  Json storedList() { return Json::parse(file->getString("saved_accounts_v1").value_or("null").toStdString()); }
};

}  // namespace

TEST(UserProfileTest, ReadsServerUsersLeniently) {
  const auto p = UserProfile::fromJson(Json::parse(
      R"({"id":12," username":"x","username":" bob ","nickname":"  ","email":"b@x.test","avatar_url":null,
          "username_modified":"YES","phone_e164":"+8613800000000","phone_country":"CN"})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, "12");
  EXPECT_EQ(p->username, "bob");
  EXPECT_EQ(p->nickname, "bob");  // empty nickname falls back to the user name
  EXPECT_EQ(p->avatarUrl, std::nullopt);
  EXPECT_TRUE(p->usernameModified);

  struct FlagCase {
    const char* value;
    bool expected;
  };
  // "yes" counts in either case, as does the boolean true; the number 0 and null read as false.
  for (const FlagCase& c : {FlagCase{"\"yes\"", true}, FlagCase{"\"Yes\"", true}, FlagCase{"true", true},
                            FlagCase{"\"no\"", false}, FlagCase{"0", false}, FlagCase{"null", false}}) {
    SCOPED_TRACE(c.value);
    const auto q = UserProfile::fromJson(Json::parse(std::string(R"({"id":"1","username_modified":)") + c.value + "}"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->usernameModified, c.expected);
  }
}

TEST(UserProfileTest, AvatarUrlOfAnotherTypeIsAMalformedReply) {
  // A numeric id is converted, but a numeric avatar_url rejects the whole profile.
  EXPECT_FALSE(UserProfile::fromJson(Json::parse(R"({"id":"1","avatar_url":5})")));
  const auto kept = UserProfile::fromJson(Json::parse(R"({"id":"1","avatar_url":" https://x.test/a.png "})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->avatarUrl, QString(" https://x.test/a.png "));  // taken as sent
  EXPECT_EQ(UserProfile::fromJson(kept->toJson()), kept);
}

TEST(SavedAccountTest, RoundTripsItsSixteenKeysInOrder) {
  SavedAccount a = account("u1", 42);
  a.usernameModified = true;
  const Json j = a.toJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // ordered_json keeps insertion order, so this comparison fails on a reordered key as well as on
  // a missing or renamed one.
  EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "username", "nickname", "email", "avatar_url", "introduction",
                                            "username_modified", "phone_e164", "phone_country", "access_token",
                                            "refresh_token", "access_expires_at_ms", "region", "api_endpoint",
                                            "ws_endpoint", "last_active_at_ms"}));
  EXPECT_TRUE(j["username_modified"].is_boolean());
  EXPECT_EQ(SavedAccount::fromJson(j), a);
}

TEST_F(SavedAccountsFixture, ReadingDropsEntriesWithoutIdKeepsNumericIdsAndSortsNewestFirst) {
  open();
  QCoro::waitFor(file->setValue("saved_accounts_v1", QString(R"([
      {"user_id":"  ","last_active_at_ms":9},
      "not an object",
      {"user_id":"a","last_active_at_ms":5},
      {"user_id":1001,"last_active_at_ms":"7"},
      {"user_id":"b","last_active_at_ms":5},
      {"user_id":"c","last_active_at_ms":8,"username_modified":"true"}])")));
  const QList<SavedAccount> list = QCoro::waitFor(accounts->readAll());
  QStringList ids;
  for (const SavedAccount& a : list) ids << a.userId;
  // The blank id and the bare string are dropped. The rest sort by time 8, 7 (sent as the string
  // "7"), 5, 5, and the tied a and b keep their stored order.
  EXPECT_EQ(ids, (QStringList{"c", "1001", "a", "b"}));
  EXPECT_FALSE(list[0].usernameModified);  // only the JSON boolean true counts
}

TEST_F(SavedAccountsFixture, CorruptListReadsEmptyAndTheNextUpsertReplacesIt) {
  open();
  QCoro::waitFor(file->setValue("saved_accounts_v1", QString("{broken")));
  LogCapture log;
  EXPECT_TRUE(QCoro::waitFor(accounts->readAll()).isEmpty());
  EXPECT_TRUE(log.contains("SavedAccountStore read error: "));
  // The unreadable text counts as an empty list, so the upsert writes a list of just this one
  // account.
  QCoro::waitFor(accounts->upsert(account("u1", 1)));
  EXPECT_EQ(storedList().size(), 1u);
}

TEST_F(SavedAccountsFixture, QueuedChangesNeverInterleave) {
  open();
  // Started together, each read-modify-write sees the one before it.
  std::vector<QCoro::Task<>> ops;
  for (int i = 0; i < 5; ++i) ops.push_back(accounts->upsert(account(QString("u%1").arg(i), i)));
  ops.push_back(accounts->upsert(account("u2", 100, "new-")));
  ops.push_back(accounts->clearTokensOf(" u3 "));
  ops.push_back(accounts->remove("u4"));
  // This read queues behind the changes, so its result already includes them although none has
  // been awaited yet.
  const QList<SavedAccount> list = QCoro::waitFor(accounts->readAllQueued());
  for (auto& op : ops) QCoro::waitFor(op);

  QStringList ids;
  for (const SavedAccount& a : list) ids << a.userId;
  // u4 is removed and the second upsert lifts u2 to 100, which leaves the times 100, 3, 1 and 0.
  // Clearing u3's tokens does not alter its place.
  EXPECT_EQ(ids, (QStringList{"u2", "u3", "u1", "u0"}));
  EXPECT_EQ(list[0].refreshToken, "new-u2");
  EXPECT_EQ(list[1].refreshToken, "");
  EXPECT_EQ(list[1].accessToken, "");
  EXPECT_EQ(list[1].accessExpiresAtMs, 0);
  EXPECT_EQ(list[1].username, "u3-name");
}

TEST_F(SavedAccountsFixture, ClearingTokensOfAnUnlistedUserWritesNothing) {
  open();
  QCoro::waitFor(accounts->upsert(account("u1", 1)));
  // Taken after the upsert, so a rewrite with identical content would also show up as a higher
  // count.
  const quint64 writes = file->completedWrites();
  QCoro::waitFor(accounts->clearTokensOf("nobody"));
  QCoro::waitFor(accounts->clearTokensOf("   "));
  EXPECT_EQ(file->completedWrites(), writes);
}

TEST_F(SavedAccountsFixture, WithASecretStoreTheFileListsAccountsWithoutTheirTokens) {
  auto secrets = std::make_unique<FakeSecretStore>(true);
  // Keeps a handle on the shared entries, since the store itself is moved into the storage on the
  // next line.
  auto entries = secrets->entries;
  open(std::move(secrets));
  QCoro::waitFor(accounts->upsert(account("u1", 1)));
  QCoro::waitFor(accounts->upsert(account("u2", 2)));

  for (const Json& stored : storedList()) {
    EXPECT_EQ(stored["access_token"], "");
    EXPECT_EQ(stored["refresh_token"], "");
  }
  const QList<SavedAccount> list = QCoro::waitFor(accounts->readAll());
  ASSERT_EQ(list.size(), 2);
  // u2 is newer and comes first, so index 1 is u1, with its tokens joined back in from the secret
  // store.
  EXPECT_EQ(list[1].refreshToken, "ref-u1");
  EXPECT_EQ(list[1].accessToken, "acc-u1");

  QCoro::waitFor(accounts->clearTokensOf("u1"));
  QCoro::waitFor(accounts->remove("u2"));
  // Clearing tokens and removing an account both delete their secrets; only the clearing keeps the
  // account listed.
  EXPECT_TRUE(entries->isEmpty());
  const QList<SavedAccount> after = QCoro::waitFor(accounts->readAll());
  ASSERT_EQ(after.size(), 1);
  EXPECT_EQ(after[0].refreshToken, "");
}
