#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <variant>

namespace nolu {

class Clock;

// What a finished command left: its exit code and both outputs, decoded in
// the system's encoding.
struct CommandResult {
  int exitCode = 0;
  QString standardOutput;
  QString standardError;
};

// A command that did not finish: it could not be started, or it ran past its
// limit and was ended (its whole process group, so nothing it started in the
// foreground keeps running).
struct CommandFailure {
  enum class Kind { NotStarted, TimedOut };
  Kind kind = Kind::NotStarted;
  QString message;
};

using CommandOutcome = std::variant<CommandResult, CommandFailure>;

// Short commands on this machine: each runs in a process group of its own,
// with the given environment, its outputs bounded (the last
// kMaxOutputBytes of each are kept), and is ended when it passes its limit
// on the injected clock. Nothing waits on a blocking call.
class ShellCommands {
 public:
  static constexpr qint64 kShortLimitMs = 5'000;
  static constexpr qint64 kMaxOutputBytes = 256 * 1024;

  // The signal a process group gets at its limit.
  enum class EndWith { Kill, Terminate };

  ShellCommands(Clock& clock, QProcessEnvironment environment);

  const QProcessEnvironment& environment() const { return environment_; }

  // "/bin/sh -c <line>", ended with SIGKILL after `limitMs`.
  QCoro::Task<CommandOutcome> runShellCommand(QString line, qint64 limitMs = kShortLimitMs);
  // The program itself with its arguments (no shell); each piece of output,
  // standard output and error as they arrive, goes to `onOutput` too.
  QCoro::Task<CommandOutcome> runProgram(QString program, QStringList arguments, qint64 limitMs, EndWith endWith,
                                         std::function<void(const QString&)> onOutput = {});

  // The text of a failure for a user ("timed out after 5 s", ...).
  static QString describe(const CommandFailure& failure);

 private:
  Clock& clock_;
  QProcessEnvironment environment_;
};

}  // namespace nolu
