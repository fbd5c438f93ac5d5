/*
 * Sends requests through HttpClient to a loopback DevServer and checks what the ApiResult helpers
 * make of the outcome: ok flag, code, HTTP status, message and payload. QCoro::waitFor blocks
 * until a reply is in, so one table row is finished before the next one overrides the route. The
 * last tests need no server: they check the fixed pairs for failures before a request, and how the
 * default addresses follow from a given text and from NOLU_DEV_PORT in the process environment.
 */
#include "core/Clock.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTcpServer>

using namespace nolu;
using nolu::dev::DevHttpResponse;
using nolu::dev::DevServer;

namespace {

// The message of a failure without envelope, made visible: kind and status.
QString kindText(const HttpError& error, const QString&) {
  return httpErrorKindName(error.kind) + ":" + QString::number(error.statusCode());
}

// One canned reply and the outcome expected of it; the status is both what the server sends and
// what the result must report.
struct OutcomeCase {
  const char* name;
  int status;
  QByteArray body;
  bool ok;
  qint64 code;
  QString message;
};

TEST(HttpApiResultTest, EveryReplyMapsToOneOutcome) {
  DevServer server;
  ASSERT_TRUE(server.start());
  HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  HttpClient client(options, nullptr, &Clock::app());
  const QString fb = QStringLiteral("fallback");
  // The message comes from the envelope if it has a non-blank one. Otherwise a reply with an
  // envelope, or with status 200 or 201, gets the fallback, and an error status without envelope
  // gets kindText. So 429 with code 42901 keeps "slow down", while 429 with the body "busy" gives
  // 50001 and "badResponse:429".
  const std::vector<OutcomeCase> cases = {
      {"success", 200, R"({"code":0,"msg":"ok","data":{}})", true, 0, ""},
      {"code as text", 200, R"({"code":" 0 ","msg":"ok"})", true, 0, ""},
      {"business failure, blank msg", 200, R"({"code":20001,"msg":"   "})", false, 20001, fb},
      {"business failure, msg trimmed", 200, R"({"code":20001,"msg":"  Name taken \n"})", false, 20001, "Name taken"},
      {"no code", 200, R"({"msg":"odd"})", false, 50001, "odd"},
      {"unreadable code", 200, R"({"code":"abc","msg":""})", false, 50001, fb},
      {"201 is not success", 201, R"({"code":0})", false, 50001, fb},
      {"not JSON", 200, "<html>", false, 50001, fb},
      {"JSON but not an object", 200, "[0]", false, 50001, fb},
      {"error status with envelope", 429, R"({"code":42901,"msg":"slow down"})", false, 42901, "slow down"},
      {"error status with envelope, no msg", 403, R"({"code":"40301"})", false, 40301, fb},
      {"error status without envelope", 429, "busy", false, 50001, "badResponse:429"},
      {"server error without body", 502, "", false, 50001, "badResponse:502"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DevHttpResponse reply = DevHttpResponse::json(c.status, c.body);
    server.overrideRoute("/case", reply);
    const HttpResult http = QCoro::waitFor(client.send(HttpRequest::get("/case")));
    const ApiResult<> r = apiResultFromHttp(http, fb, kindText);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.statusCode, c.status);
    EXPECT_EQ(r.message, c.message);
    // Holds for the success row too, although its reply has a data object: without a parse
    // function the payload is not taken over.
    EXPECT_FALSE(r.data.has_value());
  }
}

TEST(HttpApiResultTest, NoReplyGivesStatusZeroAndTheErrorText) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  HttpClientOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
  // Closed only after the port number was read, since a closed QTcpServer reports port 0. Nothing
  // listens there now, so the connection is refused.
  probe.close();
  HttpClient client(options, nullptr, &Clock::app());
  const HttpResult http = QCoro::waitFor(client.send(HttpRequest::get("/health")));
  const ApiResult<int> r = apiResultFromError<int>(http.error(), "fallback", kindText);
  EXPECT_EQ(r, (ApiResult<int>{false, std::nullopt, 50001, 0, "connectionError:0"}));
  // Without an error text function the caller's fallback is the message.
  EXPECT_EQ(apiResultFromHttp(http, "fallback").message, QString("fallback"));
}

TEST(HttpApiResultTest, PayloadIsParsedFromDataOnlyOnSuccess) {
  DevServer server;
  ASSERT_TRUE(server.start());
  HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  HttpClient client(options, nullptr, &Clock::app());
  // Returns no value for data of the wrong shape, which must turn even a reply with code 0 into a
  // failure.
  const std::function<std::optional<QString>(const Json&)> name = [](const Json& data) -> std::optional<QString> {
    if (!data.is_object() || !data.contains("name")) return std::nullopt;
    return QString::fromStdString(data["name"].get<std::string>());
  };
  struct Case {
    QByteArray body;
    std::optional<QString> data;
    qint64 code;
  };
  // The second row succeeds by its code, but null data does not parse, so it ends as 50001. The
  // third has a good name, yet code 7 keeps it out of the result.
  for (const Case& c : std::vector<Case>{{R"({"code":0,"data":{"name":"x"}})", QString("x"), 0},
                                         {R"({"code":0,"data":null})", std::nullopt, 50001},
                                         {R"({"code":7,"data":{"name":"x"}})", std::nullopt, 7}}) {
    server.overrideRoute("/p", DevHttpResponse::json(200, c.body));
    const auto r = apiResultWithData<QString>(QCoro::waitFor(client.send(HttpRequest::get("/p"))), "fb", name);
    EXPECT_EQ(r.data, c.data) << c.body.toStdString();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.ok, c.data.has_value());
  }
}

TEST(HttpApiResultTest, PreRequestFailuresUseTheFixedPairs) {
  // The fields are ok, data, code, status and message: 10003 goes with status 400, while
  // unauthorized uses 401 for both.
  EXPECT_EQ(ApiResult<int>::invalidArgument("missing id"),
            (ApiResult<int>{false, std::nullopt, 10003, 400, "missing id"}));
  EXPECT_EQ(ApiResult<>::unauthorized("Please sign in"),
            (ApiResult<>{false, std::nullopt, 401, 401, "Please sign in"}));
}

TEST(HttpApiResultTest, DefaultBaseUrlFallsBackToTheLoopbackBackEnd) {
  // The literal port needs NOLU_DEV_PORT to be unset or to name the same port, because the
  // fallback reads it.
  EXPECT_EQ(defaultApiBaseUrlFrom(""), QString("http://127.0.0.1:27180/v1"));
  EXPECT_EQ(defaultApiBaseUrlFrom("   "), QString("http://127.0.0.1:27180/v1"));
  EXPECT_EQ(defaultApiBaseUrlFrom(" https://api.example.test/v1 "), QString("https://api.example.test/v1"));
  auto client = createApiHttpClient(Clock::app());
  EXPECT_EQ(client->baseUrl(), defaultApiBaseUrl());
  EXPECT_EQ(client->options().connectTimeoutMs, 10'000);
  EXPECT_EQ(client->options().receiveTimeoutMs, 10'000);
}

// NOLU_DEV_PORT moves the loopback back end (as scripts/run does); only a
// port number counts, and a build with endpoints of its own keeps them.
TEST(HttpApiResultTest, TheDevelopmentPortComesFromTheEnvironmentWhenItIsAPort) {
  struct Case {
    const char* value;  // null: unset
    const char* api;
  };
  // Blanks around the number are dropped, and 65536 is one above the highest port, so it falls
  // back like 0 and "80a".
  const Case cases[] = {
      {nullptr, "http://127.0.0.1:27180/v1"}, {"27391", "http://127.0.0.1:27391/v1"},
      {" 8080 ", "http://127.0.0.1:8080/v1"}, {"0", "http://127.0.0.1:27180/v1"},
      {"65536", "http://127.0.0.1:27180/v1"}, {"80a", "http://127.0.0.1:27180/v1"},
      {"", "http://127.0.0.1:27180/v1"},
  };
  const QByteArray saved = qgetenv("NOLU_DEV_PORT");
  // Asked separately because qgetenv gives an empty array both for an unset variable and for an
  // empty one.
  const bool wasSet = qEnvironmentVariableIsSet("NOLU_DEV_PORT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      qputenv("NOLU_DEV_PORT", c.value);
    } else {
      qunsetenv("NOLU_DEV_PORT");
    }
    EXPECT_EQ(defaultApiBaseUrlFrom(QString()), QString::fromLatin1(c.api));
    EXPECT_EQ(developmentWsUrl(), QString::fromLatin1(c.api).replace("http:", "ws:").replace("/v1", "/ws"));
    EXPECT_EQ(defaultApiBaseUrlFrom("https://api.example.test/v1"), QString("https://api.example.test/v1"));
  }
  // Puts the environment back for the tests that run later in this process. The loop uses only
  // EXPECT checks, which do not return early, so a failed row still gets here.
  if (wasSet) {
    qputenv("NOLU_DEV_PORT", saved);
  } else {
    qunsetenv("NOLU_DEV_PORT");
  }
}

}  // namespace
