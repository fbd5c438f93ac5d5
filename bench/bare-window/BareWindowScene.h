// The start-up benchmarks' minimal window: one button in a Qt Quick window,
// as a plain Qt Quick program starts. Shared by nolu-bare-window (linked to Qt
// alone) and the benchmark's own child window (which loads every library of
// ours as well). With NOLU_EXIT_AFTER_FIRST_FRAME=1 it prints
// "nolu-first-frame route=<route> rss_kb=<n> main_cpu_ms=<ms> cpu_ms=<ms>" after
// its first frame and exits (with NOLU_SETTLE_MS=<n>, after a
// "nolu-settled rss_kb=<n> longest_stall_ms=<ms> stall_ended_ms=<ms>" line
// n ms later).
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

namespace nolu::bench {

inline long bareWindowResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

// Runs the window on `app` until it is closed, or until its first frame when
// the environment asks for that; `route` names it in the printed line.
inline int runBareWindowScene(QGuiApplication& app, const char* route) {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\nimport QtQuick.Controls\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true\n"
      "  Button { anchors.centerIn: parent; text: \"Hello\" } }");
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (!window) return 1;
  // Without the variable the outside probe ends the window itself, once it has seen it.
  if (qEnvironmentVariableIntValue("NOLU_EXIT_AFTER_FIRST_FRAME") != 1) return app.exec();
  QObject::connect(
      window, &QQuickWindow::frameSwapped, &app,
      [route] {
        static bool printed = false;  // later frames while it settles
        if (printed) return;
        printed = true;
        timespec mainCpu{}, cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &mainCpu);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::printf("nolu-first-frame route=%s rss_kb=%ld main_cpu_ms=%.1f cpu_ms=%.1f\n", route,
                    bareWindowResidentKb(), double(mainCpu.tv_sec) * 1e3 + double(mainCpu.tv_nsec) / 1e6,
                    double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
        std::fflush(stdout);
        // As nolu's own probe: NOLU_SETTLE_MS adds a reading that much later.
        const int settleMs = qEnvironmentVariableIntValue("NOLU_SETTLE_MS");
        if (settleMs <= 0) {
          QCoreApplication::exit(0);
          return;
        }
        // The main thread's longest time away from its event loop, as nolu
        // measures it: the gaps between a precise 1 ms timer's firings.
        struct Stalls {
          QElapsedTimer since;
          qint64 last = 0, longest = 0, endedAt = 0;
        };
        auto stalls = std::make_shared<Stalls>();
        stalls->since.start();
        auto* ticker = new QTimer(qApp);
        ticker->setTimerType(Qt::PreciseTimer);
        ticker->setInterval(1);
        QObject::connect(ticker, &QTimer::timeout, qApp, [stalls] {
          const qint64 now = stalls->since.nsecsElapsed();
          if (now - stalls->last > stalls->longest) {
            stalls->longest = now - stalls->last;
            stalls->endedAt = now;
          }
          stalls->last = now;
        });
        ticker->start();
        QTimer::singleShot(settleMs, qApp, [stalls] {
          std::printf("nolu-settled rss_kb=%ld longest_stall_ms=%.1f stall_ended_ms=%.1f\n", bareWindowResidentKb(),
                      double(stalls->longest) / 1e6, double(stalls->endedAt) / 1e6);
          std::fflush(stdout);
          QCoreApplication::exit(0);
        });
      },
      Qt::QueuedConnection);
  return app.exec();
}

}  // namespace nolu::bench
