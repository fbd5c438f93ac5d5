/*
 * Drives the IM link over real local sockets against an in-process server, while a manual clock
 * controls the time the service sees. A typical test connects, makes the server push, stall,
 * refuse or drop something, waits in real time for the traffic to arrive, then advances the clock
 * to fire heartbeats, timeouts and retries at exact milliseconds. The service's sign-in callbacks
 * read and write plain fixture fields, so a test sets an answer before the step that needs it and
 * checks the counters afterwards. Frames recorded by the server and captured log lines supply the
 * other half of the evidence.
 */
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonLimits.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "im/packets/ImFrame.h"

#include "DevServer.h"
#include "LogCapture.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <random>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

// Real milliseconds, unlike the manual clock's: an upper bound on how long the event loop may take
// to deliver socket traffic. Waits end as soon as their condition holds.
constexpr int kLinkWaitMs = 5000;

// Two kinds of time meet here. Socket traffic needs the event loop to run (qWaitFor, qWait), while
// the service's timers follow clock_, which stands still until a test advances it. That is why a
// test can check one millisecond before a deadline and then exactly at it.
class ImLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "secret pass";
    server_ = std::make_unique<DevServer>(settings);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a server that
    // did not start.
    ASSERT_TRUE(server_->start());
    const Json session = Json::parse(server_->issueSessionFor("alice").toStdString());
    token_ = QString::fromStdString(session["access_token"].get<std::string>());
    makeService();
  }

  // Also called in mid-test to swap in a fresh service. The new one is built before the assignment
  // to im_ destroys the old one. Server, clock, counters and stages_ carry over, so a loop that
  // calls this must reset the fields it compares.
  void makeService() {
    auto signIn = std::make_shared<test::TestImSignIn>();
    // The callbacks capture the fixture, not copies of its fields, so a change to token_, route_
    // or refreshStatus_ takes effect at the next call without a new service.
    signIn->tokenValidFor = [this](qint64) { return tokenValid_; };
    signIn->freshToken = [this](bool force) -> QCoro::Task<TokenRefreshStatus> {
      refreshCalls_.push_back(force);
      if (refreshedToken_) {
        // As the auth service does: the new token goes to the link at once.
        token_ = *refreshedToken_;
        // token_ has to be replaced first, because the token callback reads it. This runs before
        // the co_return, so the link has the new token before whoever awaits the refresh learns
        // its status.
        im_->sendReAuth();
      }
      co_return refreshStatus_;
    };
    signIn->token = [this] { return token_; };
    signIn->unauthorized = [this] { ++unauthorized_; };
    signIn->signOut = [this]() -> QCoro::Task<> {
      ++logouts_;
      co_return;
    };
    signIn->route = [this] { return route_; };
    signIn->toLogin = [this] { ++loginShown_; };
    signIn->deviceId = [] { return QStringLiteral("windows_test-device"); };
    ImServiceDeps options(std::move(signIn));
    // Replaces the default jitter with a fixed amount, which makes the retry delays exact: a 1000
    // ms step plus 123 gives 1123 ms.
    options.reconnectJitterMs = [this] { return jitter_; };
    im_ = std::make_unique<ImService>(clock_, std::move(options), test::quietFollowUps());
    QObject::connect(im_.get(), &ImService::stageChanged, [this](ImConnectionStage s) { stages_.push_back(s); });
  }

  dev::ImSocketServer& ims() { return *server_->imServer(); }

  // The failed assertion returns from this helper alone; the calling test records the failure and
  // runs on. On success the server has accepted the auth, not merely the socket.
  void connectAndAuth() {
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kLinkWaitMs))
        << int(im_->stage());
  }

  static Json parsed(const QByteArray& text) { return Json::parse(text.toStdString()); }

  // Declared before the service built on it, hence destroyed after it.
  ManualClock clock_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<ImService> im_;
  QString token_;
  QString route_ = QStringLiteral("/home");
  qint64 jitter_ = 123;
  bool tokenValid_ = true;
  TokenRefreshStatus refreshStatus_ = TokenRefreshStatus::ready;
  std::optional<QString> refreshedToken_;  // what a refresh hands the link, if anything
  // One entry per refresh, holding its force flag: {true} means exactly one refresh, and a forced
  // one.
  std::vector<bool> refreshCalls_;
  // Stage changes in the order they were signalled, across all services a test makes.
  std::vector<ImConnectionStage> stages_;
  int unauthorized_ = 0;
  int logouts_ = 0;
  int loginShown_ = 0;
};

TEST_F(ImLinkTest, SignedInStartAuthenticatesWithSeqOneAndReachesConnected) {
  connectAndAuth();
  // Comparing the whole list also catches a repeated or extra stage that a check of the final
  // stage would miss.
  EXPECT_EQ(stages_, (std::vector<ImConnectionStage>{ImConnectionStage::connecting, ImConnectionStage::authenticating,
                                                     ImConnectionStage::connected}));
  EXPECT_TRUE(im_->isConnected());
  EXPECT_TRUE(im_->isAuthenticated());
  const QList<QByteArray> auths = ims().receivedOf("auth");
  ASSERT_EQ(auths.size(), 1);
  // Key order and values exactly as the server reads them.
  EXPECT_EQ(auths[0].toStdString(), R"({"cmd":"auth","seq":1,"payload":{"token":")" + token_.toStdString() +
                                        R"(","device_id":"windows_test-device","platform":"windows"}})");
}

// A start that asks for the link a frame later reads it as coming from the
// announcement on, and only a failed try shows it as down.
TEST_F(ImLinkTest, AnAnnouncedReconnectReadsAsConnectingUntilItIsTried) {
  im_->announceReconnect();  // no endpoint yet: nothing is coming
  EXPECT_EQ(im_->stage(), ImConnectionStage::disconnected);

  // Setting the endpoint does not open a socket; the connection count below confirms that the
  // announcement does not either.
  im_->setEndpointUrl(server_->imUrl());
  im_->announceReconnect();
  EXPECT_EQ(im_->stage(), ImConnectionStage::connecting);
  EXPECT_TRUE(isNoticePending(im_->notices().windows().offlineUntilMs, clock_.nowMs()));
  EXPECT_EQ(ims().connectionCount(), 0);  // no socket before the reconnect

  im_->reconnectIfConfigured();
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kLinkWaitMs));
  // A single connecting entry, although both the announcement and the reconnect pass through that
  // stage: the real attempt must not signal it again, and the first announcement, made without an
  // endpoint, must signal nothing.
  EXPECT_EQ(stages_, (std::vector<ImConnectionStage>{ImConnectionStage::connecting, ImConnectionStage::authenticating,
                                                     ImConnectionStage::connected}));
}

TEST_F(ImLinkTest, SendIsRefusedWhileTheLinkIsDown) {
  test::LogCapture log;
  EXPECT_FALSE(im_->sendPacket(makeImFrame("ping", 1)));
  EXPECT_FALSE(im_->sendPacket(makeImFrame("agent_output_stop", 1, {{"session_id", "s1"}}), true));
  EXPECT_TRUE(log.contains("❌ agent_output_stop blocked before send connected=false has_channel=false"));
  connectAndAuth();
  // A true result is not taken as delivery, so the next step waits until the server has recorded
  // the frame.
  EXPECT_TRUE(im_->sendPacket(makeImFrame("app_state_set", 5, {{"app_state", "background"}}), true));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("app_state_set").isEmpty(); }, kLinkWaitMs));
}

TEST_F(ImLinkTest, PongsKeepTheLinkAndSilenceDropsItAfterNinetySeconds) {
  connectAndAuth();
  for (int i = 1; i <= 4; ++i) {
    // One heartbeat is 30 s. The pong must be back before the next advance, otherwise the silence
    // would add up over the rounds. The clock stands still during the round trip, so the pong's
    // time equals the current time exactly.
    clock_.advance(ImService::kHeartbeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->lastPongAtMs() == clock_.nowMs(); }, kLinkWaitMs)) << i;
  }
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);

  test::LogCapture log;
  ims().setAnswerPings(false);
  // Start of the silence. The limit is exclusive: at 3 × 30 = 90 s the link is still up, and by
  // the following heartbeat at 120 s it has been dropped.
  const qint64 lastPong = im_->lastPongAtMs();
  clock_.advance(3 * ImService::kHeartbeatMs);  // 90 s after the last pong: still in time
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
  clock_.advance(ImService::kHeartbeatMs);
  EXPECT_TRUE(log.contains("⚠️ Heartbeat timeout, force reconnect"));
  EXPECT_EQ(im_->stage(), ImConnectionStage::reconnecting);
  EXPECT_EQ(clock_.nowMs() - lastPong, 120000);
  EXPECT_TRUE(log.contains("🔄 Reconnecting in 1123ms (attempt 1)"));
}

TEST_F(ImLinkTest, ReconnectDelaysBackOffToThirtySecondsAndRestartAfterAuth) {
  // Read before the server closes, because the last round has to listen on the very port the
  // service keeps trying.
  const quint16 imPort = ims().port();
  ims().close();  // every attempt is refused
  im_->connectTo(QStringLiteral("ws://127.0.0.1:%1/ws").arg(imPort));
  // Each delay is read from the clock: the retry is still waiting one
  // millisecond before it and starts at it.
  const qint64 steps[] = {1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
  // The steps double up to 16 s, and the next would be 32, which is cut to 30. In the third round,
  // for example, the retry is still pending at 4000 + 122 ms and starts at 4123.
  for (int i = 0; i < 10; ++i) {
    // The refusal of the previous attempt arrives through the event loop, so the next retry is not
    // scheduled until real time has passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isReconnectScheduled(); }, kLinkWaitMs)) << "attempt " << i + 1;
    EXPECT_EQ(im_->reconnectAttempt(), i + 1);
    clock_.advance(steps[i] * 1000 + 122);
    EXPECT_TRUE(im_->isReconnectScheduled()) << "attempt " << i + 1 << " came early";
    if (i == 9) {
      // The server returns one millisecond before the tenth retry starts, so that attempt is the
      // first to find it.
      ASSERT_EQ(ims().listen(imPort), imPort);
    }
    clock_.advance(1);
    EXPECT_FALSE(im_->isReconnectScheduled()) << "attempt " << i + 1 << " is late";
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kLinkWaitMs));
  EXPECT_EQ(im_->reconnectAttempt(), 0);

  // After an accepted auth the back-off starts again at one second.
  ims().dropConnections();
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isReconnectScheduled(); }, kLinkWaitMs));
  EXPECT_EQ(im_->reconnectAttempt(), 1);
  clock_.advance(1122);
  EXPECT_TRUE(im_->isReconnectScheduled());
  clock_.advance(1);
  EXPECT_FALSE(im_->isReconnectScheduled());
}

TEST_F(ImLinkTest, JitterStaysBelowSevenHundredMilliseconds) {
  // The default jitter source: the clock's milliseconds modulo 700.
  ImService im(clock_, test::signedOutLink(), test::quietFollowUps());
  // With that source, 1'700'000'000'699 % 700 is 399, so a first retry scheduled at this moment is
  // due after 1399 ms.
  clock_.setNow(1'700'000'000'699);
  im.connectTo(QStringLiteral("ws://127.0.0.1:1/ws"));  // nothing listens on port 1
  ASSERT_TRUE(QTest::qWaitFor([&] { return im.isReconnectScheduled(); }, kLinkWaitMs));
  // The clock shows when the retry starts: the back-off timer fires then.
  const qint64 scheduledAt = clock_.nowMs();
  while (im.isReconnectScheduled() && clock_.nowMs() - scheduledAt < 5000) clock_.advance(1);
  // The loop gives up after 5000 ms, so a retry that never starts fails the upper bound below
  // instead of hanging the test.
  const qint64 delay = clock_.nowMs() - scheduledAt;
  EXPECT_GE(delay, 1000);
  EXPECT_LT(delay, 1700);
}

TEST_F(ImLinkTest, KickReasonsDecideBetweenKeepingAndEndingTheSignIn) {
  // signedOut and loginShown are separate because the last case needs both values: the sign-in
  // ends, but the login page is not opened again when the route is already there.
  struct Case {
    std::optional<QString> reason;
    QString route;
    bool signedOut;
    bool loginShown;
  } cases[] = {
      {QStringLiteral("same_platform_login"), "/home", false, false},
      {QStringLiteral("replaced_by_new_connection"), "/home", false, false},
      {QStringLiteral("token_revoked"), "/home", true, true},
      {std::nullopt, "/home", true, true},
      {QStringLiteral("admin"), "/login", true, false},  // already there
  };
  for (const Case& c : cases) {
    const std::string label = c.reason.value_or("<none>").toStdString();
    makeService();
    // makeService leaves the counters alone, so without this reset a later case would also count
    // the sign-outs of earlier ones.
    logouts_ = loginShown_ = 0;
    route_ = c.route;
    test::LogCapture log;
    connectAndAuth();
    ims().kick(c.reason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::kicked; }, kLinkWaitMs)) << label;
    EXPECT_TRUE(log.contains("⚠️ Kicked by server: " + c.reason.value_or("unknown"))) << label;
    EXPECT_EQ(logouts_, c.signedOut ? 1 : 0) << label;
    EXPECT_EQ(loginShown_, c.loginShown ? 1 : 0) << label;
    EXPECT_FALSE(im_->isReconnectScheduled()) << label;
    EXPECT_FALSE(im_->linkWanted()) << label;
    // A minute is longer than the longest back-off of 30 s plus jitter and spans two heartbeats,
    // so a leftover timer would have fired by now.
    clock_.advance(60000);  // nothing restores the link on its own
    EXPECT_EQ(im_->stage(), ImConnectionStage::kicked) << label;
  }
}

TEST_F(ImLinkTest, RefusedAuthKeepsSignInOrRefreshesByCode) {
  // Code 10003 leads to a plain retry without a refresh, while 401 forces one refresh. After that
  // the outcome decides: a temporary failure still retries, and an invalid session reports
  // unauthorized once and stops the link.
  struct Case {
    QList<int> codes;
    TokenRefreshStatus refresh;
    std::vector<bool> refreshCalls;
    int unauthorized;
    bool reconnects;
  } cases[] = {
      {{10003}, TokenRefreshStatus::ready, {}, 0, true},
      {{401}, TokenRefreshStatus::ready, {true}, 0, true},
      {{401}, TokenRefreshStatus::temporaryFailure, {true}, 0, true},
      {{401}, TokenRefreshStatus::invalidSession, {true}, 1, false},
  };
  for (const Case& c : cases) {
    makeService();
    refreshCalls_.clear();
    unauthorized_ = 0;
    refreshStatus_ = c.refresh;
    // Queued before connecting, so the first auth meets it. Each case queues a single code, which
    // leaves the retry's auth to succeed.
    ims().failNextAuths(c.codes);
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !refreshCalls_.empty() || im_->stage() == ImConnectionStage::reconnecting; }, kLinkWaitMs));
    // The refused auth has been handled once its outcome shows.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return refreshCalls_ == c.refreshCalls && unauthorized_ == c.unauthorized &&
                 im_->isReconnectScheduled() == c.reconnects;
        },
        kLinkWaitMs))
        << c.codes[0];
    // These repeat the waited-for condition part by part, so a timeout shows which value differed.
    EXPECT_EQ(refreshCalls_, c.refreshCalls) << c.codes[0];
    EXPECT_EQ(unauthorized_, c.unauthorized) << c.codes[0];
    // Even an invalid session does not go through the signOut callback; it is reported through
    // unauthorized.
    EXPECT_EQ(logouts_, 0);
    EXPECT_EQ(im_->isReconnectScheduled(), c.reconnects) << c.codes[0];
    if (c.reconnects) {
      clock_.advance(1123);
      EXPECT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kLinkWaitMs));
    }
  }
}

TEST_F(ImLinkTest, AuthAckWithTextZeroIsARefusal) {
  // A scripted ack: the socket is open, then the server answers "0" as text.
  ims().setStalled(true);
  // While stalled, the server records the auth but does not answer it, so the pushed ack is the
  // first answer. Its seq 1 matches the first auth, which leaves the type of the code as the
  // reason for refusal: the number 0 accepts, the text "0" does not, although the log prints both
  // alike.
  im_->connectTo(server_->imUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("auth").isEmpty(); }, kLinkWaitMs));
  test::LogCapture log;
  ims().push(R"({"cmd":"auth_ack","seq":1,"payload":{"code":"0"}})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("❌ Auth failed: code=0"); }, kLinkWaitMs));
  EXPECT_FALSE(im_->isAuthenticated());
}

TEST_F(ImLinkTest, MissingAuthAckRecyclesTheLinkAfterTwelveSeconds) {
  ims().setStalled(true);
  test::LogCapture log;
  im_->connectTo(server_->imUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("auth").isEmpty(); }, kLinkWaitMs));
  // The clock has not moved since the auth went out, so the deadline lies exactly
  // kHandshakeTimeoutMs ahead despite the real time spent waiting.
  clock_.advance(ImService::kHandshakeTimeoutMs - 1);
  EXPECT_EQ(im_->stage(), ImConnectionStage::authenticating);
  clock_.advance(1);
  EXPECT_TRUE(log.contains("⚠️ auth handshake timeout, reconnecting..."));
  EXPECT_EQ(im_->stage(), ImConnectionStage::reconnecting);
}

// Only the answer to the re_auth the link waits for counts, once. An
// unsolicited re_auth_ack used to refresh the token and send re_auth (twice,
// under one seq), and stopped the watchdog of a handshake under way.
TEST_F(ImLinkTest, ReAuthAckAnswersOnlyTheReAuthThatWaitsForIt) {
  connectAndAuth();
  int accepted = 0;
  QObject::connect(im_.get(), &ImService::reAuthAccepted, [&] { ++accepted; });
  // Reads the server's record afresh on each call, giving the seq of every re_auth so far in order
  // of arrival.
  const auto reAuthSeqs = [&] {
    std::vector<qint64> seqs;
    for (const QByteArray& f : ims().receivedOf("re_auth")) seqs.push_back(parsed(f)["seq"].get<qint64>());
    return seqs;
  };
  // One ack carries a seq nobody waits for and a refusal, the other has no seq and an acceptance.
  // Taken by mistake, the first would show as a refresh and the second as an accepted count.
  for (const char* unsolicited : {R"({"cmd":"re_auth_ack","seq":5,"payload":{"code":401,"msg":"no"}})",
                                  R"({"cmd":"re_auth_ack","payload":{"code":0,"expires_in":60}})"}) {
    ims().push(unsolicited);
  }
  // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
  // reaction time to show.
  QTest::qWait(200);
  EXPECT_TRUE(refreshCalls_.empty());
  EXPECT_TRUE(reAuthSeqs().empty());
  EXPECT_EQ(accepted, 0);

  // A refused re_auth: the refresh hands the link the new token (which sends
  // re_auth), and no second one follows; the accepted answer counts once.
  refreshedToken_ = token_;
  // The good token must be saved before this overwrites it. The chain is then: re_auth with
  // "stale", refusal, forced refresh, token_ restored, second re_auth, acceptance.
  token_ = QStringLiteral("stale");
  im_->sendReAuth();
  ASSERT_TRUE(QTest::qWaitFor([&] { return accepted == 1; }, kLinkWaitMs));
  QTest::qWait(200);
  EXPECT_EQ(refreshCalls_, std::vector<bool>{true});
  const std::vector<qint64> seqs = reAuthSeqs();
  // One re_auth with the stale token and one from the refresh. A third would mean the finished
  // refresh had triggered another send.
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_NE(seqs[0], seqs[1]);
  EXPECT_EQ(accepted, 1);

  // A late copy of an answer already taken changes nothing either.
  ims().push(QByteArray(R"({"cmd":"re_auth_ack","seq":)") + QByteArray::number(seqs[1]) +
             R"(,"payload":{"code":401}})");
  // The copy carries a seq that really was used and code 401, so taking it again would show as a
  // second refresh.
  QTest::qWait(200);
  EXPECT_EQ(refreshCalls_.size(), 1u);
  EXPECT_EQ(reAuthSeqs().size(), 2u);
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
}

// Runs a request and keeps its outcome for the test to inspect.
struct RequestProbe {
  std::optional<RequestOutcome> outcome;
  // The coroutine writes to this probe and uses im after it resumes, so both must outlive it. kind
  // and payload are taken by value and live in the coroutine's frame. An empty outcome means the
  // request is still pending.
  QCoro::Task<> run(ImService& im, QString kind, Json payload) {
    outcome = co_await im.request(std::move(kind), std::move(payload), "send failed", "no reply");
  }
};

TEST_F(ImLinkTest, RequestIsAnsweredBySeqOrFailsAfterItsTimeout) {
  // The server's echo answers the request (not the agent's skills).
  ims().setRequestHandler("agent_skill_enable", {});
  RequestProbe refused;
  auto refusedTask = refused.run(*im_, "agent_skill_enable", Json::object());
  // Checked without running the event loop: with the link down, the request fails within the call
  // itself.
  ASSERT_TRUE(refused.outcome.has_value());
  EXPECT_EQ(refused.outcome->error, QStringLiteral("send failed"));

  connectAndAuth();
  RequestProbe answered;
  auto answeredTask = answered.run(*im_, "agent_skill_enable", {{"skill", "x"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered.outcome.has_value(); }, kLinkWaitMs));
  ASSERT_TRUE(answered.outcome->ok) << answered.outcome->error.toStdString();
  EXPECT_EQ(answered.outcome->value["echo"]["skill"], "x");
  const Json sent = parsed(ims().receivedOf("agent_skill_enable").first());
  EXPECT_TRUE(sent["seq"].is_number_integer());
  // The bound tells the units apart: current epoch time has about 13 digits in milliseconds and 16
  // in microseconds, so a millisecond seq would fail.
  EXPECT_GT(sent["seq"].get<qint64>(), 1'000'000'000'000'000);  // microseconds

  ims().ignoreRequests("agent_skill_disable");
  RequestProbe silent;
  auto silentTask = silent.run(*im_, "agent_skill_disable", Json::object());
  // Ensures the request is really out before its timeout is played through; otherwise the failure
  // could come from the sending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("agent_skill_disable").isEmpty(); }, kLinkWaitMs));
  clock_.advance(ImService::kRequestTimeoutMs - 1);
  EXPECT_FALSE(silent.outcome.has_value());
  clock_.advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.outcome.has_value(); }, kLinkWaitMs));
  EXPECT_EQ(silent.outcome->error, QStringLiteral("no reply"));
}

TEST_F(ImLinkTest, DisconnectFailsBindRequestAtOnceButAuditWaits) {
  connectAndAuth();
  // Both kinds must be muted before they are sent, or the server's answer could complete them
  // ahead of the disconnect.
  ims().ignoreRequests("agent_session_bind");
  ims().ignoreRequests("audit_list_spans");
  RequestProbe bind, audit;
  auto bindTask = bind.run(*im_, "agent_session_bind", Json::object());
  auto auditTask = audit.run(*im_, "audit_list_spans", Json::object());
  im_->disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bind.outcome.has_value(); }, kLinkWaitMs));
  // The text is neither of the two the probe passes in, which separates this failure from a failed
  // send or a timeout.
  EXPECT_EQ(bind.outcome->error, i18n("connection_disconnected"));
  EXPECT_FALSE(audit.outcome.has_value());
  // No clock time has passed since the request, so one full timeout ends it, although the link it
  // was sent on is long gone.
  clock_.advance(ImService::kRequestTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return audit.outcome.has_value(); }, kLinkWaitMs));
  EXPECT_EQ(audit.outcome->error, QStringLiteral("no reply"));
}

TEST_F(ImLinkTest, CallSignallingPassesAMainChainBusyWithStoreWork) {
  connectAndAuth();
  std::vector<std::string> seen;
  im_->router().setHandler("pull_sync_resp", [&](const InboundPacket&) -> QCoro::Task<> {
    seen.push_back("sync start");
    // Sleeps on the manual clock, so the handler stays suspended until the test advances it,
    // however long the event loop runs. The call frame therefore has to get past a chain that is
    // certainly busy.
    co_await sleepFor(clock_, 5000);
    seen.push_back("sync end");
  });
  im_->router().fastPath().call = [&](const QString& cmd, const Json&) { seen.push_back(cmd.toStdString()); };
  ims().push(R"({"cmd":"pull_sync_resp","seq":1,"payload":{}})");
  ims().push(R"({"cmd":"call:ring","seq":2,"payload":{"call_id":"c"}})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, kLinkWaitMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"sync start", "call:ring"}));
  clock_.advance(5000);
  // No wait is needed: the sleeping handler resumes while the clock advances.
  EXPECT_EQ(seen.back(), "sync end");
}

TEST_F(ImLinkTest, PushMsgIsAcknowledgedBeforeItIsHandled) {
  connectAndAuth();
  ims().push(R"({"cmd":"push_msg","seq":3,"payload":{"msg_id":"9001"}})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("push_ack").isEmpty(); }, kLinkWaitMs));
  // The ack names the message by the msg_id from the payload, still as text, not by the frame's
  // seq.
  EXPECT_EQ(parsed(ims().receivedOf("push_ack").first())["payload"]["msg_id"], "9001");
}

// Builds count numbered members plus client_msg_id, so the payload has count + 1. For 2 it is
// {"k0":0,"k1":1,"client_msg_id":"many"}; the closing member also takes up the last comma.
QByteArray manyKeys(int count) {
  QByteArray text = R"({"cmd":"send_ack","payload":{)";
  for (int i = 0; i < count; ++i) text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
  return text + R"("client_msg_id":"many"}})";
}

// Generated garbage from the server: no crash, no stall, the link stays up
// and still answers requests.
TEST_F(ImLinkTest, MalformedInboundFramesLeaveTheLinkUsable) {
  connectAndAuth();
  int handled = 0;
  im_->router().setHandler("send_ack", [&](const InboundPacket& p) -> QCoro::Task<> {
    // Counts just the valid frame's id, so other well-formed send_ack frames, such as the one with
    // "many", do not end the wait below.
    handled += p.payload.at("client_msg_id").get<std::string>() == "ok" ? 1 : 0;  // throws on the wrong shape
    co_return;
  });
  test::LogCapture log;
  std::vector<QByteArray> frames = {
      "", "nope", "[1,2]", "null", R"({"cmd":5})", R"({"cmd":"send_ack","payload":7})",
      R"({"cmd":"send_ack","payload":{"client_msg_id":[]}})", R"({"cmd":"kicked\u0000","payload":{}})",
      R"({"cmd":"\u004bicked"})", R"({"cmd":"agent_skill_enable_resp","seq":{"x":1}})",
      QByteArray(20000, '[') + QByteArray(20000, ']'),
      // Deep nesting inside a text field, and a map beyond the member cap.
      R"({"cmd":"send_ack","payload":{"client_msg_id":")" + QByteArray(100000, '[') + R"("}})",
      manyKeys(kMaxJsonObjectMembers + 1)};
  // Holds é both as raw UTF-8 and as a JSON escape, so a cut can fall inside a two-byte character
  // or in the middle of an escape.
  const QByteArray valid = R"({"cmd":"send_ack","seq":1,"payload":{"client_msg_id":"ok","text":"é\u00e9"}})";
  // A fixed seed yields the same frames on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 80; ++i) {
    // The length is at most size - 1, so the final brace is missing from every cut.
    QByteArray cut = valid.left(int(rng() % valid.size()));
    // Odd rounds also overwrite one byte with a character from '!' to 'z'. The empty check guards
    // the modulo against zero.
    if (i % 2 && !cut.isEmpty()) cut[int(rng() % cut.size())] = char('!' + rng() % 90);
    frames.push_back(cut);
  }
  for (const QByteArray& f : frames) ims().push(f);
  // Sent last, so its arrival in the handler shows that the link still reads after all the
  // garbage.
  ims().push(valid);
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled >= 1; }, kLinkWaitMs));
  EXPECT_TRUE(log.contains("❌ Parse error: "));
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
  EXPECT_TRUE(im_->isAuthenticated());

  // The frames above tested reading; a request that gets its answer shows that sending and
  // matching replies still work too.
  ims().setRequestHandler("agent_skill_enable", {});
  RequestProbe after;
  auto afterTask = after.run(*im_, "agent_skill_enable", Json::object());
  ASSERT_TRUE(QTest::qWaitFor([&] { return after.outcome.has_value(); }, kLinkWaitMs));
  EXPECT_TRUE(after.outcome->ok);
}

TEST_F(ImLinkTest, LateCloseOfAnOldSocketLeavesTheNewLinkAlone) {
  connectAndAuth();
  im_->disconnect();
  EXPECT_EQ(im_->stage(), ImConnectionStage::disconnected);
  // The stage was disconnected just before, so this waits for the new socket's auth and cannot
  // pass on the old connected stage.
  connectAndAuth();
  // The first socket's close reaches both ends; the new link stays up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ims().authenticatedCount() == 1; }, kLinkWaitMs));
  // The old socket's close has been handled once the server holds only the
  // new link's connection and a ping over the new link comes back.
  const qint64 pongBefore = im_->lastPongAtMs();
  clock_.advance(ImService::kHeartbeatMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->lastPongAtMs() > pongBefore; }, kLinkWaitMs));
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
  // stages_ covers both connections. Had the old close been charged to the new link, an entry
  // would remain here even if the link had recovered since.
  EXPECT_EQ(std::count(stages_.begin(), stages_.end(), ImConnectionStage::reconnecting), 0);
}

}  // namespace
