// The AI gateway's records and amounts (decimal texts, never floats), the pay
// link rule, and the gateway service against the development back end.
#include "DevGateway.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "support/platform/FakeDesktopServices.h"
#include "system/connector/SystemTabController.h"
#include "system/gateway/GatewayApi.h"
#include "system/gateway/GatewayMoney.h"
#include "system/gateway/GatewayRecords.h"
#include "system/localagents/LocalAgentFlow.h"
#include "system/views/GatewayRelayPageState.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <QCoroTask>
#include <memory>

using namespace nolu;

namespace {

// Checks how the gateway's JSON replies turn into records and amount texts, first through plain
// parsing functions and then over HTTP against a development server started anew for each test.
// One fixture starts that server, issues a session and has the client put its token on requests; a
// second one builds the page state on top of the same API object. Tests set up the server side
// through gateway(), with a balance or an injected failure, before the call that should meet it,
// and afterwards compare what the API or page reports with what the server recorded. Saves and
// orders made through the page finish later, so they are awaited by toast, signal or changed
// state.
TEST(GatewayMoney, AmountsAndPricesAreDecimalTextsThroughout) {
  const struct {
    const char* json;  // the wallet's balance as the server writes it
    // The exact value in plain notation: exponents are written out and trailing zeros dropped, so
    // 1e-7 gives 0.0000001 and 0.150000 gives 0.15.
    const char* amount;
    // The same value rounded to at most six decimals. A half in the seventh place rounds up, so
    // 0.0000005 gives 0.000001 and 9.9999995 carries through to 10. What rounds away on the
    // negative side gives 0, without a minus sign.
    const char* price;
  } cases[] = {
      {"12.5", "12.5", "12.5"},
      {"0.30000000000000004", "0.30000000000000004", "0.3"},  // what 0.1 + 0.2 gives in binary, kept as sent
      {"0.3", "0.3", "0.3"},
      {"1e-7", "0.0000001", "0"},
      {"1E+3", "1000", "1000"},
      {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789",
       "123456789012345678901234567890.123457"},
      {"-2.5000004", "-2.5000004", "-2.5"},
      {"0.150000", "0.15", "0.15"},
      {"-0.0000001", "-0.0000001", "0"},
      {"0.0000005", "0.0000005", "0.000001"},
      {"9.9999995", "9.9999995", "10"},
      {"\"free\"", "free", "free"},
  };
  for (const auto& c : cases) {
    // The value goes in unquoted, so the parser meets the number exactly as written. The last row
    // brings its own quotes and is therefore a JSON string, which both formatters pass through
    // unchanged.
    const QByteArray body = QByteArray("{\"balance\":") + c.json + "}";
    // The number's own text has to survive parsing. A double keeps about 17 significant digits, so
    // the 39-digit row would lose its tail before any formatter saw it.
    const WalletBalance w = walletBalanceFrom(parseJsonKeepingNumberText(body));
    EXPECT_EQ(formatAmount(w.balance), QLatin1String(c.amount)) << c.json;
    EXPECT_EQ(formatUsdPrice(w.balance), QLatin1String(c.price)) << c.json;
  }
  // A missing balance and a null one both become the text 0, so a caller gets an amount to show
  // rather than an empty text.
  EXPECT_EQ(walletBalanceFrom(parseJsonKeepingNumberText("{}")).balance, QStringLiteral("0")) << "missing";
  EXPECT_EQ(walletBalanceFrom(parseJsonKeepingNumberText("{\"balance\":null}")).balance, QStringLiteral("0"));
  // Written out, this would be a 1 followed by 99,999 zeros. The parser refuses it, although 1E+3
  // in the table above is expanded to 1000.
  EXPECT_FALSE(DecimalText::parse(QStringLiteral("1e99999")));
  EXPECT_FALSE(DecimalText::parse(QStringLiteral("12.5.1")));
}

TEST(GatewayRecords, FieldsAsTextMapsInOrderAndOnlyTrueIsSupported) {
  const Json settings =
      parseJsonKeepingNumberText(R"({"default_model":"m","model_map":{"b":"x","":"y","c":"","a":7,"d":"z"}})");
  const RelaySettings s = relaySettingsFrom(settings);
  EXPECT_EQ(s.defaultModel, QStringLiteral("m"));
  // Five entries go in and three come out: the one without a key and the one without a value are
  // dropped, and the number 7 becomes text. The order is the one sent, b, a, d; a container sorted
  // by key would put a first and fail here.
  const QList<QPair<QString, QString>> expected{{"b", "x"}, {"a", "7"}, {"d", "z"}};
  EXPECT_EQ(s.modelMap, expected);
  // An array in place of the object gives an empty map, not pairs keyed by position.
  EXPECT_TRUE(relaySettingsFrom(parseJsonKeepingNumberText(R"({"model_map":["a","b"]})")).modelMap.isEmpty());
  EXPECT_TRUE(relayAgentFrom(parseJsonKeepingNumberText(R"({"supported":true})")).supported);
  // The flag needs the JSON value true. The string "true" does not count, so a reply of the wrong
  // type leaves the agent unsupported.
  EXPECT_FALSE(relayAgentFrom(parseJsonKeepingNumberText(R"({"supported":"true"})")).supported);
  // Reading a field as text is more lenient than reading the flag above: booleans and numbers are
  // both turned into their written form.
  EXPECT_EQ(gatewayText(parseJsonKeepingNumberText(R"({"on":true,"n":3})"), "on"), QStringLiteral("true"));
  EXPECT_EQ(gatewayText(parseJsonKeepingNumberText(R"({"on":true,"n":3})"), "n"), QStringLiteral("3"));
}

TEST(GatewayRecords, OnlyHttpsPayLinksAreOpened) {
  // The scheme is compared without regard to case, but https alone is not enough: a link with a
  // user name before the host, or with no host at all, is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"https://pay.example.com/order/1", true},
      {"http://pay.example.com/order/1", false},
      {"HTTPS://pay.example.com/x", true},
      {"https://user@pay.example.com/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"https:///nohost", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isOpenablePayUrl(QString::fromLatin1(url)), ok) << url;
}

// Gives each test its own server, session and client, so balances, injected failures and recorded
// requests do not carry over. The members are destroyed in reverse order: the API object goes
// before the client it was built on, and the client before the server.
class GatewayAgainstDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("alice pass");
    server = std::make_unique<dev::DevServer>(settings);
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
    // a listening server.
    ASSERT_TRUE(server->start());
    // The session is issued directly by the server object, which spares these tests a login over
    // HTTP. The reply also holds the user's id, needed later to address that user's data on the
    // server side.
    const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    HttpClientOptions options;
    options.baseUrl = server->baseUrl();
    client = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
    HttpInterceptor bearer;
    // The token is captured by value because the lambda is called long after SetUp's local
    // variables are gone.
    bearer.onRequest = [token](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      r.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
      co_return InterceptorVerdict::next(std::move(r));
    };
    client->addInterceptor(std::move(bearer));
    api = std::make_unique<GatewayApi>(*client);
  }
  template <class T>
  static T wait(QCoro::Task<T> task) {
    // Blocks the test but keeps the event loop turning, without which no network reply could
    // arrive.
    return QCoro::waitFor(std::move(task));
  }

  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<GatewayApi> api;
  QString userId;
};

TEST_F(GatewayAgainstDevServer, TheWalletModelsSettingsAndTopUpsRoundTripAsTexts) {
  // With 23 digits the balance is longer than a double can hold, so a single conversion to
  // floating point between server and record would change it.
  server->gateway()->setBalance(userId, QStringLiteral("98765432109876543210.015"));
  const auto wallet = wait(api->fetchWallet());
  ASSERT_TRUE(wallet);
  EXPECT_EQ(wallet->balance, QStringLiteral("98765432109876543210.015")) << "every digit, no float";
  const QList<GatewayModel> models = wait(api->fetchModels());
  // The size is asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(models.size(), 3);
  EXPECT_EQ(formatUsdPrice(models[2].inputPricePerM), QStringLiteral("0.15"));
  EXPECT_EQ(formatUsdPrice(models[2].outputPricePerM), QStringLiteral("2.5"));
  const QList<WalletLedgerEntry> ledger = wait(api->fetchLedger());
  ASSERT_EQ(ledger.size(), 2);
  // This cost would round to 0 as a price; the ledger has to keep it as an exact amount.
  EXPECT_EQ(formatAmount(ledger[1].cost), QStringLiteral("0.0000001"));
  EXPECT_EQ(ledger[1].status, QStringLiteral("failed"));
  EXPECT_EQ(wait(api->fetchTopUps()).size(), 2);

  const QList<QPair<QString, QString>> map{{"claude-sonnet-4-5", "gpt-5"}, {"codex-mini", "qwen3-coder"}};
  EXPECT_TRUE(wait(api->saveRelaySettings(QStringLiteral("gpt-5"), map)));
  // The settings are read back with a request of their own, so the comparison shows what the
  // server stored, and the list comparison includes the order of the pairs.
  const auto settings = wait(api->fetchRelaySettings());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->defaultModel, QStringLiteral("gpt-5"));
  EXPECT_EQ(settings->modelMap, map);

  // The blanks around the amount are there on purpose: " 10.5 " must reach the server as 10.5.
  const auto order = wait(api->createTopUp(QStringLiteral(" 10.5 "), QStringLiteral("card"), QStringLiteral("USD")));
  ASSERT_TRUE(order);
  EXPECT_TRUE(isOpenablePayUrl(order->payUrl)) << order->payUrl.toStdString();
  // Guards the next line, since back() on an empty list is undefined.
  ASSERT_FALSE(server->gateway()->topUpRequests().isEmpty());
  // Comparing with a string checks the type as well: a JSON number 10.5 would not equal the text
  // "10.5".
  EXPECT_EQ(server->gateway()->topUpRequests().back()["amount"], "10.5") << "the amount as typed, a text";
}

TEST_F(GatewayAgainstDevServer, CredentialsAndTheProviderSwitchNameTheAgentInOneEncodedSegment) {
  const QString agent = server->agents()->addAgent(userId, QStringLiteral("Local"), 2);
  const QList<RelayAgent> agents = wait(api->fetchRelayAgents());
  // The test looks for its own agent instead of comparing the whole list, so other agents in the
  // reply do not matter.
  EXPECT_TRUE(std::any_of(agents.begin(), agents.end(), [&](const RelayAgent& a) { return a.agentId == agent; }));

  const auto credential = wait(api->issueRelayCredential(agent, QString()));
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->virtualKey, server->gateway()->virtualKeyOf(agent));
  EXPECT_EQ(server->gateway()->credentialRequests().back()["body"], Json::object()) << "no model: an empty object";
  EXPECT_TRUE(wait(api->setAgentProvider(agent)));
  // Comparing the whole list shows that one switch arrived and that it named this agent.
  EXPECT_EQ(server->gateway()->providerSwitches(), QStringList{agent});

  // An id with a slash stays one segment: the server finds no such agent
  // and no other route.
  EXPECT_EQ(GatewayApi::agentPath(QStringLiteral("a/../b"), "provider"),
            QStringLiteral("/gateway/agents/a%2F..%2Fb/provider"));
  // If the slashes were sent as they are, x/../ would cancel out and the path would lead to the
  // real agent, for which a credential can be issued. The refusal shows that the id arrived as one
  // unknown name.
  EXPECT_FALSE(wait(api->issueRelayCredential(QStringLiteral("x/../") + agent, QStringLiteral("m"))));
  EXPECT_EQ(api->lastError(), QStringLiteral("agent not found"));

  // A 200 reply with a non-zero code is a failure with its reason.
  server->gateway()->failNext(QStringLiteral("/gateway/agents/") + agent + QStringLiteral("/relay-credential"), 200, 1,
                              QStringLiteral("wallet empty"));
  // The HTTP status alone would make this a success; the code 1 in the reply's body makes it a
  // failure and its message becomes lastError().
  EXPECT_FALSE(wait(api->issueRelayCredential(agent, QStringLiteral("gpt-5"))));
  EXPECT_EQ(api->lastError(), QStringLiteral("wallet empty"));
  server->gateway()->failNext(QStringLiteral("/gateway/wallet"), 500, 500, QStringLiteral("down"));
  EXPECT_FALSE(wait(api->fetchWallet()));
}

TEST(GatewayPageRules, TopUpAmountsAndMappingGroups) {
  // Accepted amounts are plain digits with at most two decimals, above zero and no more than
  // 100000, with blanks around them ignored. The limit is compared by value, so 100000.00 and
  // 0100000 pass while 100000.01 does not. The last row exceeds a signed 64-bit integer and must
  // still be called too large, not invalid.
  const std::pair<const char*, const char*> amounts[] = {
      {"0", "gateway_relay_invalid_amount"},
      {"0.00", "gateway_relay_invalid_amount"},
      {"1.234", "gateway_relay_invalid_amount"},
      {"1e3", "gateway_relay_invalid_amount"},
      {"-5", "gateway_relay_invalid_amount"},
      {"", "gateway_relay_invalid_amount"},
      {"0.01", ""},
      {"10", ""},
      {" 99.9 ", ""},
      {"100000", ""},
      {"100000.00", ""},
      {"0100000", ""},
      {"100000.01", "gateway_relay_amount_too_large"},
      {"999999", "gateway_relay_amount_too_large"},
      {"12345678901234567890", "gateway_relay_amount_too_large"},
  };
  for (const auto& [amount, problem] : amounts)
    EXPECT_EQ(topUpAmountProblem(QString::fromLatin1(amount)), QLatin1String(problem)) << amount;
  // The group comes from the start of the model name, ignoring case: O3-mini is grouped, while
  // my-gpt is not because the known prefix stands later in the name.
  const std::pair<const char*, const char*> groups[] = {
      {"O3-mini", "Codex"}, {"claude-sonnet-4-5", "Claude"}, {"gpt-5", "Codex"}, {"o1", "Codex"}, {"gemini-pro", ""},
      {"my-gpt", ""},
  };
  for (const auto& [model, group] : groups)
    EXPECT_EQ(relayModelGroup(QString::fromLatin1(model)), QLatin1String(group)) << model;
  // The client types whose new agents take the gateway as provider.
  for (const char* type : {"claude", "codex", "qwen", "opencode", "pellisk", "gantrel", "pi", "hermes"})
    EXPECT_TRUE(usesGatewayProvider(QString::fromLatin1(type))) << type;
  // Client types are matched exactly, unlike the model names above: the capitalised spelling is
  // refused although the lower-case one is accepted.
  for (const char* type : {"gemini", "kimi", "", "Claude"})
    EXPECT_FALSE(usesGatewayProvider(QString::fromLatin1(type))) << type;
}

// Adds the page and the services it refers to. The page and the connector are declared last and so
// destroyed first, while the clock, texts and toasts still exist; the server and API object belong
// to the base and outlive them all.
class GatewayPage : public GatewayAgainstDevServer {
 protected:
  void SetUp() override {
    // The base runs first because the page is built on the API object created there.
    GatewayAgainstDevServer::SetUp();
    texts.setTables(loadTranslations());
    texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
    toasts.attachHost();
    // Nothing answers on port 1: the connector is away.
    ConnectorSettings away;
    away.healthPort = 1;
    away.apiPort = 1;
    away.watch = false;
    connector = std::make_unique<SystemTabController>(SystemTabNeighbours{clock, texts, toasts}, away);
    page = std::make_unique<GatewayRelayPageState>(
        GatewayPageNeighbours{*api, *connector, urls, toasts, texts, DialogService::instance()});
  }
  // Returns when the whole load has ended, so the page's values can be read straight afterwards.
  void refresh() { wait(page->refreshNow()); }
  QString lastToast() const { return toasts.count() ? toasts.messageAt(toasts.count() - 1) : QString(); }
  bool lastToastIsError() const { return toasts.count() && toasts.isErrorAt(toasts.count() - 1); }
  // Expected texts are looked up by key in the loaded tables, so rewording a translation does not
  // break these tests.
  QString text(const char* key) const { return texts.text(QString::fromLatin1(key)); }

  // No page test moves this clock, so a toast cannot time out before lastToast() reads it.
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Translations texts;
  ToastService toasts{clock, frames};
  test::FakeUrlLauncher urls;
  std::unique_ptr<SystemTabController> connector;
  std::unique_ptr<GatewayRelayPageState> page;
};

TEST_F(GatewayPage, ShowsTheWalletListsAndSettingsAndSavesMappingsInTheirPlace) {
  server->gateway()->setBalance(userId, QStringLiteral("98765432109876543210.015"));
  // The page counts as loading from its construction on, before any request has been made.
  EXPECT_TRUE(page->loading());
  refresh();
  EXPECT_FALSE(page->loading());
  EXPECT_EQ(page->balance(), QStringLiteral("98765432109876543210.015"));
  const QVariantList ledger = page->ledger();
  ASSERT_EQ(ledger.size(), 2);
  // A ledger cost is shown as money going out, with all its digits: 0.0000001 becomes -$0.0000001.
  EXPECT_EQ(ledger[1].toMap()["amount"], QStringLiteral("-$0.0000001"));
  EXPECT_TRUE(ledger[1].toMap()["failed"].toBool());
  ASSERT_EQ(page->topUps().size(), 2);
  EXPECT_EQ(page->defaultModel(), QStringLiteral("claude-sonnet-4-5"));
  EXPECT_EQ(page->defaultPriceLine(), text("gateway_relay_price").arg(QStringLiteral("3"), QStringLiteral("15")));
  EXPECT_TRUE(page->mappingGroups().isEmpty());

  // Mappings: grouped Claude, Codex, other; an existing one keeps its place.
  EXPECT_FALSE(page->addMapping(QStringLiteral("  "), QStringLiteral("gpt-5")));
  EXPECT_EQ(lastToast(), text("gateway_relay_add_mapping_incomplete"));
  // Four additions leave three mappings: the second my-gpt replaces the target of the first. The
  // blanks around o3 are trimmed, and a target the gateway does not offer is accepted.
  for (const auto& [client, target] : {std::pair{"my-gpt", "qwen3-coder"}, std::pair{" o3 ", "gpt-5"},
                                       std::pair{"claude-opus-4-8", "gone-model"}, std::pair{"my-gpt", "gpt-5"}}) {
    // The return value says that the input was accepted. The save itself runs on, so each round
    // waits for its toast before the next one begins.
    ASSERT_TRUE(page->addMapping(QString::fromLatin1(client), QString::fromLatin1(target)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == text("gateway_relay_saved"); }, 5000));
    toasts.show(QStringLiteral("-"), false);  // the next save's toast is told apart
  }
  const QList<QPair<QString, QString>> saved{{"my-gpt", "gpt-5"}, {"o3", "gpt-5"}, {"claude-opus-4-8", "gone-model"}};
  EXPECT_EQ(wait(api->fetchRelaySettings())->modelMap, saved) << "stored on the gateway, in order";
  const QVariantList groups = page->mappingGroups();
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].toMap()["group"], QStringLiteral("Claude"));
  // The mapping's target is not among the gateway's models, so the entry says so where its price
  // would stand.
  EXPECT_EQ(groups[0].toMap()["entries"].toList()[0].toMap()["priceLine"], text("gateway_relay_model_unavailable"));
  EXPECT_EQ(groups[1].toMap()["group"], QStringLiteral("Codex"));
  EXPECT_EQ(groups[2].toMap()["group"], text("gateway_relay_group_other"));

  page->deleteMapping(QStringLiteral("o3"));
  // The page's own settings shrink once the save has gone through, which makes their size a usable
  // sign of completion.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->settings()->modelMap.size() == 2; }, 5000));
  page->chooseDefaultModel(QStringLiteral("gpt-5"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->defaultModel() == QStringLiteral("gpt-5"); }, 5000));
  EXPECT_EQ(wait(api->fetchRelaySettings())->defaultModel, QStringLiteral("gpt-5"));

  // A failed save keeps the old settings and says so.
  server->gateway()->failNext(QStringLiteral("/gateway/relay-settings"), 500, 500, QStringLiteral("down"));
  // The failure is injected after the last read of the settings, because loading and saving use
  // the same path and that read would have used it up.
  page->deleteMapping(QStringLiteral("my-gpt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == text("gateway_relay_save_failed"); }, 5000));
  EXPECT_TRUE(lastToastIsError());
  EXPECT_EQ(page->settings()->modelMap.size(), 2);
}

TEST_F(GatewayPage, ATopUpOpensOnlyASecurePayLinkAndEveryRefusalSaysWhy) {
  refresh();
  // Channel 0 pays in CNY and channel 1 in USD, and the text for too large an amount names the
  // limit with that currency.
  const struct {
    const char* amount;
    int channel;
    QString toast;
  } refused[] = {
      {"1.234", 0, text("gateway_relay_invalid_amount")},
      {"0", 1, text("gateway_relay_invalid_amount")},
      {"100000.01", 0, text("gateway_relay_amount_too_large").arg(QStringLiteral("100000"), QStringLiteral("CNY"))},
      {"100001", 1, text("gateway_relay_amount_too_large").arg(QStringLiteral("100000"), QStringLiteral("USD"))},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(page->submitTopUp(QString::fromLatin1(c.amount), c.channel)) << c.amount;
    EXPECT_EQ(lastToast(), c.toast) << c.amount;
  }
  EXPECT_TRUE(server->gateway()->topUpRequests().isEmpty()) << "nothing ordered";

  // An order: the amount as typed, the channel's currency; the link opens.
  QSignalSpy finished(page.get(), &GatewayRelayPageState::topUpFinished);
  // True means the order was sent off; its outcome comes with topUpFinished. The spy exists before
  // the call, so the signal cannot be missed.
  ASSERT_TRUE(page->submitTopUp(QStringLiteral(" 10.50 "), 1));
  EXPECT_TRUE(page->submitting());
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_TRUE(finished.first().first().toBool());
  const Json request = server->gateway()->topUpRequests().back();
  // Blanks are trimmed but the final zero stays: the order carries the typed text, not a
  // reformatted amount, which would be 10.5.
  EXPECT_EQ(request["amount"], "10.50");
  EXPECT_EQ(request["channel"], "paypal");
  EXPECT_EQ(request["currency"], "USD");

  // Here answer is what the fake launcher reports and opens is whether it should be asked at all.
  // The second link reaches the launcher and fails there, which has a toast different from that of
  // a link refused beforehand.
  const struct {
    QString url;
    bool answer;
    bool opens;
    QString toast;
  } links[] = {
      {QStringLiteral("https://pay.example.test/order/1"), true, true, text("gateway_relay_pay_opened")},
      {QStringLiteral("https://pay.example.test/order/2"), false, true, text("gateway_relay_pay_open_failed")},
      {QStringLiteral("http://pay.example.test/order/3"), true, false, text("gateway_relay_pay_url_invalid")},
      {QStringLiteral("ftp://pay.example.test/x"), true, false, text("gateway_relay_pay_url_invalid")},
      {QStringLiteral("no uri at all"), true, false, text("gateway_relay_pay_url_invalid")},
  };
  for (const auto& l : links) {
    urls.answer = l.answer;
    // Earlier links stay in the launcher's list, so each round compares the growth, not the total.
    const qsizetype before = urls.opened.size();
    page->openPayUrl(l.url);
    EXPECT_EQ(urls.opened.size() - before, l.opens ? 1 : 0) << l.url.toStdString();
    EXPECT_EQ(lastToast(), l.toast) << l.url.toStdString();
  }

  // A failed order: the dialog stays, nothing opens.
  server->gateway()->failNext(QStringLiteral("/gateway/wallet/topup"), 500, 500, QStringLiteral("down"));
  // Removes the first order's signal; otherwise first() below would still read its success.
  finished.clear();
  ASSERT_TRUE(page->submitTopUp(QStringLiteral("5"), 0));
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_EQ(lastToast(), text("gateway_relay_topup_failed"));
  // The flag is lowered after a failure too, not just after a success.
  EXPECT_FALSE(page->submitting());
}

TEST_F(GatewayPage, FailedLoadsShowTheirEmptyStatesWithoutAToast) {
  for (const char* path :
       {"/gateway/wallet", "/gateway/wallet/ledger", "/gateway/wallet/topups", "/gateway/relay-settings"})
    server->gateway()->failNext(QString::fromLatin1(path), 500, 500, QStringLiteral("down"));
  refresh();
  EXPECT_EQ(page->balance(), QStringLiteral("0"));
  EXPECT_TRUE(page->ledger().isEmpty());
  EXPECT_TRUE(page->topUps().isEmpty());
  EXPECT_FALSE(page->hasSettings());
  // The model list was not made to fail and is complete, so one failed request does not stop the
  // others of the same load.
  EXPECT_EQ(page->models().size(), 3);
  EXPECT_EQ(toasts.count(), 0);
  // Back on the ledger tab: the ledger loads again, the wallet does not.
  page->setTabIndex(1);
  // An injected failure is spent by one request, so this second ledger request gets through and
  // brings both entries.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->ledger().size() == 2; }, 5000));
  EXPECT_EQ(page->balance(), QStringLiteral("0"));
}

}  // namespace
