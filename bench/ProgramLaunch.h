#pragma once
// Starting the program for the start-up benchmarks: its environment, and the
// time from the start request to its first-frame probe line.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>

namespace nolu::bench {

// Offscreen, software-rendered, with its data under `dataHome`, exiting
// after its first frame; no test-harness switches or log settings leak in.
inline QProcessEnvironment programEnvironment(const QString& dataHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
  env.insert(QStringLiteral("NOLU_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
  env.remove(QStringLiteral("NOLU_TEST_HARNESS"));
  env.remove(QStringLiteral("NOLU_LOG"));
  return env;
}

// A loopback port that nothing listens on: the signed-in start's requests
// and link are refused at once, as on a machine without a back end, even
// while a development back end holds the built-in port (it would reject the
// made-up tokens and send the start to the login route).
inline quint16 closedLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 9;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

// A signed-in session of `userId` as the default profile's store keeps it
// under `dataHome`, valid for a day, with its API and link endpoints on a
// closed loopback port.
inline void writeStoredSession(const QString& dataHome, const QString& userId) {
  const QString folder = dataHome + QStringLiteral("/nolu/nolu/profiles/default");
  QDir().mkpath(folder);
  QFile file(folder + QStringLiteral("/auth_session.json"));
  if (!file.open(QIODevice::WriteOnly)) return;
  const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  const quint16 port = closedLoopbackPort();
  file.write(QStringLiteral(R"({"access_token":"bench-access","refresh_token":"bench-refresh",)"
                            R"("access_expires_at_ms":%1,"user_id":"%2","nickname":"Bench",)"
                            R"("app_api_endpoint":"http://127.0.0.1:%3/v1","app_ws_endpoint":"ws://127.0.0.1:%3/ws"})")
                 .arg(expires)
                 .arg(userId)
                 .arg(port)
                 .toUtf8());
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

struct FirstFrame {
  double ms = 0;                         // 0: no line before the limit
  QHash<QByteArray, QByteArray> fields;  // "route=…", "rows=…" as route → …
  long settledRssKb = 0;                 // the "nolu-settled" line's, 0: none
  double longestStallMs = 0;             // its longest main-thread stall after the first frame
};

// Adds the "name=value" words of the line starting at `at` to `fields`.
inline void readProbeFields(const QByteArray& buffer, int at, int end, QHash<QByteArray, QByteArray>& fields) {
  for (const QByteArray& f : buffer.mid(at, end - at).split(' ')) {
    const int eq = f.indexOf('=');
    if (eq > 0) fields.insert(f.left(eq), f.mid(eq + 1));
  }
}

// Starts the program and waits for its "nolu-first-frame" line; with
// NOLU_SETTLE_MS in `env`, also for its "nolu-settled" line.
inline FirstFrame launchToFirstFrame(const QString& program, const QProcessEnvironment& env, int limitMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start(program, {});
  FirstFrame out;
  const bool settles = env.value(QStringLiteral("NOLU_SETTLE_MS")).toInt() > 0;
  QByteArray buffer;
  while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
    process.waitForReadyRead(100);
    buffer += process.readAllStandardOutput();
    if (out.ms == 0) {
      const int at = buffer.indexOf("nolu-first-frame");
      const int end = at < 0 ? -1 : buffer.indexOf('\n', at);
      if (end > 0) {
        out.ms = double(timer.nsecsElapsed()) / 1e6;
        readProbeFields(buffer, at, end, out.fields);
        if (!settles) break;
      }
    } else {
      const int at = buffer.indexOf("nolu-settled");
      const int end = at < 0 ? -1 : buffer.indexOf('\n', at);
      if (end > 0) {
        QHash<QByteArray, QByteArray> settled;
        readProbeFields(buffer, at, end, settled);
        out.settledRssKb = settled.value("rss_kb").toLong();
        out.longestStallMs = settled.value("longest_stall_ms").toDouble();
        break;
      }
    }
    if (timer.elapsed() > limitMs) break;
  }
  process.waitForFinished(5'000);
  if (process.state() != QProcess::NotRunning) process.kill();
  return out;
}

}  // namespace nolu::bench
