/*
 * Builds a live audit link before each test and takes it down after. SetUp goes in dependency
 * order: the translation tables, then the server, whose session reply holds the access token the
 * sign-in hands out, then the connection, and last the turn, stored under the session and message
 * ids that derived tests ask for. Those tests work on both ends: they drive the client through the
 * service and, through the server, change its audit replies or count the requests it received.
 */
#pragma once
// The audit requests' real road: the development back end on a free port and
// an IM service signed in to it as alice, on a manual clock (reply time-outs
// are advanced, never waited for), with one recorded turn of the demo agent.
#include "DevAudit.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "core/Clock.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QTest>
#include <memory>

namespace nolu::test {

class AuditLinkFixture : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 10'000;

  void SetUp() override {
    texts.setTables(loadTranslations());
    texts.setLocale(fallbackLocale());
    Translations::setApp(&texts);
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    server = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server->start());
    server->messaging()->setDemoAgentEnabled(false);
    const Json session = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    token = QString::fromStdString(session["access_token"].get<std::string>());
    userId = server->startUserId();
    auto signIn = std::make_shared<test::TestImSignIn>();
    signIn->tokenValidFor = [](qint64) { return true; };
    signIn->freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> { co_return TokenRefreshStatus::ready; };
    signIn->token = [this] { return token; };
    signIn->route = [] { return QStringLiteral("/home"); };
    signIn->deviceId = [] { return QStringLiteral("windows_audit-test"); };
    ImServiceDeps deps(std::move(signIn));
    deps.reconnectJitterMs = [] { return qint64(0); };
    im = std::make_unique<ImService>(clock, std::move(deps), test::quietFollowUps());
    im->connectTo(server->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->stage() == ImConnectionStage::connected; }, kWaitMs));
    sessionId = server->messaging()->demoSessionId();
    msgId = QStringLiteral("9000001");
    // spanCount() is virtual and is called here rather than in a constructor, so an override in a
    // derived fixture sets the length of the turn.
    server->audit()->addTurn(sessionId, msgId, userId, spanCount());
  }

  void TearDown() override {
    // The service goes while the server it is connected to still exists. The app-wide translations
    // pointer is cleared because texts is a member and dies with the fixture.
    im.reset();
    server.reset();
    Translations::setApp(nullptr);
  }

  // Steps of the recorded turn.
  virtual int spanCount() const { return 300; }

  // Counts from the start of the server, so requests made by a test's own preparation are
  // included.
  std::vector<Json> sent(const char* kind) const {
    std::vector<Json> out;
    for (const QByteArray& f : server->imServer()->receivedOf(QString::fromLatin1(kind)))
      out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  dev::DevAudit& audit() { return *server->audit(); }

  Translations texts;
  ManualClock clock;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<ImService> im;
  FakeClipboard clipboard;
  QString token;
  QString userId;
  QString sessionId;
  QString msgId;
};

}  // namespace nolu::test
