// Opening links from messages: the server's verdict read leniently, the
// verdicts remembered (least recently used out first), and what reaches the
// system's launcher for each verdict and scheme, against the development
// back end.
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/links/LinkSafety.h"
#include "support/TestLinkPrompts.h"
#include "support/platform/FakeDesktopServices.h"

#include "DevServer.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

using dev::DevHttpResponse;
using dev::DevServer;
using Json = nlohmann::ordered_json;

TEST(LinkCheckResultRules, TheVerdictIsReadLowerCasedAndUnknownWordsAreClean) {
  struct Case {
    const char* json;
    LinkVerdictLevel verdict;
  };
  const Case cases[] = {
      {R"({"verdict":"MALICIOUS"})", LinkVerdictLevel::malicious},
      {R"({"verdict":"Suspicious"})", LinkVerdictLevel::suspicious},
      {R"({"verdict":"clean"})", LinkVerdictLevel::clean},
      {R"({"verdict":"phishy"})", LinkVerdictLevel::clean},
      {R"({})", LinkVerdictLevel::clean},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkCheckResult::fromJson(Json::parse(c.json)).verdict, c.verdict) << c.json;
  const LinkCheckResult full = LinkCheckResult::fromJson(
      Json::parse(R"({"verdict":"suspicious","canonical_host":"evil.example","reason":"r","rule_source":"s"})"));
  EXPECT_EQ(full, (LinkCheckResult{LinkVerdictLevel::suspicious, "evil.example", "r", "s"}));
  // The warning names the host the server resolved, else the link's own.
  EXPECT_EQ(linkWarningHost("https://short.example/x", full), "evil.example");
  EXPECT_EQ(linkWarningHost("https://short.example/x", LinkCheckResult::networkFailure()), "short.example");
  EXPECT_EQ(linkWarningHost("not a url", LinkCheckResult::networkFailure()), "not a url");
}

class LinkSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<DevServer>();
    ASSERT_TRUE(server_->start());
    const Json session = Json::parse(server_->issueSessionFor("demo").toStdString());
    token_ = QString::fromStdString(session["access_token"].get<std::string>());
    service_ = std::make_unique<LinkSafetyService>(Clock::app());
    service_->httpClient()->setBaseUrl(server_->baseUrl());
    HttpInterceptor bearer;
    bearer.onRequest = [this](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      r.headers.set("Authorization", "Bearer " + token_);
      co_return InterceptorVerdict::next(std::move(r));
    };
    service_->httpClient()->addInterceptor(bearer);
  }

  LinkCheckResult check(const QString& url) { return QCoro::waitFor(service_->check(url)); }

  void answer(int status, const char* body) {
    server_->overrideRoute("/link/check", DevHttpResponse::json(status, QByteArray(body)));
  }

  // Opens through the service; the warning and the question before another
  // scheme answer `proceed` and count.
  bool open(const QString& url, bool proceed = false) {
    test::TestLinkPrompts prompts;
    prompts.onWarn = [this, proceed](const QString& url, const LinkCheckResult& result) {
      warned_.append(linkWarningHost(url, result));
      return proceed;
    };
    prompts.onOtherScheme = [this, proceed](const QString& url) {
      asked_.append(url);
      return proceed;
    };
    ExternalLinkDeps deps{launcher_, *service_, prompts};
    return QCoro::waitFor(openExternalLink(deps, url));
  }

  std::unique_ptr<DevServer> server_;
  std::unique_ptr<LinkSafetyService> service_;
  QString token_;
  test::FakeUrlLauncher launcher_;
  QStringList warned_;
  QStringList asked_;
};

// Only a verdict the back end gave is remembered; an answer without one (signed
// out, another shape, no results) vouches for nothing and asks the user.
TEST_F(LinkSafetyTest, TheBackEndsVerdictsAreRememberedAndOtherAnswersAreAskedAgain) {
  // The back end's own route: a clean verdict, asked once.
  EXPECT_EQ(check("  https://docs.example/a  ").verdict, LinkVerdictLevel::clean);
  EXPECT_EQ(check("https://docs.example/a").verdict, LinkVerdictLevel::clean);
  EXPECT_EQ(server_->callCount("/link/check"), 1) << "the trimmed link is remembered";
  const Json sent = Json::parse(server_->lastRequest("/link/check").body.toStdString());
  EXPECT_EQ(sent, Json::parse(R"({"urls":["https://docs.example/a"]})"));

  struct Case {
    const char* name;
    int status;
    const char* body;
    LinkVerdictLevel verdict;
    bool remembered;
    const char* reason = "";
  };
  const Case cases[] = {
      {"empty results", 200, R"({"code":0,"data":{"results":[]}})", LinkVerdictLevel::suspicious, false, "unverified"},
      {"another shape", 200, R"({"code":0,"data":[]})", LinkVerdictLevel::suspicious, false, "unverified"},
      {"signed out", 401, R"({"code":401})", LinkVerdictLevel::suspicious, false, "unverified"},
      {"server error", 500, R"({})", LinkVerdictLevel::suspicious, false, "network"},
      {"wrong field type", 200, R"({"data":{"results":[{"verdict":3}]}})", LinkVerdictLevel::suspicious, false,
       "network"},
      {"malicious", 200,
       R"({"data":{"results":[{"verdict":"MALICIOUS","canonical_host":"evil.example","reason":"phishing"}]}})",
       LinkVerdictLevel::malicious, true, "phishing"},
  };
  int n = 0;
  for (const Case& c : cases) {
    answer(c.status, c.body);
    const QString url = QStringLiteral("https://case.example/%1").arg(n++);
    server_->resetCallCounts();
    const LinkCheckResult first = check(url);
    EXPECT_EQ(first.verdict, c.verdict) << c.name;
    EXPECT_EQ(first.reason, QString::fromLatin1(c.reason)) << c.name;
    // A remembered verdict comes back whole however often it is asked for.
    for (int again = 0; again < 2; ++again) EXPECT_EQ(check(url), first) << c.name << " again " << again;
    EXPECT_EQ(server_->callCount("/link/check"), c.remembered ? 1 : 3) << c.name;
  }
}

TEST_F(LinkSafetyTest, The513thLinkEvictsTheLeastRecentlyUsedOne) {
  answer(200, R"({"data":{"results":[{"verdict":"clean"}]}})");
  for (int i = 0; i < LinkSafetyService::kCacheSize; ++i) check(QStringLiteral("https://e.example/%1").arg(i));
  EXPECT_EQ(service_->cachedCount(), LinkSafetyService::kCacheSize);
  check("https://e.example/0");  // now the most recent; 1 is the oldest
  check("https://e.example/new");
  EXPECT_EQ(service_->cachedCount(), LinkSafetyService::kCacheSize);
  server_->resetCallCounts();
  check("https://e.example/0");
  EXPECT_EQ(server_->callCount("/link/check"), 0);
  check("https://e.example/1");
  EXPECT_EQ(server_->callCount("/link/check"), 1);
}

TEST_F(LinkSafetyTest, EachVerdictAndSchemeReachesTheLauncherOnlyAsItShould) {
  // Clean (the back end's own answer): opened at once, trimmed.
  EXPECT_TRUE(open("  https://docs.example/guide "));
  ASSERT_EQ(launcher_.opened.size(), 1);
  EXPECT_EQ(launcher_.opened.last(), QUrl("https://docs.example/guide"));

  // Malicious: never opened, nobody asked.
  EXPECT_FALSE(open("https://www.malicious.example/x", true));
  EXPECT_TRUE(warned_.isEmpty());
  // Suspicious: the user is asked about the real host; only going on opens it.
  EXPECT_FALSE(open("https://a.suspicious.example/x", false));
  EXPECT_EQ(warned_, QStringList{"a.suspicious.example"});
  EXPECT_TRUE(open("https://a.suspicious.example/x", true));
  EXPECT_EQ(launcher_.opened.size(), 2);
  // No answer: asked too, naming the link's own host.
  server_->dropRoute("/link/check");
  EXPECT_FALSE(open("http://offline.example/x", false));
  EXPECT_EQ(warned_.last(), "offline.example");
  // Signed out: no verdict, so asked as well.
  answer(401, R"({"code":401})");
  EXPECT_FALSE(open("https://signed-out.example/x", false));
  EXPECT_EQ(warned_.last(), "signed-out.example");

  // Mail links go to the system without a check or a question.
  server_->resetCallCounts();
  EXPECT_TRUE(open("mailto:ada@example.com"));
  EXPECT_EQ(server_->callCount("/link/check"), 0);
  EXPECT_TRUE(asked_.isEmpty());
  EXPECT_EQ(launcher_.opened.size(), 3);

  // Any other scheme asks first: refused stays closed, agreed opens.
  EXPECT_FALSE(open("tel:+123456", false));
  EXPECT_TRUE(open("ms-settings:privacy", true));
  EXPECT_EQ(asked_, (QStringList{"tel:+123456", "ms-settings:privacy"}));
  EXPECT_EQ(launcher_.opened.last(), QUrl("ms-settings:privacy"));
  EXPECT_EQ(server_->callCount("/link/check"), 0);

  // Files, script and inline content, our own scheme and what is no link
  // never reach the system, whatever the user would say.
  asked_.clear();
  for (const char* bad : {"file:///etc/passwd", "FILE:/home", "javascript:alert(1)", "data:text/html,<b>x</b>",
                          "vbscript:msgbox(1)", "nolu://card/x", "https://", "", "   ", "relative/path"})
    EXPECT_FALSE(open(bad, true)) << bad;
  EXPECT_TRUE(asked_.isEmpty());
  EXPECT_EQ(launcher_.opened.size(), 4);

  // Without the checker (not started yet) a web link is unverified: it asks,
  // and without anyone to ask it stays closed.
  int asked = 0;
  test::TestLinkPrompts turnsBack;
  turnsBack.onWarn = [&asked](const QString&, const LinkCheckResult& r) {
    asked += r.reason == u"unverified";
    return false;
  };
  ExternalLinkDeps bare{launcher_, std::nullopt, turnsBack};
  EXPECT_FALSE(QCoro::waitFor(openExternalLink(bare, "https://docs.example/y")));
  EXPECT_EQ(asked, 1);
  test::TestLinkPrompts nobody;
  EXPECT_FALSE(
      QCoro::waitFor(openExternalLink(ExternalLinkDeps{launcher_, std::nullopt, nobody}, "https://docs.example/y")));
  EXPECT_EQ(launcher_.opened.size(), 4);
}

// A link the user chose not to open is told apart from one that could not
// open, so a caller reports only the second.
TEST_F(LinkSafetyTest, ALinkTheUserTurnedBackIsDeclinedNotFailed) {
  const auto outcome = [this](const QString& url, bool proceed, bool askers = true) {
    // Without askers nobody is there to answer.
    test::TestLinkPrompts prompts;
    if (askers) {
      prompts.onWarn = [proceed](const QString&, const LinkCheckResult&) { return proceed; };
      prompts.onOtherScheme = [proceed](const QString&) { return proceed; };
    }
    return QCoro::waitFor(openExternalLinkOutcome(ExternalLinkDeps{launcher_, *service_, prompts}, url));
  };
  struct Case {
    const char* url;
    bool proceed;
    bool askers;
    ExternalLinkOutcome expected;
  };
  const Case cases[] = {
      {"https://docs.example/guide", false, true, ExternalLinkOutcome::opened},
      {"https://a.suspicious.example/x", false, true, ExternalLinkOutcome::declined},
      {"https://a.suspicious.example/x", true, true, ExternalLinkOutcome::opened},
      {"https://a.suspicious.example/x", true, false, ExternalLinkOutcome::failed},
      {"tel:+123456", false, true, ExternalLinkOutcome::declined},
      {"tel:+123456", true, false, ExternalLinkOutcome::failed},
      {"https://www.malicious.example/x", true, true, ExternalLinkOutcome::failed},
      {"file:///etc/passwd", true, true, ExternalLinkOutcome::failed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.url, c.proceed, c.askers), c.expected) << c.url << " proceed " << c.proceed;
  // The system not taking a link is a failure too.
  launcher_.answer = false;
  EXPECT_EQ(outcome("mailto:ada@example.com", true), ExternalLinkOutcome::failed);
}

}  // namespace
}  // namespace nolu
