/*
 * Tests signing in by QR code from both sides: the panel that shows a code and waits, and the
 * signed-in device that scans it and answers. On the showing side the fixture builds a service and
 * a controller, moves the clock to make polls happen and changes the session on the server between
 * them. The scanning side feeds links to a handler whose question to the user is replaced by a
 * fixed answer. To prove that nothing more happens, a test sends one more request through the same
 * client before it compares counts.
 */
#include "auth/SignInTestSupport.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginScanHandler.h"
#include "auth/login/QrLoginService.h"
#include "core/i18n/Translations.h"
#include "core/qr/QrCodeItem.h"
#include "support/QtPrinters.h"

#include <QProcess>

using namespace nolu;
using namespace nolu::test;

namespace {

class SignInQrTest : public SignInFixture {
 public:
  // Built from the bottom up: the service refers to the fixture's auth service and the controller
  // to both, so the base SetUp has to come first.
  void SetUp() override {
    SignInFixture::SetUp();
    service = std::make_unique<QrLoginService>(*auth, clock);
    QrLoginControllerDeps o{
        .auth = *auth,
        .service = *service,
    };
    qr = std::make_unique<QrLoginController>(clock, std::move(o));
  }
  // Undone in the reverse order, with the controller closed before the service it uses goes away.
  // The null check covers a SetUp that did not get as far as making the controller.
  void TearDown() override {
    if (qr) qr->onClose();
    qr.reset();
    service.reset();
    SignInFixture::TearDown();
  }

  // Counts since the last reset of the server's counters, not since the current code was shown.
  int polls() const { return server->callCount("/auth/qr/status"); }
  // One tick of the poll timer, and its reply.
  void tick() {
    const int before = polls();
    clock.advance(qr->pollIntervalMs());
    // Arrival at the server is awaited before the end of the poll, because pollInFlight is also
    // false when no poll has started. A failed ASSERT in here leaves this helper only, and the
    // test goes on.
    ASSERT_TRUE(waitFor([&] { return polls() == before + 1; }));
    ASSERT_TRUE(waitFor([&] { return !qr->pollInFlight(); }));
  }
  // The first poll follows the new code without any tick. Waiting for a total of exactly 1 means
  // the poll count must be zero when this is called.
  void startShown() {
    qr->startIfIdle();
    ASSERT_TRUE(waitFor([&] { return !qr->qrText().isEmpty() && polls() == 1 && !qr->pollInFlight(); }));
    EXPECT_EQ(qr->statusText(), i18n("login_qr_status_pending_scan"));
  }
  // Names the session created last, so it changes its meaning as soon as another one is created.
  QString sessionId() const { return server->authFlows()->lastQrSessionId(); }
  // One more request through the service's client and back: whatever the
  // client had received before has been handed on by then.
  void roundTrip() {
    const HttpResult r = QCoro::waitFor(service->httpClient()->send(HttpRequest::get("/health")));
    ASSERT_TRUE(r.ok());
  }

  // Declared before the controller, so that it would also be destroyed after it.
  std::unique_ptr<QrLoginService> service;
  std::unique_ptr<QrLoginController> qr;
};

// What an independent reader makes of the code as the panel paints it.
QString decodeWithZbar(const QImage& image, const QString& folder) {
  const QString path = folder + "/qr.png";
  image.save(path);
  QProcess zbar;
  // Needs the zbarimg program. With --raw it prints the content alone, without the type of code in
  // front.
  zbar.start("zbarimg", {"--raw", "-q", path});
  // Also taken when the program cannot be started. The returned text then appears in the failed
  // comparison and tells why.
  if (!zbar.waitForFinished(20'000)) return "(zbarimg did not finish)";
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST_F(SignInQrTest, TheCodeShowsExactlyTheServersTextAndDecodesToIt) {
  startShown();
  const QString text = qr->qrText();
  EXPECT_TRUE(text.startsWith("nolu://auth/qr-login?sid=" + sessionId() + "&qt=")) << text.toStdString();
  EXPECT_EQ(qr->expiresIn(), 120);
  EXPECT_TRUE(qr->isPolling());
  const QrMatrix matrix = QrMatrix::encode(text);
  // A width of 0 would leave nothing to paint or decode.
  ASSERT_GT(matrix.width, 0);
  // 190 pixels including a 10-pixel margin, as the panel paints it.
  EXPECT_EQ(decodeWithZbar(renderQrImage(matrix, 190, 10), dir.path()), text);
}

TEST_F(SignInQrTest, AConfirmedSessionIsExchangedOnceAndSignsIn) {
  startShown();
  tick();
  EXPECT_EQ(qr->qrStatus(), "pending_scan");
  // Nobody is signed in here, so the fallback id "10001" is the one used; the session then belongs
  // to demo.
  ASSERT_TRUE(server->authFlows()->confirmQrSession(sessionId(), auth->currentUserId().value_or("10001")));
  tick();
  // The exchange is a second request that follows the poll's reply, so the end of the tick does
  // not yet mean signed in.
  ASSERT_TRUE(waitFor([&] { return auth->isLoggedIn(); }));
  ASSERT_TRUE(waitFor([&] { return !qr->loading(); }));
  EXPECT_EQ(server->callCount("/auth/qr/exchange"), 1);
  EXPECT_EQ(qr->qrStatus(), "confirmed");
  EXPECT_EQ(qr->scannerNickname(), "Demo");
  EXPECT_EQ(qr->errorText(), "");
  EXPECT_FALSE(qr->isPolling());
  EXPECT_EQ(auth->currentUser()->username, "demo");
  // No further polls once exchanged: a tick inside advance() would have
  // started one at once.
  const int pollsBefore = polls();
  clock.advance(5000);
  EXPECT_FALSE(qr->pollInFlight());
  roundTrip();
  EXPECT_EQ(polls(), pollsBefore);
  EXPECT_EQ(server->callCount("/auth/qr/exchange"), 1);
}

TEST_F(SignInQrTest, FourFailedPollsKeepPollingAndTheFifthStopsIt) {
  startShown();
  server->overrideRoute("/auth/qr/status", dev::DevHttpResponse::json(503, R"({"code":50301,"msg":"busy"})"));
  // One short of the limit: polling goes on, with the server's message on show.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_TRUE(qr->isPolling());
  EXPECT_EQ(qr->errorText(), "busy");
  EXPECT_EQ(qr->consecutiveFailures(), 4);

  server->clearRouteOverride("/auth/qr/status");
  // One good reply clears both the count and the error, so the failures before it no longer
  // matter.
  tick();
  EXPECT_EQ(qr->consecutiveFailures(), 0);
  EXPECT_EQ(qr->errorText(), "");

  server->overrideRoute("/auth/qr/status", dev::DevHttpResponse::json(502, "gateway down"));
  // Five more are needed although four came earlier: the limit is five in a row, not five in all.
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_FALSE(qr->isPolling());
  EXPECT_EQ(qr->errorText(), i18n("login_qr_poll_network_error"));
  EXPECT_FALSE(qr->qrText().isEmpty());  // the code stays
  const int after = polls();
  clock.advance(10'000);
  EXPECT_FALSE(qr->pollInFlight());
  roundTrip();
  EXPECT_EQ(polls(), after);
}

TEST_F(SignInQrTest, FinalStatusesStopPollingWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(SignInQrTest&)> act;
    QString error;
  };
  // Each action changes the session on the server, as the other device or the passing of time
  // would; the panel learns of it at its next poll.
  const Case cases[] = {
      {"expired on the server", [](SignInQrTest& t) { t.server->authFlows()->expireQrSession(t.sessionId()); },
       i18n("login_qr_status_expired")},
      {"canceled on the other device",
       [](SignInQrTest& t) { t.server->authFlows()->qrSession(t.sessionId())->status = "canceled"; },
       i18n("login_qr_status_canceled")},
      {"consumed", [](SignInQrTest& t) { t.server->authFlows()->qrSession(t.sessionId())->status = "consumed"; },
       i18n("login_qr_status_consumed")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears the ended code of the row before, so that startIfIdle finds the panel idle and
    // creates a new session.
    qr->reset();
    startShown();
    k.act(*this);
    tick();
    EXPECT_FALSE(qr->isPolling());
    EXPECT_EQ(qr->errorText(), k.error);
    EXPECT_FALSE(qr->qrText().isEmpty());
    // A row makes two polls, the first one and the tick. Left standing they would bring the next
    // row's first poll to 3, and startShown would wait for its 1 in vain.
    server->resetCallCounts();
  }
}

TEST_F(SignInQrTest, TheExpiryTimerEndsTheCodeAndAResetDropsALateReply) {
  startShown();
  clock.advance(120'000 - qr->pollIntervalMs() * 0);  // the ticks on the way fire too
  ASSERT_TRUE(waitFor([&] { return qr->qrStatus() == "expired"; }));
  EXPECT_FALSE(qr->isPolling());
  EXPECT_EQ(qr->errorText(), i18n("login_qr_status_expired"));

  // A create still on its way when the panel is hidden changes nothing when
  // its reply comes.
  qr->reset();
  server->stallRoute("/auth/qr/create");
  qr->startIfIdle();
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  // Resets while the create request is still open; the empty fields at the end must survive its
  // reply.
  qr->reset();
  server->clearRouteOverride("/auth/qr/create");
  ASSERT_EQ(server->releaseStalled("/auth/qr/create"), 1);
  // The reply has to be in before the fields are checked, or they would be empty just because
  // nothing had arrived.
  ASSERT_TRUE(waitFor([&] { return service->httpClient()->inFlightCount() == 0; }));
  roundTrip();
  EXPECT_EQ(qr->qrText(), "");
  EXPECT_EQ(qr->qrStatus(), "");
  EXPECT_FALSE(qr->loading());
  EXPECT_FALSE(qr->isPolling());
}

TEST_F(SignInQrTest, ARefusedExchangeClearsTheCodeAndAskForARefresh) {
  startShown();
  ASSERT_TRUE(server->authFlows()->confirmQrSession(sessionId(), "10001"));
  // The poll still succeeds and reports the confirmation; only the exchange after it is refused.
  server->overrideRoute("/auth/qr/exchange", dev::DevHttpResponse::json(409, R"({"code":10007,"msg":"too late"})"));
  tick();
  ASSERT_TRUE(waitFor([&] { return qr->errorText() == "too late"; }));
  // Unlike after failed polls, where the code stays on show, a refused exchange takes it away.
  EXPECT_EQ(qr->qrText(), "");
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_FALSE(qr->loading());
}

TEST_F(SignInQrTest, EmptySessionOrTokenFailsWithoutARequest) {
  // A session id of one space counts as empty. The error code and the status 400 are made on the
  // client, as the zero counts below show.
  const ApiResult<QrLoginStatus> status = QCoro::waitFor(service->fetchStatus(" ", "token"));
  EXPECT_EQ(status.code, 10003);
  EXPECT_EQ(status.statusCode, 400);
  const ApiResult<> confirmed = QCoro::waitFor(service->confirm(true, "  "));
  EXPECT_EQ(confirmed.code, 10003);
  EXPECT_EQ(confirmed.message, i18n("login_qr_confirm_failed"));
  EXPECT_EQ(polls(), 0);
  EXPECT_EQ(server->callCount("/auth/qr/confirm"), 0);
}

// ---- confirming another device's sign-in ----

class SignInQrScanTest : public SignInQrTest {
 public:
  // A QR session shown by another device, against the same server.
  QString otherDevicesLink() {
    // Created through the same service as the panel's, so sessionId() names this session until the
    // next call.
    const ApiResult<QrLoginSession> s = QCoro::waitFor(service->createSession());
    EXPECT_TRUE(s.ok);
    return s.data ? s.data->qrText : QString();
  }
  // The decision stands for the user's answer: true approves, false rejects and nullopt closes the
  // dialog without an answer.
  QrLoginScanHandler handler(std::optional<bool> decision) {
    QrLoginScanHandlerDeps l{
        .askUser = [this, decision](QrScanTicket ticket) -> QCoro::Task<std::optional<bool>> {
          // A coroutine lambda reads its captures from the closure, so the closure has to live
          // until the handler's task has ended. The tests keep the handler in a local for that
          // time.
          asked.push_back(ticket);
          co_return decision;
        },
        .toast = [this](const QString& text, bool isError) { toasts << (isError ? "error: " : "ok: ") + text; },
    };
    return QrLoginScanHandler(*service, *auth, l);
  }

  std::vector<QrScanTicket> asked;
  QStringList toasts;
};

TEST_F(SignInQrScanTest, TheDialogShowsTheAskingDeviceAndTheAnswerReachesTheServer) {
  signInDemo();
  const QString link = otherDevicesLink();
  auto approve = handler(true);
  EXPECT_TRUE(QCoro::waitFor(approve.handle("  " + link + " ")));
  ASSERT_EQ(asked.size(), 1u);
  // The label and the location come from the session on the server, not from the link.
  EXPECT_EQ(asked[0].qrSessionId, sessionId());
  EXPECT_EQ(asked[0].deviceLabel, "web_desktop");
  EXPECT_EQ(asked[0].deviceLocation, "127.0.0.1");
  EXPECT_EQ(server->authFlows()->qrSession(sessionId())->status, "confirmed");
  EXPECT_EQ(toasts, QStringList{"ok: " + i18n("login_qr_confirm_success")});

  toasts.clear();
  // A new session for the rejection, as the first is already confirmed. From here sessionId()
  // means the second one.
  const QString second = otherDevicesLink();
  auto reject = handler(false);
  EXPECT_TRUE(QCoro::waitFor(reject.handle(second)));
  EXPECT_EQ(server->authFlows()->qrSession(sessionId())->status, "canceled");
  EXPECT_EQ(toasts, QStringList{"ok: " + i18n("login_qr_reject_success")});
}

// A device label that would read as something else (a right-to-left
// override, controls) reaches the question as what it is.
TEST_F(SignInQrScanTest, ADeviceLabelCannotDisguiseItself) {
  signInDemo();
  const QString link = otherDevicesLink();
  // The override would make the stored letters read "Your Own Device" on screen. Both direction
  // marks and the control character must go, while the letters keep their stored order.
  server->authFlows()->qrSession(sessionId())->deviceLabel = QStringLiteral("\u202eeciveD nwO ruoY\u202c\u0007");
  auto reject = handler(false);
  EXPECT_TRUE(QCoro::waitFor(reject.handle(link)));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].deviceLabel, QStringLiteral("eciveD nwO ruoY"));
}

TEST_F(SignInQrScanTest, ChecksBeforeAndAfterTheScan) {
  const QString link = otherDevicesLink();
  auto dismiss = handler(std::nullopt);

  // Not a QR login link: left to other readers.
  for (const QString& text : {QString("nolu://auth/QR-LOGIN?sid=a&qt=b"), QString("nolu://auth/qr-login?sid=a"),
                              QString("https://example.com/")}) {
    // False means the text is not for this handler: the first has the path in other letter case,
    // the second lacks qt. True, as in the cases below, means it was dealt with, even when
    // refused.
    EXPECT_FALSE(QCoro::waitFor(dismiss.handle(text))) << text.toStdString();
  }
  // Scheme and host may be in any letter case, the path may not.
  EXPECT_TRUE(isQrLoginLink("NOLU://AUTH/qr-login?sid=a&qt=b"));

  // Signed out: refused before any request.
  EXPECT_TRUE(QCoro::waitFor(dismiss.handle(link)));
  // Taken out of the list, so the later check for no toasts sees only what the dismissed dialog
  // caused.
  EXPECT_EQ(toasts.takeFirst(), "error: " + i18n("auth_error_unauthorized"));

  signInDemo();
  // Dismissing the dialog answers nothing.
  EXPECT_TRUE(QCoro::waitFor(dismiss.handle(link)));
  // One question so far: the signed-out attempt never got to the dialog.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(server->callCount("/auth/qr/confirm"), 0);
  EXPECT_TRUE(toasts.isEmpty());

  // The server refuses a code of another region (10011): this client's
  // region is unknown (a custom endpoint), so the text names global.
  server->authFlows()->setRegion("global");
  const QString cnLink = otherDevicesLink() + "&rg=cn";
  EXPECT_TRUE(QCoro::waitFor(dismiss.handle(cnLink)));
  EXPECT_EQ(toasts.takeFirst(), "error: " + qrRegionMismatchText(std::nullopt));
  // A used or unknown code (10004).
  EXPECT_TRUE(QCoro::waitFor(dismiss.handle("nolu://auth/qr-login?sid=qr_404&qt=x")));
  EXPECT_EQ(toasts.takeFirst(), "error: " + i18n("login_qr_scan_invalid_hint"));
  // Still one, so both refusals came before the user was asked.
  EXPECT_EQ(asked.size(), 1u);
}

TEST(SignInQrLinkTest, RegionsAndOrigins) {
  // The region is read in any letter case, an unknown one such as eu counts as global, and a blank
  // one, here an encoded space, as none given.
  EXPECT_EQ(regionFromQrLink("nolu://auth/qr-login?sid=a&qt=b&rg=CN"), AppRegion::cn);
  EXPECT_EQ(regionFromQrLink("nolu://auth/qr-login?sid=a&qt=b&rg=eu"), AppRegion::global);
  EXPECT_EQ(regionFromQrLink("nolu://auth/qr-login?sid=a&qt=b&rg=%20"), std::nullopt);
  // The port is kept and the path cut down to a slash. Text that is no address comes back trimmed
  // instead of empty.
  EXPECT_EQ(urlOrigin("https://api.example.com:8443/v1"), "https://api.example.com:8443/");
  EXPECT_EQ(urlOrigin("http://127.0.0.1/v1/x"), "http://127.0.0.1/");
  EXPECT_EQ(urlOrigin(" not a url "), "not a url");
}

}  // namespace
