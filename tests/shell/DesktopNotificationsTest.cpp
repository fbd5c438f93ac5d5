// Desktop notifications over a private session bus of the test's own (a real
// dbus-daemon), with a small notification service on it that records what it
// was asked to show and plays the user's click.
#include "PrivateNotificationBus.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <optional>

using namespace nolu;
using namespace nolu::test;

namespace {

class DesktopNotificationsBus : public ::testing::Test, public PrivateNotificationBus {
 protected:
  void SetUp() override {
    QString why;
    if (!start(&why)) GTEST_SKIP() << why.toStdString();
  }
};

PlatformResult<quint32> showNotificationNow(DesktopNotifications& n, DesktopNotification what) {
  std::optional<PlatformResult<quint32>> out;
  auto run = [&]() -> QCoro::Task<> { out = co_await n.show(std::move(what)); };
  auto task = run();
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 10'000))
    return PlatformError::failed(QStringLiteral("timeout"));
  return *out;
}

}  // namespace

TEST_F(DesktopNotificationsBus, ANotificationShowsWithItsOpenActionAndAClickReportsOpen) {
  auto server = serve();
  FreedesktopNotifications notifications(connect(QStringLiteral("program")), QStringLiteral("Nolu"),
                                         QStringLiteral("nolu"));
  const PlatformResult<quint32> id = showNotificationNow(
      notifications, {QStringLiteral("Ada"), QStringLiteral("<b>see</b> this & that"), QStringLiteral("Open")});
  ASSERT_TRUE(id.ok()) << id.error().message.toStdString();
  ASSERT_EQ(server->shown.size(), 1);
  const NotificationServer::Shown& shown = server->shown.first();
  EXPECT_EQ(shown.app, QStringLiteral("Nolu"));
  EXPECT_EQ(shown.summary, QStringLiteral("Ada"));
  // A service without body markup gets the text as written.
  EXPECT_EQ(shown.body, QStringLiteral("<b>see</b> this & that"));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("open")));
  EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("nolu"));

  // The click on the notification itself and its button both open it; an
  // action of another notification's sender reaches us only by its id.
  QSignalSpy invoked(&notifications, &DesktopNotifications::actionInvoked);
  server->invoke(id.value(), QStringLiteral("default"));
  ASSERT_TRUE(invoked.wait(10'000));
  EXPECT_EQ(invoked.at(0).at(0).toUInt(), id.value());
  EXPECT_EQ(invoked.at(0).at(1).toString(), QStringLiteral("open"));

  notifications.withdraw(id.value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->closed.contains(id.value()); }, 10'000));
}

TEST_F(DesktopNotificationsBus, AServiceThatReadsMarkupGetsTheBodyEscaped) {
  auto server = serve();
  server->capabilities << QStringLiteral("body-markup");
  FreedesktopNotifications notifications(connect(QStringLiteral("program")), QStringLiteral("Nolu"),
                                         QStringLiteral("nolu"));
  ASSERT_TRUE(
      showNotificationNow(notifications, {QStringLiteral("Ada"), QStringLiteral("<a href=\"x\">x</a> & y"), {}}).ok());
  ASSERT_EQ(server->shown.size(), 1);
  EXPECT_EQ(server->shown.first().body, QStringLiteral("&lt;a href=&quot;x&quot;&gt;x&lt;/a&gt; &amp; y"));
}

TEST_F(DesktopNotificationsBus, WithoutANotificationServiceShowingFailsAndNothingElseHappens) {
  FreedesktopNotifications notifications(connect(QStringLiteral("program")), QStringLiteral("Nolu"),
                                         QStringLiteral("nolu"));
  const PlatformResult<quint32> id =
      showNotificationNow(notifications, {QStringLiteral("Ada"), QStringLiteral("hi"), {}});
  EXPECT_FALSE(id.ok());
}
