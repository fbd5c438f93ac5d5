/*
 * Supplies a real HTTPS server for tests, with openssl and node run as child processes.
 * TestTailnetCa writes a CA and a host certificate into an existing folder; HostFileServer passes
 * that certificate to the server script and learns its port from the first line the script prints.
 * Neither constructor throws on failure, so callers check ok() and listening() before relying on
 * them. The two free functions prepare and read files on disk, without going through the server.
 */
#pragma once

// A host's file server for the tests: tools/hostfileserver on loopback over
// HTTPS, its certificate issued at run time by a test "tailnet" CA made with
// openssl, serving a real folder.
#include "paths/BuildPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu::test {

// A CA named like the tailnet's local CA, and a certificate it issued for
// 127.0.0.1 (loopback stands in for the host's tailnet address).
class TestTailnetCa {
 public:
  explicit TestTailnetCa(const QString& folder, const QString& name = QStringLiteral("ca")) : folder_(folder) {
    const QString ca = path(name + QStringLiteral(".pem"));
    const QString caKey = path(name + QStringLiteral(".key"));
    const QString host = path(name + QStringLiteral("-host.pem"));
    const QString hostKey = path(name + QStringLiteral("-host.key"));
    const QString csr = path(name + QStringLiteral("-host.csr"));
    const QString ext = path(name + QStringLiteral("-ext.cnf"));
    QFile extFile(ext);
    // TLS clients match an IP address against this extension, not against the common name, so
    // without it the certificate would not fit loopback.
    ok_ = extFile.open(QIODevice::WriteOnly) && extFile.write("subjectAltName=IP:127.0.0.1\n") > 0;
    extFile.close();
    // The steps depend on each other and stop at the first failure: a self-signed CA, a key and
    // request for the host, then the CA's signature on it. -nodes leaves the keys without a
    // passphrase, so nothing waits for input. The extension file goes to the signing step, where
    // the certificate gets its contents.
    ok_ = ok_ &&
          run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", caKey,
               "-out", ca, "-days", "2", "-subj", "/CN=Nolu Tailnet Local CA"}) &&
          run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", hostKey, "-out", csr,
               "-subj", "/CN=100.64.0.1"}) &&
          run({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", host, "-days", "2",
               "-extfile", ext});
    caPath_ = ca;
    hostCertPath_ = host;
    hostKeyPath_ = hostKey;
  }
  bool ok() const { return ok_; }
  QString caPath() const { return caPath_; }
  QString hostCertPath() const { return hostCertPath_; }
  QString hostKeyPath() const { return hostKeyPath_; }
  // Read from disk on each call; the list is empty when the CA could not be made.
  QList<QSslCertificate> certificates() const { return QSslCertificate::fromPath(caPath_, QSsl::Pem); }

 private:
  QString path(const QString& name) const { return QDir(folder_).filePath(name); }
  static bool run(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // False as well when openssl is missing or takes longer than 30 seconds.
    return p.waitForFinished(30'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  QString folder_;
  QString caPath_, hostCertPath_, hostKeyPath_;
  bool ok_ = false;
};

class HostFileServer {
 public:
  // The --cert argument added here is also what makes base() answer with https.
  HostFileServer(const QString& root, const TestTailnetCa& ca, const QStringList& extraArgs = {})
      : HostFileServer(
            root, QStringList{QStringLiteral("--cert"), ca.hostCertPath(), QStringLiteral("--key"), ca.hostKeyPath()} +
                      extraArgs) {}
  // Plain HTTP (a host that offers no HTTPS port).
  explicit HostFileServer(const QString& root, const QStringList& extraArgs = {})
      : plain_(!extraArgs.contains(QStringLiteral("--cert"))) {
    QStringList args{sourceDir() + QStringLiteral("/tools/hostfileserver/server.js"), QStringLiteral("--root"), root,
                     QStringLiteral("--exit-with-stdin"), QStringLiteral("1")};
    args.append(extraArgs);
    // Errors go straight to the test's output, which keeps standard output free for the port line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("node"), args);
    // port_ stays 0, so listening() is false.
    if (!process_.waitForStarted(10'000)) return;
    QByteArray line;
    [[maybe_unused]] const bool printed = QTest::qWaitFor(
        [&] {
          // The line may come in pieces, so it is collected until its newline. A process that has
          // exited ends the wait early.
          line += process_.readAllStandardOutput();
          return line.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        15'000);
    // Expects an object such as {"port": 40123}; text without a port yields 0.
    port_ = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object().value(QStringLiteral("port")).toInt();
  }
  ~HostFileServer() {
    process_.terminate();
    // The second wait lets a killed process end before QProcess is destroyed.
    if (!process_.waitForFinished(5'000)) process_.kill();
    process_.waitForFinished(5'000);
  }
  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  QString base() const { return QStringLiteral("%1://127.0.0.1:%2").arg(plain_ ? "http" : "https").arg(port_); }

 private:
  bool plain_ = false;
  QProcess process_;
  int port_ = 0;
};

// Creates missing parent folders and replaces an existing file.
inline void writeHostBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A missing file reads as empty, so absence needs a check of its own.
inline QByteArray readHostBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace nolu::test
