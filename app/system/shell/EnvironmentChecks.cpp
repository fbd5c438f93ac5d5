/*
 * Holds the table of installable agent clients and tests whether the tools that an installation
 * needs are on this machine. A check looks up the client type's install method and runs small
 * commands through ShellCommands, one after the other, stopping at the first that fails. Outcomes
 * become an EnvironmentCheckResult with translated text, so callers need not look at exit codes.
 * The same table also supplies the install dialog with the commands it offers for copying.
 */
#include "system/shell/EnvironmentChecks.h"

#include "core/i18n/Translations.h"
#include "system/shell/ShellCommands.h"

namespace nolu {

namespace {

// The two script installers' addresses. The client never runs them: the
// install dialog offers the command to copy.
const QString kOpenHumanScripts = QStringLiteral("https://raw.githubusercontent.com/openhuman/openhuman/main/scripts/");
const QString kKiroSite = QStringLiteral("https://cli.kiro.dev");

// The requirement is only a string here. The limit of 18 is enforced by the number in
// checkNpmClient, so the two have to change together.
SupportedCliClient npmClient(const char* command, const char* package) {
  SupportedCliClient c;
  c.command = QLatin1String(command);
  c.method = InstallMethod::npm;
  c.npmPackage = QLatin1String(package);
  c.requirement = QStringLiteral("Node.js >= 18");
  return c;
}

SupportedCliClient scriptClient(const char* command, QString unix, QString windows) {
  SupportedCliClient c;
  c.command = QLatin1String(command);
  c.method = InstallMethod::script;
  c.unixInstallCommand = std::move(unix);
  c.windowsInstallCommand = std::move(windows);
  c.noteKey = QLatin1String(textKey("system_cli_note_script"));
  return c;
}

// An empty hint means there is a message but no advice to go with it.
EnvironmentCheckResult failing(QString message, std::optional<QString> hint) {
  return EnvironmentCheckResult{false, std::move(message), std::move(hint)};
}

// A command that could not start or ran past its limit holds a CommandFailure, so get_if gives
// null and the answer is false. One ended by a signal has code -1 and is false too.
bool exitedZero(const CommandOutcome& outcome) {
  const auto* ran = std::get_if<CommandResult>(&outcome);
  return ran && ran->exitCode == 0;
}

}  // namespace

// Built on the first call and constant from then on, so references and iterators into it stay
// valid for the rest of the run, also across a co_await.
const QMap<QString, SupportedCliClient>& supportedCliClients() {
  static const QMap<QString, SupportedCliClient> table = [] {
    QMap<QString, SupportedCliClient> t;
    t.insert(QStringLiteral("claude"), npmClient("claude", "@anthropic-ai/claude-code"));
    t.insert(QStringLiteral("codex"), npmClient("codex", "@openai/codex"));
    t.insert(QStringLiteral("gemini"), npmClient("gemini", "@google/gemini-cli"));
    t.insert(QStringLiteral("qwen"), npmClient("qwen", "@qwen-code/qwen-code"));
    t.insert(QStringLiteral("pi"), npmClient("pi", "@earendil-works/pi-coding-agent"));
    SupportedCliClient cursor;
    // The key and the program can differ: type "cursor" runs as "agent", and "kiro" below as
    // "kiro-cli". Lookups go by the key.
    cursor.command = QStringLiteral("agent");
    cursor.method = InstallMethod::manual;
    cursor.noteKey = QLatin1String(textKey("system_cli_note_cursor"));
    t.insert(QStringLiteral("cursor"), cursor);
    t.insert(QStringLiteral("gantrel"), npmClient("gantrel", "gantrel"));
    t.insert(QStringLiteral("pellisk"), npmClient("pellisk", "pellisk"));
    const QString humanSh = kOpenHumanScripts + QStringLiteral("install.sh");
    const QString humanPs = kOpenHumanScripts + QStringLiteral("install.ps1");
    t.insert(QStringLiteral("openhuman"),
             scriptClient("openhuman", QStringLiteral("curl -fsSL ") + humanSh + QStringLiteral(" | bash"),
                          QStringLiteral("powershell -Command \"irm ") + humanPs + QStringLiteral(" | iex\"")));
    const QString kiroSh = kKiroSite + QStringLiteral("/install");
    const QString kiroPs = kKiroSite + QStringLiteral("/install.ps1");
    t.insert(QStringLiteral("kiro"),
             scriptClient("kiro-cli", QStringLiteral("curl -fsSL ") + kiroSh + QStringLiteral(" | bash"),
                          QStringLiteral("powershell -Command \"irm '") + kiroPs + QStringLiteral("' | iex\"")));
    t.insert(QStringLiteral("opencode"), npmClient("opencode", "opencode-ai"));
    return t;
  }();
  return table;
}

QString EnvironmentChecks::text(const char* key) const { return texts_.text(QString::fromLatin1(key)); }

// "v18.17.0" becomes "18.17.0", then "18", and gives 18. Empty output or text that is not a number
// gives 0, which both callers treat as too old.
int EnvironmentChecks::nodeMajorVersion(const QString& trimmedOutput) {
  QString v = trimmedOutput;
  v.remove(u'v');
  const QString head = v.section(u'.', 0, 0);
  bool ok = false;
  const int major = head.toInt(&ok);
  return ok ? major : 0;
}

QCoro::Task<EnvironmentCheckResult> EnvironmentChecks::checkNodeAndNpm() {
  // Prepared up front because two exits return it: Node not answering, and an npm command that
  // never finished.
  const EnvironmentCheckResult missing =
      failing(text(textKey("system_node_not_found")), text(textKey("system_node_download_hint")));
  const CommandOutcome node = co_await shell_.runShellCommand(QStringLiteral("node --version"));
  if (!exitedZero(node)) co_return missing;
  const QString version = std::get<CommandResult>(node).standardOutput.trimmed();
  // With "v16.20.0" the major is 16 and the message carries the version as Node printed it; from
  // 18 on the check goes on to npm.
  if (nodeMajorVersion(version) <= 17) co_return failing(text(textKey("system_node_version_low")).arg(version), {});
  const CommandOutcome npm = co_await shell_.runShellCommand(QStringLiteral("npm --version"));
  // The shell reports an unknown command by a nonzero exit, not by a CommandFailure. So this
  // branch means that the shell did not start or the command ran out of time, and the next one
  // that npm is absent or broken. The order matters, since exitedZero is false for both.
  if (std::holds_alternative<CommandFailure>(npm)) co_return missing;
  if (!exitedZero(npm)) co_return failing(text(textKey("system_npm_not_found")), {});
  co_return EnvironmentCheckResult{};
}

QCoro::Task<EnvironmentCheckResult> EnvironmentChecks::checkInstallPrerequisites(QString clientType) {
  const auto it = supportedCliClients().constFind(clientType);
  if (it == supportedCliClients().constEnd()) co_return EnvironmentCheckResult{};
  // The method alone decides which tools are tested; nothing here looks for the client program
  // itself.
  const InstallMethod method = it->method;
  if (method == InstallMethod::npm) co_return co_await checkNpmClient();
  if (method == InstallMethod::go) {
    const CommandOutcome go = co_await shell_.runShellCommand(QStringLiteral("go version"));
    co_return exitedZero(go) ? EnvironmentCheckResult{}
                             : failing(text(textKey("system_go_not_found")), text(textKey("system_go_download_hint")));
  }
  if (method == InstallMethod::script) {
    // The script's interpreter, run directly (not through a shell line).
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("echo ok")};
    // "echo ok" shows only that the interpreter starts and exits with 0; no part of the installer
    // is fetched or run.
    const CommandOutcome shell = co_await shell_.runProgram(QStringLiteral("/bin/sh"), std::move(arguments),
                                                            ShellCommands::kShortLimitMs, ShellCommands::EndWith::Kill);
    co_return exitedZero(shell) ? EnvironmentCheckResult{} : failing(text(textKey("system_powershell_not_found")), {});
  }
  // Manual rows, such as "cursor", arrive here and pass, as there is no tool to test for them.
  co_return EnvironmentCheckResult{};
}

// Follows the same steps and version limit as checkNodeAndNpm, but an old Node or an absent npm
// also brings a hint. A change to the limit has to be made in both.
QCoro::Task<EnvironmentCheckResult> EnvironmentChecks::checkNpmClient() {
  const EnvironmentCheckResult missing =
      failing(text(textKey("system_node_not_found")), text(textKey("system_node_download_hint")));
  const CommandOutcome node = co_await shell_.runShellCommand(QStringLiteral("node --version"));
  if (!exitedZero(node)) co_return missing;
  const QString version = std::get<CommandResult>(node).standardOutput.trimmed();
  if (nodeMajorVersion(version) < 18)
    co_return failing(text(textKey("system_node_version_low")).arg(version), text(textKey("system_node_upgrade_hint")));
  const CommandOutcome npm = co_await shell_.runShellCommand(QStringLiteral("npm --version"));
  if (std::holds_alternative<CommandFailure>(npm)) co_return missing;
  if (!exitedZero(npm))
    co_return failing(text(textKey("system_npm_not_found")), text(textKey("system_npm_install_hint")));
  co_return EnvironmentCheckResult{};
}

}  // namespace nolu
