// The program as the system starts it: the command line reaches the
// application module as typed, the window appears with its first frame in
// logical pixels that the screen's scale turns into device pixels, and a
// start whose QML modules are missing ends with 1 and says why. Each test
// runs nolu in its own home folder, without the test-harness switch; the
// window's test on an X server of its own (Xvfb).
#include "PrivateDesktop.h"
#include "QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <map>

namespace nolu {
namespace {

constexpr int kHostStartMs = 30'000;

// The fields of a probe line ("nolu-window created x=10 y=10 …").
std::map<QString, QString> probeFields(const QByteArray& line) {
  std::map<QString, QString> out;
  for (const QByteArray& part : line.split(' ')) {
    const int equals = part.indexOf('=');
    if (equals > 0) out[QString::fromUtf8(part.left(equals))] = QString::fromUtf8(part.mid(equals + 1));
  }
  return out;
}

class NoluHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.make()); }

  void TearDown() override { test::endProcess(nolu_, false); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = home_.environment({"QT_SCALE_FACTOR"});
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NOLU_HOST_PROBE"), QStringLiteral("1"));
    return env;
  }

  void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    out_.clear();
    nolu_.setProcessEnvironment(env);
    nolu_.start(program, arguments);
    ASSERT_TRUE(nolu_.waitForStarted(kHostStartMs)) << nolu_.errorString().toStdString();
  }
  void startNolu(const QStringList& arguments, const QProcessEnvironment& env) {
    start(nolu::test::binDir() + QStringLiteral("/nolu"), arguments, env);
  }

  // The first line of standard output that starts with `prefix` (without
  // it), waiting for it; empty when the program ended first.
  QByteArray waitForLine(const QByteArray& prefix) {
    QByteArray found;
    (void)QTest::qWaitFor(
        [&] {
          out_ += nolu_.readAllStandardOutput();
          for (const QByteArray& line : out_.split('\n')) {
            if (line.startsWith(prefix) && out_.contains(line + '\n')) {
              found = line.mid(prefix.size());
              return true;
            }
          }
          return nolu_.state() == QProcess::NotRunning;
        },
        kHostStartMs);
    return found;
  }

  void stop() {
    nolu_.kill();
    nolu_.waitForFinished(kHostStartMs);
  }

  QStringList moduleArguments() {
    const QJsonArray list = QJsonDocument::fromJson(waitForLine("nolu-arguments ")).array();
    QStringList out;
    for (const QJsonValue& v : list) out << v.toString();
    return out;
  }

  test::PrivateHome home_;
  test::PrivateDesktop desktop_;
  QProcess nolu_;
  QByteArray out_;
};

TEST_F(NoluHostTest, TheModuleGetsTheCommandLineAsTyped) {
  struct Case {
    const char* label;
    QStringList typed;
  };
  const Case cases[] = {
      {"a profile and two words", {QStringLiteral("--profile=x"), QStringLiteral("extra"), QStringLiteral("args")}},
      {"empty, non-ASCII, a link",
       {QStringLiteral("--profile=x"), QString(), QStringLiteral("你好 été"), QStringLiteral("nolu://auth/x")}},
      // The application object takes these out of argv for itself.
      {"Qt's own options", {QStringLiteral("-reverse"), QStringLiteral("--profile=x"), QStringLiteral("-title")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    startNolu(c.typed, environment());
    EXPECT_EQ(moduleArguments(), c.typed);
    stop();
  }

  // Bytes that are no UTF-8 arrive as an empty argument in their place.
  start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral(R"sh(exec "$0" --profile=x "$(printf 'a\377b')" z)sh"),
         nolu::test::binDir() + QStringLiteral("/nolu")},
        environment());
  EXPECT_EQ(moduleArguments(), (QStringList{QStringLiteral("--profile=x"), QString(), QStringLiteral("z")}));
}

// On a screen of scale 2: the window is made hidden, titled "Nolu", its outer
// frame 1280 × 720 at (10, 10) in logical pixels; nothing of it can be seen
// before its first frame, which the window service has placed already
// (1280 × 800, centred, on a first start); the X server has it at twice
// that size.
TEST_F(NoluHostTest, TheWindowAppearsWithItsFirstFrameInLogicalPixels) {
  const QString missing = test::PrivateDesktop::missingTools(false);
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  ASSERT_TRUE(desktop_.startDisplay({3840, 2160}));

  QProcessEnvironment env = desktop_.onDesktop(environment());
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  startNolu({QStringLiteral("--profile=x"), QStringLiteral("extra"), QStringLiteral("args")}, env);

  EXPECT_EQ(moduleArguments(),
            (QStringList{QStringLiteral("--profile=x"), QStringLiteral("extra"), QStringLiteral("args")}));
  const auto created = probeFields(waitForLine("nolu-window created "));
  EXPECT_EQ(created,
            (std::map<QString, QString>{
                {"x", "10"}, {"y", "10"}, {"width", "1280"}, {"height", "720"}, {"title", "Nolu"}, {"visible", "0"}}));
  const auto firstFrame = probeFields(waitForLine("nolu-window first-frame "));
  ASSERT_FALSE(firstFrame.empty()) << nolu_.readAllStandardError().toStdString();
  EXPECT_EQ(firstFrame.at("seen-before"), "0");
  EXPECT_EQ(firstFrame.at("dpr"), "2");
  EXPECT_EQ(firstFrame.at("width"), "1280");
  EXPECT_EQ(firstFrame.at("height"), "800");

  const QString geometry =
      desktop_.xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Nolu"), QStringLiteral("getwindowgeometry")});
  EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 2560x1600"))) << geometry.toStdString();
}

// Under a window manager that frames windows: the size the user gave the
// window comes back at the next start as it was, frame and all (the
// remembered outer size once became the inner one, and the window grew by
// its frame at every start).
TEST_F(NoluHostTest, UnderAWindowManagerTheWindowComesBackAtTheSizeItWasGiven) {
  const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  const QString missing = test::PrivateDesktop::missingTools(false);
  if (!missing.isEmpty() || openbox.isEmpty())
    GTEST_SKIP() << "needs Xvfb, xdotool and openbox (scripts/setup installs them)";
  ASSERT_TRUE(desktop_.startDisplay({1920, 1080}));
  QProcessEnvironment xEnv;
  xEnv.insert(QStringLiteral("DISPLAY"), desktop_.display());
  xEnv.insert(QStringLiteral("HOME"), home_.path());
  QProcess manager;
  manager.setProcessEnvironment(xEnv);
  // The manager touches a file once it manages the screen; a window mapped
  // while it still starts may be adopted half-way, so the program waits.
  const QString managing = home_.filePath(QStringLiteral("manager-ready"));
  manager.start(openbox, {QStringLiteral("--startup"), QStringLiteral("touch ") + managing});
  ASSERT_TRUE(manager.waitForStarted(kHostStartMs));
  const auto endManager = qScopeGuard([&] {
    manager.kill();
    manager.waitForFinished(kHostStartMs);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(managing); }, kHostStartMs));

  const auto xdo = [&](const QStringList& arguments) { return desktop_.xdo(arguments); };
  // The program's window once it shows: its id and inner size.
  const auto framedWindow = [&](QString* id, QSize* inner) {
    return QTest::qWaitFor(
        [&] {
          *id = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("^Nolu")})
                    .split(u'\n', Qt::SkipEmptyParts)
                    .value(0);
          if (id->isEmpty()) return false;
          const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                                                .match(xdo({QStringLiteral("getwindowgeometry"), *id}));
          if (!m.hasMatch()) return false;
          *inner = QSize(m.captured(1).toInt(), m.captured(2).toInt());
          return true;
        },
        kHostStartMs);
  };

  const QProcessEnvironment env = desktop_.onDesktop(environment());
  startNolu({QStringLiteral("--profile=x")}, env);
  ASSERT_FALSE(waitForLine("nolu-window first-frame ").isEmpty()) << nolu_.readAllStandardError().toStdString();
  QString id;
  QSize first;
  ASSERT_TRUE(framedWindow(&id, &first));
  // The first start's outer 1280 x 800 holds the frame: the inner size is smaller.
  EXPECT_LT(first.width(), 1280);
  EXPECT_LT(first.height(), 800);
  // The user makes it smaller; the size is kept once it settles.
  xdo({QStringLiteral("windowsize"), id, QStringLiteral("1100"), QStringLiteral("650")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QSize now;
        QString again;
        return framedWindow(&again, &now) && now == QSize(1100, 650);
      },
      kHostStartMs));
  QTest::qWait(1500);  // past the settle time, the bounds are written
  stop();

  startNolu({QStringLiteral("--profile=x")}, env);
  ASSERT_FALSE(waitForLine("nolu-window first-frame ").isEmpty()) << nolu_.readAllStandardError().toStdString();
  QSize second;
  ASSERT_TRUE(framedWindow(&id, &second));
  // Give the start a moment to correct itself; it must not have grown.
  QTest::qWait(1000);
  ASSERT_TRUE(framedWindow(&id, &second));
  EXPECT_EQ(second, QSize(1100, 650)) << "the window came back at another size";
  stop();
}

TEST_F(NoluHostTest, WithoutItsQmlModulesTheStartEndsWith1AndSaysWhy) {
  // A damaged installation: the program beside a qt.conf whose QML modules'
  // folder is empty.
  const QString folder = home_.filePath(QStringLiteral("install"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/qml")));
  const QString program = folder + QStringLiteral("/nolu");
  ASSERT_TRUE(QFile::copy(nolu::test::binDir() + QStringLiteral("/nolu"), program));
  QFile conf(folder + QStringLiteral("/qt.conf"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write("[Paths]\nPrefix=/usr\nPlugins=" + QLibraryInfo::path(QLibraryInfo::PluginsPath).toUtf8() +
             "\nQmlImports=" + (folder + QStringLiteral("/qml")).toUtf8() + "\n");
  conf.close();

  start(program, {QStringLiteral("--profile=x")}, environment());
  ASSERT_TRUE(nolu_.waitForFinished(kHostStartMs));
  EXPECT_EQ(nolu_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(nolu_.exitCode(), 1);
  const QString said = QString::fromUtf8(nolu_.readAllStandardError());
  EXPECT_TRUE(said.contains(QStringLiteral("Failed to create view controller.\n"))) << said.toStdString();
  // The reason: the module that is not there.
  EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral("module \"QtQuick[.\\w]*\"")))) << said.toStdString();
  EXPECT_FALSE(nolu_.readAllStandardOutput().contains("nolu-window first-frame"));
}

}  // namespace
}  // namespace nolu
