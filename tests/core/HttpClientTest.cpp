/*
 * Exercises HttpClient against a loopback DevServer that is new for each test: time-outs,
 * interceptors, cancelling, bodies and URLs. A test that needs only the outcome blocks in await;
 * one that must act during a request uses start, then advances a ManualClock or turns the event
 * loop while the Pending fills. The server's call counts show whether a request reached the
 * network at all, and the echo route sends back what arrived, so headers, query and body can be
 * compared with what was asked.
 */
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::dev::DevHttpResponse;
using nolu::dev::DevServer;

namespace {

// Turns the event loop until the task ends, so the caller can't act in between; a request that
// waits for a manual clock needs start instead. The task is moved because it can't be copied.
HttpResult await(QCoro::Task<HttpResult> task) { return QCoro::waitFor(std::move(task)); }

// A string gives its bare text, without the quotes dump() would add. Other values give their JSON
// text, so null becomes "null" and can't be mistaken for an empty string.
std::string str(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Runs the task eagerly and keeps its result for a later look, so a test can
// drive a manual clock while the request is in flight.
struct Pending {
  // Empty while the request runs; filled once, with a success or an error.
  std::optional<HttpResult> result;
  QCoro::Task<> task;
  bool done() const { return result.has_value(); }
};

// The task runs at once up to its first suspension, so the request is under way when this returns.
// The Pending lives on the heap because the coroutine keeps its address, which must stay the same
// when the owning pointer moves.
std::unique_ptr<Pending> start(HttpClient& client, HttpRequest request) {
  auto pending = std::make_unique<Pending>();
  // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
  // captures would die with this temporary lambda at the end of the statement, before the
  // coroutine resumes.
  pending->task = [](HttpClient& c, HttpRequest r, Pending* p) -> QCoro::Task<> {
    p->result.emplace(co_await c.send(std::move(r)));
  }(client, std::move(request), pending.get());
  return pending;
}

// An interceptor with only its request hook set; responses and errors pass it untouched.
HttpInterceptor requestHook(std::function<QCoro::Task<InterceptorVerdict>(HttpRequest)> fn) {
  HttpInterceptor i;
  i.onRequest = std::move(fn);
  return i;
}

// A new server for each test means that call counts start at zero and that stalled or overridden
// routes don't leak into the next test.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServer::Settings settings;
    settings.testRoutes = true;
    settings.password = QStringLiteral("secret");
    server_ = std::make_unique<DevServer>(settings);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // server.
    ASSERT_TRUE(server_->start());
  }

  // An empty base URL is replaced by the server's own, and without a clock the client runs on real
  // time. A test that steps through a time-out must pass its ManualClock here.
  std::unique_ptr<HttpClient> newClient(HttpClientOptions options = {}, Clock* clock = nullptr) {
    if (options.baseUrl.isEmpty()) options.baseUrl = server_->baseUrl();
    return std::make_unique<HttpClient>(options, nullptr, clock ? clock : &Clock::app());
  }

  // Turns the event loop while it waits, which the server in this same process needs in order to
  // see the request. Gives up after five seconds and returns false.
  bool waitForRequest(const QString& path, int count = 1) {
    return QTest::qWaitFor([&] { return server_->callCount(path) >= count; }, 5000);
  }

  // Returns the data part of the echo envelope. A failed request is reported here and gives null,
  // because ASSERT can't be used in a function that returns a value.
  Json echoOf(const HttpResult& result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message.toStdString());
    return result.ok() ? result.response().data["data"] : Json();
  }

  std::unique_ptr<DevServer> server_;
};

// ---- time-outs ----

TEST_F(HttpClientTest, ConnectTimeoutFiresOnlyWhenItsFullTimeHasPassedWithoutAConnection) {
  ManualClock clock;
  HttpClientOptions options;
  options.connectTimeoutMs = 10'000;
  auto client = newClient(options, &clock);
  auto pending = start(*client, HttpRequest::get("/health"));
  // Nothing has been processed yet: no event loop turn since the start.
  clock.advance(9'999);
  EXPECT_FALSE(pending->done());
  // 9'999 + 1 makes exactly the limit of 10'000. The result is there without an event loop turn,
  // so the request ends inside advance itself.
  clock.advance(1);
  ASSERT_TRUE(pending->done());
  ASSERT_FALSE(pending->result->ok());
  EXPECT_EQ(pending->result->error().kind, HttpErrorKind::ConnectTimeout);
  EXPECT_EQ(pending->result->statusCode(), 0);
  // A timed-out request must also leave the client's books, not only report its error.
  EXPECT_EQ(client->inFlightCount(), 0);
}

TEST_F(HttpClientTest, ReceiveTimeoutRunsFromTheWrittenRequestWhenTheServerStalls) {
  ManualClock clock;
  // The server takes the request and counts it but doesn't answer, which leaves the receive
  // time-out as the only way to end.
  server_->stallRoute("/_test/echo");
  HttpClientOptions options;
  options.receiveTimeoutMs = 10'000;
  auto client = newClient(options, &clock);
  auto pending = start(*client, HttpRequest::get("/_test/echo"));
  ASSERT_TRUE(waitForRequest("/_test/echo"));
  // The server's count does not tell that the client has its receive timer running. Advancing too
  // early would lose those milliseconds, since a timer counts only from its own start.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.activeTimerCount() == 1; }, 5000));  // request written
  clock.advance(9'999);
  EXPECT_FALSE(pending->done());
  clock.advance(1);
  ASSERT_TRUE(pending->done());
  EXPECT_EQ(pending->result->error().kind, HttpErrorKind::ReceiveTimeout);
}

TEST_F(HttpClientTest, ReceiveTimeoutRestartsWithEachPieceOfDataAndFiresWhenDataStops) {
  ManualClock clock;
  HttpClientOptions options;
  options.receiveTimeoutMs = 10'000;
  auto client = newClient(options, &clock);
  QByteArray received;
  // The pieces are 600'000 ms apart in the server's real time, so just the first one comes during
  // the test and the silence after it is certain.
  HttpRequest request = HttpRequest::get("/_test/stream?count=3&interval_ms=600000");
  request.responseType = ResponseType::Stream;
  request.onChunk = [&](const QByteArray& chunk) { received += chunk; };
  auto pending = start(*client, request);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
  // The full limit is still left after the first piece: 9'999 ms pass without effect and the next
  // one ends the request.
  clock.advance(9'999);
  EXPECT_FALSE(pending->done());
  clock.advance(1);
  ASSERT_TRUE(pending->done());
  EXPECT_EQ(pending->result->error().kind, HttpErrorKind::ReceiveTimeout);
  // Data handed over before the time-out stays with the receiver, although the request as a whole
  // fails.
  EXPECT_EQ(received, QByteArray("data: 0\n\n"));
}

TEST_F(HttpClientTest, ClosedPortGivesConnectionErrorWithoutReply) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  HttpClientOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
  HttpClient client(options, nullptr, &Clock::app());
  const HttpResult result = await(client.send(HttpRequest::get("/health")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpErrorKind::ConnectionError);
  // Nothing answered, so there is no response to look at; this tells the case apart from an error
  // status.
  EXPECT_FALSE(result.error().response.has_value());
}

// ---- interceptors ----

TEST_F(HttpClientTest, InterceptorsRunInOrderAndARequestWaitsForAnAsyncHook) {
  // Drives only the sleep in the first hook. The client has the real clock, so advancing by 1000
  // doesn't touch its time-outs.
  ManualClock clock;
  auto client = newClient();
  QStringList trace;
  client->addInterceptor(requestHook([&](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
    trace << "req-a";
    co_await sleepFor(clock, 1000);  // e.g. waiting for a sign-in to be applied
    r.headers.set("X-Order", "a");
    co_return InterceptorVerdict::next(std::move(r));
  }));
  HttpInterceptor second;
  second.onRequest = [&](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
    trace << "req-b";
    // Finds the value the first hook set as "X-Order", because header names are compared without
    // case. The result "a,b" proves that this hook saw the request as the first one left it.
    r.headers.set("X-Order", r.headers.value("x-order") + ",b");
    co_return InterceptorVerdict::next(std::move(r));
  };
  second.onResponse = [&](HttpResponse r) -> QCoro::Task<InterceptorVerdict> {
    trace << "resp-b";
    co_return InterceptorVerdict::next(std::move(r));
  };
  client->addInterceptor(second);
  HttpInterceptor third;
  third.onResponse = [&](HttpResponse r) -> QCoro::Task<InterceptorVerdict> {
    trace << "resp-c";
    // Changes the parsed body on its way back; the caller must get this changed copy.
    r.data["seen_by"] = "c";
    co_return InterceptorVerdict::next(std::move(r));
  };
  client->addInterceptor(third);

  auto pending = start(*client, HttpRequest::get("/_test/echo"));
  // One turn of the event loop, so that a request sent too early would have had its chance before
  // the next two checks.
  QTest::qWait(0);
  EXPECT_EQ(trace, QStringList{"req-a"});
  EXPECT_EQ(server_->callCount("/_test/echo"), 0);  // held by the first hook
  clock.advance(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending->done(); }, 5000));
  // Responses pass the hooks in the order they were added, just as requests do, and not in
  // reverse.
  EXPECT_EQ(trace, (QStringList{"req-a", "req-b", "resp-b", "resp-c"}));
  const Json echo = echoOf(*pending->result);
  EXPECT_EQ(str(echo["headers"]["x-order"]), "a,b");
  EXPECT_EQ(str(pending->result->response().data["seen_by"]), "c");
}

TEST_F(HttpClientTest, ARequestHookCanFailOrAnswerWithoutSendingAndAThrowingHookFailsTheRequest) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<InterceptorVerdict>(HttpRequest)> hook;
    bool ok;
    // Compared only if ok is false; the resolve row just needs some value here.
    HttpErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"reject",
       [](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
         co_return InterceptorVerdict::reject(HttpError{HttpErrorKind::Other, "no token", std::nullopt, r});
       },
       false, HttpErrorKind::Other},
      {"throw",
       [](HttpRequest) -> QCoro::Task<InterceptorVerdict> {
         throw std::runtime_error("refresh exploded");
         // Not reached, but a co_return is what makes this lambda a coroutine. Without one the
         // exception would leave the plain call instead of coming out of the awaited task.
         co_return InterceptorVerdict::next(HttpRequest());
       },
       false, HttpErrorKind::Other},
      {"resolve",
       [](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
         // An answer made up on the spot: the caller gets a success although no server was asked.
         HttpResponse cached;
         cached.statusCode = 200;
         cached.request = r;
         co_return InterceptorVerdict::resolve(cached);
       },
       true, HttpErrorKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = newClient();
    client->addInterceptor(requestHook(c.hook));
    const HttpResult result = await(client->send(HttpRequest::get("/_test/echo")));
    EXPECT_EQ(result.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(result.error().kind, c.kind);
    }
    if (std::string(c.name) == "throw") {
      EXPECT_EQ(result.error().message, QString("refresh exploded"));
    }
  }
  // One count for all three rows, so the resolved request must not have reached the server either.
  EXPECT_EQ(server_->callCount("/_test/echo"), 0);
}

// The shape of the 401 handling: an error hook replays once through the same
// client with a new header and authRetry set; the replay passes the request
// hooks again, and a request that carries authRetry is never replayed again.
TEST_F(HttpClientTest, ErrorHookReplaysOnceWithAuthRetryAndNeverAgain) {
  const Json session = Json::parse(server_->issueSessionFor("demo").toStdString());
  const QString goodToken = QString::fromStdString(session["access_token"].get<std::string>());
  for (const bool replayToken : {true, false}) {
    SCOPED_TRACE(replayToken ? "replay succeeds" : "replay meets 401 again");
    // Both rounds use the same server, and the count of 2 below is meant for one round.
    server_->resetCallCounts();
    auto client = newClient();
    // The hook is stored inside the client and calls back into it, so it takes a plain pointer.
    // The client outlives the await below, which keeps the pointer valid.
    HttpClient* raw = client.get();
    int requestHookRuns = 0;
    int replays = 0;
    HttpInterceptor auth;
    auth.onRequest = [&](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      ++requestHookRuns;
      // Only fills in a missing header. Setting it every time would overwrite the new token of the
      // replay with the stale one.
      if (!r.headers.contains("Authorization")) r.headers.set("Authorization", "Bearer stale");
      co_return InterceptorVerdict::next(std::move(r));
    };
    auth.onError = [&, raw](HttpError e) -> QCoro::Task<InterceptorVerdict> {
      // The replay passes this hook too if it fails. Its authRetry flag then sends the error
      // straight on; without that check a token that stays bad would be replayed forever.
      if (e.statusCode() != 401 || e.request.flag(kAuthRetry)) co_return InterceptorVerdict::next(std::move(e));
      ++replays;
      HttpRequest again = e.request;
      again.headers.set("Authorization", "Bearer " + (replayToken ? goodToken : QString("also-stale")));
      again.setFlag(kAuthRetry);
      HttpResult replay = co_await raw->send(again);
      if (replay.ok()) co_return InterceptorVerdict::resolve(replay.response());
      // Hands on the error of the replay, not the first one, so the caller sees the latest answer.
      co_return InterceptorVerdict::next(replay.error());
    };
    client->addInterceptor(auth);
    const HttpResult result = await(client->send(HttpRequest::get("/users/profile")));
    EXPECT_EQ(result.ok(), replayToken);
    EXPECT_EQ(result.statusCode(), replayToken ? 200 : 401);
    EXPECT_EQ(replays, 1);
    // Two runs and two calls for one replay: the first attempt, then the replay through the same
    // hooks.
    EXPECT_EQ(requestHookRuns, 2);
    EXPECT_EQ(server_->callCount("/users/profile"), 2);
    const HttpResponse* reply = result.reply();
    ASSERT_NE(reply, nullptr);
    // The flag was set only on the copy, so finding it here proves that the result comes from the
    // replay.
    EXPECT_TRUE(reply->request.flag(kAuthRetry));
  }
}

TEST_F(HttpClientTest, RequestFlagsTravelWithTheRequestButAreNeverSent) {
  auto client = newClient();
  bool seenInHook = false;
  client->addInterceptor(requestHook([&](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
    seenInHook = r.flag(kSkipAuthRefresh) && r.flag(kAuthRetry);
    co_return InterceptorVerdict::next(std::move(r));
  }));
  HttpRequest request = HttpRequest::post("/_test/echo", Json{{"a", 1}});
  request.setFlag(kSkipAuthRefresh).setFlag(kAuthRetry);
  const HttpResult result = await(client->send(request));
  const Json echo = echoOf(result);
  EXPECT_TRUE(seenInHook);
  EXPECT_TRUE(result.response().request.flag(kSkipAuthRefresh));
  // Joins all that the echo reports of the request, so one search for each flag name covers
  // headers, body and query.
  const std::string wire = echo["headers"].dump() + str(echo["body"]) + echo["query"].dump();
  EXPECT_EQ(wire.find("skipAuthRefresh"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("authRetry"), std::string::npos) << wire;
  EXPECT_EQ(str(echo["headers"]["content-type"]), "application/json");
  EXPECT_EQ(str(echo["body"]), R"({"a":1})");
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  auto client = newClient();
  HttpRequest request = HttpRequest::get("/_test/echo");
  // Written out as it is, the line break would end this header and make X-Injected a header of its
  // own. The request has to fail as a whole, before anything is sent.
  request.headers.set("Authorization", "Bearer abc\r\nX-Injected: 1");
  const HttpResult result = await(client->send(request));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpErrorKind::Other);
  EXPECT_EQ(server_->callCount("/_test/echo"), 0);
}

// ---- cancel ----

TEST_F(HttpClientTest, CancelTokenEndsARequestWithItsReasonAtEveryStage) {
  server_->stallRoute("/_test/echo");
  ManualClock clock;
  {  // in flight on the network
    auto client = newClient();
    HttpRequest request = HttpRequest::get("/_test/echo");
    auto pending = start(*client, request);
    ASSERT_TRUE(waitForRequest("/_test/echo"));
    // The client was given a copy of the request, yet cancelling through this one ends it: copies
    // share one cancel state. The result is there at once, without an event loop turn.
    request.cancel.cancel("page closed");
    ASSERT_TRUE(pending->done());
    EXPECT_EQ(pending->result->error().kind, HttpErrorKind::Cancelled);
    EXPECT_EQ(pending->result->error().message, QString("page closed"));
  }
  {  // before it is sent, and while a request hook waits
    auto client = newClient();
    client->addInterceptor(requestHook([&](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      co_await sleepFor(clock, 100);
      co_return InterceptorVerdict::next(std::move(r));
    }));
    // Cancelled before send is even called. The hook sleeps on the manual clock, which nobody
    // advances during this await, so the request has to end without waiting for it.
    HttpRequest early = HttpRequest::get("/_test/echo");
    early.cancel.cancel("too early");
    const HttpResult first = await(client->send(early));
    EXPECT_EQ(first.error().kind, HttpErrorKind::Cancelled);
    HttpRequest waiting = HttpRequest::get("/_test/echo");
    auto pending = start(*client, waiting);
    waiting.cancel.cancel("left while waiting");
    // Lets the sleeping hook finish and pass the request on; the cancel that came in the meantime
    // must still win.
    clock.advance(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending->done(); }, 5000));
    EXPECT_EQ(pending->result->error().message, QString("left while waiting"));
    EXPECT_EQ(client->inFlightCount(), 0);  // neither reached the network
  }
  // A round trip after them: only the first request ever reached the server.
  ASSERT_TRUE(await(newClient()->send(HttpRequest::get("/health"))).ok());
  // The one call is the stalled request of the first block.
  EXPECT_EQ(server_->callCount("/_test/echo"), 1);
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsRequestsAsCancelled) {
  server_->stallRoute("/_test/echo");
  auto client = newClient();
  auto pending = start(*client, HttpRequest::get("/_test/echo"));
  ASSERT_TRUE(waitForRequest("/_test/echo"));
  // The Pending does not own the client, so its result can still be read after the client is gone.
  client.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending->done(); }, 5000));
  EXPECT_EQ(pending->result->error().kind, HttpErrorKind::Cancelled);
}

// At the program's end the network manager can go before the requests and
// their owners: each request ends once, and a cancel that comes later (an
// image's owner being destroyed) touches nothing that is gone.
TEST_F(HttpClientTest, ANetworkManagerGoingFirstEndsItsRequestsAndLaterSendsFail) {
  server_->stallRoute("/_test/echo");
  auto network = std::make_unique<QNetworkAccessManager>();
  HttpClientOptions options;
  options.baseUrl = server_->baseUrl();
  // The client only borrows this network manager, which is what lets the test destroy it first.
  HttpClient client(options, nullptr, &Clock::app(), network.get());
  HttpRequest request = HttpRequest::get("/_test/echo");
  auto pending = start(client, request);
  ASSERT_TRUE(waitForRequest("/_test/echo"));
  network.reset();
  ASSERT_TRUE(pending->done());
  EXPECT_EQ(pending->result->error().kind, HttpErrorKind::Cancelled);
  // The request has already ended, so this late cancel must not end it again. The message checked
  // next is still that of the closed connection, not "owner destroyed".
  request.cancel.cancel("owner destroyed");
  EXPECT_EQ(pending->result->error().message, QString("The network connection was closed."));
  EXPECT_EQ(client.inFlightCount(), 0);
  // With its manager gone the client must answer with an error by itself instead of reaching for
  // the destroyed object.
  const HttpResult later = await(client.send(HttpRequest::get("/health")));
  EXPECT_EQ(later.error().kind, HttpErrorKind::Cancelled);
}

// ---- bodies ----

TEST_F(HttpClientTest, MultipartUploadArrivesIntactAndCanBeSentAgain) {
  QTemporaryDir dir;
  QByteArray fileBytes(300 * 1024, Qt::Uninitialized);
  // The fixed seed gives the same 307'200 bytes in each run, so a failure can be repeated.
  QRandomGenerator(7).generate(fileBytes.begin(), fileBytes.end());
  const QString path = dir.filePath("photo.bin");
  {
    // The inner scope closes the file, which writes out what is still buffered, before the upload
    // reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fileBytes);
  }
  // Bytes that look like delimiters and line ends must survive.
  const QByteArray tricky = QByteArray("a\r\n--boundary\r\n\0b\r\n", 20);
  MultipartForm form;
  form.field("scene", "avatar")
      .file("note", "note \"1\".txt", tricky, "text/plain")
      .fileFromPath("file", "photo.bin", path, "image/png");
  auto client = newClient();
  // The same request is sent in both rounds, so sending must not use up the form: the file has to
  // be read from its start again.
  const HttpRequest request = HttpRequest::withMethod("POST", "/_test/echo", HttpBody::multipart(form));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Json echo = echoOf(await(client->send(request)));
    const Json& parts = echo["parts"];
    // Stops the test here on a wrong count, because the indexes below would reach past the end of
    // the array.
    ASSERT_EQ(parts.size(), 3u) << echo.dump();
    auto sha = [](const QByteArray& b) {
      return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex().toStdString();
    };
    EXPECT_EQ(str(parts[0]["name"]), "scene");
    EXPECT_EQ(str(parts[0]["sha256"]), sha("avatar"));
    // A plain quote would end the quoted file name in the part's header, so each one travels as
    // %22.
    EXPECT_EQ(str(parts[1]["file_name"]), "note %221%22.txt");
    // The hash covers all 20 bytes with their zero bytes, where a comparison as C text would stop
    // at the first zero.
    EXPECT_EQ(str(parts[1]["sha256"]), sha(tricky));
    EXPECT_EQ(str(parts[2]["content_type"]), "image/png");
    EXPECT_EQ(parts[2]["size"].get<int>(), fileBytes.size());
    EXPECT_EQ(str(parts[2]["sha256"]), sha(fileBytes));
  }
}

TEST_F(HttpClientTest, MissingUploadFileFailsWithoutSending) {
  MultipartForm form;
  // Naming a file that does not exist is no error yet; it comes out when the request is sent.
  form.fileFromPath("file", "x.bin", "/nonexistent/x.bin");
  auto client = newClient();
  const HttpResult result =
      await(client->send(HttpRequest::withMethod("POST", "/_test/echo", HttpBody::multipart(form))));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpErrorKind::Other);
  EXPECT_EQ(server_->callCount("/_test/echo"), 0);
}

TEST_F(HttpClientTest, StreamedChunksArriveInOrderAndTheBodyStaysEmpty) {
  auto client = newClient();
  QList<QByteArray> chunks;
  HttpRequest request = HttpRequest::get("/_test/stream");
  request.query = {{"count", "6"}, {"interval_ms", "2"}};
  request.responseType = ResponseType::Stream;
  request.onChunk = [&](const QByteArray& chunk) { chunks << chunk; };
  const HttpResult result = await(client->send(request));
  ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
  // Compared as one joined text, because the network may cut or merge the server's pieces; only
  // the order of the bytes is certain.
  EXPECT_EQ(chunks.join(), QByteArray("data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\ndata: 5\n\n"));
  EXPECT_GT(chunks.size(), 1);  // delivered as it came, not at the end
  // The pieces went to onChunk and are not collected a second time.
  EXPECT_TRUE(result.response().body.isEmpty());
}

// A bound on the body: a stream is cut one byte past it, however much the
// network holds; a declared length over it is refused before the body.
TEST_F(HttpClientTest, ABodyBoundCutsAStreamOneBytePastItAndRefusesADeclaredLengthOverIt) {
  auto client = newClient();
  // Each event, such as "data: 0" with its two line ends, has 9 bytes, so six make 54. The bound
  // 54 is met exactly and still passes, while 20 cuts the stream.
  for (const qint64 bound : {20, 54}) {
    QByteArray received;
    HttpRequest request = HttpRequest::get("/_test/stream");
    request.query = {{"count", "6"}, {"interval_ms", "2"}};
    request.responseType = ResponseType::Stream;
    request.maxBodyBytes = bound;
    request.onChunk = [&](const QByteArray& chunk) { received += chunk; };
    const HttpResult result = await(client->send(request));
    const QByteArray all("data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\ndata: 5\n\n");
    if (bound < all.size()) {
      ASSERT_FALSE(result.ok());
      // For the bound 20 this is 21 bytes: two whole events of 9 and the first three bytes of the
      // third.
      EXPECT_EQ(received, all.left(bound + 1));
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
      EXPECT_EQ(received, all);
    }
  }
  HttpRequest declared = HttpRequest::get("/_test/echo");
  // Less than the length the echo reply declares, so it is refused without a response, unlike an
  // error status.
  declared.maxBodyBytes = 4;
  const HttpResult refused = await(client->send(declared));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Other);
  EXPECT_FALSE(refused.error().response.has_value());
  HttpRequest roomy = HttpRequest::get("/_test/echo");
  // The same route under a bound of 1 MiB passes, so it is the size that fails the request above,
  // not the bound as such.
  roomy.maxBodyBytes = 1 << 20;
  EXPECT_TRUE(await(client->send(roomy)).ok());
}

// ---- URLs ----

TEST_F(HttpClientTest, BaseUrlChangesWhereRequestsGoAndAFullUrlWins) {
  DevServer other;
  ASSERT_TRUE(other.start());
  auto client = newClient();
  EXPECT_TRUE(await(client->send(HttpRequest::get("/health"))).ok());
  // The base ends in a slash and the next path has none, while the first request had it the other
  // way round; both must join to one valid address.
  EXPECT_TRUE(client->setBaseUrl(other.baseUrl() + "/"));
  EXPECT_TRUE(await(client->send(HttpRequest::get("health"))).ok());
  EXPECT_TRUE(await(client->send(HttpRequest::get(server_->baseUrl() + "/health"))).ok());
  // The first request and the one with the full URL, which went here although the base already
  // pointed to the other server.
  EXPECT_EQ(server_->callCount("/health"), 2);
  EXPECT_EQ(other.callCount("/health"), 1);

  for (const char* refused : {"no-host", "ftp://127.0.0.1/v1", "http:///v1"}) {
    EXPECT_FALSE(client->setBaseUrl(refused)) << refused;
  }
  // A refused address leaves the last good one in place, kept just as it was given, slash
  // included.
  EXPECT_EQ(client->baseUrl(), other.baseUrl() + "/");
}

TEST_F(HttpClientTest, QueryValuesArePercentEncodedAndJoinAQueryInThePath) {
  auto client = newClient();
  HttpRequest request = HttpRequest::get("/_test/echo?region=cn");
  // Unescaped, the & and = inside the value would start a parameter "c" of their own. The path
  // already has a query, so these must be added to it and not begin a second one.
  request.query = {{"q", "a b&c=d/é"}, {"empty", ""}};
  const Json echo = echoOf(await(client->send(request)));
  EXPECT_EQ(str(echo["query"]["region"]), "cn");
  EXPECT_EQ(str(echo["query"]["q"]), "a b&c=d/é");
  // Shows that the parameter was sent with an empty value; a missing one would be null and give
  // "null" here.
  EXPECT_EQ(str(echo["query"]["empty"]), "");
}

TEST_F(HttpClientTest, StatusOutsideTwoHundredsIsAnErrorUnlessEveryStatusIsAccepted) {
  server_->overrideRoute("/_test/x", DevHttpResponse::json(404, R"({"code":404,"msg":"gone"})"));
  // The same 404 both times: the option changes only whether it counts as an error, while status
  // and parsed body stay readable through the result.
  for (const bool acceptAll : {false, true}) {
    HttpClientOptions options;
    options.acceptAllStatuses = acceptAll;
    auto client = newClient(options);
    const HttpResult result = await(client->send(HttpRequest::get("/_test/x")));
    EXPECT_EQ(result.ok(), acceptAll);
    EXPECT_EQ(result.statusCode(), 404);
    ASSERT_NE(result.reply(), nullptr);
    EXPECT_EQ(str(result.reply()->data["msg"]), "gone");
    if (!acceptAll) {
      EXPECT_EQ(result.error().kind, HttpErrorKind::BadResponse);
    }
  }
}

// A redirect carries the request's headers (the bearer token) and body (a
// refresh token) to its target, so only the same origin is followed; another
// port or host, or clear text off loopback, ends the request unsent.
TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWithinTheSameOrigin) {
  DevServer::Settings settings;
  // The other server has the echo route as well, so a redirect wrongly followed would show up in
  // its call count at the end.
  settings.testRoutes = true;
  DevServer elsewhere(settings);
  ASSERT_TRUE(elsewhere.start());
  auto redirect = [](const QString& to) {
    // 307 keeps the method and the body, so a client that followed it would hand the refresh token
    // to the target.
    DevHttpResponse r = DevHttpResponse::json(307, "");
    r.headers.append({"Location", to.toUtf8()});
    return r;
  };
  struct Case {
    const char* label;
    QString location;
    bool followed;
  };
  // The relative target carries /v1 itself, because a path with a leading slash replaces the whole
  // path of the address. The other port is refused although the host is the same: scheme, host and
  // port together make the origin.
  const Case cases[] = {
      {"same origin, absolute", server_->baseUrl() + "/_test/echo", true},
      {"same origin, relative", "/v1/_test/echo", true},
      {"another port on loopback", elsewhere.baseUrl() + "/_test/echo", false},
      {"clear text off loopback", "http://192.0.2.1/v1/_test/echo", false},
      {"another scheme", "https://127.0.0.1:1/v1/_test/echo", false},
  };
  auto client = newClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server_->overrideRoute("/auth/refresh", redirect(c.location));
    // Calls add up over the rows, so a followed redirect is checked as one more than before.
    const int echoedBefore = server_->callCount("/_test/echo");
    // A followed hop is asked with GET here: the network manager's replay of
    // a body on a followed redirect is not what this test is about.
    HttpRequest request = c.followed ? HttpRequest::get("/auth/refresh")
                                     : HttpRequest::post("/auth/refresh", Json{{"refresh_token", "r-secret"}});
    request.headers.set("Authorization", "Bearer a-secret");
    const HttpResult result = await(client->send(request));
    EXPECT_EQ(result.ok(), c.followed);
    if (c.followed) {
      EXPECT_EQ(server_->callCount("/_test/echo"), echoedBefore + 1);
      // Within the origin the header goes along, so the redirected request is still signed in.
      EXPECT_EQ(str(echoOf(result)["headers"]["authorization"]), "Bearer a-secret");
    } else {
      EXPECT_EQ(result.error().kind, HttpErrorKind::Other);
      EXPECT_TRUE(result.error().message.startsWith("Refused a redirect")) << result.error().message.toStdString();
    }
  }
  // Checked on the receiving side: a refusal reported only after the request had gone out would
  // show here.
  EXPECT_EQ(elsewhere.callCount("/_test/echo"), 0);
}

}  // namespace
