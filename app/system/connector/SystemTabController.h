#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/views/SingleFlight.h"
#include "system/connector/ConnectorRecords.h"
#include "system/shell/EnvironmentChecks.h"
#include "system/shell/ShellCommands.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class HttpClient;
struct HttpError;
class Timer;
class ToastService;
class Translations;

// Where the connector is and what a fresh installation takes. The ports are
// settings so that side-by-side runs (tests) do not meet.
struct ConnectorSettings {
  quint16 healthPort = 19579;
  quint16 apiPort = 19580;
  // The npm registry the package comes from; empty: the one npm is set up with.
  QString registryUrl;
  // The exact version a fresh installation takes, named by the build.
  QString pinnedVersion;
  // The file the connector writes its identity token into.
  QString tokenPath;
  // Load, poll and watchdog from the start (off under the test harness,
  // unless a test turns them on).
  bool watch = true;
};

// How a relay switch request of the connector ended.
enum class RelayToggleResult {
  Ok,
  OkButBusy,  // accepted; the agent is busy
  NeedsKey,   // the connector wants a credential pushed first
  Offline,
  WsOffline,
  CredentialTimeout,
  Cancelled,
  UnsupportedServer,
  CredentialFailed,
  Failed,
};

// How a relay credential write to the connector ended.
enum class RelayCredentialPushResult { Ok, OkButBusy, Offline, Failed };

// A relay credential for one connector agent. `virtualKey` is a secret: it
// goes only to a connector that proved who it is and is never logged.
struct RelayCredentialPush {
  QString connectorName;
  QString agentId;
  QString anthropicBaseUrl;
  QString model;  // empty: none sent
  QString openaiBaseUrl;
  QString virtualKey;
};

// Whether a connector of `version` takes the relay switch request (3.16.0
// and later; a pre-release of 3.16.0 does not).
bool relaySwitchSupported(const QString& version);

// What the controller needs of the rest of the app; all required.
struct SystemTabNeighbours {
  Clock& clock;
  const Translations& texts;
  ToastService& toasts;
};

// The one process-wide controller of the local connector: a companion
// process (the npm package "nolu-connector") that runs agent clients and
// serves a health endpoint and an agent API on loopback. It polls the health
// every 10 s, restarts a connector that went away (with a back-off), locates,
// installs (only when the user asks, at an exact version) and upgrades it,
// and drives its agent API (probe, add, remove, restart, client install).
// Operations never throw: they report through `errorText` and their result.
class SystemTabController : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the composition")
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(bool installed READ installed NOTIFY changed)
  Q_PROPERTY(QString installedVersion READ installedVersion NOTIFY changed)
  Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
  Q_PROPERTY(int connectorAgentCount READ connectorAgentCount NOTIFY changed)
  Q_PROPERTY(qint64 uptime READ uptime NOTIFY changed)
  Q_PROPERTY(qint64 pid READ pid NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool probing READ probing NOTIFY changed)
  Q_PROPERTY(QString queuedUpgradeVersion READ queuedUpgradeVersion NOTIFY changed)
  Q_PROPERTY(bool updateAvailable READ isUpdateAvailable NOTIFY changed)
  Q_PROPERTY(bool upgradeQueued READ isUpgradeQueued NOTIFY changed)
  // What a fresh installation runs, shown before the user agrees.
  Q_PROPERTY(QString installCommandLine READ installCommandLine NOTIFY changed)

 public:
  SystemTabController(SystemTabNeighbours neighbours, ConnectorSettings settings, QObject* parent = nullptr);
  ~SystemTabController() override;

  void onInit() override;
  void onClose() override;

  const ConnectorSettings& settings() const { return settings_; }
  ShellCommands& shell() { return shell_; }
  HttpClient& loopbackClient() { return *loopbackClient_; }

  bool running() const { return running_; }
  bool installed() const { return installed_; }
  QString installedVersion() const { return installedVersion_; }
  QString latestVersion() const { return latestVersion_; }
  const QList<ConnectorAgent>& connectorAgents() const { return connectorAgents_; }
  int connectorAgentCount() const { return int(connectorAgents_.size()); }
  qint64 uptime() const { return uptime_; }
  qint64 pid() const { return pid_; }
  QString errorText() const { return errorText_; }
  const QList<ProbedAgent>& probedAgents() const { return probedAgents_; }
  const QList<InstalledCliClient>& installedClients() const { return installedClients_; }
  bool probing() const { return probing_; }
  QString queuedUpgradeVersion() const { return queuedUpgradeVersion_; }
  std::optional<qint64> upgradeQueuedAt() const { return upgradeQueuedAt_; }
  bool isUpdateAvailable() const;
  bool isUpgradeQueued() const;
  QString installCommandLine() const;
  int restartAttempts() const { return restartAttempts_; }
  int consecutiveRestartFailures() const { return consecutiveRestartFailures_; }
  std::optional<qint64> nextRestartAt() const { return nextRestartAt_; }

  // ---- connector control ----
  QCoro::Task<> loadAll();
  QCoro::Task<> refreshHealth();
  void markOffline(const QString& text);
  QCoro::Task<> watchdogTick();
  QCoro::Task<bool> startConnector();
  QCoro::Task<> locateConnectorBinary();
  QCoro::Task<> ensureReady();
  // A fresh installation at the pinned version (the user's action).
  QCoro::Task<bool> installConnector();
  QCoro::Task<> refreshLatestVersion();
  QCoro::Task<ConnectorUpgradeOutcome> startUpgrade();

  // ---- tool checks ----
  QCoro::Task<EnvironmentCheckResult> checkNodeAndNpm() { return checks_.checkNodeAndNpm(); }
  QCoro::Task<EnvironmentCheckResult> checkInstallPrerequisites(QString clientType) {
    return checks_.checkInstallPrerequisites(std::move(clientType));
  }

  // ---- the connector's agent API ----
  QCoro::Task<> probeAgents(bool fresh = false);
  // Registers an agent; the body carries the agent's API key, so it goes
  // only to a connector that proved who it is.
  QCoro::Task<bool> addLocalAgent(Json body);
  QCoro::Task<bool> removeLocalAgent(QString name);
  QCoro::Task<bool> restartLocalAgent(QString name);
  QCoro::Task<bool> requestCliInstall(QString clientType);
  // Whether the program on the agent API port holds the connector's token
  // (a fresh challenge each time). False leaves the reason in `errorText`.
  // `unreachable` (when given) tells that nothing answered at all.
  QCoro::Task<bool> verifyConnectorIdentity(bool* unreachable = nullptr);

  // ---- relay of agents' model calls through the AI gateway ----
  // The connector's agents (objects); none when it did not answer so.
  QCoro::Task<std::optional<QList<Json>>> fetchConnectorAgents();
  // The connector agent names it relays; none when it did not answer so.
  QCoro::Task<std::optional<QStringList>> fetchRelayEnabledAgentNames();
  // Failures leave their reason in `errorText`; a success leaves it as it was.
  QCoro::Task<RelayToggleResult> setRelayEnabled(QString connectorName, bool enabled, QString model = {});
  QCoro::Task<RelayCredentialPushResult> setRelayCredential(RelayCredentialPush push);
  bool connectorSupportsRelaySwitch() const { return relaySwitchSupported(installedVersion_); }

  // The queries of the screens over the lists.
  QList<ProbedAgent> probedAgentsOfType(const QString& typeId) const;
  QList<ConnectorAgent> deployedAgentsOfType(const QString& typeId) const;
  std::optional<InstalledCliClient> installedClientOfType(const QString& typeId) const;

  // The error text of a body of the connector: a text body, an `error`
  // text, an `error` object's `message` or `code`; none otherwise.
  static std::optional<QString> installErrorText(const std::optional<Json>& body);

 Q_SIGNALS:
  void changed();

 private:
  QString text(const char* key) const;
  QString healthUrl(const QString& path) const;
  QString apiUrl(const QString& path) const;
  void setErrorText(const QString& text);
  QCoro::Task<> startUp();
  QCoro::Task<bool> runConnectorStart();
  QCoro::Task<bool> installConnectorAt(QString version);
  QCoro::Task<bool> installConnectorPackage(QString version);
  QCoro::Task<> fetchLatestConnectorVersion();
  QCoro::Task<bool> fetchLatestVersionOnce();
  QCoro::Task<bool> checkUpgrade();
  QCoro::Task<QString> registryBaseUrl();
  QString connectionFailedText(const HttpError& error) const;

  Clock& clock_;
  const Translations& texts_;
  ToastService& toasts_;
  ConnectorSettings settings_;
  ShellCommands shell_;
  EnvironmentChecks checks_;
  std::unique_ptr<HttpClient> loopbackClient_;
  std::unique_ptr<HttpClient> registryClient_;

  bool running_ = false;
  bool installed_ = false;
  QString installedVersion_;
  QString latestVersion_;
  QList<ConnectorAgent> connectorAgents_;
  qint64 uptime_ = 0;
  qint64 pid_ = 0;
  QString errorText_;
  QList<ProbedAgent> probedAgents_;
  QList<InstalledCliClient> installedClients_;
  bool probing_ = false;
  std::unique_ptr<Timer> healthTimer_;
  bool restartInProgress_ = false;
  int restartAttempts_ = 0;
  int consecutiveRestartFailures_ = 0;
  std::optional<qint64> nextRestartAt_;
  bool hasBeenRunning_ = false;
  SharedFlight<bool> startFlight_;
  SharedFlight<bool> latestVersionFlight_;
  QString queuedUpgradeVersion_;
  std::optional<qint64> upgradeQueuedAt_;
  AliveFlag alive_;
};

}  // namespace nolu
