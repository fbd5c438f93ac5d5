// The pieces of `make run`, run as a user runs them: the back end program
// keeps a message across its own restart (also after a crash) and starts
// anew on --reset; a taken port stops the back end and scripts/run with a
// message naming the port; `make run` builds only what it runs.
#include "core/json/Json.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

namespace nolu {
namespace run_pieces_test {

constexpr int kWaitMs = 20'000;

// One run of nolu-devserver over a data folder, with what it printed.
class BackEnd {
 public:
  BackEnd(const QString& dataHome, QStringList arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process_.setProcessEnvironment(env);
    process_.start(test::binDir() + QStringLiteral("/nolu-devserver"),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
  }
  ~BackEnd() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
  }
  // Waits for the lines that say where it listens and who signs in.
  bool ready() {
    const bool up = QTest::qWaitFor(
        [&] {
          out_ += process_.readAllStandardOutput();
          return out_.contains("demo agent:") || process_.state() == QProcess::NotRunning;
        },
        kWaitMs);
    return up && process_.state() == QProcess::Running;
  }
  QString printed(const QString& pattern) const {
    return QRegularExpression(pattern).match(QString::fromUtf8(out_)).captured(1);
  }
  QString baseUrl() const { return printed(QStringLiteral("listening on (\\S+)")); }
  QString imUrl() const { return printed(QStringLiteral("IM link on (\\S+)")); }
  QString password() const { return printed(QStringLiteral("password: (\\S+)")); }
  QString demoSession() const { return printed(QStringLiteral("in session (\\S+)")); }
  void stop(int signal) {
    ::kill(pid_t(process_.processId()), signal);
    process_.waitForFinished(kWaitMs);
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QByteArray out_;
};

Json request(QNetworkAccessManager& net, const QString& method, const QString& url, const Json& body = nullptr,
             const QString& token = {}) {
  QNetworkRequest r{QUrl(url)};
  r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (!token.isEmpty()) r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  std::unique_ptr<QNetworkReply> reply(
      method == u"GET" ? net.get(r) : net.post(r, QByteArray::fromStdString(body.is_null() ? "{}" : body.dump())));
  if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs)) return Json();
  const QByteArray text = reply->readAll();
  const Json parsed = Json::parse(text.toStdString(), nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

QString signIn(QNetworkAccessManager& net, BackEnd& server) {
  const Json r = request(net, QStringLiteral("POST"), server.baseUrl() + QStringLiteral("/auth/login"),
                         Json{{"account", "demo"}, {"password", server.password().toStdString()}});
  return r.value("code", -1) == 0 ? QString::fromStdString(r["data"]["access_token"].get<std::string>()) : QString();
}

// Sends a text over the IM link as the client does; true once acknowledged.
bool sendOverImLink(BackEnd& server, const QString& token, const QString& text) {
  QWebSocket socket;
  bool acked = false, authed = false;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& frame) {
    const Json f = Json::parse(frame.toStdString(), nullptr, false);
    if (f.is_discarded()) return;
    if (f.value("cmd", "") == "auth_ack" && f["payload"].value("code", -1) == 0) {
      authed = true;
      socket.sendTextMessage(QString::fromStdString(Json{
          {"cmd", "send_msg"},
          {"seq", 2},
          {"payload",
           {{"session_id", server.demoSession().toStdString()},
            {"client_msg_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
            {"msg_type", 1},
            {"content", text.toStdString()}}}}.dump()));
    }
    if (f.value("cmd", "") == "send_ack") acked = true;
  });
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    socket.sendTextMessage(QString::fromStdString(
        Json{{"cmd", "auth"}, {"seq", 1}, {"payload", {{"token", token.toStdString()}}}}.dump()));
  });
  socket.open(QUrl(server.imUrl()));
  return QTest::qWaitFor([&] { return acked; }, kWaitMs) && authed;
}

QStringList history(QNetworkAccessManager& net, BackEnd& server, const QString& token) {
  const Json r =
      request(net, QStringLiteral("GET"),
              server.baseUrl() + QStringLiteral("/messages/history?limit=50&session_id=") + server.demoSession(),
              nullptr, token);
  QStringList out;
  if (r.is_object() && r["data"].is_object())
    for (const Json& m : r["data"]["messages"]) out << QString::fromStdString(m.value("content", std::string()));
  return out;
}

// Whether the state files (the database and its log) hold the text.
bool stateHolds(const QString& dataHome, const QByteArray& text) {
  QByteArray bytes;
  for (const char* name : {"state.db", "state.db-wal"}) {
    QFile f(dataHome + QStringLiteral("/nolu-devserver/") + QLatin1String(name));
    if (f.open(QIODevice::ReadOnly)) bytes += f.readAll();
  }
  return bytes.contains(text);
}

TEST(RunPiecesTest, TheBackEndKeepsAMessageAcrossItsRestartAndAResetStartsAnew) {
  QTemporaryDir home;
  QNetworkAccessManager net;
  QString password, message = QStringLiteral("kept across a restart");
  QString firstToken, firstImUrl;
  {
    BackEnd server(home.path());
    ASSERT_TRUE(server.ready());
    password = server.password();
    firstToken = signIn(net, server);
    ASSERT_FALSE(firstToken.isEmpty());
    firstImUrl = server.imUrl();
    ASSERT_TRUE(sendOverImLink(server, firstToken, message));
    server.stop(SIGTERM);  // as scripts/run stops it
  }
  {
    BackEnd server(home.path());
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(server.password(), password);  // the same account, the same password
    // A client still signed in from the last run links up where it was told:
    // the same port, unless another program took it in between (tests run
    // side by side), which a listen of ours on it shows.
    if (server.imUrl() != firstImUrl) {
      QTcpServer probe;
      EXPECT_FALSE(probe.listen(QHostAddress::LocalHost, quint16(QUrl(firstImUrl).port())))
          << "the IM link moved from " << firstImUrl.toStdString() << " to " << server.imUrl().toStdString()
          << " though its port was free";
    }
    EXPECT_TRUE(sendOverImLink(server, firstToken, QStringLiteral("over the kept link")));
    const QString token = signIn(net, server);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(history(net, server, token).contains(message));
    // A crash loses nothing older than the write delay.
    ASSERT_TRUE(sendOverImLink(server, token, QStringLiteral("written before the crash")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stateHolds(home.path(), "written before the crash"); }, kWaitMs));
    server.stop(SIGKILL);
  }
  {
    BackEnd server(home.path());
    ASSERT_TRUE(server.ready());
    const QString token = signIn(net, server);
    EXPECT_TRUE(history(net, server, token).contains(QStringLiteral("written before the crash")));
    server.stop(SIGTERM);
  }
  BackEnd fresh(home.path(), {QStringLiteral("--reset")});
  ASSERT_TRUE(fresh.ready());
  EXPECT_NE(fresh.password(), password);
  const QString token = signIn(net, fresh);
  ASSERT_FALSE(token.isEmpty());
  EXPECT_FALSE(history(net, fresh, token).contains(message));
}

TEST(RunPiecesTest, ATakenPortStopsTheBackEndAndMakeRunWithAMessageNamingIt) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
  const QString port = QString::number(other.serverPort());
  QTemporaryDir home;

  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
  server.setProcessEnvironment(env);
  server.start(test::binDir() + QStringLiteral("/nolu-devserver"), {QStringLiteral("--port"), port});
  ASSERT_TRUE(server.waitForFinished(kWaitMs));
  EXPECT_NE(server.exitCode(), 0);
  EXPECT_TRUE(server.readAllStandardError().contains(port.toUtf8()));
  EXPECT_FALSE(server.readAllStandardOutput().contains("account:"));

  // scripts/run starts nothing (the build folder has no program in it).
  QProcess run;
  env.insert(QStringLiteral("NOLU_DEV_PORT"), port);
  run.setProcessEnvironment(env);
  run.start(test::sourceDir() + QStringLiteral("/scripts/run"), {home.path()});
  ASSERT_TRUE(run.waitForFinished(kWaitMs));
  EXPECT_NE(run.exitCode(), 0);
  const QByteArray said = run.readAllStandardError();
  EXPECT_TRUE(said.contains("port " + port.toUtf8())) << said.toStdString();
  EXPECT_TRUE(said.contains("NOLU_DEV_PORT=")) << said.toStdString();
}

TEST(RunPiecesTest, MakeRunBuildsOnlyTheProgramAndTheBackEnd) {
  QProcess make;
  make.setWorkingDirectory(test::sourceDir());
  // A dry run against this build's folder: what `make run` would build.
  make.start(QStringLiteral("make"),
             {QStringLiteral("-n"), QStringLiteral("run"), QStringLiteral("BUILD=") + test::binDir() + "/.."});
  ASSERT_TRUE(make.waitForFinished(kWaitMs));
  const QStringList lines = QString::fromUtf8(make.readAllStandardOutput()).split(u'\n');
  QStringList builds;
  for (const QString& line : lines)
    if (line.contains(QStringLiteral("cmake --build"))) builds << line;
  ASSERT_EQ(builds.size(), 1) << builds.join(u'\n').toStdString();
  EXPECT_TRUE(builds[0].endsWith(QStringLiteral("--target nolu nolu-devserver"))) << builds[0].toStdString();
}

}  // namespace run_pieces_test
}  // namespace nolu
