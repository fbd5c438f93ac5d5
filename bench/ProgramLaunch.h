#pragma once
// Starting the program for the start-up benchmarks: its environment, and the
// time from the start request to its first-frame probe line.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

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

struct FirstFrame {
  double ms = 0;                         // 0: no line before the limit
  QHash<QByteArray, QByteArray> fields;  // "route=…", "rows=…" as route → …
};

// Starts the program and waits for its "nolu-first-frame" line.
inline FirstFrame launchToFirstFrame(const QString& program, const QProcessEnvironment& env, int limitMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start(program, {});
  FirstFrame out;
  QByteArray buffer;
  while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
    process.waitForReadyRead(100);
    buffer += process.readAllStandardOutput();
    const int at = buffer.indexOf("nolu-first-frame");
    const int end = at < 0 ? -1 : buffer.indexOf('\n', at);
    if (end > 0) {
      out.ms = double(timer.nsecsElapsed()) / 1e6;
      for (const QByteArray& f : buffer.mid(at, end - at).split(' ')) {
        const int eq = f.indexOf('=');
        if (eq > 0) out.fields.insert(f.left(eq), f.mid(eq + 1));
      }
      break;
    }
    if (timer.elapsed() > limitMs) break;
  }
  process.waitForFinished(5'000);
  if (process.state() != QProcess::NotRunning) process.kill();
  return out;
}

}  // namespace nolu::bench
