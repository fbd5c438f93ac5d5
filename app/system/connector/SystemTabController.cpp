/*
 * Keeps a local connector process running and passes requests to it over loopback HTTP. A
 * repeating health poll drives the state: a good reply fills the members, while a failed one goes
 * through markOffline to the watchdog, which runs the start command and polls again. Installation
 * goes through npm, and the latest version comes from the running connector or else from the
 * registry. The methods are mostly coroutines sharing one object, so those that touch members
 * after a co_await take a LivenessGuard first and leave once onClose has invalidated it. Observers
 * learn of new state through changed().
 */
#include "system/connector/SystemTabController.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/toast/ToastService.h"
#include "system/clients/AgentClientTypes.h"
#include "system/connector/ConnectorIdentity.h"
#include "system/connector/ConnectorRules.h"
#include "system/connector/Semver.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>

namespace nolu {

namespace {

constexpr qint64 kHealthPollMs = 10'000;
constexpr qint64 kStartSettleMs = 2'000;
// The timeout messages in installConnectorPackage spell this limit out as "120" seconds, so both
// must change together.
constexpr qint64 kInstallLimitMs = 120'000;
constexpr qint64 kRegistryReceiveMs = 8'000;
// Longer than the 15000 ms that probeAgents hands the connector as its own limit, which leaves
// five seconds for the answer to arrive.
constexpr qint64 kProbeReceiveMs = 20'000;
constexpr qint64 kAddReceiveMs = 60'000;
constexpr qint64 kCliInstallReceiveMs = 120'000;
// Replies of the connector are small; anything larger is not its.
constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;
const QString kPackage = QStringLiteral("nolu-connector");

// Wall-clock time for log lines; the restart waits are measured with clock_ instead.
QString nowText() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

// One path segment: everything but the unreserved characters percent-encoded.
QString pathSegment(const QString& name) { return QString::fromLatin1(QUrl::toPercentEncoding(name)); }

// A name that can be one path segment: not blank, and no dot segment (the
// URL would resolve "." and ".." however they are encoded).
bool isPathSegmentName(const QString& name) {
  const QString t = name.trimmed();
  return !t.isEmpty() && t != u"." && t != u"..";
}

// Starts from the inherited environment so that the shell still finds its PATH. The ports are the
// ones healthUrl and apiUrl use, so a connector started from here is told to listen where this
// class asks. An empty registry setting leaves npm's own choice in place.
QProcessEnvironment connectorEnvironment(const ConnectorSettings& s) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NOLU_CONNECTOR_HEALTH_PORT"), QString::number(s.healthPort));
  env.insert(QStringLiteral("NOLU_CONNECTOR_API_PORT"), QString::number(s.apiPort));
  if (!s.registryUrl.isEmpty()) env.insert(QStringLiteral("NPM_CONFIG_REGISTRY"), s.registryUrl);
  return env;
}

// Takes and returns the request by value, so it can wrap a builder call directly and the cap is in
// place before anything is sent.
HttpRequest bounded(HttpRequest request) {
  request.maxBodyBytes = kMaxReplyBytes;
  return request;
}

}  // namespace

// shell_ is built from settings_, so settings_ must be declared before shell_ in the class:
// declaration order decides the order of construction, not this list. The environment is computed
// once, at this point.
SystemTabController::SystemTabController(SystemTabNeighbours neighbours, ConnectorSettings settings, QObject* parent)
    : QObject(parent),
      clock_(neighbours.clock),
      texts_(neighbours.texts),
      toasts_(neighbours.toasts),
      settings_(std::move(settings)),
      shell_(clock_, connectorEnvironment(settings_)),
      checks_(shell_, texts_) {
  // A short reply limit suits the health poll. Requests that take longer, such as the probe,
  // adding an agent or a client installation, raise receiveTimeoutMs on the request itself.
  HttpClientOptions loopback;
  loopback.connectTimeoutMs = 5'000;
  loopback.receiveTimeoutMs = 3'000;
  loopbackClient_ = std::make_unique<HttpClient>(loopback, this, &clock_);
  HttpClientOptions registry;
  registry.connectTimeoutMs = 10'000;
  registry.receiveTimeoutMs = kRegistryReceiveMs;
  registryClient_ = std::make_unique<HttpClient>(registry, this, &clock_);
}

SystemTabController::~SystemTabController() = default;

QString SystemTabController::text(const char* key) const { return texts_.text(QString::fromLatin1(key)); }

QString SystemTabController::healthUrl(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(settings_.healthPort).arg(path);
}

QString SystemTabController::apiUrl(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(settings_.apiPort).arg(path);
}

// Signals only on a real change. Code that assigns errorText_ directly, such as refreshHealth and
// markOffline, emits changed() itself once its other members are set too.
void SystemTabController::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT changed();
}

QString SystemTabController::connectionFailedText(const HttpError&) const {
  return text(textKey("system_connection_failed"));
}

// With watch off nothing runs: no first load, no start and no poll. startUp is not awaited; it
// makes the first health request itself, because the timer fires for the first time only after a
// full interval.
void SystemTabController::onInit() {
  if (!settings_.watch) return;
  startUp();
  healthTimer_ = clock_.createTimer();
  healthTimer_->setSingleShot(false);
  connect(healthTimer_.get(), &Timer::timeout, this, [this] { refreshHealth(); });
  healthTimer_->start(kHealthPollMs);
}

// Stopping the timer prevents new polls. Invalidating alive_ then makes coroutines that are still
// waiting for a reply return when they resume, before they touch members.
void SystemTabController::onClose() {
  cancelTimer(healthTimer_);
  alive_.invalidate();
}

QCoro::Task<> SystemTabController::startUp() {
  const LivenessGuard alive = alive_.guard();
  // Must finish before ensureReady, which decides by running_ and installed_, both of which are
  // set during the load.
  co_await loadAll();
  if (alive) co_await ensureReady();
}

// ---------------------------------------------------------------- health

QCoro::Task<> SystemTabController::loadAll() {
  const LivenessGuard alive = alive_.guard();
  // The order matters: this sets running_ and installedVersion_, the next step sets installed_ and
  // may clear that version, and the version lookup then picks its source by running_.
  co_await refreshHealth();
  if (!alive) co_return;
  co_await locateConnectorBinary();
  if (!alive) co_return;
  co_await refreshLatestVersion();
}

QCoro::Task<> SystemTabController::refreshHealth() {
  const LivenessGuard alive = alive_.guard();
  const HttpResult result =
      co_await loopbackClient_->send(bounded(HttpRequest::get(healthUrl(QStringLiteral("/healthz")))));
  if (!alive) co_return;
  // Three kinds of failure end in markOffline with a text of their own: no usable result, a status
  // other than 200, and a body readConnectorHealth cannot read.
  if (!result.ok()) {
    markOffline(connectionFailedText(result.error()));
    co_return;
  }
  const HttpResponse& reply = result.response();
  if (reply.statusCode != 200) {
    markOffline(QStringLiteral("HTTP %1").arg(reply.statusCode));
    co_return;
  }
  auto read = readConnectorHealth(reply.data);
  if (const auto* error = std::get_if<QString>(&read)) {
    markOffline(*error);
    co_return;
  }
  const ConnectorHealth health = std::get<ConnectorHealth>(std::move(read));
  // Kept before running_ is overwritten, so that the change from offline to running can be
  // recognised below.
  const bool wasRunning = running_;
  // A readable reply whose status is not "ok" counts as not running, but it does not pass through
  // markOffline, so this poll does not call the watchdog.
  running_ = health.status == u"ok";
  uptime_ = health.uptime;
  pid_ = health.pid;
  connectorAgents_ = health.agents;
  installedVersion_ = health.version;
  errorText_.clear();
  // A healthy reply ends the backoff: the next outage is tried at once and counted from one again.
  // restartAttempts_ is left alone and keeps counting for the log.
  if (running_) {
    hasBeenRunning_ = true;
    consecutiveRestartFailures_ = 0;
    nextRestartAt_.reset();
  }
  Q_EMIT changed();
  // Agents are probed on the change to running, not on each poll. The version lookup runs then
  // too, and is repeated by later polls while latestVersion_ is still empty. Neither is awaited,
  // so a caller waiting for the health result is not held up.
  if (running_ && !wasRunning) {
    probeAgents(false);
    refreshLatestVersion();
  } else if (running_ && latestVersion_.isEmpty()) {
    refreshLatestVersion();
  }
}

// Drops what only a running connector can report. The installed and latest versions stay, so the
// update check still has both to compare. The signal goes out before the watchdog begins its
// attempt, so observers see the offline state first.
void SystemTabController::markOffline(const QString& text) {
  running_ = false;
  connectorAgents_.clear();
  probedAgents_.clear();
  uptime_ = 0;
  pid_ = 0;
  errorText_ = text;
  Q_EMIT changed();
  watchdogTick();
}

QCoro::Task<> SystemTabController::watchdogTick() {
  // A start attempt ends with a health request, and if that fails it comes back here through
  // markOffline. restartInProgress_ stops that inner call, as well as timer polls that arrive
  // during a slow start.
  if (!installed_ || restartInProgress_) co_return;
  // An unset nextRestartAt_ means no wait is pending. Polls keep coming during the backoff, and
  // the first one at or after the deadline makes the next attempt.
  if (nextRestartAt_ && clock_.nowMs() < *nextRestartAt_) co_return;
  const LivenessGuard alive = alive_.guard();
  restartInProgress_ = true;
  ++restartAttempts_;
  // Copied before the start because a successful start sets hasBeenRunning_ through refreshHealth.
  // The copy keeps toasts for a connector that was up earlier, so its very first start stays
  // silent.
  const bool hadBeenRunning = hasBeenRunning_;
  diagnosticLog(
      QStringLiteral("[ConnectorWatchdog] %1 Connector 离线，第 %2 次拉起...").arg(nowText()).arg(restartAttempts_));
  const bool started = co_await startConnector();
  if (!alive) co_return;
  if (started) {
    diagnosticLog(QStringLiteral("[ConnectorWatchdog] %1 第 %2 次拉起成功").arg(nowText()).arg(restartAttempts_));
    if (hadBeenRunning) toasts_.show(text(textKey("system_auto_restart_success")), false);
  } else {
    // The wait is chosen by the number of failures in a row and counted from the end of this
    // attempt, not from its beginning.
    ++consecutiveRestartFailures_;
    const qint64 wait = connectorRestartBackoffMs(consecutiveRestartFailures_);
    nextRestartAt_ = clock_.nowMs() + wait;
    diagnosticLog(QStringLiteral("[ConnectorWatchdog] %1 第 %2 次拉起失败（连续 %3 次）: %4，%5s 后重试")
                      .arg(nowText())
                      .arg(restartAttempts_)
                      .arg(consecutiveRestartFailures_)
                      .arg(errorText_)
                      .arg(wait / 1000));
    // Only the first failure in a row shows a toast; later ones go to the log, so a connector that
    // stays down does not repeat the message.
    if (hadBeenRunning && consecutiveRestartFailures_ == 1)
      toasts_.show(text(textKey("system_auto_restart_failed")), true);
  }
  restartInProgress_ = false;
}

// ---------------------------------------------------------------- start, locate

QCoro::Task<bool> SystemTabController::startConnector() {
  // Named first: GCC 12 ends a temporary argument of an awaited call early.
  QString key = QStringLiteral("start");
  // ensureReady and watchdogTick both start the connector through this one flight and key, so
  // neither should call runConnectorStart directly.
  std::function<QCoro::Task<bool>()> load = [this] { return runConnectorStart(); };
  co_return co_await startFlight_.run(std::move(key), std::move(load));
}

// A zero exit code is not enough for success: after a pause the health endpoint has the last word.
// Each failure on the way leaves its reason in errorText_, which the watchdog then writes to its
// log.
QCoro::Task<bool> SystemTabController::runConnectorStart() {
  const LivenessGuard alive = alive_.guard();
  setErrorText({});
  // The connector's start command leaves a detached server behind and
  // returns; one that stays in the foreground past the limit is ended with
  // its process group, so a failed start never leaves a connector running.
  const CommandOutcome outcome = co_await shell_.runShellCommand(QStringLiteral("nolu-connector start"));
  if (!alive) co_return false;
  if (const auto* failure = std::get_if<CommandFailure>(&outcome)) {
    setErrorText(ShellCommands::describe(*failure));
    co_return false;
  }
  const CommandResult& result = std::get<CommandResult>(outcome);
  if (result.exitCode != 0) {
    setErrorText(result.standardError.trimmed());
    co_return false;
  }
  // The command returns while the detached server may still be opening its port; asking at once
  // could report a good start as a failure.
  co_await sleepFor(clock_, kStartSettleMs);
  if (!alive) co_return false;
  co_await refreshHealth();
  if (!alive) co_return false;
  // refreshHealth has just set this, so the result means that the connector answered with status
  // "ok".
  co_return running_;
}

QCoro::Task<> SystemTabController::locateConnectorBinary() {
  const LivenessGuard alive = alive_.guard();
  // "command -v" exits with zero when the shell can find the name. A command that could not be run
  // at all counts as not installed, the same as a nonzero exit.
  const CommandOutcome outcome = co_await shell_.runShellCommand(QStringLiteral("command -v nolu-connector"));
  if (!alive) co_return;
  const auto* result = std::get_if<CommandResult>(&outcome);
  installed_ = result && result->exitCode == 0;
  // Without a binary, a version left from an earlier health reply would make a missing connector
  // look installed at that version.
  if (!installed_) installedVersion_.clear();
  Q_EMIT changed();
}

QCoro::Task<> SystemTabController::ensureReady() {
  // A connector that is not installed waits for the user: the status tab
  // offers its installation, showing what will run.
  if (running_ || !installed_) co_return;
  co_await startConnector();
}

// ---------------------------------------------------------------- installation

QString SystemTabController::installCommandLine() const {
  // Builds text without running it. installConnectorPackage has its own argument list for the
  // pinned version, so a change to the options there must be repeated here for the text to stay
  // true.
  QString line = QStringLiteral("npm install -g %1@%2").arg(kPackage, settings_.pinnedVersion);
  if (!settings_.registryUrl.isEmpty()) line += QStringLiteral(" --registry ") + settings_.registryUrl;
  return line;
}

QCoro::Task<bool> SystemTabController::installConnector() {
  co_return co_await installConnectorAt(settings_.pinnedVersion);
}

// Nothing here starts the new connector. A successful install lets locateConnectorBinary set
// installed_, after which the next failed health poll has the watchdog start it.
QCoro::Task<bool> SystemTabController::installConnectorAt(QString version) {
  const LivenessGuard alive = alive_.guard();
  setErrorText({});
  const bool ok = co_await installConnectorPackage(version);
  if (!alive) co_return false;
  if (ok) co_await locateConnectorBinary();
  co_return ok;
}

QCoro::Task<bool> SystemTabController::installConnectorPackage(QString version) {
  const LivenessGuard alive = alive_.guard();
  // Only an exact version: never whatever the registry calls latest now.
  if (!parseSemver(version)) {
    setErrorText(text(textKey("system_operation_failed")).arg(QStringLiteral("npm install ") + kPackage));
    co_return false;
  }
  // Each argument is passed on its own rather than as one shell line, so the registry setting is
  // not split or expanded by a shell.
  QStringList arguments{QStringLiteral("install"), QStringLiteral("-g"), kPackage + u'@' + version};
  if (!settings_.registryUrl.isEmpty()) arguments << QStringLiteral("--registry") << settings_.registryUrl;
  // Lives in the coroutine frame, which outlasts the awaited run, so the callback may hold a
  // reference to it. The size is tested before a chunk is added, so the text can exceed the limit
  // by part of one chunk.
  QString output;
  const CommandOutcome outcome =
      co_await shell_.runProgram(QStringLiteral("npm"), arguments, kInstallLimitMs, ShellCommands::EndWith::Terminate,
                                 [&output](const QString& chunk) {
                                   if (output.size() < ShellCommands::kMaxOutputBytes) output += chunk;
                                 });
  if (!alive) co_return false;
  if (const auto* failure = std::get_if<CommandFailure>(&outcome)) {
    if (failure->kind == CommandFailure::Kind::TimedOut) {
      setErrorText(text(textKey("system_install_timeout_seconds")).arg(QStringLiteral("120")));
    } else {
      setErrorText(connectorNpmErrorKey(failure->message, texts_));
    }
    co_return false;
  }
  const CommandResult& result = std::get<CommandResult>(outcome);
  // An exit code of -1 is reported with the same text as a timeout, not as an npm error.
  if (result.exitCode == -1) {
    setErrorText(text(textKey("system_install_timeout_seconds")).arg(QStringLiteral("120")));
    co_return false;
  }
  if (result.exitCode == 0) co_return true;
  // npm ran and failed, so its collected output is what the error text is chosen from; the branch
  // above has only the failure's own message to go by.
  setErrorText(connectorNpmErrorKey(output, texts_));
  co_return false;
}

// ---------------------------------------------------------------- versions

QCoro::Task<> SystemTabController::refreshLatestVersion() {
  QString key = QStringLiteral("latest");
  // The flight runs a task that yields a bool, which is why the lookup is wrapped in
  // fetchLatestVersionOnce.
  std::function<QCoro::Task<bool>()> load = [this] { return fetchLatestVersionOnce(); };
  co_await latestVersionFlight_.run(std::move(key), std::move(load));
}

// The true says that the lookup ended, not that a version was found; the outcome is in
// latestVersion_.
QCoro::Task<bool> SystemTabController::fetchLatestVersionOnce() {
  co_await fetchLatestConnectorVersion();
  co_return true;
}

// The configured registry wins, and npm is asked only when there is none. If that command fails
// the result is empty, and the caller's scheme check ends the lookup. Trailing slashes are cut
// because the caller adds its own. No guard is needed, as only a local is used after the await.
QCoro::Task<QString> SystemTabController::registryBaseUrl() {
  QString base = settings_.registryUrl;
  if (base.isEmpty()) {
    // The registry npm itself would use.
    const CommandOutcome outcome = co_await shell_.runShellCommand(QStringLiteral("npm config get registry"));
    if (const auto* result = std::get_if<CommandResult>(&outcome); result && result->exitCode == 0)
      base = result->standardOutput.trimmed();
  }
  while (base.endsWith(u'/')) base.chop(1);
  co_return base;
}

QCoro::Task<> SystemTabController::fetchLatestConnectorVersion() {
  const LivenessGuard alive = alive_.guard();
  // A running connector is asked first. False from checkUpgrade means it cannot tell, and only
  // then is the registry used; true ends the lookup even if no version was stored.
  if (running_) {
    const bool settled = co_await checkUpgrade();
    if (!alive || settled) co_return;
  }
  const QString base = co_await registryBaseUrl();
  if (!alive || !(base.startsWith(u"https://") || base.startsWith(u"http://"))) co_return;
  const HttpResult result =
      co_await registryClient_->send(bounded(HttpRequest::get(base + u'/' + kPackage + QStringLiteral("/latest"))));
  // A failed request keeps the version found earlier. A good reply without a "version" field
  // clears it instead, and the empty value makes the next healthy poll look again.
  if (!alive || !result.ok() || result.response().statusCode != 200) co_return;
  const Json& version = jsonField(result.response().data, "version");
  latestVersion_ = version.is_null() ? QString() : jsonTextForm(version);
  Q_EMIT changed();
}

QCoro::Task<bool> SystemTabController::checkUpgrade() {
  const LivenessGuard alive = alive_.guard();
  // Returns whether the question is settled, not whether an upgrade exists. A failed request or an
  // unexpected status also gives true, so a passing fault does not switch the source to the
  // registry.
  HttpRequest request = bounded(HttpRequest::get(apiUrl(QStringLiteral("/api/upgrade"))));
  // Lets 404 and 501 arrive as ordinary replies; they mean the connector does not offer this
  // endpoint, and the registry should be asked.
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive || !result.ok()) co_return true;
  const HttpResponse& reply = result.response();
  if (reply.statusCode == 404 || reply.statusCode == 501) co_return false;
  if (reply.statusCode != 200 || !reply.data.is_object()) co_return true;
  if (jsonField(reply.data, "available") == Json(true)) {
    const Json& v = jsonField(jsonField(reply.data, "release"), "version");
    const QString version = v.is_null() ? QString() : jsonTextForm(v);
    // The text must contain a readable version but is stored as received, so "v1.4.0" keeps its
    // "v". An unreadable one leaves latestVersion_ as it was.
    if (!extractSemver(version)) co_return true;
    latestVersion_ = version;
    Q_EMIT changed();
    co_return true;
  }
  // No upgrade on offer means the installed version is the latest. If that version is unknown
  // there is nothing to store, so the registry is asked.
  if (installedVersion_.isEmpty()) co_return false;
  latestVersion_ = installedVersion_;
  Q_EMIT changed();
  co_return true;
}

bool SystemTabController::isUpdateAvailable() const {
  // The namespace is required: inside the class the plain name finds this member, which hides the
  // free function.
  return nolu::isUpdateAvailable(latestVersion_, installedVersion_, running_);
}

bool SystemTabController::isUpgradeQueued() const {
  return nolu::isUpgradeQueued(queuedUpgradeVersion_, latestVersion_, upgradeQueuedAt_, clock_.nowMs());
}

QCoro::Task<ConnectorUpgradeOutcome> SystemTabController::startUpgrade() {
  const LivenessGuard alive = alive_.guard();
  setErrorText({});
  if (!running_) {
    // A stopped connector is updated by installing the version the user was
    // offered (an exact one), else the pinned one.
    const std::optional<Semver> latest = parseSemver(latestVersion_);
    // parseSemver is strict, so an empty latestVersion_ or one such as "v1.4.0" leads to the
    // pinned version. The text rebuilt by toString is what npm receives.
    const bool ok = co_await installConnectorAt(latest ? latest->toString() : settings_.pinnedVersion);
    co_return ok ? ConnectorUpgradeOutcome::installed : ConnectorUpgradeOutcome::failed;
  }
  HttpRequest request = bounded(HttpRequest::withMethod("POST", apiUrl(QStringLiteral("/api/upgrade"))));
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return ConnectorUpgradeOutcome::failed;
  if (!result.ok()) {
    setErrorText(connectionFailedText(result.error()));
    co_return ConnectorUpgradeOutcome::failed;
  }
  // The connector carries out the upgrade itself later. The version and the time are remembered so
  // that isUpgradeQueued can tell whether this request still stands.
  if (result.response().statusCode == 200) {
    queuedUpgradeVersion_ = latestVersion_;
    upgradeQueuedAt_ = clock_.nowMs();
    Q_EMIT changed();
    co_return ConnectorUpgradeOutcome::queued;
  }
  setErrorText(text(textKey("system_upgrade_refused")).arg(result.response().statusCode));
  co_return ConnectorUpgradeOutcome::failed;
}

// ---------------------------------------------------------------- agent API

QCoro::Task<> SystemTabController::probeAgents(bool fresh) {
  // A stopped connector cannot be probed, so both lists are emptied without a request. markOffline
  // empties only probedAgents_, so installedClients_ can outlive an outage until a probe is asked
  // for.
  if (!running_) {
    probedAgents_.clear();
    installedClients_.clear();
    Q_EMIT changed();
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  probing_ = true;
  Q_EMIT changed();
  HttpRequest request = bounded(HttpRequest::get(apiUrl(QStringLiteral("/api/probe"))));
  if (fresh) request.query.append({QStringLiteral("fresh"), QStringLiteral("true")});
  // Tells the connector how long it may probe. The receive limit below replaces the client's three
  // seconds, which would end the request long before that.
  request.query.append({QStringLiteral("timeoutMs"), QStringLiteral("15000")});
  request.receiveTimeoutMs = kProbeReceiveMs;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return;
  // Stays empty for a status other than 200, in which case the lists and the error text keep their
  // values.
  QString failure;
  if (!result.ok()) {
    failure = result.error().message;
  } else if (result.response().statusCode == 200 && running_) {
    // Reached only if running_ still holds: a health poll may have failed while the probe was
    // waiting, and its late answer must not refill the lists markOffline has cleared.
    auto read = readConnectorProbe(result.response().data);
    if (auto* error = std::get_if<QString>(&read)) {
      failure = *error;
    } else {
      ConnectorProbe probe = std::get<ConnectorProbe>(std::move(read));
      probedAgents_ = std::move(probe.agents);
      installedClients_ = std::move(probe.installedClients);
      errorText_.clear();
    }
  }
  if (!failure.isEmpty()) {
    diagnosticLog(QStringLiteral("[probeAll] error: ") + failure);
    errorText_ = text(textKey("system_probe_failed")).arg(failure);
  }
  probing_ = false;
  Q_EMIT changed();
}

// Asks whatever listens on the API port to prove that it knows the token stored at tokenPath. The
// outcome is the returned bool, with the reason in errorText_. The optional unreachable flag
// becomes true only when the request failed without any HTTP response; a missing token or a wrong
// proof leaves it false.
QCoro::Task<bool> SystemTabController::verifyConnectorIdentity(bool* unreachable) {
  const LivenessGuard alive = alive_.guard();
  if (unreachable) *unreachable = false;
  // Returns false so that a caller can set the text and leave in one statement.
  const auto refuse = [this](const QString& why) {
    setErrorText(text(textKey("system_connector_unverified")).arg(settings_.apiPort).arg(why));
    return false;
  };
  QString why;
  const std::optional<QByteArray> token = ConnectorIdentity::readToken(settings_.tokenPath, &why);
  if (!token) co_return refuse(why);
  // The same value goes into the request and into the check of the proof, so an answer made for a
  // different challenge does not match.
  const QString challenge = ConnectorIdentity::newChallenge();
  HttpRequest request = bounded(HttpRequest::get(apiUrl(QStringLiteral("/api/identity"))));
  request.query.append({QStringLiteral("challenge"), challenge});
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return false;
  if (!result.ok()) {
    if (unreachable) *unreachable = !result.error().response.has_value();
    co_return refuse(result.error().message);
  }
  const QString proof = trimmedText(jsonField(result.response().data, "proof"));
  if (!ConnectorIdentity::proofMatches(*token, challenge, proof))
    co_return refuse(QStringLiteral("the answer to the challenge is wrong"));
  co_return true;
}

QCoro::Task<bool> SystemTabController::addLocalAgent(Json body) {
  const LivenessGuard alive = alive_.guard();
  // The check comes before the body is sent, and it has already set the error text when it fails.
  if (!co_await verifyConnectorIdentity()) co_return false;
  if (!alive) co_return false;
  HttpRequest request = bounded(HttpRequest::post(apiUrl(QStringLiteral("/api/agents")), std::move(body)));
  request.receiveTimeoutMs = kAddReceiveMs;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return false;
  // Gives none unless "error" is a string, so that value_or can put the translated text in its
  // place.
  const auto bodyError = [](const Json& data) -> std::optional<QString> {
    const Json& error = jsonField(data, "error");
    if (error.is_string()) return QString::fromStdString(error.get<std::string>());
    return std::nullopt;
  };
  if (!result.ok()) {
    const HttpError& error = result.error();
    // These four kinds are shown with the connector's own "error" text if a response carries one,
    // else the translated text. For other kinds the message of the error itself is shown.
    if (error.kind != HttpErrorKind::BadResponse && error.kind != HttpErrorKind::ConnectionError &&
        error.kind != HttpErrorKind::ConnectTimeout && error.kind != HttpErrorKind::ReceiveTimeout) {
      setErrorText(error.message);
      co_return false;
    }
    const std::optional<QString> fromBody = error.response ? bodyError(error.response->data) : std::nullopt;
    setErrorText(fromBody.value_or(text(textKey("system_add_failed"))));
    co_return false;
  }
  // Only 201 counts as added. The health request runs before the caller resumes, so
  // connectorAgents_ has been read again by then if the connector answered.
  if (result.response().statusCode == 201) {
    co_await refreshHealth();
    co_return true;
  }
  setErrorText(bodyError(result.response().data).value_or(text(textKey("system_add_failed"))));
  co_return false;
}

QCoro::Task<bool> SystemTabController::removeLocalAgent(QString name) {
  const LivenessGuard alive = alive_.guard();
  // A refused name sends nothing. An accepted one is encoded, so "a/b" becomes "a%2Fb" and stays
  // one segment of the path.
  if (!isPathSegmentName(name)) co_return false;
  HttpRequest request = bounded(HttpRequest::del(apiUrl(QStringLiteral("/api/agents/") + pathSegment(name))));
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  // Every failure looks the same to the caller: false, with errorText_ unchanged.
  if (!alive || !result.ok() || result.response().statusCode != 204) co_return false;
  co_await refreshHealth();
  co_return true;
}

// No member is touched after the await, so this needs no guard and the result depends on the reply
// alone.
QCoro::Task<bool> SystemTabController::restartLocalAgent(QString name) {
  if (!isPathSegmentName(name)) co_return false;
  HttpRequest request = bounded(HttpRequest::withMethod(
      "POST", apiUrl(QStringLiteral("/api/agents/") + pathSegment(name) + QStringLiteral("/restart"))));
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  co_return result.ok() && result.response().statusCode == 200;
}

std::optional<QString> SystemTabController::installErrorText(const std::optional<Json>& body) {
  if (!body || body->is_null()) return std::nullopt;
  if (body->is_string()) return QString::fromStdString(body->get<std::string>());
  if (!body->is_object()) return std::nullopt;
  const Json& error = jsonField(*body, "error");
  if (error.is_string()) return QString::fromStdString(error.get<std::string>());
  // The message is preferred to the code: {"error":{"message":"no space","code":7}} gives "no
  // space", and without the message the code is turned into text. None lets the caller use its
  // fallback.
  if (error.is_object()) {
    const Json& message = jsonField(error, "message");
    if (message.is_string()) return QString::fromStdString(message.get<std::string>());
    const Json& code = jsonField(error, "code");
    if (!code.is_null()) return jsonTextForm(code);
  }
  return std::nullopt;
}

QCoro::Task<bool> SystemTabController::requestCliInstall(QString clientType) {
  const LivenessGuard alive = alive_.guard();
  setErrorText({});
  HttpRequest request =
      bounded(HttpRequest::post(apiUrl(QStringLiteral("/api/install")), Json{{"agentType", clientType.toStdString()}}));
  // The connector runs the installation before it answers, so the client's three seconds would cut
  // it off.
  request.receiveTimeoutMs = kCliInstallReceiveMs;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return false;
  const QString fallback = text(textKey("system_cli_install_request_failed"));
  if (!result.ok()) {
    const HttpError& error = result.error();
    // This kind shows its own message. The others look for a text in the response body, if there
    // is one, and end with the fallback.
    if (error.kind == HttpErrorKind::Other) {
      setErrorText(error.message);
      co_return false;
    }
    const std::optional<Json> body = error.response ? std::optional<Json>(error.response->data) : std::nullopt;
    setErrorText(installErrorText(body).value_or(fallback));
    co_return false;
  }
  const int status = result.response().statusCode;
  if (status == 200 || status == 201) co_return true;
  setErrorText(installErrorText(result.response().data).value_or(fallback));
  co_return false;
}

// ---------------------------------------------------------------- relay

bool relaySwitchSupported(const QString& version) {
  // The version may sit inside a longer text. Parts compare as numbers, so 3.9.0 is below 3.16.0;
  // 3.16.0-rc.1 is below it too, as a pre-release, and gives false. A text without a readable
  // version also gives false.
  const std::optional<Semver> installed = extractSemver(version);
  const std::optional<Semver> first = extractSemver(QStringLiteral("3.16.0"));
  return installed && first && !(*installed < *first);
}

namespace {

// No reply at all: refused, reset or timed out before an answer.
bool noReply(const HttpError& error) {
  // An error that carries a response had an answer, whatever its kind says.
  if (error.response) return false;
  switch (error.kind) {
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::ConnectionError:
      return true;
    default:
      return false;
  }
}

// Only the connector name is encoded; the last part is appended as it stands, so it must be a
// plain path word such as "enabled".
QString relayPath(const QString& connectorName, const char* what) {
  return QStringLiteral("/api/proxy/agents/") + pathSegment(connectorName) + u'/' + QLatin1String(what);
}

// Only a JSON true counts. A missing field, the text "true" or the number 1 gives false.
bool busyIn(const Json& body) {
  return body.is_object() && jsonField(body, "busy").is_boolean() && jsonField(body, "busy").get<bool>();
}

QString statusText(int status) { return QStringLiteral("HTTP ") + QString::number(status); }

// A missing field, a null and a body that is not an object all give an empty text, so callers can
// compare the result without checking the type first.
QString bodyText(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  const Json& v = jsonField(body, key);
  return v.is_null() ? QString() : jsonTextForm(v);
}

}  // namespace

// All or nothing: one item that is not an object rejects the whole reply. An empty array gives an
// empty list, which is a valid answer and differs from none.
QCoro::Task<std::optional<QList<Json>>> SystemTabController::fetchConnectorAgents() {
  const HttpResult result =
      co_await loopbackClient_->send(bounded(HttpRequest::get(apiUrl(QStringLiteral("/api/agents")))));
  if (!result.ok() || result.response().statusCode != 200 || !result.response().data.is_array()) co_return std::nullopt;
  QList<Json> agents;
  for (const Json& item : result.response().data) {
    if (!item.is_object()) co_return std::nullopt;
    agents.append(item);
  }
  co_return agents;
}

QCoro::Task<std::optional<QStringList>> SystemTabController::fetchRelayEnabledAgentNames() {
  const HttpResult result =
      co_await loopbackClient_->send(bounded(HttpRequest::get(apiUrl(QStringLiteral("/api/proxy")))));
  if (!result.ok() || result.response().statusCode != 200) co_return std::nullopt;
  const Json& names = jsonField(result.response().data, "relayAgents");
  if (!names.is_array()) co_return std::nullopt;
  // Keeps the first occurrence of each name in the order received: ["a","b","a"] gives "a", "b".
  QStringList out;
  for (const Json& n : names)
    if (const QString t = jsonTextOrEmpty(n); !out.contains(t)) out.append(t);
  co_return out;
}

QCoro::Task<RelayToggleResult> SystemTabController::setRelayEnabled(QString connectorName, bool enabled,
                                                                    QString model) {
  const LivenessGuard alive = alive_.guard();
  Json body{{"enabled", enabled}};
  // An empty model is left out of the body rather than sent as an empty text.
  if (!model.isEmpty()) body["model"] = model.toStdString();
  HttpRequest request = bounded(HttpRequest::put(apiUrl(relayPath(connectorName, "enabled")), std::move(body)));
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return RelayToggleResult::Failed;
  if (!result.ok()) {
    setErrorText(result.error().message);
    // Offline means that no answer came; an error that did carry a response is Failed.
    co_return noReply(result.error()) ? RelayToggleResult::Offline : RelayToggleResult::Failed;
  }
  const int status = result.response().statusCode;
  const Json& data = result.response().data;
  if (status == 200) co_return busyIn(data) ? RelayToggleResult::OkButBusy : RelayToggleResult::Ok;
  const QString code = bodyText(data, "code");
  // Any 409 without the cancel code is taken as a missing key. Most of the specific results here
  // leave errorText_ alone, since the returned value already names the case.
  if (status == 409)
    co_return code == u"RELAY_TOGGLE_CANCELLED" ? RelayToggleResult::Cancelled : RelayToggleResult::NeedsKey;
  // Status and code must both match. A 503 with another code falls through to the end and is
  // reported as Failed with "HTTP 503".
  if (status == 503 && code == u"RELAY_WS_OFFLINE") co_return RelayToggleResult::WsOffline;
  if (status == 504 && code == u"RELAY_CREDENTIAL_TIMEOUT") co_return RelayToggleResult::CredentialTimeout;
  if (status == 400 && code == u"RELAY_UNSUPPORTED") co_return RelayToggleResult::UnsupportedServer;
  if (status == 502 && code == u"RELAY_CREDENTIAL_FAILED") {
    if (const QString error = bodyText(data, "error"); !error.isEmpty()) setErrorText(error);
    co_return RelayToggleResult::CredentialFailed;
  }
  setErrorText(statusText(status));
  co_return RelayToggleResult::Failed;
}

QCoro::Task<RelayCredentialPushResult> SystemTabController::setRelayCredential(RelayCredentialPush push) {
  const LivenessGuard alive = alive_.guard();
  // The virtual key goes only to the program that proves it is the
  // connector (the port could be anyone's).
  bool unreachable = false;
  if (!co_await verifyConnectorIdentity(&unreachable)) {
    co_return unreachable ? RelayCredentialPushResult::Offline : RelayCredentialPushResult::Failed;
  }
  if (!alive) co_return RelayCredentialPushResult::Failed;
  Json body{{"agent_id", push.agentId.toStdString()},
            {"virtual_key", push.virtualKey.toStdString()},
            {"anthropic_base_url", push.anthropicBaseUrl.toStdString()},
            {"openai_base_url", push.openaiBaseUrl.toStdString()}};
  if (!push.model.isEmpty()) body["model"] = push.model.toStdString();
  HttpRequest request =
      bounded(HttpRequest::put(apiUrl(relayPath(push.connectorName, "relay-credential")), std::move(body)));
  request.acceptAllStatuses = true;
  const HttpResult result = co_await loopbackClient_->send(request);
  if (!alive) co_return RelayCredentialPushResult::Failed;
  if (!result.ok()) {
    const HttpError& error = result.error();
    if (noReply(error)) {
      setErrorText(httpErrorKindName(error.kind));
      co_return RelayCredentialPushResult::Offline;
    }
    // With a response, the name of the error kind is shown; without one, the error's own message
    // is all there is.
    setErrorText(error.response ? httpErrorKindName(error.kind) : error.message);
    co_return RelayCredentialPushResult::Failed;
  }
  const int status = result.response().statusCode;
  if (status == 200)
    co_return busyIn(result.response().data) ? RelayCredentialPushResult::OkButBusy : RelayCredentialPushResult::Ok;
  setErrorText(statusText(status));
  co_return RelayCredentialPushResult::Failed;
}

// ---------------------------------------------------------------- queries

QList<ProbedAgent> SystemTabController::probedAgentsOfType(const QString& typeId) const {
  // typeId is compared as given, while the probed type is trimmed and put in lower case, so the
  // caller must pass it in that form. installedClientOfType normalises both sides.
  QList<ProbedAgent> out;
  for (const ProbedAgent& a : probedAgents_)
    if (!isSentryEntry(a) && a.clientType.trimmed().toLower() == typeId) out.append(a);
  return out;
}

QList<ConnectorAgent> SystemTabController::deployedAgentsOfType(const QString& typeId) const {
  // An agent belongs to the type if the health reply says so or if the probe lists its name under
  // that type. An agent "a" with an empty clientType is thus found when a probed entry of this
  // type has agentName "a". Empty names are skipped, so they cannot match unnamed agents.
  QSet<QString> names;
  for (const ProbedAgent& a : probedAgentsOfType(typeId))
    if (const QString n = a.agentName.trimmed(); !n.isEmpty()) names.insert(n);
  QList<ConnectorAgent> out;
  for (const ConnectorAgent& a : connectorAgents_)
    if (a.clientType == typeId || names.contains(a.name)) out.append(a);
  return out;
}

std::optional<InstalledCliClient> SystemTabController::installedClientOfType(const QString& typeId) const {
  // The first matching entry wins when several share the type.
  const QString id = typeId.trimmed().toLower();
  for (const InstalledCliClient& c : installedClients_)
    if (!isSentryEntry(c) && c.clientType.trimmed().toLower() == id) return c;
  return std::nullopt;
}

}  // namespace nolu
