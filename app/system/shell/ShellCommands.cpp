#include "system/shell/ShellCommands.h"

#include "core/Clock.h"

#include <sys/types.h>
#include <unistd.h>
#include <QProcess>
#include <QStringDecoder>
#include <coroutine>
#include <csignal>
#include <memory>
#include <optional>

namespace nolu {

namespace {

// One running process as its awaiting coroutine sees it.
struct Run {
  std::coroutine_handle<> handle;
  std::optional<CommandOutcome> outcome;
  QByteArray out, err;
  QStringDecoder outText{QStringDecoder::System};
  QStringDecoder errText{QStringDecoder::System};
  std::function<void(const QString&)> onOutput;
  std::unique_ptr<Timer> limit;

  // The limit's timer may be the one whose signal resumed the caller.
  ~Run() {
    if (limit) cancelTimer(limit);
  }

  void finish(CommandOutcome value) {
    if (outcome) return;
    outcome = std::move(value);
    if (limit) limit->stop();
    if (handle) std::exchange(handle, {}).resume();
  }
};

void keepTail(QByteArray& buffer, const QByteArray& more) {
  buffer += more;
  if (buffer.size() > ShellCommands::kMaxOutputBytes) buffer.remove(0, buffer.size() - ShellCommands::kMaxOutputBytes);
}

struct RunAwaiter {
  std::shared_ptr<Run> run;
  bool await_ready() const noexcept { return run->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { run->handle = h; }
  CommandOutcome await_resume() const { return *run->outcome; }
};

}  // namespace

ShellCommands::ShellCommands(Clock& clock, QProcessEnvironment environment)
    : clock_(clock), environment_(std::move(environment)) {}

QCoro::Task<CommandOutcome> ShellCommands::runShellCommand(QString line, qint64 limitMs) {
  QStringList arguments{QStringLiteral("-c"), std::move(line)};
  return runProgram(QStringLiteral("/bin/sh"), std::move(arguments), limitMs, EndWith::Kill);
}

QCoro::Task<CommandOutcome> ShellCommands::runProgram(QString program, QStringList arguments, qint64 limitMs,
                                                      EndWith endWith, std::function<void(const QString&)> onOutput) {
  auto run = std::make_shared<Run>();
  run->onOutput = std::move(onOutput);
  // Owned by nobody while it runs: it deletes itself once it has ended, also
  // when the caller stopped waiting at the limit.
  auto* process = new QProcess;
  process->setProcessEnvironment(environment_);
  process->setProgram(program);
  process->setArguments(arguments);
  // Its own process group: at the limit the whole group ends, so a command
  // that started something in the foreground leaves nothing behind. A
  // program meant to outlive the command leaves the group itself.
  process->setChildProcessModifier([] { ::setpgid(0, 0); });
  std::weak_ptr<Run> weak = run;
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, weak] {
    const QByteArray chunk = process->readAllStandardOutput();
    if (auto r = weak.lock()) {
      keepTail(r->out, chunk);
      if (r->onOutput) r->onOutput(r->outText(chunk));
    }
  });
  QObject::connect(process, &QProcess::readyReadStandardError, process, [process, weak] {
    const QByteArray chunk = process->readAllStandardError();
    if (auto r = weak.lock()) {
      keepTail(r->err, chunk);
      if (r->onOutput) r->onOutput(r->errText(chunk));
    }
  });
  QObject::connect(process, &QProcess::finished, process, [process, weak](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    auto r = weak.lock();
    if (!r) return;
    keepTail(r->out, process->readAllStandardOutput());
    keepTail(r->err, process->readAllStandardError());
    // A process ended by a signal has no exit code of its own.
    r->finish(CommandResult{status == QProcess::NormalExit ? code : -1, QString::fromLocal8Bit(r->out),
                            QString::fromLocal8Bit(r->err)});
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, weak](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    if (auto r = weak.lock()) r->finish(CommandFailure{CommandFailure::Kind::NotStarted, process->errorString()});
  });
  run->limit = clock_.createTimer();
  run->limit->setSingleShot(true);
  QObject::connect(run->limit.get(), &Timer::timeout, process, [process, weak, limitMs, endWith] {
    const qint64 pid = process->processId();
    if (pid > 0) ::kill(-pid_t(pid), endWith == EndWith::Kill ? SIGKILL : SIGTERM);
    if (endWith == EndWith::Kill) process->kill();
    if (auto r = weak.lock())
      r->finish(CommandFailure{CommandFailure::Kind::TimedOut,
                               QStringLiteral("timed out after %1 s").arg(double(limitMs) / 1000.0)});
  });
  run->limit->start(limitMs);
  process->start();
  co_return co_await RunAwaiter{run};
}

QString ShellCommands::describe(const CommandFailure& failure) { return failure.message; }

}  // namespace nolu
