#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

class QNetworkAccessManager;
class QTcpServer;

namespace nolu {

class TailnetCertificateRule;

// The bounds of the loopback media proxy: what it reads from a local caller
// and how long it waits on a host.
struct MediaProxyLimits {
  qint64 headBytes = 16 * 1024;  // request line and headers
  int maxHeaders = 64;
  int headTimeoutMs = 10'000;  // for the whole request head
  int upstreamConnectMs = 10'000;
  int upstreamIdleMs = 30'000;  // no bytes from the host for this long
  int maxExchanges = 32;        // requests served at once; more get 503
  int maxRedirects = 5;
  // Bytes waiting to go to the local caller before the host's body is
  // read no further, and what the host's reply may hold unread.
  qint64 socketBacklogBytes = 1024 * 1024;
  qint64 replyBufferBytes = 256 * 1024;
};

// The proxy's HTTP server. It lives on the proxy's own thread, with its
// listening socket and its client for the hosts; every call and signal
// crosses to that thread queued.
//
// One request per connection, GET or HEAD only, for "/u" with the
// process's secret (`k`) and the upstream URL's token (`t`), addressed to
// the loopback name and port it listens on (a Host of any other name is a
// web page's rebound DNS name). The upstream URL, and every redirect, must
// be https on a tailnet host by the rule; the caller's cookies and
// credentials are not sent on. The host's status, headers (but hop-by-hop
// ones) and body come back as they are, streamed.
class MediaProxyServer : public QObject {
  Q_OBJECT
 public:
  MediaProxyServer(std::shared_ptr<const TailnetCertificateRule> rule, QByteArray secret, MediaProxyLimits limits);
  ~MediaProxyServer() override;

  // Binds 127.0.0.1 at `preferred` (any free port when 0 or taken) and
  // emits listening (port 0: nothing could be bound).
  void listen(quint16 preferred);
  // Stops listening (requests under way finish) and emits closed.
  void stop();
  // Whether the listening socket still takes connections (a probe
  // connection within 2 s); a dead one is closed. Emits probed.
  void probe();

  const TailnetCertificateRule& rule() const { return *rule_; }
  const QByteArray& secret() const { return secret_; }
  const MediaProxyLimits& limits() const { return limits_; }
  quint16 port() const { return port_; }
  QNetworkAccessManager& upstream();
  // Exchanges served at once, counted by the exchanges themselves.
  int& exchanges() { return exchanges_; }

 Q_SIGNALS:
  void listening(quint16 port, QString error);
  void closed(quint16 port);
  void probed(bool alive);

 private:
  void accept();
  void close();

  std::shared_ptr<const TailnetCertificateRule> rule_;
  QByteArray secret_;
  MediaProxyLimits limits_;
  QPointer<QTcpServer> server_;
  QNetworkAccessManager* upstream_ = nullptr;  // owned, made on its thread
  quint16 port_ = 0;
  int exchanges_ = 0;
};

}  // namespace nolu
