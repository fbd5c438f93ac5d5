#pragma once
// A desktop of a test's own for the built program: an X server (Xvfb, which
// picks a free display and names it on its output, -displayfd), optionally a
// session bus (dbus-daemon, which prints its address), and a home folder
// whose folders the program's environment points into. Everything started
// here is ended with the object.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <initializer_list>

namespace nolu::test {

inline constexpr int kPrivateDesktopWaitMs = 30'000;

// Ends a process: asked first (terminate) when `gently`, killed when it does
// not end in 5 s or at once otherwise.
inline void endProcess(QProcess& process, bool gently = true) {
  if (process.state() == QProcess::NotRunning) return;
  if (gently) {
    process.terminate();
    if (process.waitForFinished(5'000)) return;
  }
  process.kill();
  process.waitForFinished(kPrivateDesktopWaitMs);
}

// A home folder of the test's own, with the runtime folder ("run", owner
// only) that XDG_RUNTIME_DIR names.
class PrivateHome {
 public:
  // False when the folders could not be made.
  bool make() {
    return home_.isValid() &&
           QDir().mkdir(home_.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString path() const { return home_.path(); }
  QString filePath(const QString& name) const { return home_.filePath(name); }

  // The system's environment for a program living in this home: the test's
  // own switches and the user's folders left out (with `alsoRemoved`), HOME,
  // XDG_DATA_HOME and XDG_RUNTIME_DIR inside it, the software scene graph.
  QProcessEnvironment environment(std::initializer_list<const char*> alsoRemoved = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"NOLU_TEST_HARNESS", "NOLU_PROFILE", "NOLU_SCREENSHOT", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "WAYLAND_DISPLAY"})
      env.remove(QString::fromLatin1(name));
    for (const char* name : alsoRemoved) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    return env;
  }

 private:
  QTemporaryDir home_;
};

class PrivateDesktop {
 public:
  ~PrivateDesktop() {
    endProcess(bus_);
    endProcess(display_);
  }

  // What of Xvfb and xdotool (and dbus-daemon, with `bus`) this machine
  // lacks, as a sentence for a skipped test; empty when nothing.
  static QString missingTools(bool bus) {
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) missing << QString::fromLatin1(tool);
    if (bus && QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
      missing << QStringLiteral("dbus-daemon");
    return missing.isEmpty() ? QString()
                             : QStringLiteral("needs %1 (scripts/setup installs them)").arg(missing.join(u", "));
  }

  // The X server on a free display with one screen of this size; false when
  // it did not start or name its display in time.
  bool startDisplay(QSize screen) {
    display_.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!display_.waitForStarted(kPrivateDesktopWaitMs) ||
        !QTest::qWaitFor([&] { return display_.canReadLine(); }, kPrivateDesktopWaitMs))
      return false;
    displayName_ = QStringLiteral(":") + QString::fromLatin1(display_.readLine()).trimmed();
    return true;
  }
  // A session bus of its own; false when it did not start or say its
  // address in time.
  bool startBus() {
    bus_.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!bus_.waitForStarted(kPrivateDesktopWaitMs) ||
        !QTest::qWaitFor([&] { return bus_.canReadLine(); }, kPrivateDesktopWaitMs))
      return false;
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
    return true;
  }

  QString display() const { return displayName_; }
  QString busAddress() const { return busAddress_; }

  // A program's environment moved onto this desktop: its display (xcb) and,
  // when one was started, its session bus.
  QProcessEnvironment onDesktop(QProcessEnvironment env) const {
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!busAddress_.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return env;
  }

  // Runs xdotool on this display and gives its output, trimmed (empty when
  // it did not end in time).
  QString xdo(const QStringList& arguments) const {
    QProcess run;
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    run.setProcessEnvironment(env);
    run.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
    if (!run.waitForFinished(kPrivateDesktopWaitMs)) return {};
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
  }

 private:
  QProcess display_, bus_;
  QString displayName_, busAddress_;
};

}  // namespace nolu::test
