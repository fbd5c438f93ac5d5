// The AI gateway's records and amounts (decimal texts, never floats), the pay
// link rule, and the gateway service against the development back end.
#include "DevGateway.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "system/gateway/GatewayApi.h"
#include "system/gateway/GatewayMoney.h"
#include "system/gateway/GatewayRecords.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <memory>

using namespace nolu;

namespace {

TEST(GatewayMoney, AmountsAndPricesAreDecimalTextsThroughout) {
  const struct {
    const char* json;  // the wallet's balance as the server writes it
    const char* amount;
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
    const QByteArray body = QByteArray("{\"balance\":") + c.json + "}";
    const WalletBalance w = walletBalanceFrom(parseJsonKeepingNumberText(body));
    EXPECT_EQ(formatAmount(w.balance), QLatin1String(c.amount)) << c.json;
    EXPECT_EQ(formatUsdPrice(w.balance), QLatin1String(c.price)) << c.json;
  }
  EXPECT_EQ(walletBalanceFrom(parseJsonKeepingNumberText("{}")).balance, QStringLiteral("0")) << "missing";
  EXPECT_EQ(walletBalanceFrom(parseJsonKeepingNumberText("{\"balance\":null}")).balance, QStringLiteral("0"));
  EXPECT_FALSE(DecimalText::parse(QStringLiteral("1e99999")));
  EXPECT_FALSE(DecimalText::parse(QStringLiteral("12.5.1")));
}

TEST(GatewayRecords, FieldsAsTextMapsInOrderAndOnlyTrueIsSupported) {
  const Json settings =
      parseJsonKeepingNumberText(R"({"default_model":"m","model_map":{"b":"x","":"y","c":"","a":7,"d":"z"}})");
  const RelaySettings s = relaySettingsFrom(settings);
  EXPECT_EQ(s.defaultModel, QStringLiteral("m"));
  const QList<QPair<QString, QString>> expected{{"b", "x"}, {"a", "7"}, {"d", "z"}};
  EXPECT_EQ(s.modelMap, expected);
  EXPECT_TRUE(relaySettingsFrom(parseJsonKeepingNumberText(R"({"model_map":["a","b"]})")).modelMap.isEmpty());
  EXPECT_TRUE(relayAgentFrom(parseJsonKeepingNumberText(R"({"supported":true})")).supported);
  EXPECT_FALSE(relayAgentFrom(parseJsonKeepingNumberText(R"({"supported":"true"})")).supported);
  EXPECT_EQ(gatewayText(parseJsonKeepingNumberText(R"({"on":true,"n":3})"), "on"), QStringLiteral("true"));
  EXPECT_EQ(gatewayText(parseJsonKeepingNumberText(R"({"on":true,"n":3})"), "n"), QStringLiteral("3"));
}

TEST(GatewayRecords, OnlyHttpsPayLinksAreOpened) {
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

class GatewayAgainstDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("alice pass");
    server = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server->start());
    const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    HttpClientOptions options;
    options.baseUrl = server->baseUrl();
    client = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
    HttpInterceptor bearer;
    bearer.onRequest = [token](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      r.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
      co_return InterceptorVerdict::next(std::move(r));
    };
    client->addInterceptor(std::move(bearer));
    api = std::make_unique<GatewayApi>(*client);
  }
  template <class T>
  static T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
  }

  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<GatewayApi> api;
  QString userId;
};

TEST_F(GatewayAgainstDevServer, TheWalletModelsSettingsAndTopUpsRoundTripAsTexts) {
  server->gateway()->setBalance(userId, QStringLiteral("98765432109876543210.015"));
  const auto wallet = wait(api->fetchWallet());
  ASSERT_TRUE(wallet);
  EXPECT_EQ(wallet->balance, QStringLiteral("98765432109876543210.015")) << "every digit, no float";
  const QList<GatewayModel> models = wait(api->fetchModels());
  ASSERT_EQ(models.size(), 3);
  EXPECT_EQ(formatUsdPrice(models[2].inputPricePerM), QStringLiteral("0.15"));
  EXPECT_EQ(formatUsdPrice(models[2].outputPricePerM), QStringLiteral("2.5"));
  const QList<WalletLedgerEntry> ledger = wait(api->fetchLedger());
  ASSERT_EQ(ledger.size(), 2);
  EXPECT_EQ(formatAmount(ledger[1].cost), QStringLiteral("0.0000001"));
  EXPECT_EQ(ledger[1].status, QStringLiteral("failed"));
  EXPECT_EQ(wait(api->fetchTopUps()).size(), 2);

  const QList<QPair<QString, QString>> map{{"claude-sonnet-4-5", "gpt-5"}, {"codex-mini", "qwen3-coder"}};
  EXPECT_TRUE(wait(api->saveRelaySettings(QStringLiteral("gpt-5"), map)));
  const auto settings = wait(api->fetchRelaySettings());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->defaultModel, QStringLiteral("gpt-5"));
  EXPECT_EQ(settings->modelMap, map);

  const auto order = wait(api->createTopUp(QStringLiteral(" 10.5 "), QStringLiteral("card"), QStringLiteral("USD")));
  ASSERT_TRUE(order);
  EXPECT_TRUE(isOpenablePayUrl(order->payUrl)) << order->payUrl.toStdString();
  ASSERT_FALSE(server->gateway()->topUpRequests().isEmpty());
  EXPECT_EQ(server->gateway()->topUpRequests().back()["amount"], "10.5") << "the amount as typed, a text";
}

TEST_F(GatewayAgainstDevServer, CredentialsAndTheProviderSwitchNameTheAgentInOneEncodedSegment) {
  const QString agent = server->agents()->addAgent(userId, QStringLiteral("Local"), 2);
  const QList<RelayAgent> agents = wait(api->fetchRelayAgents());
  EXPECT_TRUE(std::any_of(agents.begin(), agents.end(), [&](const RelayAgent& a) { return a.agentId == agent; }));

  const auto credential = wait(api->issueRelayCredential(agent, QString()));
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->virtualKey, server->gateway()->virtualKeyOf(agent));
  EXPECT_EQ(server->gateway()->credentialRequests().back()["body"], Json::object()) << "no model: an empty object";
  EXPECT_TRUE(wait(api->setAgentProvider(agent)));
  EXPECT_EQ(server->gateway()->providerSwitches(), QStringList{agent});

  // An id with a slash stays one segment: the server finds no such agent
  // and no other route.
  EXPECT_EQ(GatewayApi::agentPath(QStringLiteral("a/../b"), "provider"),
            QStringLiteral("/gateway/agents/a%2F..%2Fb/provider"));
  EXPECT_FALSE(wait(api->issueRelayCredential(QStringLiteral("x/../") + agent, QStringLiteral("m"))));
  EXPECT_EQ(api->lastError(), QStringLiteral("agent not found"));

  // A 200 reply with a non-zero code is a failure with its reason.
  server->gateway()->failNext(QStringLiteral("/gateway/agents/") + agent + QStringLiteral("/relay-credential"), 200, 1,
                              QStringLiteral("wallet empty"));
  EXPECT_FALSE(wait(api->issueRelayCredential(agent, QStringLiteral("gpt-5"))));
  EXPECT_EQ(api->lastError(), QStringLiteral("wallet empty"));
  server->gateway()->failNext(QStringLiteral("/gateway/wallet"), 500, 500, QStringLiteral("down"));
  EXPECT_FALSE(wait(api->fetchWallet()));
}

}  // namespace
