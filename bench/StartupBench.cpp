// Start-up to the first frame: nolu on the login route (fresh profile), nolu
// on the home route (stored session), and a minimal Qt Quick window with one
// button, each as its own process, in one run, interleaved. The minimal window
// runs twice: as this benchmark's own executable ("minimal", which loads every
// library of ours too) and as nolu-bare-window ("bare", linked to Qt alone,
// the floor). Ratios are given against both. Measured twice:
// in-process (the program's own first-frame line, offscreen) and from outside
// (nolu-window-probe under Xvfb: until the window shows a non-blank frame).
// Prints every run, the medians' ratios (target <= 1.15) and the resident
// memory at the first frame and a second later (target: within 15 MB of the
// bare window).
#include "BenchStats.h"
#include "ProgramLaunch.h"
#include "bare-window/BareWindowScene.h"
#include "shell/bootstrap/StartupProbe.h"
#include "support/paths/BuildPaths.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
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
  return nolu::bench::runBareWindowScene(app, "minimal");
}

[[maybe_unused]] const bool kMinimalWindowChild = [] {
  if (qEnvironmentVariableIntValue("NOLU_BENCH_MINIMAL_WINDOW") == 1) std::exit(runMinimalWindow());
  return false;
}();

struct Launch {
  double ms = 0;
  long rssKb = 0;
  long settledRssKb = 0;      // a second after the first frame
  double longestStallMs = 0;  // the main thread's longest stall in that second
  QString route;
  double mainCpuMs = 0;  // the main thread's CPU time until the first frame
  double cpuMs = 0;      // all threads'
};

Launch launch(const QString& program, const QProcessEnvironment& env) {
  const nolu::bench::FirstFrame frame = nolu::bench::launchToFirstFrame(program, env, 30'000);
  return {frame.ms,
          frame.fields.value("rss_kb").toLong(),
          frame.settledRssKb,
          frame.longestStallMs,
          QString::fromUtf8(frame.fields.value("route")),
          frame.fields.value("main_cpu_ms").toDouble(),
          frame.fields.value("cpu_ms").toDouble()};
}

// The in-process runs stay a second past their first frame for a second
// memory reading: work deferred to after the first frame still counts.
QProcessEnvironment settlingEnvironment(QProcessEnvironment env) {
  env.insert(QStringLiteral("NOLU_SETTLE_MS"), QStringLiteral("1000"));
  return env;
}

QProcessEnvironment childEnvironment(const QString& dataHome) { return nolu::bench::programEnvironment(dataHome); }

// NOLU_STARTUP_RUNS: runs of each program (default 5); a loaded machine needs more.
int startupRuns() {
  const int runs = qEnvironmentVariableIntValue("NOLU_STARTUP_RUNS");
  return runs > 0 ? runs : 5;
}

using nolu::bench::median;

// The runs that gave a time: a run whose window never showed reads 0 and
// would pull the median down.
std::vector<double> timedRuns(std::vector<double> v) {
  std::erase_if(v, [](double ms) { return ms <= 0; });
  return v;
}

double medianOfTimed(const std::vector<double>& v) { return median(timedRuns(v)); }

void printRuns(const char* what, const std::vector<double>& runs) {
  std::printf("  %-16s", what);
  for (double ms : runs) std::printf(" %7.1f", ms);
  const std::vector<double> timed = timedRuns(runs);
  std::printf("   median %7.1f", median(timed));
  if (timed.size() < runs.size()) std::printf("   (of %zu timed runs)", timed.size());
  std::printf("\n");
  std::fflush(stdout);
}

// The four programs' start times, every run and the medians' ratios against
// the minimal window and the Qt-only one, as counters.
void reportStartTimes(benchmark::State& state, const char* title, const std::vector<double>& login,
                      const std::vector<double>& home, const std::vector<double>& minimal,
                      const std::vector<double>& qtOnly) {
  std::printf("%s, ms per run:\n", title);
  printRuns("login", login);
  printRuns("home", home);
  printRuns("minimal", minimal);
  printRuns("bare (Qt only)", qtOnly);
  const double mLogin = medianOfTimed(login), mHome = medianOfTimed(home), mMinimal = medianOfTimed(minimal),
               mBare = medianOfTimed(qtOnly);
  state.counters["login_ms"] = mLogin;
  state.counters["home_ms"] = mHome;
  state.counters["minimal_ms"] = mMinimal;
  state.counters["login_ratio"] = mMinimal > 0 ? mLogin / mMinimal : 0;
  state.counters["home_ratio"] = mMinimal > 0 ? mHome / mMinimal : 0;
  state.counters["bare_ms"] = mBare;
  state.counters["login_ratio_bare"] = mBare > 0 ? mLogin / mBare : 0;
  state.counters["home_ratio_bare"] = mBare > 0 ? mHome / mBare : 0;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  const QString nolu = nolu::test::binDir() + QStringLiteral("/nolu");
  const QString bareWindow = nolu::test::binDir() + QStringLiteral("/nolu-bare-window");
  const QString self = QCoreApplication::applicationFilePath();
  const int kRuns = startupRuns();
  std::vector<double> login, home, minimal, qtOnly;
  std::vector<double> rssLoginRuns, rssHomeRuns, rssMinimalRuns, rssBareRuns;  // MB
  // CPU time until the first frame: moves far less than wall time on a busy machine.
  std::vector<double> mainCpu[4], cpu[4];
  const auto addCpu = [&](int program, const Launch& run) {
    mainCpu[program].push_back(run.mainCpuMs);
    cpu[program].push_back(run.cpuMs);
  };
  std::vector<double> settledLogin, settledHome, settledMinimal, settledBare;  // MB
  // The longest time the main thread stayed away from its event loop in the
  // second after the first frame: what the first input could have waited.
  std::vector<double> stalls[4];
  long rssLogin = 0, rssHome = 0, rssMinimal = 0, rssBare = 0;
  QString wrongRoute;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      QTemporaryDir fresh;
      const Launch l = launch(nolu, settlingEnvironment(childEnvironment(fresh.path())));
      if (l.route != QLatin1String("/login")) wrongRoute = QStringLiteral("login run ended on ") + l.route;
      login.push_back(l.ms);
      addCpu(0, l);
      stalls[0].push_back(l.longestStallMs);
      rssLoginRuns.push_back(l.rssKb / 1024.0);
      rssLogin = std::max(rssLogin, l.rssKb);
      settledLogin.push_back(l.settledRssKb / 1024.0);

      QTemporaryDir signedIn;
      nolu::bench::writeStoredSession(signedIn.path(), QStringLiteral("u-bench"));
      const Launch h = launch(nolu, settlingEnvironment(childEnvironment(signedIn.path())));
      if (h.route != QLatin1String("/home")) wrongRoute = QStringLiteral("home run ended on ") + h.route;
      home.push_back(h.ms);
      addCpu(1, h);
      stalls[1].push_back(h.longestStallMs);
      rssHomeRuns.push_back(h.rssKb / 1024.0);
      rssHome = std::max(rssHome, h.rssKb);
      settledHome.push_back(h.settledRssKb / 1024.0);

      QProcessEnvironment env = childEnvironment(fresh.path());
      env.insert(QStringLiteral("NOLU_BENCH_MINIMAL_WINDOW"), QStringLiteral("1"));
      const Launch m = launch(self, settlingEnvironment(env));
      minimal.push_back(m.ms);
      addCpu(2, m);
      stalls[2].push_back(m.longestStallMs);
      rssMinimalRuns.push_back(m.rssKb / 1024.0);
      rssMinimal = std::max(rssMinimal, m.rssKb);
      settledMinimal.push_back(m.settledRssKb / 1024.0);

      QTemporaryDir plain;
      const Launch b = launch(bareWindow, settlingEnvironment(childEnvironment(plain.path())));
      if (b.route != QLatin1String("bare")) wrongRoute = QStringLiteral("the bare window printed no first frame");
      qtOnly.push_back(b.ms);
      addCpu(3, b);
      stalls[3].push_back(b.longestStallMs);
      rssBareRuns.push_back(b.rssKb / 1024.0);
      rssBare = std::max(rssBare, b.rssKb);
      settledBare.push_back(b.settledRssKb / 1024.0);
    }
  }
  reportStartTimes(state, "in-process start to first frame", login, home, minimal, qtOnly);
  const char* names[] = {"login", "home", "minimal", "bare (Qt only)"};
  std::printf("main thread's CPU time until the first frame, ms per run:\n");
  for (int i = 0; i < 4; ++i) printRuns(names[i], mainCpu[i]);
  std::printf("process CPU time (all threads) until the first frame, ms per run:\n");
  for (int i = 0; i < 4; ++i) printRuns(names[i], cpu[i]);
  const double bareMainCpu = median(mainCpu[3]);
  state.counters["login_main_cpu_ratio_bare"] = bareMainCpu > 0 ? median(mainCpu[0]) / bareMainCpu : 0;
  state.counters["home_main_cpu_ratio_bare"] = bareMainCpu > 0 ? median(mainCpu[1]) / bareMainCpu : 0;
  std::printf("resident memory at the first frame, MB per run:\n");
  printRuns("login", rssLoginRuns);
  printRuns("home", rssHomeRuns);
  printRuns("minimal", rssMinimalRuns);
  printRuns("bare (Qt only)", rssBareRuns);
  std::printf("resident memory a second after the first frame, MB per run:\n");
  printRuns("login", settledLogin);
  printRuns("home", settledHome);
  printRuns("minimal", settledMinimal);
  printRuns("bare (Qt only)", settledBare);
  std::printf("longest main-thread stall in the second after the first frame, ms per run:\n");
  for (int i = 0; i < 4; ++i) printRuns(names[i], stalls[i]);
  state.counters["home_stall_ms"] = median(stalls[1]);
  state.counters["bare_stall_ms"] = median(stalls[3]);
  state.counters["login_rss_mb"] = rssLogin / 1024.0;
  state.counters["home_rss_mb"] = rssHome / 1024.0;
  state.counters["minimal_rss_mb"] = rssMinimal / 1024.0;
  state.counters["rss_over_minimal_mb"] = (std::max(rssLogin, rssHome) - rssMinimal) / 1024.0;
  state.counters["bare_rss_mb"] = rssBare / 1024.0;
  state.counters["rss_over_bare_mb"] = (std::max(rssLogin, rssHome) - rssBare) / 1024.0;
  state.counters["settled_over_bare_mb"] = std::max(median(settledLogin), median(settledHome)) - median(settledBare);
  if (!wrongRoute.isEmpty()) state.SkipWithError(wrongRoute.toStdString().c_str());
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef NOLU_HAVE_WINDOW_PROBE
// An X server of our own on a display number nobody uses, for the outside
// probe; stopped with the benchmark.
class PrivateXServer {
 public:
  bool start() {
    for (int n = 140; n < 200; ++n) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
          QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        continue;
      display_ = QStringLiteral(":%1").arg(n);
      server_.start(QStringLiteral("Xvfb"),
                    {display_, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                     QStringLiteral("-br"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!server_.waitForStarted(5'000)) return false;
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 5'000) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) return true;
        if (server_.waitForFinished(20)) break;  // another server took the number
      }
      if (server_.state() != QProcess::NotRunning) return true;
    }
    return false;
  }
  ~PrivateXServer() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(3'000)) server_.kill();
  }
  const QString& display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// Milliseconds from the probe's start of the program to its first non-blank
// window (0: none within the limit).
double probeWindow(const QString& program, QProcessEnvironment env, const QString& display) {
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("NOLU_EXIT_AFTER_FIRST_FRAME"));
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(nolu::test::binDir() + QStringLiteral("/nolu-window-probe"), {QStringLiteral("30000"), program});
  if (!probe.waitForFinished(40'000)) {
    probe.kill();
    probe.waitForFinished();
    return 0;
  }
  const QByteArray out = probe.readAllStandardOutput();
  const int at = out.indexOf("window-probe ms=");
  return at < 0 ? 0 : out.mid(at + 16).trimmed().toDouble();
}

void BM_StartupOutsideProbe(benchmark::State& state) {
  const QString nolu = nolu::test::binDir() + QStringLiteral("/nolu");
  const QString self = QCoreApplication::applicationFilePath();
  PrivateXServer x;
  if (!x.start()) {
    state.SkipWithError("Xvfb could not be started");
    for (auto _ : state) {
    }
    return;
  }
  const QString bareWindow = nolu::test::binDir() + QStringLiteral("/nolu-bare-window");
  const int kRuns = startupRuns();
  std::vector<double> login, home, minimal, qtOnly;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      QTemporaryDir fresh;
      login.push_back(probeWindow(nolu, childEnvironment(fresh.path()), x.display()));

      QTemporaryDir signedIn;
      nolu::bench::writeStoredSession(signedIn.path(), QStringLiteral("u-bench"));
      home.push_back(probeWindow(nolu, childEnvironment(signedIn.path()), x.display()));

      QTemporaryDir bare;
      QProcessEnvironment env = childEnvironment(bare.path());
      env.insert(QStringLiteral("NOLU_BENCH_MINIMAL_WINDOW"), QStringLiteral("1"));
      minimal.push_back(probeWindow(self, env, x.display()));

      QTemporaryDir plain;
      qtOnly.push_back(probeWindow(bareWindow, childEnvironment(plain.path()), x.display()));
      failed = failed || login.back() <= 0 || home.back() <= 0 || minimal.back() <= 0 || qtOnly.back() <= 0;
    }
  }
  reportStartTimes(state, "outside probe (Xvfb, first non-blank window)", login, home, minimal, qtOnly);
  if (failed) state.SkipWithError("a window never showed a frame");
}
BENCHMARK(BM_StartupOutsideProbe)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
