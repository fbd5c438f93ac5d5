// Ending and banning a website visitor's session over REST, against the
// development back end's scripted answers: only the envelope's code 0 is a
// success, and a request that got no answer at all is a failure.
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "sessions/actions/SessionActionsClient.h"

#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>

using namespace nolu;

namespace {

TEST(VisitorSessionActions, OnlyCodeZeroFromTheServerIsASuccess) {
  dev::DevServer::Settings settings;
  dev::DevServer server(settings);
  ASSERT_TRUE(server.start());
  HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  HttpClient http(options, nullptr, &Clock::app());
  // The client fetches the HttpClient through this callback, which returns a pointer to a local.
  // The declaration order keeps it valid: client is destroyed before http, and http before server.
  SessionActionsClient client([&http] { return &http; });

  struct Case {
    const char* name;
    int status;
    const char* body;  // null: the connection drops without an answer
    qint64 code;
    bool succeeded;
    bool noResponse;
    const char* message;
  };
  // A code in the body wins over the HTTP status, as 4100 with a 404 shows; without one, 403
  // becomes 4003. A body that is no envelope and a dropped connection share 50001, so noResponse
  // is what tells them apart. A null message leaves the wording open, and the loop then asks only
  // that it is not empty.
  const Case cases[] = {
      {"ok", 200, R"({"code":0,"msg":"ok","data":{}})", 0, true, false, ""},
      {"refused", 200, R"({"code":4009,"msg":"already closed"})", 4009, false, false, "already closed"},
      {"not an envelope", 200, R"([1])", 50001, false, false, nullptr},
      {"403 without a code", 403, R"({"msg":"forbidden"})", 4003, false, false, "forbidden"},
      {"404 with a code", 404, R"({"code":4100,"msg":"gone"})", 4100, false, false, "gone"},
      {"no answer", 0, nullptr, 50001, false, true, nullptr},
  };
  // Closing and banning run through the same table, so both must map answers alike.
  for (bool ban : {false, true}) {
    const QString path = ban ? QStringLiteral("/widget/sessions/ban") : QStringLiteral("/widget/sessions/close");
    for (const Case& c : cases) {
      if (c.body) {
        server.overrideRoute(path, dev::DevHttpResponse::json(c.status, c.body));
      } else {
        server.dropRoute(path);
      }
      auto call =
          ban ? client.banVisitorSession(QStringLiteral(" v1 ")) : client.closeVisitorSession(QStringLiteral("v1"));
      const VisitorSessionResult r = QCoro::waitFor(std::move(call));
      EXPECT_EQ(r.code, c.code) << c.name << ban;
      EXPECT_EQ(r.succeeded(), c.succeeded) << c.name << ban;
      EXPECT_EQ(r.noResponse, c.noResponse) << c.name << ban;
      if (c.message && c.message[0]) {
        EXPECT_EQ(r.message, QString::fromLatin1(c.message)) << c.name << ban;
      }
      if (!c.succeeded) {
        EXPECT_FALSE(r.message.isEmpty()) << c.name << ban;
      }
      // Removes this case's scripted answer or drop, so nothing of it carries over to the next
      // one.
      server.clearRouteOverride(path);
    }
  }
  // A blank id has its own code, 10003, distinct from the codes in the table.
  const VisitorSessionResult blank = QCoro::waitFor(client.closeVisitorSession(QStringLiteral("  ")));
  EXPECT_EQ(blank.code, 10003);
  EXPECT_FALSE(blank.succeeded());
}

}  // namespace
