// The session REST reads against the development back end: replies read
// into records, refusals, the detail chain, shared requests and caches.
#include "sessions/rest/SessionIds.h"
#include "sessions/rest/SessionRestClient.h"

#include "LogCapture.h"
#include "QtPrinters.h"
#include "SessionSyncTestFixture.h"

using namespace nolu;
using nolu::testing::SessionSyncFixture;

namespace {

dev::DevHttpResponse reply(int status, const std::string& body) {
  return dev::DevHttpResponse::json(status, QByteArray::fromStdString(body));
}

// The start account's session with the demo agent.
constexpr int kDemoSessions = 1;

class SessionRestClientTest : public SessionSyncFixture {
 protected:
  SessionRestClient client() { return SessionRestClient(*service_); }
  SessionListResult page(int limit, qint64 offset) {
    SessionRestClient c = client();
    return drive(c.fetchSessionPage(limit, offset));
  }
  SessionDetailResult detail(const QString& sid) { return drive(service_->fetchSessionDetail(sid)); }
  QString privateWithBob() { return msg().createSession(QStringLiteral("private"), {alice_, bob_}); }
};

TEST_F(SessionRestClientTest, SessionIdsAreCheckedAndEncodedAsOnePathSegment) {
  EXPECT_TRUE(isAcceptableSessionId(QStringLiteral(" s1 ")));
  for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("a\nb"), QStringLiteral("a\x01"),
                             QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")}) {
    EXPECT_FALSE(isAcceptableSessionId(bad)) << bad.toStdString();
  }
  EXPECT_EQ(sessionIdPathSegment(QStringLiteral(" a/b?c#d%e f ")), QStringLiteral("a%2Fb%3Fc%23d%25e%20f"));
  EXPECT_EQ(sessionIdPathSegment(QStringLiteral("..")), QStringLiteral(".."));  // unreserved; callers refuse it
}

TEST_F(SessionRestClientTest, ListPageReadsSummariesAndCountsSkippedElementsInTheOffset) {
  server_->overrideRoute(QStringLiteral("/sessions/list"),
                         reply(200, R"({"code":0,"msg":"ok","data":{"list":[{"session_id":" s1 ","session_type":"2",
        "updated_at":9999999999,"unread":-3},{"title":"no id"},{"session_id":"s2","peer":{"id":"u9","type":2},
        "is_pinned":"1","pinned_at":10000000000}],"has_more":"true","cursor":"77"}})"));
  const SessionListResult r = page(3, 10);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.items.size(), 2);
  EXPECT_EQ(r.items[0].session_id, QStringLiteral("s1"));
  EXPECT_EQ(r.items[0].type, QStringLiteral("group"));
  EXPECT_EQ(r.items[0].updated_at, 9999999999000);
  EXPECT_EQ(r.items[0].unread, 0);
  EXPECT_EQ(r.items[1].peer_id, QStringLiteral("u9"));
  EXPECT_TRUE(r.items[1].is_pinned);
  EXPECT_EQ(r.items[1].pinned_at, 10000000000);
  EXPECT_EQ(r.nextOffset, 13);
  EXPECT_FALSE(r.hasMore) << "has_more as text is not true";
  EXPECT_EQ(r.cursor, 77);
  EXPECT_EQ(server_->lastRequest(QStringLiteral("/sessions/list")).queryValue(QStringLiteral("offset")),
            QStringLiteral("10"));
}

TEST_F(SessionRestClientTest, RefusedAndLostListAndSyncRequestsAreReportedByTheirFlags) {
  struct Case {
    const char* name;
    std::optional<dev::DevHttpResponse> response;  // none: the connection drops
    bool ok;
    int status;
    bool rateLimited;
    bool networkError;
  };
  const Case cases[] = {
      {"bad data", reply(200, R"({"code":0,"data":"x"})"), false, 200, false, false},
      {"business code", reply(200, R"({"code":7,"msg":"no"})"), false, 200, false, false},
      {"code as text", reply(200, R"({"code":"0","data":{"list":[]}})"), false, 200, false, false},
      {"rate limited", reply(429, R"({"code":10005,"msg":"slow down"})"), false, 429, true, false},
      {"bare 502", dev::DevHttpResponse{502, {}, "gateway"}, false, 502, false, false},
      {"dropped", std::nullopt, false, 0, false, true},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/sessions/list", "/sessions/sync"}) {
      const QString route = QString::fromLatin1(path);
      if (c.response) {
        server_->overrideRoute(route, *c.response);
      } else {
        server_->dropRoute(route);
      }
    }
    const SessionListResult listed = page(40, 0);
    SessionRestClient sc = client();
    const SessionSyncResult synced = drive(sc.syncSince(5));
    for (const auto& [okFlag, status, limited, network] :
         {std::tuple{listed.ok, listed.httpStatus, listed.rateLimited, listed.networkError},
          std::tuple{synced.ok, synced.httpStatus, synced.rateLimited, synced.networkError}}) {
      EXPECT_EQ(okFlag, c.ok) << c.name;
      EXPECT_EQ(status, c.status) << c.name;
      EXPECT_EQ(limited, c.rateLimited) << c.name;
      EXPECT_EQ(network, c.networkError) << c.name;
    }
    server_->clearRouteOverrides();
  }
}

TEST_F(SessionRestClientTest, SyncDropsBlankAndNullDeletedIds) {
  server_->overrideRoute(QStringLiteral("/sessions/sync"),
                         reply(200, R"({"code":0,"data":{"list":[],"deleted_session_ids":["",null," s1 "],
                           "cursor":12,"has_more":false}})"));
  SessionRestClient c = client();
  const SessionSyncResult r = drive(c.syncSince(-4));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.deletedSessionIds, QStringList{QStringLiteral("s1")});
  EXPECT_EQ(r.cursor, 12);
  EXPECT_EQ(server_->lastRequest(QStringLiteral("/sessions/sync")).queryValue(QStringLiteral("since")),
            QStringLiteral("0"));
}

TEST_F(SessionRestClientTest, FullListingPagesToTheEndBeyondAThousandSessions) {
  msg().seedSessions(alice_, 1234, 0);
  SessionRestClient c = client();
  const SessionListResult r = drive(c.fetchAllSessions());
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.hasMore);
  EXPECT_EQ(r.items.size(), 1234 + kDemoSessions);
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 7);
  EXPECT_GT(r.cursor, 0);
}

TEST_F(SessionRestClientTest, ListingThatNeverEndsOrFailsMidwayIsNotOk) {
  // An empty page that still says more: the listing stops, not ok.
  server_->overrideRoute(QStringLiteral("/sessions/list"),
                         reply(200, R"({"code":0,"data":{"list":[],"has_more":true,"cursor":3}})"));
  SessionRestClient c = client();
  SessionListResult r = drive(c.fetchAllSessions());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 1);
  server_->overrideRoute(QStringLiteral("/sessions/list"), reply(500, R"({"code":50001,"msg":"down"})"));
  r = drive(c.fetchAllSessions());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.httpStatus, 500);
}

TEST_F(SessionRestClientTest, DetailOutcomesKeepAccessLossForTheServersOwnCode) {
  test::LogCapture log;
  const QString sid = privateWithBob();
  struct Case {
    const char* name;
    std::optional<dev::DevHttpResponse> response;
    qint64 code;
    int status;
    bool networkError;
    bool accessLost;
  };
  const Case cases[] = {
      {"success", std::nullopt, 0, 200, false, false},
      {"bare 403 from a proxy", dev::DevHttpResponse{403, {}, "<html>forbidden</html>"}, 50001, 403, false, false},
      {"bare 404", dev::DevHttpResponse{404, {}, ""}, 50001, 404, false, false},
      {"envelope 4003", reply(403, R"({"code":4003,"msg":"gone"})"), 4003, 403, false, true},
      {"envelope 4004", reply(404, R"({"code":4004,"msg":"gone"})"), 4004, 404, false, true},
      {"code 0 without data", reply(200, R"({"code":0,"data":[]})"), 50001, 200, false, false},
      {"business code", reply(200, R"({"code":10005,"msg":"busy"})"), 10005, 200, false, false},
  };
  for (const Case& c : cases) {
    service_->resetForSignOut();
    if (c.response) server_->overrideRoute(QStringLiteral("/sessions/detail"), *c.response);
    const SessionDetailResult r = detail(sid);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.httpStatus, c.status) << c.name;
    EXPECT_EQ(r.networkError, c.networkError) << c.name;
    EXPECT_EQ(r.accessLost(), c.accessLost) << c.name;
    EXPECT_EQ(r.succeeded(), c.code == 0) << c.name;
    server_->clearRouteOverrides();
  }
  // No reply at all: a failure with the network flag, never code 0.
  service_->resetForSignOut();
  server_->dropRoute(QStringLiteral("/sessions/detail"));
  const SessionDetailResult lost = detail(sid);
  EXPECT_EQ(lost.code, 50001);
  EXPECT_TRUE(lost.networkError);
  EXPECT_FALSE(lost.succeeded());
}

TEST_F(SessionRestClientTest, BlankOrControlCharacterIdsAreRefusedWithoutARequest) {
  for (const QString& bad : {QStringLiteral("  "), QStringLiteral("s1\r\nX-Evil: 1")}) {
    const SessionDetailResult r = detail(bad);
    EXPECT_EQ(r.code, 10003);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_FALSE(r.message.isEmpty());
  }
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/detail")), 0);
}

TEST_F(SessionRestClientTest, DetailRequestsRunOneAfterAnotherAtLeast120MsApartAndShareOneIdsRequest) {
  const QString a = privateWithBob();
  const QString b = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("G"));
  const QString c = msg().createSession(QStringLiteral("group"), {alice_}, QStringLiteral("Solo"));
  std::vector<std::optional<SessionDetailResult>> results(4);
  std::vector<QCoro::Task<>> waits;
  const QString ids[] = {a, b, a, c};
  for (int i = 0; i < 4; ++i) {
    waits.push_back(service_->fetchSessionDetail(ids[i]).then(
        [&results, i](SessionDetailResult r) { results[size_t(i)] = std::move(r); }));
  }
  EXPECT_TRUE(service_->isDetailInFlight(a));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock_.advance(5);
        return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
      },
      20000));
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/detail")), 3) << "the second caller of a shares its request";
  EXPECT_EQ(*results[0], *results[2]);
  ASSERT_EQ(detailTimes_.size(), 3);
  for (int i = 1; i < detailTimes_.size(); ++i) EXPECT_GE(detailTimes_[i] - detailTimes_[i - 1], 120);
  for (const auto& r : results) EXPECT_TRUE(r->succeeded());
}

TEST_F(SessionRestClientTest, DetailCachesExpireAtTheirTimes) {
  const QString sid = privateWithBob();
  auto calls = [&] { return server_->callCount(QStringLiteral("/sessions/detail")); };
  ASSERT_TRUE(detail(sid).succeeded());
  clock_.advance(100'000);
  EXPECT_TRUE(detail(sid).succeeded());
  EXPECT_EQ(calls(), 1) << "within 180 s the cached detail answers";
  clock_.advance(81'000);
  EXPECT_TRUE(detail(sid).succeeded());
  EXPECT_EQ(calls(), 2);
  service_->dropCachedDetail(sid);
  detail(sid);
  EXPECT_EQ(calls(), 3);

  struct Backoff {
    const char* name;
    std::optional<dev::DevHttpResponse> response;  // none: dropped
    qint64 keepMs;
  };
  const Backoff backoffs[] = {
      {"429", reply(429, R"({"code":429,"msg":"slow"})"), 5000},
      {"code 10005", reply(200, R"({"code":10005,"msg":"slow"})"), 5000},
      {"no reply", std::nullopt, 2000},
      {"code 1", reply(200, R"({"code":1,"msg":"no"})"), 1000},
  };
  for (const Backoff& b : backoffs) {
    service_->resetForSignOut();
    if (b.response) {
      server_->overrideRoute(QStringLiteral("/sessions/detail"), *b.response);
    } else {
      server_->dropRoute(QStringLiteral("/sessions/detail"));
    }
    detail(sid);
    const int before = calls();
    const qint64 failedAt = clock_.nowMs();
    // drive() moves the clock while it waits; the back-off counts from the
    // moment the failure was stored, which is at most a few steps later.
    clock_.setNow(failedAt + b.keepMs - 200);
    EXPECT_FALSE(detail(sid).succeeded()) << b.name;
    EXPECT_EQ(calls(), before) << b.name << ": the stored failure answers";
    clock_.setNow(failedAt + b.keepMs + 200);
    server_->clearRouteOverrides();
    EXPECT_TRUE(detail(sid).succeeded()) << b.name;
    EXPECT_EQ(calls(), before + 1) << b.name;
  }
}

}  // namespace

namespace {

// The service goes (sign-out, shutdown) while a detail request is on the
// wire: the request ends with the client's failure and touches nothing of the
// service afterwards.
TEST_F(SessionRestClientTest, ADetailRequestOutlivingItsServiceEndsWithoutTouchingIt) {
  const QString sid = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  std::optional<SessionDetailResult> out;
  auto task = service_->fetchSessionDetail(sid).then([&out](SessionDetailResult r) { out = std::move(r); });
  service_.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
  EXPECT_NE(out->code, 0);
  clock_.advance(1000);  // the chain's pause would have run on the gone service's clock
}

}  // namespace
