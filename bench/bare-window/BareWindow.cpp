// The start-up benchmarks' Qt-only baseline: the same one-button window as
// the benchmark's own minimal window, in an executable linked to Qt alone.
// The benchmark's own executable loads every library of ours as well, so its
// window pays their loading and relocation; this one shows the floor that a
// plain Qt Quick program starts from. With NOLU_EXIT_AFTER_FIRST_FRAME=1 it
// prints "nolu-first-frame route=bare rss_kb=<n>" after its first frame and
// exits.
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

namespace {

long bareWindowResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\nimport QtQuick.Controls\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true\n"
      "  Button { anchors.centerIn: parent; text: \"Hello\" } }");
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (!window) return 1;
  if (qEnvironmentVariableIntValue("NOLU_EXIT_AFTER_FIRST_FRAME") == 1) {
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
          std::printf("nolu-first-frame route=bare rss_kb=%ld\n", bareWindowResidentKb());
          std::fflush(stdout);
          QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  }
  return app.exec();
}
