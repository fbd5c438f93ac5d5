#pragma once
// A machine of its own for the local connector's tests: a private npm
// prefix (global installs land there, its bin folder first on PATH), npm
// cache and user config, the connector's state folder, two free loopback
// ports, and on request a local npm registry (verdaccio, fetched into the
// build folder by scripts/fetch-verdaccio) with the stand-in connector of
// tools/connector published at chosen versions. The environment of this
// process is changed while the sandbox lives (programs the tests start
// inherit it) and restored afterwards; every process it or the connector
// started is ended by its id.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nolu::test {

class LocalConnectorSandbox {
 public:
  LocalConnectorSandbox();
  ~LocalConnectorSandbox();
  LocalConnectorSandbox(const LocalConnectorSandbox&) = delete;
  LocalConnectorSandbox& operator=(const LocalConnectorSandbox&) = delete;

  bool ok() const { return dir_.isValid(); }
  quint16 healthPort() const { return healthPort_; }
  quint16 apiPort() const { return apiPort_; }
  QString connectorHome() const { return dir_.filePath(QStringLiteral("connector-home")); }
  QString tokenPath() const { return connectorHome() + QStringLiteral("/auth-token"); }
  QString prefixBin() const { return dir_.filePath(QStringLiteral("prefix/bin")); }
  QString path(const QString& name) const { return dir_.filePath(name); }

  // Whether node, npm and the fetched registry are there (tests skip without).
  static bool registryAvailable();
  static bool nodeAvailable();

  // The stand-in "installed" without a registry: its program linked into
  // the prefix's bin folder, at the source's version.
  bool linkConnectorFromSource();
  // The same at `version` (a copy of the source with its version rewritten).
  bool linkConnectorAt(const QString& version);
  // verdaccio on a free port, storage in the sandbox; publishing allowed.
  bool startRegistry();
  QString registryUrl() const { return registryUrl_; }
  // Publishes the stand-in at `version` (the source with its version
  // rewritten); becomes the registry's latest.
  bool publishConnector(const QString& version);

  // A program of an agent client on PATH that prints a version.
  void addClientProgram(const QString& command);

  // The connector's server process (its pid file), 0 when none answers.
  qint64 connectorPid() const;
  // Ends the connector's server by its pid, as a crash would (SIGKILL).
  bool killConnector();
  // Whether a process this one started is still running (or not yet
  // reaped), the registry aside: a command of the program under test.
  bool commandRunning() const;
  // Leaves the folder (the connector's log, the registry's output) in
  // place after the sandbox ends, for reading a failed run; gives its path.
  QString keepFolder();

 private:
  // A copy of the stand-in's source at `version`; empty on failure.
  QString packageAt(const QString& version);
  bool runNpm(const QStringList& arguments, const QString& workingDir, QString* output = nullptr);

  QTemporaryDir dir_;
  quint16 healthPort_ = 0;
  quint16 apiPort_ = 0;
  QString registryUrl_;
  std::unique_ptr<QProcess> registry_;
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> savedEnvironment_;
  void setEnv(const char* name, const QByteArray& value);
};

}  // namespace nolu::test
