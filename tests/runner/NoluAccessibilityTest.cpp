// The built program as a screen reader meets it over AT-SPI: on a display of
// the test's own (Xvfb), with a session bus of its own (which starts the
// accessibility bus), against the development back end. Signed in and led
// to the demo agent's chat by the keyboard alone, the approval card that
// answers "I need an approval" shows its choices as focusable push buttons
// with their names.
#include "DevMessaging.h"
#include "DevServer.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

constexpr int kReaderWaitMs = 30'000;
const QString kSystemPython = QStringLiteral("/usr/bin/python3");

class NoluAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QProcess probe;
    probe.start(kSystemPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    const bool pyatspi = probe.waitForFinished(kReaderWaitMs) && probe.exitCode() == 0;
    if (xvfb.isEmpty() || xdotool_.isEmpty() || daemon.isEmpty() || !pyatspi ||
        !QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
      GTEST_SKIP() << "needs Xvfb, xdotool, dbus-daemon, at-spi2-core and python3-pyatspi (scripts/setup)";
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(
        QDir().mkdir(home_.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    dev::DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "alicepass1";
    server_ = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server_->start());
    server_->messaging()->setDemoAgentEnabled(true);

    display_.start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(display_.waitForStarted(kReaderWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display_.canReadLine(); }, kReaderWaitMs));
    displayName_ = QStringLiteral(":") + QString::fromLatin1(display_.readLine()).trimmed();
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus_.waitForStarted(kReaderWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus_.canReadLine(); }, kReaderWaitMs));
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
  }

  void TearDown() override {
    for (QProcess* p : {&program_, &bus_, &display_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5'000)) {
        p->kill();
        p->waitForFinished(kReaderWaitMs);
      }
    }
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"NOLU_TEST_HARNESS", "NOLU_PROFILE", "NOLU_SCREENSHOT", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    // Qt exports its tree when a reader asks; no reader runs here to ask.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("NOLU_DEV_PORT"), QString::number(server_->port()));
    env.insert(QStringLiteral("NOLU_ROUTE_PROBE"), QStringLiteral("1"));
    return env;
  }

  void xdo(const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    p.setProcessEnvironment(env);
    p.start(xdotool_, arguments);
    p.waitForFinished(kReaderWaitMs);
  }
  void keys(const QString& keyNames) {
    xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keyNames.split(u' '));
  }
  void type(const QString& text) {
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
  }
  bool routeShown(const QString& route) const { return output_.contains("nolu-route " + route.toUtf8()); }

  // The shown push buttons the reader finds: "name\tfocusable" lines.
  QStringList readerButtons() {
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    // The system's Python, whose GObject bindings pyatspi needs.
    env.remove(QStringLiteral("PYTHONPATH"));
    reader.setProcessEnvironment(env);
    reader.start(kSystemPython, {test::sourceDir() + QStringLiteral("/tests/runner/atspi/list-buttons.py"),
                                 QString::number(program_.processId())});
    if (!reader.waitForFinished(kReaderWaitMs)) return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir home_;
  QString xdotool_, displayName_, busAddress_;
  std::unique_ptr<dev::DevServer> server_;
  QProcess display_, bus_, program_;
  QByteArray output_;
};

TEST_F(NoluAccessibilityTest, AnApprovalCardsChoicesAreFocusablePushButtonsWithNames) {
  program_.setProcessEnvironment(environment());
  program_.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&program_, &QProcess::readyRead, [this] { output_ += program_.readAll(); });
  program_.start(test::binDir() + QStringLiteral("/nolu"), {});
  ASSERT_TRUE(program_.waitForStarted(kReaderWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routeShown(QStringLiteral("/login")); }, kReaderWaitMs)) << output_.data();
  // The login page starts in the account field.
  QTest::qWait(500);
  type(QStringLiteral("alice"));
  keys(QStringLiteral("Return"));
  type(server_->password());
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routeShown(QStringLiteral("/home")); }, kReaderWaitMs)) << output_.data();
  // The conversation search, the list, its first conversation: the demo agent.
  QTest::qWait(1000);
  keys(QStringLiteral("ctrl+f"));
  keys(QStringLiteral("Tab Down Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routeShown(QStringLiteral("/chat")); }, kReaderWaitMs)) << output_.data();
  QTest::qWait(1000);
  // Typed on the chat page, the text goes to the composer.
  type(QStringLiteral("I need an approval"));
  keys(QStringLiteral("ctrl+Return"));

  QStringList buttons;
  const QStringList wanted = {QStringLiteral("Allow once\tfocusable"), QStringLiteral("Always allow\tfocusable"),
                              QStringLiteral("Deny\tfocusable")};
  const bool found = QTest::qWaitFor(
      [&] {
        buttons = readerButtons();
        for (const QString& line : wanted)
          if (!buttons.contains(line)) return false;
        return true;
      },
      kReaderWaitMs);
  EXPECT_TRUE(found) << buttons.join(QLatin1Char(10)).toStdString();
}

}  // namespace
}  // namespace nolu
