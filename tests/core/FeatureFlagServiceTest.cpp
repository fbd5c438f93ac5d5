/*
 * Runs FeatureFlagService over real HTTP against a local DevServer, with its cache in an in-memory
 * store. The fixture's token decides whether the service counts as signed in, and an interceptor
 * adds that token and counts outgoing requests. Answers arrive through the event loop, so tests
 * wait with qWaitFor() before they look at flags, cache or counters. Where retries matter a
 * ManualClock stands in for the application's clock, and delays of seconds pass without waiting.
 */
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "core/platform/PreferenceStore.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/prefs/PreferenceAccess.h"

#include "DevServer.h"
#include "LogCapture.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace nolu;
using nolu::dev::DevHttpResponse;
using nolu::dev::DevServer;

namespace {

// The preference store in memory; "unavailable" makes every use fail.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  // Handed out by unavailableReason() alone; the other overrides work on the map whatever this
  // holds, so a test that sets it relies on the reason being asked for first.
  QString unavailable;
  bool failWrites = false;
  // Sorted by key, which makes the order of keys() predictable.
  std::map<QString, PreferenceValue> values;

  QString unavailableReason() const override { return unavailable; }
  std::optional<PreferenceValue> value(const QString& key) const override {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<PreferenceValue>(it->second);
  }
  bool contains(const QString& key) const override { return values.count(key) > 0; }
  QStringList keys() const override {
    QStringList out;
    for (const auto& [k, v] : values) out << k;
    return out;
  }
  bool setValue(const QString& key, const PreferenceValue& value) override {
    // Refuses before touching the map, so a failed write leaves the earlier value in place.
    if (failWrites) return false;
    values[key] = value;
    return true;
  }
  bool remove(const QString& key) override { return values.erase(key) > 0; }
};

class FeatureFlagServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last test expects a warning exactly once; clearing what earlier tests left behind keeps
    // that count independent of the order they run in.
    PreferenceAccess::resetWarningsForTesting();
    DevServer::Settings settings;
    // The two lists share no flag, so the flags a service ends up with show which endpoint
    // answered.
    settings.publicFeatures = {"auth_register", "region_select"};
    settings.userFeatures = {"voice_call", "agent_share"};
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start());
  }

  // The service as the auth service would set it up: base URL, and the
  // bearer header while signed in.
  std::unique_ptr<FeatureFlagService> makeService(PreferenceStore* store, Clock* clock = nullptr,
                                                  QString baseUrl = QString()) {
    // The first fetch is run on the spot, so init() starts it without a delay. The signed-in state
    // is read from the token at each call and follows signIn() later. With no network manager
    // given, requests use the shared one, which the cancellation test depends on.
    FeatureFlagServiceDeps setup{
        .store = Maybe<PreferenceStore>::fromPointer(store),
        .isLoggedIn = [this] { return !token_.isEmpty(); },
        .attachClient = [this, baseUrl](HttpClient& client) { attach(client, baseUrl); },
        .network = nullptr,
        .scheduleFirstFetch = [](std::function<void()> fetch) { fetch(); },
    };
    // Tests declare their clock and store before the service, so both outlive it.
    return std::make_unique<FeatureFlagService>(clock ? *clock : Clock::app(), setup);
  }
  void attach(HttpClient& client, const QString& baseUrl) {
    client.setBaseUrl(baseUrl.isEmpty() ? server_->baseUrl() : baseUrl);
    HttpInterceptor bearer;
    bearer.onRequest = [this](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      // Counted before sending, so requests to a port where nobody listens count too; the server's
      // own callCount() could not see those.
      ++sent_;
      if (!token_.isEmpty()) r.headers.set("Authorization", "Bearer " + token_);
      co_return InterceptorVerdict::next(std::move(r));
    };
    client.addInterceptor(bearer);
  }

  // Changes the token and nothing else: a running service learns of it when the test calls
  // onLoggedInChanged().
  void signIn() {
    const QByteArray data = server_->issueSessionFor("demo");
    token_ = QString::fromStdString(Json::parse(data.toStdString())["access_token"].get<std::string>());
  }

  // Fixture members are destroyed after the test body's locals, so the server and token outlast
  // the service whose callbacks use them.
  std::unique_ptr<DevServer> server_;
  QString token_;
  int sent_ = 0;  // requests the service made
};

TEST_F(FeatureFlagServiceTest, FetchesByTheSignedInStateAndCachesEachAnswer) {
  MemoryPreferenceStore store;
  auto service = makeService(&store);
  service->init();
  EXPECT_TRUE(service->ready());  // an empty cache still counts as read
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->flags().isEmpty(); }, 5000));
  EXPECT_EQ(service->flags(), (QStringList{"auth_register", "region_select"}));
  EXPECT_TRUE(service->isEnabled("region_select"));
  EXPECT_FALSE(service->isEnabled("Region_Select"));
  // The cache holds the flag names as a compact JSON array in the server's order.
  EXPECT_EQ(store.getString(FeatureFlagService::kCacheKey), QString(R"(["auth_register","region_select"])"));
  EXPECT_EQ(server_->callCount("/features"), 1);

  signIn();
  service->onLoggedInChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->isEnabled("voice_call"); }, 5000));
  // The signed-in answer replaces the public flags; the two sets are not merged.
  EXPECT_EQ(service->flags(), (QStringList{"voice_call", "agent_share"}));
  EXPECT_EQ(server_->callCount("/users/features"), 1);
  EXPECT_EQ(store.getString(FeatureFlagService::kCacheKey), QString(R"(["voice_call","agent_share"])"));
}

TEST_F(FeatureFlagServiceTest, CachedFlagsServeAtOnceAndStayWhileEveryFetchFailsFourTimes) {
  // Port 0 lets the system pick a free port; closing the probe then leaves an address that should
  // refuse connections.
  QTcpServer probe;  // a port where nothing listens
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString unreachable = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
  probe.close();
  server_->overrideRoute("/features", DevHttpResponse::json(500, ""));
  // Two kinds of failure, the same expectations: first no connection at all, then a server that
  // answers 500.
  for (const QString& baseUrl : {unreachable, server_->baseUrl()}) {
    SCOPED_TRACE(baseUrl.toStdString());
    sent_ = 0;
    ManualClock clock;
    MemoryPreferenceStore store;
    store.setString(FeatureFlagService::kCacheKey, R"(["voice_call"])");
    auto service = makeService(&store, &clock, baseUrl);
    service->init();
    EXPECT_TRUE(service->ready());
    EXPECT_EQ(service->flags(), QStringList{"voice_call"});
    // kMaxRetries is 3 here, so attempts 0 to 3 make four requests. The delays between them
    // double: 2000 << 0 is 2000 ms, then 4000 and 8000.
    for (int attempt = 0; attempt <= FeatureFlagService::kMaxRetries; ++attempt) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return sent_ == attempt + 1; }, 5000));
      if (attempt == FeatureFlagService::kMaxRetries) break;
      // The failure has to be recorded before the clock moves, since the retry's delay is counted
      // from there; time advanced earlier would not count towards it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return service->failedAttempts() == attempt + 1; }, 5000));
      // The retry sleeps on the manual clock and sends inside advance():
      // not before its delay, and at once when it is due.
      clock.advance((2000 << attempt) - 1);
      EXPECT_EQ(sent_, attempt + 1);
      // The delay's last millisecond. For attempt 1, advancing 3999 ms leaves two requests sent,
      // and this one brings the third.
      clock.advance(1);
      EXPECT_EQ(sent_, attempt + 2);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return service->failedAttempts() == FeatureFlagService::kMaxRetries + 1; }, 5000));
    EXPECT_EQ(clock.activeTimerCount(), 0);  // gave up: no retry left to fire
    clock.advance(60'000);
    EXPECT_EQ(sent_, 4);
    EXPECT_EQ(service->flags(), QStringList{"voice_call"});
    EXPECT_EQ(store.getString(FeatureFlagService::kCacheKey), QString(R"(["voice_call"])"));
  }
}

// At the program's end the shared network manager goes before the services
// and ends their requests as cancelled: a fetch ended so is not retried (its
// retry timer would start after the application is gone) nor logged as failed.
TEST_F(FeatureFlagServiceTest, FetchCancelledByTheNetworkGoingAwayIsNotRetried) {
  // The server holds its answer back, which keeps the request in flight until the manager is
  // deleted under it.
  server_->stallRoute("/features");
  ManualClock clock;
  MemoryPreferenceStore store;
  auto service = makeService(&store, &clock);
  service->init();
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->httpClient()->inFlightCount() == 1; }, 5000));
  delete sharedNetworkAccessManager();
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->httpClient()->inFlightCount() == 0; }, 5000));
  // One more turn of the event loop, so anything still queued by the cancellation has run before
  // the timers and failures are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(clock.activeTimerCount(), 0);
  EXPECT_EQ(service->failedAttempts(), 0);
  clock.advance(60'000);
  EXPECT_EQ(sent_, 1);
  server_->releaseStalled("/features");
}

TEST_F(FeatureFlagServiceTest, AnswerThatIsNotASuccessEnvelopeChangesNothingAndIsNotRetried) {
  // Each body comes with HTTP status 200, so the content must be what rejects it: an error code
  // beside a well-formed feature list, null data, and data without a list.
  const std::vector<QByteArray> bodies = {
      R"({"code":30001,"msg":"nope","data":{"features":["x"]}})",
      R"({"code":0,"data":null})",
      R"({"code":0,"data":{}})",
  };
  for (const QByteArray& body : bodies) {
    SCOPED_TRACE(body.toStdString());
    // The server serves all three bodies, so its counts start afresh for each one.
    server_->resetCallCounts();
    server_->overrideRoute("/features", DevHttpResponse::json(200, body));
    ManualClock clock;
    MemoryPreferenceStore store;
    auto service = makeService(&store, &clock);
    service->init();
    QCoro::waitFor(service->fetchNow());
    // The start-up fetch has ended too: nothing of it is pending on the clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->httpClient()->inFlightCount() == 0; }, 5000));
    // A further round trip through the same client keeps the event loop turning, so a retry
    // wrongly set up after the start-up fetch would show in the timer count.
    ASSERT_TRUE(QCoro::waitFor(service->httpClient()->send(HttpRequest::get("/health"))).ok());
    EXPECT_EQ(clock.activeTimerCount(), 0);
    clock.advance(60'000);
    EXPECT_EQ(server_->callCount("/features"), 2);  // the start-up fetch and ours, no retries
    EXPECT_TRUE(service->flags().isEmpty());
    EXPECT_FALSE(store.contains(FeatureFlagService::kCacheKey));
  }
}

TEST_F(FeatureFlagServiceTest, BrokenCacheIsIgnoredAndAMissingStoreKeepsFlagsInMemory) {
  // Covers text that is not JSON, JSON that is not an array, and an array whose items are not
  // strings. In each case the service becomes ready with no flags.
  for (const QString& cached : {QString("not json"), QString(R"({"a":1})"), QString("[1,2]"), QString()}) {
    SCOPED_TRACE(cached.toStdString());
    MemoryPreferenceStore store;
    store.setString(FeatureFlagService::kCacheKey, cached);
    // No answer can arrive, so the flags seen below come from the cache alone.
    server_->stallRoute("/features");
    auto service = makeService(&store);
    service->init();
    EXPECT_TRUE(service->ready());
    EXPECT_TRUE(service->flags().isEmpty());
  }
  server_->clearRouteOverrides();

  test::LogCapture log;
  MemoryPreferenceStore broken;
  broken.unavailable = "disk gone";
  auto service = makeService(&broken);
  service->init();
  // A store that cannot be used differs from an empty cache: init() leaves the service not ready
  // until a fetch succeeds.
  EXPECT_FALSE(service->ready());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->ready(); }, 5000));  // the fetch made it ready
  EXPECT_EQ(service->flags(), (QStringList{"auth_register", "region_select"}));
  // A second fetch gives the service another occasion to use the store, and the log must still
  // hold a single line about it.
  QCoro::waitFor(service->fetchNow());
  EXPECT_EQ(log.lines().filter("skip feature flags cache: disk gone").size(), 1)
      << log.lines().join("\n").toStdString();
}

}  // namespace
