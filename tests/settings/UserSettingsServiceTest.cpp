// The user's server-side settings against the development back end: how a
// reply is read, that values change only from an accepted reply, the
// not-loaded state, and what each update sends.
#include "settings/SettingsTestSupport.h"
#include "settings/language/AppLanguage.h"
#include "settings/user/UserSettingsService.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

namespace nolu {
namespace {

using test::SettingsFixture;

// Drives UserSettingsService over real HTTP against the development server that SettingsFixture
// starts. SetUp signs in first and only then builds the service, whose callbacks ask the fixture
// for the current user on each call, so a later signIn changes whom the service works for. A test
// replaces the reply of /users/settings, lets the back end answer from its own record, or stalls
// the route to look at the state while a request is open. Call counts and the last request then
// show what was sent. The helper here wraps raw JSON as the data of an accepted reply.
QByteArray reply(const char* data) { return QByteArray(R"({"code":0,"msg":"ok","data":)") + data + "}"; }

class UserSettingsServiceTest : public SettingsFixture {
 protected:
  // The base goes first: it creates the server and the signed-in auth service, and both userId()
  // and attach() go through auth.
  void SetUp() override {
    SettingsFixture::SetUp();
    UserSettingsDeps deps{
        .currentUserId = [this] { return userId(); },
        .syncAppLocaleWithServer = [this](const QString& code) { synced << code; },
    };
    service = std::make_unique<UserSettingsService>(clock, std::move(deps));
    attach(service->httpClient());
  }
  std::unique_ptr<UserSettingsService> service;
  // Language codes handed to the locale callback, in call order with repeats kept, so a test can
  // check both which replies caused a call and how often.
  QStringList synced;
};

TEST_F(UserSettingsServiceTest, RepliesAreReadByTheRulesOfEachSetting) {
  // One reply and the complete set of values it must lead to; data is raw JSON, so a row can also
  // hold null or a field of the wrong type.
  struct Case {
    const char* data;
    UserSettingsValues expected;
  };
  // Starts from default values and applies the row's change, so a row names only what differs and
  // every other field is expected at its default. It takes auto because each row's lambda has a
  // type of its own.
  const auto with = [](auto change) {
    UserSettingsValues v;
    change(v);
    return v;
  };
  // Readable values are normalised and the rest fall back to the default. Flags accept 0, "0" and
  // "false" in any case with blanks around, but "no" and "" are not understood. The friend setting
  // takes 1 to 3 as a number or whole-number text, so "2" gives 2 while 4 and "2.0" give the
  // default. Languages are cut to their first part in lower case: "EN_us" becomes "en".
  const Case cases[] = {
      // No chat object (a reply to a language change): the chat defaults.
      {R"({"preferred_language":"en"})", with([](auto& v) { v.preferredLanguage = "en"; })},
      {R"({"chat":{"allow_group_invite":" FALSE ","voice_brain_realtime":0}})", with([](auto& v) {
         v.allowGroupInvite = false;
         v.voiceBrainRealtime = false;
       })},
      {R"({"chat":{"allow_group_invite":"0","voice_brain_realtime":"false"}})", with([](auto& v) {
         v.allowGroupInvite = false;
         v.voiceBrainRealtime = false;
       })},
      {R"({"chat":{"allow_group_invite":"no","voice_brain_realtime":""}})", UserSettingsValues{}},
      {R"({"chat":{"friend_add_setting":"2"}})", with([](auto& v) { v.friendAddSetting = 2; })},
      {R"({"chat":{"friend_add_setting":3}})", with([](auto& v) { v.friendAddSetting = 3; })},
      {R"({"chat":{"friend_add_setting":4}})", UserSettingsValues{}},
      {R"({"chat":{"friend_add_setting":"2.0"}})", UserSettingsValues{}},
      {R"({"chat":{"friend_add_setting":"two"}})", UserSettingsValues{}},
      {R"({"chat":{"auto_delegate_agent_id":"  a1 ","voice_brain_agent_id":7,"voice_auto_delegate_agent_id":null}})",
       with([](auto& v) {
         // Ids are trimmed, a number is taken as its text, and null counts the same as an absent
         // id.
         v.autoDelegateAgentId = "a1";
         v.voiceBrainAgentId = "7";
       })},
      {R"({"preferred_language":"zh-Hant-TW"})", with([](auto& v) { v.preferredLanguage = "zh"; })},
      {R"({"preferred_language":"EN_us"})", with([](auto& v) { v.preferredLanguage = "en"; })},
      // Unknown or missing languages are no preference (never "zh").
      {R"({"preferred_language":"it"})", UserSettingsValues{}},
      {R"({"preferred_language":5})", UserSettingsValues{}},
      {R"({})", UserSettingsValues{}},
      {R"(null)", UserSettingsValues{}},
      {R"({"preferred_language":"ja","chat":"x"})", with([](auto& v) { v.preferredLanguage = "ja"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // A reply that differs first, so every case is a change.
    service->apply(Json::parse(reply(R"({"chat":{"friend_add_setting":2,"allow_group_invite":false}})").toStdString()));
    answer("/users/settings", reply(c.data));
    // The load has to be forced: after the first case this user is already loaded, and a plain
    // ensureLoaded() would keep those values without fetching the new reply.
    QCoro::waitFor(service->ensureLoaded(true));
    EXPECT_TRUE(service->isLoaded());
    // Comparing the whole struct also shows that a reply replaces the old values instead of
    // merging: after {} the seeded friend setting 2 is back at its default.
    EXPECT_EQ(service->values(), c.expected);
  }
  // Only the replies that named a known language were handed on.
  EXPECT_EQ(synced, (QStringList{"en", "zh", "en", "ja"}));
}

TEST_F(UserSettingsServiceTest, OnlyHttp200WithAnIntegerCodeZeroIsAccepted) {
  // The first three bodies would set the friend setting to 2 if they were accepted, and each
  // breaks one condition only: the status is 201, the code is text, or the code is absent.
  const struct {
    int status;
    const char* body;
  } refused[] = {
      {201, R"({"code":0,"msg":"ok","data":{"chat":{"friend_add_setting":2}}})"},
      {200, R"({"code":"0","msg":"ok","data":{"chat":{"friend_add_setting":2}}})"},
      {200, R"({"msg":"ok","data":{"chat":{"friend_add_setting":2}}})"},
      {500, R"({"code":50000,"msg":"down"})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    answer("/users/settings", c.body, c.status);
    QCoro::waitFor(service->ensureLoaded(true));
    EXPECT_FALSE(service->isLoaded());
    EXPECT_TRUE(service->loadFailed());
    // 1 is the default; a 2 here would mean that the data of a refused reply had been read.
    EXPECT_EQ(service->friendAddSetting(), 1);
  }
}

TEST_F(UserSettingsServiceTest, AFailedLoadIsNotTheUsersValuesTakesNoEditsAndIsTriedAgain) {
  answer("/users/settings", R"({"code":50000,"msg":"down"})", 500);
  QCoro::waitFor(service->ensureLoaded());
  EXPECT_TRUE(service->loadFailed());
  EXPECT_FALSE(service->isLoaded());
  const int calls = server->callCount("/users/settings");
  // An edit on defaults would claim a value the user never had: it loads
  // first, and sends nothing while that fails.
  EXPECT_FALSE(QCoro::waitFor(service->updateAllowGroupInvite(false)));
  // The one extra call is the load that the update tries first. As that fails too, no PUT may
  // follow it.
  EXPECT_EQ(server->callCount("/users/settings"), calls + 1);
  EXPECT_NE(server->lastRequest("/users/settings").method, QByteArray("PUT"));

  server->clearRouteOverrides();
  QCoro::waitFor(service->ensureLoaded());  // not forced: a failed load is repeated
  EXPECT_TRUE(service->isLoaded());
  EXPECT_FALSE(service->loadFailed());
  const int loaded = server->callCount("/users/settings");
  QCoro::waitFor(service->ensureLoaded());  // a loaded user is kept
  EXPECT_EQ(server->callCount("/users/settings"), loaded);
}

TEST_F(UserSettingsServiceTest, ValuesChangeOnlyWhenTheServerAcceptedTheChange) {
  QCoro::waitFor(service->ensureLoaded());
  ASSERT_TRUE(service->isLoaded());
  // Created after the load, so it counts only signals that the update causes.
  QSignalSpy changed(service.get(), &UserSettingsService::valuesChanged);

  server->stallRoute("/users/settings");
  bool done = false, result = false;
  // A named closure: the coroutine reads its captures through it after resuming.
  const auto taskBody = [&]() -> QCoro::Task<> {
    result = co_await service->updateFriendAddSetting(3);
    done = true;
  };
  // A QCoro task starts running when it is called, so the request goes out here and control
  // returns at the first suspension. QCoro::waitFor would block instead, because the stalled route
  // gives no reply yet.
  auto task = taskBody();
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  EXPECT_TRUE(service->isSaving());
  EXPECT_EQ(service->friendAddSetting(), 1);
  EXPECT_EQ(changed.count(), 0);
  server->clearRouteOverrides();
  server->releaseStalled("/users/settings");
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(result);
  EXPECT_FALSE(service->isSaving());
  EXPECT_EQ(service->friendAddSetting(), 3);
  EXPECT_EQ(api().settingsOf(userId())["chat"]["friend_add_setting"], 3);

  answer("/users/settings", R"({"code":40000,"msg":"nope"})", 400);
  EXPECT_FALSE(QCoro::waitFor(service->updateFriendAddSetting(2)));
  EXPECT_EQ(service->friendAddSetting(), 3);
}

TEST_F(UserSettingsServiceTest, EachUpdateSendsOnlyItsKey) {
  QCoro::waitFor(service->ensureLoaded());
  struct Case {
    // A function rather than a finished task: tasks start at once, so storing them directly would
    // send every update while the table is being built.
    std::function<QCoro::Task<bool>()> update;
    const char* body;
  } cases[] = {
      {[&] { return service->updatePreferredLanguage("en-US"); }, R"({"preferred_language":"en"})"},
      {[&] { return service->updateAllowGroupInvite(false); }, R"({"chat":{"allow_group_invite":false}})"},
      {[&] { return service->updateFriendAddSetting(2); }, R"({"chat":{"friend_add_setting":2}})"},
      {[&] { return service->updateVoiceBrainRealtime(false); }, R"({"chat":{"voice_brain_realtime":false}})"},
      {[&] { return service->updateVoiceBrainAgentId(" v1 "); }, R"({"chat":{"voice_brain_agent_id":"v1"}})"},
      {[&] { return service->updateVoiceAutoDelegateAgentId(""); },
       R"({"chat":{"voice_auto_delegate_agent_id":null}})"},
      {[&] { return service->updateAutoDelegateAgentId("   "); }, R"({"chat":{"auto_delegate_agent_id":null}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_TRUE(QCoro::waitFor(c.update()));
    EXPECT_EQ(server->lastRequest("/users/settings").method, QByteArray("PUT"));
    // Both sides are parsed, so spacing and key order do not matter, but an additional key makes
    // them unequal. Blank ids must arrive as null, which is how a choice is cleared.
    EXPECT_EQ(Json::parse(server->lastRequest("/users/settings").body.toStdString()), Json::parse(c.body));
  }
  // A value outside 1..3 never leaves.
  const int calls = server->callCount("/users/settings");
  EXPECT_FALSE(QCoro::waitFor(service->updateFriendAddSetting(0)));
  EXPECT_EQ(server->callCount("/users/settings"), calls);
}

TEST_F(UserSettingsServiceTest, AnotherUsersValuesAreReplacedBeforeAnUpdateAndClearedAtSignOut) {
  api().settingsOf(userId())["chat"]["friend_add_setting"] = 3;
  QCoro::waitFor(service->ensureLoaded());
  EXPECT_EQ(service->friendAddSetting(), 3);
  const QString bob = server->addUser("bob", "pw-bob-1");
  signIn("bob");
  ASSERT_EQ(userId(), bob);
  // The service still holds the first user's values here, so the update has to notice that the
  // signed-in user is another one.
  EXPECT_TRUE(QCoro::waitFor(service->updateAllowGroupInvite(false)));
  EXPECT_EQ(service->loadedUserId(), bob);
  // Bob's own record, not Demo's friend setting, came back with the change.
  EXPECT_EQ(service->friendAddSetting(), 1);
  EXPECT_FALSE(service->allowGroupInvite());

  service->clearForSignOut();
  EXPECT_EQ(service->values(), UserSettingsValues{});
  EXPECT_TRUE(service->loadedUserId().isEmpty());
  EXPECT_FALSE(service->isLoaded());
}

TEST_F(UserSettingsServiceTest, CallersOfOneUserShareTheLoadInFlight) {
  server->stallRoute("/users/settings");
  int finished = 0;
  // A named closure: the coroutine reads its captures through it after resuming.
  const auto firstBody = [&]() -> QCoro::Task<> {
    co_await service->ensureLoaded();
    ++finished;
  };
  auto first = firstBody();
  const auto secondBody = [&]() -> QCoro::Task<> {
    co_await service->ensureLoaded();
    ++finished;
  };
  auto second = secondBody();
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  EXPECT_TRUE(service->isLoading());
  server->clearRouteOverrides();
  server->releaseStalled("/users/settings");
  ASSERT_TRUE(waitFor([&] { return finished == 2; }));
  // The stalled count above covers only requests that had arrived by then; this total shows that
  // the second caller never sent one of its own.
  EXPECT_EQ(server->callCount("/users/settings"), 1);
  EXPECT_TRUE(service->isLoaded());
}

}  // namespace
}  // namespace nolu
