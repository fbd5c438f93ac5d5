/*
 * Runs one binary in two roles. BackEndProcess starts the same executable again with the role,
 * user and password in its environment; runAsBackEnd finds the role there, serves, and answers
 * with a single line on standard output. From then on the pipe to the child's standard input is
 * what keeps it running.
 */
#include "BenchBackEndProcess.h"

#include "DevMessaging.h"

#include <sys/prctl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

namespace nolu::bench {

namespace {

constexpr const char* kRoleVariable = "NOLU_BENCH_BACK_END";
constexpr const char* kUserVariable = "NOLU_BENCH_BACK_END_USER";
constexpr const char* kPasswordVariable = "NOLU_BENCH_BACK_END_PASSWORD";
constexpr int kStartMs = 120000;

// A static inside the function, built at first use: BackEndRole objects in other files may
// register before this file's own statics are constructed.
QHash<QByteArray, BackEndSeed>& roles() {
  static QHash<QByteArray, BackEndSeed> all;
  return all;
}

}  // namespace

BackEndRole::BackEndRole(const char* name, BackEndSeed seed) { roles().insert(name, seed); }

bool runAsBackEnd(int argc, char** argv, int& exitCode) {
  const QByteArray name = qgetenv(kRoleVariable);
  if (name.isEmpty()) return false;
  // Goes with the bench, however the bench ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // From here each failure returns true with code 1, so main exits instead of going on to the
  // benchmarks.
  exitCode = 1;
  const BackEndSeed seed = roles().value(name);
  if (!seed) {
    std::fprintf(stderr, "no back end named %s\n", name.constData());
    return true;
  }
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  dev::DevServer::Settings settings;
  settings.userName = qEnvironmentVariable(kUserVariable);
  settings.password = qEnvironmentVariable(kPasswordVariable);
  dev::DevServer server(settings);
  if (!server.start()) return true;
  server.messaging()->setDemoAgentEnabled(false);
  // Seeded before the line below is printed: once the parent knows the port, the seed function has
  // returned.
  seed(server);
  std::printf("%u\t%s\t%s\n", unsigned(server.port()), qPrintable(server.password()), qPrintable(server.baseUrl()));
  // Standard output is a pipe here and so fully buffered; unflushed, the line would stay in this
  // process while the parent waits for it.
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    // Bytes received are discarded; only end of input (0) or an error (-1) ends the loop.
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  exitCode = app.exec();
  return true;
}

BackEndProcess::BackEndProcess(const char* name, const dev::DevServer::Settings& settings) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(name));
  env.insert(QString::fromLatin1(kUserVariable), settings.userName);
  env.insert(QString::fromLatin1(kPasswordVariable), settings.password);
  // The bench's own allocator settings are the client's.
  env.remove(QStringLiteral("LD_PRELOAD"));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QCoreApplication::applicationFilePath(), {});
  if (!process_.waitForStarted(kStartMs)) return;
  const QDeadlineTimer deadline(kStartMs);
  // One deadline covers the whole line, so output arriving in pieces does not restart the wait.
  while (!process_.canReadLine() && !deadline.hasExpired())
    if (!process_.waitForReadyRead(int(deadline.remainingTime()))) break;
  const QStringList fields = QString::fromUtf8(process_.readLine()).trimmed().split(u'\t');
  // On failure port_ stays 0, which is how started() reports it.
  if (fields.size() != 3) {
    std::fprintf(stderr, "the back end %s did not start: %s\n", name, qPrintable(process_.errorString()));
    return;
  }
  password_ = fields[1];
  baseUrl_ = fields[2];
  port_ = quint16(fields[0].toUInt());
}

BackEndProcess::~BackEndProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

double BackEndProcess::residentMb() const {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // The figure is in kB: 204800 gives 200.0.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024.0;
  return -1;
}

}  // namespace nolu::bench
