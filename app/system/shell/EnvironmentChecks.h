#pragma once

#include "core/AppEnums.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace nolu {

class ShellCommands;
class Translations;

// What a check of the tools an installation needs found: `ok`, or what is
// missing (`message`) and what to do (`hint`).
struct EnvironmentCheckResult {
  bool ok = true;
  std::optional<QString> message;
  std::optional<QString> hint;
};

// One agent client the connector can install, and how.
struct SupportedCliClient {
  QString command;
  InstallMethod method = InstallMethod::npm;
  QString npmPackage;             // npm rows
  QString requirement;            // npm rows
  QString unixInstallCommand;     // script rows
  QString windowsInstallCommand;  // script rows
  QString noteKey;                // manual and script rows: the note's translation key
};

// The eleven supported clients by agent client type.
const QMap<QString, SupportedCliClient>& supportedCliClients();

// The tool checks, run as short shell commands (each ended after 5 s).
// None throws: every error is a failing result.
class EnvironmentChecks {
 public:
  EnvironmentChecks(ShellCommands& shell, const Translations& texts) : shell_(shell), texts_(texts) {}

  // Node.js 18 or newer and npm, before the connector is installed.
  QCoro::Task<EnvironmentCheckResult> checkNodeAndNpm();
  // What the client type's install method needs; a type outside the table
  // passes without running anything.
  QCoro::Task<EnvironmentCheckResult> checkInstallPrerequisites(QString clientType);

  // The major number of a "node --version" answer: every "v" removed, the
  // part before the first "." as a whole number, 0 when it is none.
  static int nodeMajorVersion(const QString& trimmedOutput);

 private:
  QString text(const char* key) const;
  QCoro::Task<EnvironmentCheckResult> checkNpmClient();

  ShellCommands& shell_;
  const Translations& texts_;
};

}  // namespace nolu
