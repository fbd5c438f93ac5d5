#pragma once
// The agent services as the app builds them, signed in as "alice" against the
// development back end on a free port; the back end's agent side records
// every request, so tests read what was sent.
#include "DevAgentApi.h"
#include "DevServer.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonText.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <memory>

namespace nolu::test {

// A request interceptor that signs every REST call with the token.
inline HttpInterceptor agentBearer(std::function<QString()> token) {
  HttpInterceptor bearer;
  bearer.onRequest = [token = std::move(token)](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token());
    co_return InterceptorVerdict::next(std::move(request));
  };
  return bearer;
}

// English texts, so failures name real words.
inline std::unique_ptr<Translations> englishTexts() {
  auto texts = std::make_unique<Translations>();
  texts->setTables(loadTranslations(QStringLiteral(":/assets/i18n"), {QStringLiteral("en_US")}));
  return texts;
}

class AgentServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("alice pass");
    server = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server->start());
    server->messaging()->setDemoAgentEnabled(false);
    signIn(QStringLiteral("alice"));
    texts = englishTexts();
    makeServices();
  }

  void signIn(const QString& name) {
    const Json grant = Json::parse(server->issueSessionFor(name).toStdString());
    token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
  }

  // No session list follows a rename unless a test gives one.
  static AgentServiceDeps noSessionRenames() {
    return {.renameAgentSessions = [](AgentNames, AgentNames) -> QCoro::Task<> { co_return; }};
  }
  void makeServices(AgentServiceDeps deps = noSessionRenames()) {
    agents = std::make_unique<AgentService>(clock, *texts, std::move(deps));
    attach(agents->httpClient());
    AgentCategoryServiceDeps categoryDeps{
        .currentUserId = [this] { return userId; },
        .prefs = prefs,
    };
    categories = std::make_unique<AgentCategoryService>(clock, *texts, std::move(categoryDeps));
    attach(categories->httpClient());
  }

  void attach(HttpClient* client) {
    client->setBaseUrl(server->baseUrl());
    client->addInterceptor(agentBearer([this] { return token; }));
  }

  dev::DevAgents& devAgents() { return *server->agents(); }

  // The recorded requests whose raw path (after "/v1") is `path`.
  QList<dev::DevAgents::Recorded> sent(const QByteArray& method, const QByteArray& path) const {
    QList<dev::DevAgents::Recorded> out;
    for (const auto& r : server->agents()->requests())
      if (r.method == method && r.rawPath == path) out << r;
    return out;
  }
  static Json bodyOf(const dev::DevAgents::Recorded& r) { return Json::parse(r.body.toStdString()); }

  template <class T>
  static T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
  }
  static void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

  SystemClock clock;
  FakePreferenceStore prefs;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<Translations> texts;
  QString token;
  QString userId;
  std::unique_ptr<AgentService> agents;
  std::unique_ptr<AgentCategoryService> categories;
};

}  // namespace nolu::test
