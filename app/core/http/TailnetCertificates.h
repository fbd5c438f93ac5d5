#pragma once

#include "core/http/HttpClient.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <functional>
#include <memory>

namespace nolu {

class Clock;

// True for a dotted IPv4 address in 100.64.0.0/10 (the tailnet's block):
// four decimal parts from 0 to 255 (blanks and a sign around a part are
// tolerated). Host names and IPv6 literals are false.
bool isTailnetIpv4(const QString& host);

// How the clients of the hosts' file servers trust the tailnet's own local
// CA: its certificate (and so its key) is an extra trust anchor, only for
// HTTPS to tailnet addresses, only in those clients. The server's chain must
// still verify up to it, host address included; a certificate that merely
// names the CA as its issuer, signed by another key, is refused. The auth and
// API clients never carry the rule and keep the system's verification.
class TailnetCertificateRule {
 public:
  using HostTest = std::function<bool(const QString& host)>;

  explicit TailnetCertificateRule(QList<QSslCertificate> localCa, HostTest isTailnetHost = isTailnetIpv4);

  // The local CA as the user installed it: "tailnet-ca.pem" (PEM, one or
  // more certificates) in the application support folder. None there: no
  // anchor is added and tailnet hosts get the system's verification alone.
  static QString localCaPath();
  static std::shared_ptr<const TailnetCertificateRule> fromLocalCaFile(const QString& path = localCaPath());
  // The rule the program trusts the hosts with: the local CA file's, unless
  // a test installed another (its own CA and address test); null restores
  // the file's.
  static std::shared_ptr<const TailnetCertificateRule> forProgram();
  static void setForProgram(std::shared_ptr<const TailnetCertificateRule> rule);

  const QList<QSslCertificate>& localCa() const { return localCa_; }
  bool covers(const QUrl& url) const;
  // Whether the host is one of the tailnet's by this rule's address test
  // (whether or not a local CA is installed).
  bool isTailnetHost(const QString& host) const { return isTailnetHost_ && isTailnetHost_(host); }
  // The system's anchors plus the local CA.
  QSslConfiguration sslConfiguration() const;

 private:
  QList<QSslCertificate> localCa_;
  HostTest isTailnetHost_;
  QSslConfiguration configuration_;
};

// A client for a host's file server: addressed by full URLs, with the
// tailnet rule (the local CA file's unless one is given) and a connection
// pool of its own, so no connection verified under the rule serves another
// client.
HttpClient* createFileServerHttpClient(HttpClientOptions options, QObject* parent, Clock* clock,
                                       std::shared_ptr<const TailnetCertificateRule> rule = nullptr);

}  // namespace nolu
