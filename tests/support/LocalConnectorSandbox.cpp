/*
 * Builds a throwaway npm and connector setup under one temporary folder and points this process's
 * environment at it. The constructor makes the folders, picks the ports and sets the variables;
 * the link, registry and publish steps then work on paths under that folder. Publishing uses the
 * address that a successful registry start stores. The connector is tracked through the pid file
 * in its state folder, which the pid query, the kill and the destructor share. The destructor ends
 * the processes before it puts the environment back.
 */
#include "LocalConnectorSandbox.h"

#include "paths/BuildPaths.h"

#include <sys/types.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <csignal>

namespace nolu::test {

namespace {

// Port 0 lets the system choose. The probe closes on return, so the number is only likely to stay
// free; 0 means that listening failed.
quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

// Stops at the first failure and leaves what was copied so far. QFile::copy does not overwrite, so
// a target that already holds one of the files makes this fail.
bool copyTree(const QString& from, const QString& to) {
  QDir source(from);
  if (!QDir().mkpath(to)) return false;
  for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString target = to + u'/' + entry.fileName();
    if (entry.isDir()) {
      if (!copyTree(entry.filePath(), target)) return false;
    } else if (!QFile::copy(entry.filePath(), target)) {
      return false;
    } else {
      QFile::setPermissions(target, entry.permissions());
    }
  }
  return true;
}

QString connectorSource() { return sourceDir() + QStringLiteral("/tools/connector"); }

// Alive and not a zombie (an orphan's zombie stays until its reaper runs).
bool processAlive(qint64 pid) {
  // Signal 0 sends nothing and only checks that the process can be signalled. Ids of 0 and below
  // are refused first, since kill would take them as process groups.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The program name stands in brackets and may itself hold spaces or brackets, so the last ')' is
  // the anchor. In "42 (a) b) Z 1" it is at index 8 and the state letter at 10.
  const qsizetype close = text.lastIndexOf(')');
  return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

}  // namespace

bool LocalConnectorSandbox::nodeAvailable() {
  return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty();
}

bool LocalConnectorSandbox::registryAvailable() {
  return nodeAvailable() && QFile::exists(verdaccioDir() + QStringLiteral("/node_modules/verdaccio/bin/verdaccio"));
}

void LocalConnectorSandbox::setEnv(const char* name, const QByteArray& value) {
  const QByteArray key(name);
  // The old value is saved before the overwrite, with nullopt for a variable that was not set, as
  // distinct from an empty one.
  savedEnvironment_.emplace_back(
      key, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
  qputenv(name, value);
}

LocalConnectorSandbox::LocalConnectorSandbox() {
  if (!dir_.isValid()) return;
  for (const char* sub : {"prefix/bin", "clients", "npm-cache", "connector-home"}) QDir().mkpath(dir_.filePath(sub));
  QFile::setPermissions(connectorHome(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  healthPort_ = freePort();
  // The first probe is closed by now, so the system may hand out the same number again.
  apiPort_ = freePort();
  while (apiPort_ == healthPort_) apiPort_ = freePort();
  const QByteArray path = qgetenv("PATH");
  // Both folders go in front of the old PATH, so a program here hides an installed one of the same
  // name.
  setEnv("PATH", (prefixBin() + u':' + dir_.filePath(QStringLiteral("clients"))).toLocal8Bit() + ':' + path);
  setEnv("NPM_CONFIG_PREFIX", dir_.filePath(QStringLiteral("prefix")).toLocal8Bit());
  setEnv("NPM_CONFIG_CACHE", dir_.filePath(QStringLiteral("npm-cache")).toLocal8Bit());
  setEnv("NPM_CONFIG_USERCONFIG", dir_.filePath(QStringLiteral("npmrc")).toLocal8Bit());
  setEnv("NPM_CONFIG_UPDATE_NOTIFIER", "false");
  setEnv("NPM_CONFIG_FUND", "false");
  setEnv("NPM_CONFIG_AUDIT", "false");
  setEnv("NOLU_CONNECTOR_HOME", connectorHome().toLocal8Bit());
  setEnv("NOLU_CONNECTOR_HEALTH_PORT", QByteArray::number(healthPort_));
  setEnv("NOLU_CONNECTOR_API_PORT", QByteArray::number(apiPort_));
  QFile rc(dir_.filePath(QStringLiteral("npmrc")));
  if (rc.open(QIODevice::WriteOnly)) rc.write("\n");
}

LocalConnectorSandbox::~LocalConnectorSandbox() {
  // The connector's server (and whatever it handed over to) by its pid.
  for (int round = 0; round < 3; ++round) {
    // A dead or missing server gives 0 and ends the loop early; the further rounds are for a
    // successor that writes its own pid.
    const qint64 pid = connectorPid();
    if (pid <= 0) break;
    ::kill(pid_t(pid), SIGKILL);
    // With the old file gone, a pid found in the next round was written after this kill.
    QFile::remove(connectorHome() + QStringLiteral("/connector.pid"));
    QTest::qWait(50);
  }
  if (registry_) {
    registry_->kill();
    registry_->waitForFinished(5000);
    // Auto-removal is off only after keepFolder(). The output is read once the process has ended,
    // so its last lines are included.
    if (!dir_.autoRemove()) {
      QFile log(dir_.filePath(QStringLiteral("registry/output.log")));
      if (log.open(QIODevice::WriteOnly)) log.write(registry_->readAll());
    }
  }
  // Newest first matters when a name was set twice: for "x" changed to "1" and then "2", the saved
  // values are "x" and "1", and the walk puts back "1", then "x".
  for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
    if (it->second)
      qputenv(it->first.constData(), *it->second);
    else
      qunsetenv(it->first.constData());
  }
}

bool LocalConnectorSandbox::linkConnectorFromSource() {
  const QString program = connectorSource() + QStringLiteral("/bin/nolu-connector.js");
  return QFile::link(program, prefixBin() + QStringLiteral("/nolu-connector"));
}

bool LocalConnectorSandbox::startRegistry() {
  if (!registryAvailable()) return false;
  const QString storage = dir_.filePath(QStringLiteral("registry"));
  QDir().mkpath(storage);
  QFile config(storage + QStringLiteral("/config.yaml"));
  if (!config.open(QIODevice::WriteOnly)) return false;
  // Both %1 become the storage folder. With no uplinks, the registry serves only what was
  // published to it and asks no other registry.
  config.write(QStringLiteral("storage: %1/storage\n"
                              "auth:\n  htpasswd:\n    file: %1/htpasswd\n    max_users: -1\n"
                              "uplinks: {}\n"
                              "packages:\n  '**':\n    access: $all\n    publish: $all\n    unpublish: $all\n"
                              "log: { type: stdout, format: pretty, level: error }\n")
                   .arg(storage)
                   .toUtf8());
  config.close();
  // A free port can be taken by another program before the registry binds
  // it (tests run side by side): a registry that ends before it answers is
  // started again on another port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const quint16 port = freePort();
    // Replacing the pointer drops the process of the attempt before, which has already ended: only
    // that case reaches another round.
    registry_ = std::make_unique<QProcess>();
    registry_->setProcessChannelMode(QProcess::MergedChannels);
    registry_->start(QStringLiteral("node"), {verdaccioDir() + QStringLiteral("/node_modules/verdaccio/bin/verdaccio"),
                                              QStringLiteral("--config"), config.fileName(), QStringLiteral("--listen"),
                                              QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!registry_->waitForStarted(10'000)) return false;
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    QNetworkAccessManager network;
    bool answered = false;
    (void)QTest::qWaitFor(
        [&] {
          // True here only ends the wait early; `answered` stays false, which is how the code
          // below tells an ended registry from a ready one.
          if (registry_->state() == QProcess::NotRunning) return true;
          std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url + QStringLiteral("-/ping")))));
          if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 2'000)) {
            reply->abort();
            return false;
          }
          answered = reply->error() == QNetworkReply::NoError;
          // A refused connection fails at once, so this pause keeps the polling from spinning
          // while the registry starts.
          if (!answered) QTest::qWait(100);
          return answered;
        },
        30'000);
    if (!answered) {
      // Only a registry that ended gets another port. One that still runs but gave no good answer
      // in 30 seconds is a failure.
      if (registry_->state() == QProcess::NotRunning) continue;
      return false;
    }
    registryUrl_ = url;
    QFile rc(dir_.filePath(QStringLiteral("npmrc")));
    if (!rc.open(QIODevice::WriteOnly)) return false;
    // npm wants a token for the registry before it publishes, even though the config lets everyone
    // publish. The entry is keyed by host and port, so it can be written only once the port is
    // settled.
    rc.write(QStringLiteral("//127.0.0.1:%1/:_authToken=sandbox\n").arg(port).toUtf8());
    rc.close();
    setEnv("NPM_CONFIG_REGISTRY", registryUrl_.toLocal8Bit());
    return true;
  }
  return false;
}

bool LocalConnectorSandbox::runNpm(const QStringList& arguments, const QString& workingDir, QString* output) {
  QProcess npm;
  npm.setWorkingDirectory(workingDir);
  npm.setProcessChannelMode(QProcess::MergedChannels);
  npm.start(QStringLiteral("npm"), arguments);
  // False after two minutes or when npm could not start. Output is still collected then, and an
  // npm left running is killed when the QProcess goes out of scope.
  const bool finished = npm.waitForFinished(120'000);
  if (output) *output = QString::fromLocal8Bit(npm.readAll());
  return finished && npm.exitStatus() == QProcess::NormalExit && npm.exitCode() == 0;
}

// Version "1.4.0" is prepared in publish/1.4.0. As the copy does not overwrite, a version can be
// prepared once per sandbox, whether for linking or for publishing.
QString LocalConnectorSandbox::packageAt(const QString& version) {
  const QString package = dir_.filePath(QStringLiteral("publish/") + version);
  if (!copyTree(connectorSource(), package)) return {};
  QFile manifest(package + QStringLiteral("/package.json"));
  if (!manifest.open(QIODevice::ReadOnly)) return {};
  QJsonObject json = QJsonDocument::fromJson(manifest.readAll()).object();
  manifest.close();
  json.insert(QStringLiteral("version"), version);
  if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  manifest.write(QJsonDocument(json).toJson());
  manifest.close();
  return package;
}

// The link points into the prepared copy, so that folder has to stay. Linking fails if the prefix
// already has a nolu-connector.
bool LocalConnectorSandbox::linkConnectorAt(const QString& version) {
  const QString package = packageAt(version);
  return !package.isEmpty() && QFile::link(package + QStringLiteral("/bin/nolu-connector.js"),
                                           prefixBin() + QStringLiteral("/nolu-connector"));
}

// Needs startRegistry() to have succeeded, as the address passed to npm is empty before that.
bool LocalConnectorSandbox::publishConnector(const QString& version) {
  const QString package = packageAt(version);
  if (package.isEmpty()) return false;
  QString output;
  const bool ok = runNpm({QStringLiteral("publish"), QStringLiteral("--registry"), registryUrl_}, package, &output);
  if (!ok) qWarning("npm publish failed: %s", qPrintable(output));
  return ok;
}

// For "foo" the script prints "foo 2.0.0" whatever its arguments. The name goes unescaped into
// both the path and the script, so it must be a plain word.
void LocalConnectorSandbox::addClientProgram(const QString& command) {
  const QString target = dir_.filePath(QStringLiteral("clients/") + command);
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QStringLiteral("#!/bin/sh\necho \"%1 2.0.0\"\n").arg(command).toUtf8());
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file, text that is not a number and a process that is dead or a zombie all give 0, so
// a stale pid file does no harm.
qint64 LocalConnectorSandbox::connectorPid() const {
  QFile file(connectorHome() + QStringLiteral("/connector.pid"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const qint64 pid = file.readAll().trimmed().toLongLong();
  return processAlive(pid) ? pid : 0;
}

// Linux lists children under the thread that started them, so every thread of this process is
// visited. With the registry at 812, "812 840 " gives true because of 840; the empty piece after
// the last space parses as 0 and is skipped.
bool LocalConnectorSandbox::commandRunning() const {
  const qint64 registry = registry_ ? registry_->processId() : 0;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(::getpid());
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks + u'/' + task + QStringLiteral("/children"));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& pid : children.readAll().split(' ')) {
      const qint64 child = pid.trimmed().toLongLong();
      if (child > 0 && child != registry) return true;
    }
  }
  return false;
}

QString LocalConnectorSandbox::keepFolder() {
  dir_.setAutoRemove(false);
  return dir_.path();
}

// The pid is read once, so the wait is for that very process even if a successor writes a new pid
// file meanwhile. False when no server ran or it is still there after 5 seconds.
bool LocalConnectorSandbox::killConnector() {
  const qint64 pid = connectorPid();
  if (pid <= 0) return false;
  ::kill(pid_t(pid), SIGKILL);
  return QTest::qWaitFor([&] { return !processAlive(pid); }, 5'000);
}

}  // namespace nolu::test
