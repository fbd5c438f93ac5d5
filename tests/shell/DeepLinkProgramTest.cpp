// Links from the desktop through the program's own assembly against the
// development back end: a group link the program started with waits for the
// sign-in and then opens the invite page; while signed in, a friend's link
// opens the profile, a QR sign-in link of another device asks for the
// confirmation and confirms, and links that are not well formed do nothing.
// The desktop's link source is the platform's stand-in.
#include "DevAuthFlows.h"
#include "DevFriends.h"
#include "ProgramAgainstDevServer.h"
#include "SceneWaits.h"
#include "core/json/JsonText.h"
#include "shell/deeplinks/DeepLinkService.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kDeepLinkWaitMs = 30'000;

class DeepLinkProgram : public ProgramAgainstDevServer {
 protected:
  QVariantMap currentArguments() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QVariantMap() : pages.back()->arguments().toMap();
  }
  DeepLinkService* deepLinks() {
    DeepLinkService* service = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          service = container.isRegistered<DeepLinkService>() ? container.find<DeepLinkService>() : nullptr;
          return service != nullptr;
        },
        kDeepLinkWaitMs));
    return service;
  }
  bool signIn() {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kDeepLinkWaitMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    return QTest::qWaitFor([&] { return currentRoute() != QStringLiteral("/login") && !currentRoute().isEmpty(); },
                           kDeepLinkWaitMs);
  }
  QString groupLink(QString* group) {
    const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
    *group = server->messaging()->createSession(QStringLiteral("group"), {bob}, QStringLiteral("Climbers"));
    const dev::DevRestResult code = server->messaging()->groupQrCode(bob, *group);
    EXPECT_EQ(code.code, 0);
    return QString::fromStdString(code.data["share_url"].get<std::string>());
  }
  // Another device's sign-in code, as its login page asked the server for.
  QString qrLoginLink() {
    QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/auth/qr/create")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(
        sharedNetworkAccessManager()->post(request, QByteArray(R"({"device_label":"Work laptop"})")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kDeepLinkWaitMs));
    const auto json = nolu::tryParseJson(reply->readAll().toStdString());
    return json ? QString::fromStdString((*json)["data"]["qr_text"].get<std::string>()) : QString();
  }
  QQuickWindow* window = nullptr;
};

}  // namespace

TEST_F(DeepLinkProgram, AGroupLinkTheProgramStartedWithOpensItsInvitePageOnceSignedIn) {
  QString group;
  platform.deepLinks->initial = groupLink(&group);
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  DeepLinkService* links = deepLinks();
  ASSERT_NE(links, nullptr);
  // Nobody is signed in: the link waits, the login page stays.
  ASSERT_TRUE(QTest::qWaitFor([&] { return links->hasPendingTarget(); }, kDeepLinkWaitMs));
  EXPECT_EQ(currentRoute(), QStringLiteral("/login"));

  ASSERT_TRUE(signIn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/group-invite"); }, kDeepLinkWaitMs))
      << currentRoute().toStdString();
  EXPECT_EQ(currentArguments().value(QStringLiteral("session_id")).toString(), group);
  EXPECT_EQ(currentArguments().value(QStringLiteral("group_name")).toString(), QStringLiteral("Climbers"));
  EXPECT_FALSE(links->hasPendingTarget());
  // The sign-in's own way home does not cover it.
  ASSERT_TRUE(serverRoundTrip());
  EXPECT_TRUE(waitForFrames(window, 3));
  EXPECT_EQ(currentRoute(), QStringLiteral("/group-invite"));
}

TEST_F(DeepLinkProgram, WhileSignedInAFriendsLinkOpensTheProfileAndASignInCodeIsConfirmed) {
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kDeepLinkWaitMs));
  ASSERT_NE(deepLinks(), nullptr);

  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString friendLink = QString::fromStdString(server->friends()->myQr(bob).data["share_url"].get<std::string>());
  // Links that are not well formed, or not of the program, do nothing.
  for (const QString& bad : {friendLink + QStringLiteral(" x"), friendLink + QStringLiteral("\n"),
                             QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                             QStringLiteral("https://user:pw@") + QUrl(friendLink).host() + QUrl(friendLink).path()}) {
    platform.deepLinks->push(bad);
  }
  ASSERT_TRUE(serverRoundTrip());
  EXPECT_EQ(currentRoute(), QStringLiteral("/home"));

  platform.deepLinks->push(friendLink);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kDeepLinkWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("peer_id")).toString(), bob);

  // Another device's sign-in code, opened from the browser.
  const QString code = qrLoginLink();
  ASSERT_FALSE(code.isEmpty());
  platform.deepLinks->push(code);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = findVisible(window, QStringLiteral("qrConfirmButton"))); },
                              kDeepLinkWaitMs));
  ASSERT_TRUE(waitUntilAtRest(confirm, kDeepLinkWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {},
                    confirm->mapToScene({confirm->width() / 2, confirm->height() / 2}).toPoint());
  const QString sessionId = QUrlQuery(QUrl(code)).queryItemValue(QStringLiteral("sid"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* s = server->authFlows()->qrSession(sessionId);
        return s && s->status == QStringLiteral("confirmed");
      },
      kDeepLinkWaitMs));
}

TEST(DesktopLinks, OnlyWellFormedLinksOfTheProgramsSchemesAreRead) {
  struct Case {
    QString link;
    bool accepted;
  };
  const Case cases[] = {
      {QStringLiteral("https://share.example/g/AbC123"), true},
      {QStringLiteral("  https://share.example/u/abc  "), true},
      {QStringLiteral("nolu://auth/qr-login?sid=qr_1&qt=t0k"), true},
      {QStringLiteral("NOLU://auth/qr-login?sid=qr_1&qt=t0k"), true},
      {QStringLiteral("http://127.0.0.1:8080/g/abc"), true},
      {QStringLiteral("ftp://share.example/g/abc"), false},
      {QStringLiteral("file:///etc/passwd"), false},
      {QStringLiteral("javascript:alert(1)"), false},
      {QStringLiteral("https://share.example/g/a b"), false},
      {QStringLiteral("https://share.example/g/a\tb"), false},
      {QStringLiteral("https://share.example/g/a") + QChar(0x202E) + QStringLiteral("b"), false},
      {QStringLiteral("https://user:pw@share.example/g/abc"), false},
      {QStringLiteral("https:///g/abc"), false},
      {QStringLiteral("https://share.example/g/") + QString(kMaxLinkLength, u'a'), false},
      {QString(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptedDesktopLink(c.link).has_value(), c.accepted) << c.link.toStdString();
}

// The program's own form of a share link (what the desktop's handler of
// the scheme is given) is the share link of the same code on the bases.
TEST(DesktopLinks, TheProgramsSchemeNamesAShareLinkByItsKindAndCode) {
  const ShareLinkBases bases = ShareLinkBases::forOrigin(QStringLiteral("https://share.example"));
  struct Case {
    QString link;
    QString share;  // empty: none
  };
  const Case cases[] = {
      {QStringLiteral("nolu://g/AbC123"), QStringLiteral("https://share.example/g/AbC123")},
      {QStringLiteral("NOLU://U/abc/"), QStringLiteral("https://share.example/u/abc")},
      {QStringLiteral("nolu://g//abc?x=1#y"), QStringLiteral("https://share.example/g/abc")},
      {QStringLiteral("nolu://g/"), QString()},
      {QStringLiteral("nolu://g/a/b"), QString()},
      {QStringLiteral("nolu://chat/abc"), QString()},
      {QStringLiteral("nolu://auth/qr-login?sid=qr_1&qt=t"), QString()},
      {QStringLiteral("https://g/abc"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.toStdString());
    const std::optional<QUrl> share = shareLinkOfAppLink(QUrl(c.link), bases);
    EXPECT_EQ(share ? share->toString() : QString(), c.share);
  }
  // No base of that kind: nothing.
  EXPECT_FALSE(shareLinkOfAppLink(QUrl(QStringLiteral("nolu://g/abc")), ShareLinkBases()).has_value());
}

// Links handed on while nothing follows the platform's stream yet (the link
// service starts after the first frame) reach the first follower, in order,
// the newest ones only; later links go straight through.
TEST(DesktopLinks, LinksHandedOnBeforeAnyoneFollowsTheStreamWaitForTheFirstFollower) {
  FakeDeepLinks links;
  const int handed = DeepLinks::kMaxWaitingLinks + 2;
  for (int i = 1; i <= handed; ++i) links.deliver(QStringLiteral("nolu://g/code%1").arg(i));
  QSignalSpy received(&links, &DeepLinks::linkReceived);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == DeepLinks::kMaxWaitingLinks; }, kDeepLinkWaitMs));
  for (int i = 0; i < DeepLinks::kMaxWaitingLinks; ++i)
    EXPECT_EQ(received.at(i).at(0).toString(),
              QStringLiteral("nolu://g/code%1").arg(handed - DeepLinks::kMaxWaitingLinks + 1 + i));
  links.deliver(QStringLiteral("nolu://u/later"));
  ASSERT_EQ(received.size(), DeepLinks::kMaxWaitingLinks + 1);
  EXPECT_EQ(received.last().at(0).toString(), QStringLiteral("nolu://u/later"));
}
