#pragma once

#include "core/media/MediaFetchRoute.h"
#include "remote_files/media/MediaProxyServer.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <memory>
#include <optional>

namespace nolu {

class TailnetCertificateRule;

// The process's loopback media proxy: a player or a cache is handed a
// plain http URL on 127.0.0.1 for an https media URL on a tailnet host, and
// the proxy fetches the host's answer with the tailnet's certificate rule
// and streams it back. The server runs on a thread of its own, is bound on
// first use, and comes back on the same port when it stopped (or was found
// dead after the system resumed), so URLs handed out keep working.
class LocalTailnetMediaProxy : public QObject, public MediaFetchRoute {
  Q_OBJECT
 public:
  // rule: the tailnet's address test and local CA (required).
  explicit LocalTailnetMediaProxy(std::shared_ptr<const TailnetCertificateRule> rule, MediaProxyLimits limits = {},
                                  QObject* parent = nullptr);
  ~LocalTailnetMediaProxy() override;

  // Whether the proxy fetches this URL (https on a tailnet host).
  bool carries(const QUrl& uri) const override;
  // The port of the running server, starting it when needed; none when no
  // port could be bound (the next call tries again). Concurrent callers
  // share one start.
  QCoro::Task<std::optional<quint16>> ensureStarted();
  // http://127.0.0.1:<port>, after a running resume check.
  QCoro::Task<std::optional<QUrl>> baseUri();
  // The proxy URL of a URL the proxy carries (any other is returned as it
  // is, starting nothing); none when the server cannot start.
  QCoro::Task<std::optional<QUrl>> rewriteTailnetMediaUrl(QUrl uri);
  QCoro::Task<std::optional<QUrl>> fetchUrl(QUrl url) override { return rewriteTailnetMediaUrl(std::move(url)); }
  // The check run when the application comes back to the foreground: a
  // server that no longer takes connections is closed, to be bound again
  // on the next use. Never fails.
  QCoro::Task<> ensureAliveAfterResume();
  // Stops the server (requests under way finish); the next use binds the
  // same port again when it is free.
  QCoro::Task<> stop();

  std::optional<quint16> port() const { return port_; }

 Q_SIGNALS:
  void started();
  void stopped();
  void checked();

 private:
  std::shared_ptr<const TailnetCertificateRule> rule_;
  QByteArray secret_;
  QThread thread_;
  MediaProxyServer* server_;  // lives on thread_
  std::optional<quint16> port_;
  quint16 remembered_ = 0;
  QString startError_;
  bool starting_ = false;
  bool checking_ = false;
};

}  // namespace nolu
