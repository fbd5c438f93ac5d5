#include "shell/bootstrap/StartupProbe.h"

#include "shell/bootstrap/AppShell.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace nolu {

long residentMemoryKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  // Files under /proc report no size: read them whole, never by atEnd().
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

void installStartupProbe(AppShell& shell) {
  if (qEnvironmentVariableIntValue("NOLU_EXIT_AFTER_FIRST_FRAME") != 1) return;
  QObject::connect(&shell, &AppShell::firstRouteShown, &shell, [](const QString& route) {
    std::printf("nolu-first-frame route=%s rss_kb=%ld\n", route.toUtf8().constData(), residentMemoryKb());
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  });
  QObject::connect(&shell.root(), &AppRootState::finished, &shell, [](bool ok) {
    if (ok) return;
    std::printf("nolu-first-frame failed\n");
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
  });
}

}  // namespace nolu
