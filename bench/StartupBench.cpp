// Start-up to the first frame: nolu on the login route (fresh profile), nolu
// on the home route (stored session), and a minimal Qt Quick window with one
// button, each as its own process, in one run. Prints the ratios (target
// <= 1.3) and the resident memory after start (target: within 30 MB of the
// minimal window).
#include "support/paths/BuildPaths.h"
#include "ProgramLaunch.h"
#include "shell/bootstrap/StartupProbe.h"

#include <benchmark/benchmark.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The minimal window runs in a child process of this benchmark: the same
// executable, told by the environment to show the window instead. It has to
// happen before the benchmark's own main creates its application.
int runMinimalWindow() {
  static int argc = 1;
  static char name[] = "nolu-bench";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\nimport QtQuick.Controls\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true\n"
      "  Button { anchors.centerIn: parent; text: \"Hello\" } }");
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  QObject::connect(
      window, &QQuickWindow::frameSwapped, &app,
      [] {
        std::printf("nolu-first-frame route=minimal rss_kb=%ld\n", nolu::residentMemoryKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
  return app.exec();
}

[[maybe_unused]] const bool kMinimalWindowChild = [] {
  if (qEnvironmentVariableIntValue("NOLU_BENCH_MINIMAL_WINDOW") == 1) std::exit(runMinimalWindow());
  return false;
}();

struct Launch {
  double ms = 0;
  long rssKb = 0;
  QString route;
};

Launch launch(const QString& program, const QProcessEnvironment& env) {
  const nolu::bench::FirstFrame frame = nolu::bench::launchToFirstFrame(program, env, 30'000);
  return {frame.ms, frame.fields.value("rss_kb").toLong(), QString::fromUtf8(frame.fields.value("route"))};
}

QProcessEnvironment childEnvironment(const QString& dataHome) { return nolu::bench::programEnvironment(dataHome); }

// A signed-in session as the profile store keeps it, valid for a day.
void writeStoredSession(const QString& dataHome) {
  const QString folder = dataHome + QStringLiteral("/nolu/nolu/profiles/default");
  QDir().mkpath(folder);
  QFile file(folder + QStringLiteral("/auth_session.json"));
  if (!file.open(QIODevice::WriteOnly)) return;
  const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  file.write(QStringLiteral(R"({"access_token":"bench-access","refresh_token":"bench-refresh",)"
                            R"("access_expires_at_ms":%1,"user_id":"u-bench","nickname":"Bench"})")
                 .arg(expires)
                 .toUtf8());
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  const QString nolu = nolu::test::binDir() + QStringLiteral("/nolu");
  const QString self = QCoreApplication::applicationFilePath();
  constexpr int kRuns = 5;
  std::vector<double> login, home, minimal;
  long rssLogin = 0, rssHome = 0, rssMinimal = 0;
  QString wrongRoute;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      QTemporaryDir fresh;
      const Launch l = launch(nolu, childEnvironment(fresh.path()));
      if (l.route != QLatin1String("/login")) wrongRoute = QStringLiteral("login run ended on ") + l.route;
      login.push_back(l.ms);
      rssLogin = std::max(rssLogin, l.rssKb);

      QTemporaryDir signedIn;
      writeStoredSession(signedIn.path());
      const Launch h = launch(nolu, childEnvironment(signedIn.path()));
      if (h.route != QLatin1String("/home")) wrongRoute = QStringLiteral("home run ended on ") + h.route;
      home.push_back(h.ms);
      rssHome = std::max(rssHome, h.rssKb);

      QProcessEnvironment env = childEnvironment(fresh.path());
      env.insert(QStringLiteral("NOLU_BENCH_MINIMAL_WINDOW"), QStringLiteral("1"));
      const Launch m = launch(self, env);
      minimal.push_back(m.ms);
      rssMinimal = std::max(rssMinimal, m.rssKb);
    }
  }
  const double mLogin = median(login), mHome = median(home), mMinimal = median(minimal);
  state.counters["login_ms"] = mLogin;
  state.counters["home_ms"] = mHome;
  state.counters["minimal_ms"] = mMinimal;
  state.counters["login_ratio"] = mMinimal > 0 ? mLogin / mMinimal : 0;
  state.counters["home_ratio"] = mMinimal > 0 ? mHome / mMinimal : 0;
  state.counters["login_rss_mb"] = rssLogin / 1024.0;
  state.counters["home_rss_mb"] = rssHome / 1024.0;
  state.counters["minimal_rss_mb"] = rssMinimal / 1024.0;
  state.counters["rss_over_minimal_mb"] = (std::max(rssLogin, rssHome) - rssMinimal) / 1024.0;
  if (!wrongRoute.isEmpty()) state.SkipWithError(wrongRoute.toStdString().c_str());
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
