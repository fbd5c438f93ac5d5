// The built program as a screen reader meets it over AT-SPI: on a display of
// the test's own (Xvfb), with a session bus of its own (which starts the
// accessibility bus), against the development back end. Signed in and led
// to the demo agent's chat by the keyboard alone, the approval card that
// answers "I need an approval" shows its choices as focusable push buttons
// with their names.
#include "DevMessaging.h"
#include "DevServer.h"
#include "PrivateDesktop.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

constexpr int kReaderWaitMs = 30'000;
const QString kSystemPython = QStringLiteral("/usr/bin/python3");

class NoluAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QProcess probe;
    probe.start(kSystemPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    const bool pyatspi = probe.waitForFinished(kReaderWaitMs) && probe.exitCode() == 0;
    if (!test::PrivateDesktop::missingTools(true).isEmpty() || !pyatspi ||
        !QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
      GTEST_SKIP() << "needs Xvfb, xdotool, dbus-daemon, at-spi2-core and python3-pyatspi (scripts/setup)";
    ASSERT_TRUE(home_.make());
    dev::DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "alicepass1";
    server_ = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server_->start());
    server_->messaging()->setDemoAgentEnabled(true);
    ASSERT_TRUE(desktop_.startDisplay({1280, 800}));
    ASSERT_TRUE(desktop_.startBus());
  }

  void TearDown() override { test::endProcess(program_); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = desktop_.onDesktop(home_.environment({"QT_QPA_PLATFORM"}));
    // Qt exports its tree when a reader asks; no reader runs here to ask.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("NOLU_DEV_PORT"), QString::number(server_->port()));
    env.insert(QStringLiteral("NOLU_ROUTE_PROBE"), QStringLiteral("1"));
    return env;
  }

  void xdo(const QStringList& arguments) { desktop_.xdo(arguments); }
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
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop_.busAddress());
    env.insert(QStringLiteral("DISPLAY"), desktop_.display());
    // The system's Python, whose GObject bindings pyatspi needs.
    env.remove(QStringLiteral("PYTHONPATH"));
    reader.setProcessEnvironment(env);
    reader.start(kSystemPython, {test::sourceDir() + QStringLiteral("/tests/runner/atspi/list-buttons.py"),
                                 QString::number(program_.processId())});
    if (!reader.waitForFinished(kReaderWaitMs)) return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }

  test::PrivateHome home_;
  test::PrivateDesktop desktop_;
  std::unique_ptr<dev::DevServer> server_;
  QProcess program_;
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
