/*
 * Decides which URLs may rely on the local CA and builds the TLS configuration that holds it. A
 * rule is made from a PEM file or a given certificate list, and its anchors are fixed at
 * construction. createFileServerHttpClient() puts the rule into the client's options, while
 * forProgram() prefers the rule kept in a process-wide slot.
 */
#include "core/http/TailnetCertificates.h"

#include "core/DiagnosticLog.h"
#include "core/profile/AppProfile.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStringList>

namespace nolu {

bool isTailnetIpv4(const QString& host) {
  const QStringList parts = host.split(u'.');
  if (parts.size() != 4) return false;
  int numbers[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int n = parts[i].trimmed().toInt(&ok, 10);
    if (!ok || n < 0 || n > 255) return false;
    numbers[i] = n;
  }
  return numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

TailnetCertificateRule::TailnetCertificateRule(QList<QSslCertificate> localCa, HostTest isTailnetHost)
    : localCa_(std::move(localCa)), isTailnetHost_(std::move(isTailnetHost)) {
  configuration_ = QSslConfiguration::defaultConfiguration();
  // setCaCertificates() replaces the whole list, so the default anchors are read first and the
  // local CA is added to them.
  QList<QSslCertificate> anchors = configuration_.caCertificates();
  anchors.append(localCa_);
  configuration_.setCaCertificates(anchors);
}

QString TailnetCertificateRule::localCaPath() {
  const QString folder = AppProfile::applicationSupportDirectory();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("tailnet-ca.pem"));
}

std::shared_ptr<const TailnetCertificateRule> TailnetCertificateRule::fromLocalCaFile(const QString& path) {
  QList<QSslCertificate> ca;
  if (!path.isEmpty() && QFile::exists(path)) {
    ca = QSslCertificate::fromPath(path, QSsl::Pem);
    if (ca.isEmpty()) diagnosticLog(QStringLiteral("⚠️ Tailnet CA file holds no certificate: ") + path);
  }
  return std::make_shared<const TailnetCertificateRule>(std::move(ca));
}

namespace {
std::shared_ptr<const TailnetCertificateRule>& installedRule() {
  static std::shared_ptr<const TailnetCertificateRule> rule;
  return rule;
}
}  // namespace

std::shared_ptr<const TailnetCertificateRule> TailnetCertificateRule::forProgram() {
  return installedRule() ? installedRule() : fromLocalCaFile();
}

void TailnetCertificateRule::setForProgram(std::shared_ptr<const TailnetCertificateRule> rule) {
  installedRule() = std::move(rule);
}

bool TailnetCertificateRule::covers(const QUrl& url) const {
  // A rule without a local CA covers no URL, so a missing or empty PEM file needs no special case
  // in fromLocalCaFile().
  return !localCa_.isEmpty() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && isTailnetHost_ &&
         isTailnetHost_(url.host());
}

QSslConfiguration TailnetCertificateRule::sslConfiguration() const { return configuration_; }

HttpClient* createFileServerHttpClient(HttpClientOptions options, QObject* parent, Clock* clock,
                                       std::shared_ptr<const TailnetCertificateRule> rule) {
  options.tailnetCertificates = rule ? std::move(rule) : TailnetCertificateRule::fromLocalCaFile();
  auto* network = new QNetworkAccessManager();
  auto* client = new HttpClient(std::move(options), parent, clock, network);
  // The client needs the manager at construction, so ownership is set afterwards; destroying the
  // client then deletes its manager too.
  network->setParent(client);
  return client;
}

}  // namespace nolu
