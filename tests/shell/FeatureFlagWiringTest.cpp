/*
 * Runs the feature flag service against a local development server and a real auth service, to
 * show that the flags follow the session. The fixture starts a server that holds one flag list for
 * signed-out clients and another for signed-in users. The test then starts signed out, logs in and
 * logs out, waiting after each step for a flag to change and counting the requests each path
 * received.
 */
#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/ProfileKeyValueStore.h"
#include "auth/ProfileLocalStore.h"
#include "auth/SecretStore.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "core/prefs/PreferenceAccess.h"
#include "shell/prefs/FeatureFlagSetup.h"

#include "DevServer.h"
#include "platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

class FeatureFlagWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PreferenceAccess::resetWarningsForTesting();
    DevServer::Settings settings;
    // The two lists share no name, so a flag that turns on tells which list was applied:
    // region_select can come only from the public one, voice_call only from the user one.
    settings.publicFeatures = {"auth_register", "region_select"};
    settings.userFeatures = {"voice_call", "agent_share"};
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start());
  }

  std::unique_ptr<DevServer> server_;
};

// With the real auth service: the client is attached (base URL in use,
// bearer header), and signing in and out moves the fetch between the paths.
TEST_F(FeatureFlagWiringTest, FollowsTheAuthServiceSignInAndSignOut) {
  QTemporaryDir dir;
  auto file = ProfileLocalStore::load(dir.filePath("auth_session.json"));
  // Stored before auth.init() runs, so the session starts with the development server as its
  // endpoint.
  QCoro::waitFor(file->setValue("app_api_endpoint", server_->baseUrl()));
  AuthServiceDeps options = test::quietAuthServiceDeps();
  options.deviceIdentityId = [] { return QString("windows_test"); };
  AuthService auth(Clock::app(), Translations::app(),
                   std::make_unique<AuthStorage>(ProfileKeyValueStore(file.get()), std::make_unique<NoSecretStore>()),
                   std::move(options));
  QCoro::waitFor(auth.init());

  test::FakePreferenceStore store;
  // The last argument receives the fetch as a callback and runs it at once, with no delay. The
  // service is declared after auth and store, so it is destroyed before both.
  auto service = createFeatureFlagService(Clock::app(), auth, &store, [](std::function<void()> fetch) { fetch(); });
  service->init();
  EXPECT_EQ(service->httpClient()->baseUrl(), server_->baseUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->isEnabled("region_select"); }, 5000));

  Json body = auth.deviceInfoPayload();
  body["account"] = "demo";
  body["password"] = server_->password().toStdString();
  HttpResult reply = QCoro::waitFor(auth.postWithTimeout("/auth/login", body));
  ASSERT_TRUE(QCoro::waitFor(auth.applyAuthGrant(std::move(reply), "failed")).ok);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->isEnabled("voice_call"); }, 5000));
  EXPECT_EQ(server_->callCount("/users/features"), 1);
  EXPECT_TRUE(server_->lastRequest("/users/features").header("authorization").startsWith("Bearer "));

  QCoro::waitFor(auth.logout());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isEnabled("voice_call"); }, 5000));
  // One request from the signed-out start and one after the logout.
  EXPECT_EQ(server_->callCount("/features"), 2);
  auth.onClose();
}

}  // namespace
