// The built program as the desktop runs it: a window on an X server of the
// test's own (Xvfb), a session bus of its own, the development back end on a
// free port, a fresh home folder. A user signs in with the keyboard on the
// login page; links come as the desktop entry hands them on ("nolu %u": a
// second start with the link), and each second start passes its link to the
// running instance and ends without a window of its own. What page the
// running instance shows is read from its route lines (NOLU_ROUTE_PROBE).
#include "QtPrinters.h"
#include "core/json/Json.h"
#include "support/paths/BuildPaths.h"

#include "DevAuthFlows.h"
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "PrivateDesktop.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace nolu {
namespace {

constexpr int kDesktopLinkWaitMs = 30'000;

struct RouteLine {
  QString name;
  QJsonObject arguments;
};

class NoluDeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = test::PrivateDesktop::missingTools(true);
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(home_.make());

    dev::DevServer::Settings settings;
    settings.userName = "alice";
    // Typed on the login page by the keyboard.
    settings.password = "alicepass1";
    server_ = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server_->start());

    ASSERT_TRUE(desktop_.startDisplay({1920, 1080}));
    ASSERT_TRUE(desktop_.startBus());
  }

  void TearDown() override {
    test::endProcess(second_);
    test::endProcess(first_);
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = desktop_.onDesktop(home_.environment({"QT_QPA_PLATFORM"}));
    env.insert(QStringLiteral("NOLU_DEV_PORT"), QString::number(server_->port()));
    env.insert(QStringLiteral("NOLU_ROUTE_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("NOLU_LOG"), QStringLiteral("1"));
    return env;
  }

  void startFirst() {
    first_.setProcessEnvironment(environment());
    QObject::connect(&first_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += first_.readAllStandardOutput(); });
    first_.start(nolu::test::binDir() + QStringLiteral("/nolu"), {});
    ASSERT_TRUE(first_.waitForStarted(kDesktopLinkWaitMs));
  }

  // A start with the link, as the desktop entry makes it: true when it
  // handed the link on and ended with 0.
  bool startWith(const QString& link) {
    second_.setProcessEnvironment(environment());
    second_.setProcessChannelMode(QProcess::MergedChannels);
    second_.start(nolu::test::binDir() + QStringLiteral("/nolu"), {link});
    if (!second_.waitForStarted(kDesktopLinkWaitMs)) return false;
    const bool ended = QTest::qWaitFor([&] { return second_.state() == QProcess::NotRunning; }, kDesktopLinkWaitMs);
    if (!ended || second_.exitStatus() != QProcess::NormalExit || second_.exitCode() != 0) {
      ADD_FAILURE() << "the start with " << link.toStdString() << " ended with " << second_.exitCode() << ":\n"
                    << second_.readAll().toStdString();
      return false;
    }
    return true;
  }

  // The route lines of the running instance so far.
  QList<RouteLine> routes() const {
    QList<RouteLine> out;
    for (const QByteArray& line : output_.split('\n')) {
      if (!line.startsWith("nolu-route ")) continue;
      const QByteArray rest = line.mid(11);
      const int space = rest.indexOf(' ');
      // The route's path; its query repeats the arguments.
      const QString route = QString::fromUtf8(rest.left(space)).section(u'?', 0, 0);
      out.append({route, QJsonDocument::fromJson(rest.mid(space + 1)).object()});
    }
    return out;
  }
  QString currentRoute() const {
    const QList<RouteLine> all = routes();
    return all.isEmpty() ? QString() : all.constLast().name;
  }
  QString currentArgument(const char* key) const {
    const QList<RouteLine> all = routes();
    return all.isEmpty() ? QString() : all.constLast().arguments.value(QLatin1String(key)).toString();
  }
  bool waitForRoute(const QString& name) {
    return QTest::qWaitFor([&] { return currentRoute() == name; }, kDesktopLinkWaitMs);
  }

  QString xdo(const QStringList& arguments) { return desktop_.xdo(arguments); }
  // The program's windows on the screen.
  QStringList shownWindows() {
    return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("Nolu")})
        .split(u'\n', Qt::SkipEmptyParts);
  }

  // Types the account and the password into the login page, which starts
  // in the account field, and submits with Return.
  void signInByKeyboard() {
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shownWindows()).size() == 1; }, kDesktopLinkWaitMs));
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.constFirst()});
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("alice")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), server_->password()});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
  }

  // Another device's sign-in code, as its login page asked the server for.
  QString qrLoginLink() {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server_->baseUrl() + QStringLiteral("/auth/qr/create")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray(R"({"device_label":"Work laptop"})")));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kDesktopLinkWaitMs)) return {};
    const Json json = Json::parse(reply->readAll().toStdString(), nullptr, false);
    return json.is_object() ? QString::fromStdString(json["data"]["qr_text"].get<std::string>()) : QString();
  }

  std::string log() const { return output_.toStdString(); }

  test::PrivateHome home_;
  test::PrivateDesktop desktop_;
  std::unique_ptr<dev::DevServer> server_;
  QProcess first_, second_;
  QByteArray output_;
};

TEST_F(NoluDeepLinkTest, LinksFromTheDesktopOpenTheirPageInTheRunningProgramAndOthersChangeNothing) {
  const QString bob = server_->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString group = server_->messaging()->createSession(QStringLiteral("group"), {bob}, QStringLiteral("Climbers"));
  const dev::DevRestResult invite = server_->messaging()->groupQrCode(bob, group);
  ASSERT_EQ(invite.code, 0);
  const QUrl shareUrl(QString::fromStdString(invite.data["share_url"].get<std::string>()));
  const QString inviteCode = shareUrl.path().section(u'/', -1);
  ASSERT_FALSE(inviteCode.isEmpty()) << shareUrl.toString().toStdString();

  startFirst();
  // Handed on as soon as the program takes links (its page and its link
  // service are still to come), while nobody is signed in: it waits for the
  // sign-in.
  const QString socket = home_.filePath(QStringLiteral("data/nolu/nolu/profiles/default/activation.sock"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, kDesktopLinkWaitMs)) << log();
  ASSERT_TRUE(startWith(QStringLiteral("nolu://g/") + inviteCode));
  ASSERT_TRUE(waitForRoute(QStringLiteral("/login"))) << log();
  EXPECT_EQ(shownWindows().size(), 1);

  signInByKeyboard();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/group-invite"))) << log();
  EXPECT_EQ(currentArgument("session_id"), group);
  EXPECT_EQ(currentArgument("group_name"), QStringLiteral("Climbers"));
  // The way home after the sign-in does not cover it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->imServer()->authenticatedCount() == 1; }, kDesktopLinkWaitMs))
      << log();
  EXPECT_EQ(currentRoute(), QStringLiteral("/group-invite"));

  // Signed in: a friend's share link, as a browser hands it on.
  const QString friendLink = QString::fromStdString(server_->friends()->myQr(bob).data["share_url"].get<std::string>());
  ASSERT_TRUE(startWith(friendLink));
  ASSERT_TRUE(waitForRoute(QStringLiteral("/account-info"))) << log();
  EXPECT_EQ(currentArgument("peer_id"), bob);
  const qsizetype routesBefore = routes().size();

  // Links that are not well formed, of another host, or of no known form
  // are handed on and change nothing.
  const QString origin = shareUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
  for (const QString& bad :
       {QStringLiteral("nolu://g/") + inviteCode + QStringLiteral(" x"),
        QStringLiteral("nolu://g/") + inviteCode + QStringLiteral("/more"), QStringLiteral("nolu://chat/") + group,
        QStringLiteral("file:///etc/passwd"), QStringLiteral("https://elsewhere.example/g/") + inviteCode,
        QStringLiteral("http://user:pw@") + shareUrl.authority() + shareUrl.path()}) {
    SCOPED_TRACE(bad.toStdString());
    ASSERT_TRUE(startWith(bad));
  }
  EXPECT_EQ(shownWindows().size(), 1);
  // The next page the program opens is the next good link's.
  ASSERT_TRUE(startWith(origin + QStringLiteral("/g/") + inviteCode));
  ASSERT_TRUE(waitForRoute(QStringLiteral("/group-invite"))) << log();
  EXPECT_EQ(routes().size(), routesBefore + 1);
  EXPECT_EQ(currentArgument("session_id"), group);

  // Another device's sign-in code, opened from the browser: this program
  // scans it (the confirmation follows).
  const QString code = qrLoginLink();
  ASSERT_TRUE(code.startsWith(QLatin1String("nolu://"))) << code.toStdString();
  const QString sessionId = QUrlQuery(QUrl(code)).queryItemValue(QStringLiteral("sid"));
  ASSERT_TRUE(startWith(code));
  const auto status = [&] {
    auto* s = server_->authFlows()->qrSession(sessionId);
    return s ? s->status : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("scanned"); }, kDesktopLinkWaitMs)) << log();
  EXPECT_EQ(shownWindows().size(), 1);
}

// Ctrl+Q ends the program as a desktop program ends (close only hides it
// in the tray), its title names the user once, and it ends without a
// complaint of Qt on its way out.
TEST_F(NoluDeepLinkTest, CtrlQEndsTheProgramWhoseTitleNamesTheUserOnce) {
  startFirst();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/login"))) << log();
  signInByKeyboard();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/home"))) << log();
  QStringList windows;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shownWindows()).size() == 1; }, kDesktopLinkWaitMs));
  const QString named = QStringLiteral("Nolu \u00B7 Demo");
  QString title;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return (title = xdo({QStringLiteral("getwindowname"), windows.constFirst()})) == named;
      },
      kDesktopLinkWaitMs))
      << title.toStdString();

  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.constFirst()});
  xdo({QStringLiteral("key"), QStringLiteral("ctrl+q")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_.state() == QProcess::NotRunning; }, kDesktopLinkWaitMs)) << log();
  EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_.exitCode(), 0);
  const QByteArray complaints = first_.readAllStandardError();
  for (const char* fault : {"removeTranslator", "OpenType support missing"})
    EXPECT_FALSE(complaints.contains(fault)) << complaints.toStdString();
}

// A chat used, then Ctrl+Q: the program ends without a complaint of Qt, also
// none of the network's threads closing their (TLS) connections after the
// application object went. The chat opens by a click on its tile, and the
// keyboard then writes and sends in its composer.
TEST_F(NoluDeepLinkTest, AChatUsedByClickAndKeysEndsWithoutAComplaintOfQt) {
  startFirst();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/login"))) << log();
  signInByKeyboard();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/home"))) << log();
  QStringList windows;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shownWindows()).size() == 1; }, kDesktopLinkWaitMs));
  const QString window = windows.constFirst();
  const QString session = server_->messaging()->demoSessionId();
  const auto sentCount = [&] {
    int n = 0;
    for (const Json& m : server_->messaging()->messagesOf(session))
      if (m.value("content", std::string()) == "hello from the keys") ++n;
    return n;
  };
  // The demo agent's tile is the list's first, under its search field.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
             QStringLiteral("140"), QStringLiteral("click"), QStringLiteral("1")});
        return QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, 2'000);
      },
      kDesktopLinkWaitMs))
      << log();
  EXPECT_EQ(currentArgument("session_id"), session);
  xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("hello from the keys")});
  xdo({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return sentCount() == 1; }, kDesktopLinkWaitMs)) << log();

  xdo({QStringLiteral("key"), QStringLiteral("ctrl+q")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_.state() == QProcess::NotRunning; }, kDesktopLinkWaitMs)) << log();
  EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_.exitCode(), 0);
  const QByteArray complaints = first_.readAllStandardError();
  for (const char* fault : {"invalid nullptr parameter", "QObject::connect", "removeTranslator"})
    EXPECT_FALSE(complaints.contains(fault)) << complaints.toStdString();
}

// Every script of the program's texts finds a face that can shape it: the
// interface in Hindi (Devanagari) shows and ends without a font complaint.
TEST_F(NoluDeepLinkTest, AHindiInterfaceShowsWithoutAFontComplaint) {
  const QString profile = home_.filePath(QStringLiteral("data/nolu/nolu/profiles/default"));
  ASSERT_TRUE(QDir().mkpath(profile));
  {
    QFile prefs(profile + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"({"app_locale": "hi_IN"})");
  }
  startFirst();
  ASSERT_TRUE(waitForRoute(QStringLiteral("/login"))) << log();
  QStringList windows;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shownWindows()).size() == 1; }, kDesktopLinkWaitMs));
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.constFirst()});
  xdo({QStringLiteral("key"), QStringLiteral("ctrl+q")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_.state() == QProcess::NotRunning; }, kDesktopLinkWaitMs)) << log();
  const QByteArray complaints = first_.readAllStandardError();
  EXPECT_FALSE(complaints.contains("OpenType support missing")) << complaints.toStdString();
}

}  // namespace
}  // namespace nolu
