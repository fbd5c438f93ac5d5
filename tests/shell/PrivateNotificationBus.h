#pragma once
// A private session bus of the test's own (a real dbus-daemon) with a small
// notification service on it that records what it was asked to show and
// plays the user's clicks.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace nolu::test {

// org.freedesktop.Notifications as a desktop offers it, with the few
// methods the program calls.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit NotificationServer(QDBusConnection bus) : bus_(std::move(bus)) {}

  struct Shown {
    QString app, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  QList<Shown> shown;
  QList<uint> closed;
  QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

  void invoke(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    bus_.send(signal);
  }

 public Q_SLOTS:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    shown.append({app, summary, body, actions, hints});
    return uint(shown.size()) + 40;
  }
  void CloseNotification(uint id) { closed.append(id); }

 private:
  QDBusConnection bus_;
};

class PrivateNotificationBus {
 public:
  // False (with the reason) when no bus could be started.
  bool start(QString* why) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
      *why = QStringLiteral("no dbus-daemon on this machine");
      return false;
    }
    daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted() || !QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10'000)) {
      *why = QStringLiteral("dbus-daemon did not start");
      return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
  }
  ~PrivateNotificationBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(5000);
    }
  }
  // Named apart for each bus: a name still held elsewhere would hand back
  // the connection to an earlier test's bus.
  QDBusConnection connect(const QString& name) {
    static int serial = 0;
    const QString unique = name + QStringLiteral("-%1").arg(++serial);
    names_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
  }
  // The service side: its own connection, owning the well-known name.
  std::unique_ptr<NotificationServer> serve() {
    QDBusConnection bus = connect(QStringLiteral("service"));
    auto server = std::make_unique<NotificationServer>(bus);
    EXPECT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server.get(),
                                   QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    return server;
  }

  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace nolu::test
