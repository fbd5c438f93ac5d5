/*
 * Runs a MediaProxyServer on a thread of its own and rewrites tailnet media URLs to point at it on
 * the loopback address. rewriteTailnetMediaUrl() goes through baseUri(), which waits out a running
 * check, and ensureStarted(), which starts the server on first need. Requests are posted to the
 * server's thread; its answers arrive as signals handled on this object's thread, which update
 * port_, starting_ and checking_ before waking the waiting coroutines. Those fields therefore need
 * no lock.
 */
#include "remote_files/media/LocalTailnetMediaProxy.h"

#include "core/DiagnosticLog.h"
#include "core/http/TailnetCertificates.h"
#include "core/wiring/Callback.h"
#include "remote_files/media/TailnetMediaUrls.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QRandomGenerator>

namespace nolu {

namespace {

// 32 random bytes from the system's source, as URL-safe text: the proxy
// answers only URLs this process handed out.
QByteArray makeSecret() {
  // The 32 bytes are filled as eight 32-bit words and become 43 characters of text.
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

LocalTailnetMediaProxy::LocalTailnetMediaProxy(std::shared_ptr<const TailnetCertificateRule> rule,
                                               MediaProxyLimits limits, QObject* parent)
    : QObject(parent), rule_(std::move(rule)), secret_(makeSecret()) {
  if (!rule_) missingNeighbour("the tailnet rule", std::source_location::current());
  thread_.setObjectName(QStringLiteral("media proxy"));
  // Made without a parent, since Qt does not move an object that has one to another thread.
  server_ = new MediaProxyServer(rule_, secret_, limits);
  server_->moveToThread(&thread_);
  connect(server_, &MediaProxyServer::listening, this, [this](quint16 port, const QString& error) {
    starting_ = false;
    // Port 0 reports a failed start. started() is emitted either way, so waiters wake and find
    // port_ empty on failure.
    if (port != 0) {
      port_ = port;
    } else {
      port_.reset();
      diagnosticLog(QStringLiteral("LocalTailnetMediaProxy could not listen: ") + error);
    }
    Q_EMIT started();
  });
  connect(server_, &MediaProxyServer::closed, this, [this](quint16 port) {
    // Only the port in use is cleared. It is remembered so the next start can ask for it again:
    // with the same port and secret, URLs already handed out keep their address.
    if (port_ == port) {
      remembered_ = port;
      port_.reset();
    }
    Q_EMIT stopped();
  });
  // The probe's result is not read here; port_ changes only through the two handlers above.
  connect(server_, &MediaProxyServer::probed, this, [this](bool) {
    checking_ = false;
    Q_EMIT checked();
  });
  thread_.start();
  // Back in the foreground after a suspension, the server is checked.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive && port_) ensureAliveAfterResume();
    });
}

LocalTailnetMediaProxy::~LocalTailnetMediaProxy() {
  // The server must be deleted on the thread it lives on, while that thread's event loop still
  // runs, so this waits for the deletion before quitting. Running this destructor on the proxy
  // thread itself would deadlock.
  MediaProxyServer* server = server_;
  QMetaObject::invokeMethod(
      server, [server] { delete server; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

bool LocalTailnetMediaProxy::carries(const QUrl& uri) const { return isTailnetHttpsUri(uri, *rule_); }

QCoro::Task<std::optional<quint16>> LocalTailnetMediaProxy::ensureStarted() {
  if (port_) co_return port_;
  // Callers that come while a start is under way only wait for it, so listen() is posted once.
  if (!starting_) {
    starting_ = true;
    const quint16 preferred = remembered_;
    remembered_ = 0;
    MediaProxyServer* server = server_;
    QMetaObject::invokeMethod(
        server, [server, preferred] { server->listen(preferred); }, Qt::QueuedConnection);
  }
  auto waiting = qCoro(this, &LocalTailnetMediaProxy::started);
  co_await std::move(waiting);
  co_return port_;
}

QCoro::Task<std::optional<QUrl>> LocalTailnetMediaProxy::baseUri() {
  // A check may end with the port gone, so the address is not built until it is over.
  if (checking_) {
    auto waiting = qCoro(this, &LocalTailnetMediaProxy::checked);
    co_await std::move(waiting);
  }
  QCoro::Task<std::optional<quint16>> starting = ensureStarted();
  const std::optional<quint16> port = co_await std::move(starting);
  if (!port) co_return std::nullopt;
  QUrl base;
  base.setScheme(QStringLiteral("http"));
  base.setHost(QStringLiteral("127.0.0.1"));
  base.setPort(*port);
  co_return base;
}

QCoro::Task<std::optional<QUrl>> LocalTailnetMediaProxy::rewriteTailnetMediaUrl(QUrl uri) {
  // Other URLs come back unchanged, while none means the proxy could not start.
  if (!carries(uri)) co_return uri;
  QCoro::Task<std::optional<QUrl>> asking = baseUri();
  const std::optional<QUrl> base = co_await std::move(asking);
  if (!base) co_return std::nullopt;
  QUrl out = *base;
  out.setPath(QStringLiteral("/u"));
  // The token is percent-encoded and strict mode keeps those escapes as written. The secret needs
  // none, as its alphabet has no reserved characters.
  out.setQuery(QStringLiteral("t=") + QString::fromLatin1(mediaProxyToken(uri).toPercentEncoding()) +
                   QStringLiteral("&k=") + QString::fromLatin1(secret_),
               QUrl::StrictMode);
  co_return out;
}

QCoro::Task<> LocalTailnetMediaProxy::ensureAliveAfterResume() {
  if (!port_ && !checking_) co_return;
  // One probe serves all callers that arrive while it runs.
  if (!checking_) {
    checking_ = true;
    MediaProxyServer* server = server_;
    QMetaObject::invokeMethod(
        server, [server] { server->probe(); }, Qt::QueuedConnection);
  }
  auto waiting = qCoro(this, &LocalTailnetMediaProxy::checked);
  co_await std::move(waiting);
}

QCoro::Task<> LocalTailnetMediaProxy::stop() {
  if (!port_) co_return;
  MediaProxyServer* server = server_;
  QMetaObject::invokeMethod(
      server, [server] { server->stop(); }, Qt::QueuedConnection);
  // stopped() is emitted after port_ is cleared, so a later ensureStarted() listens anew.
  auto waiting = qCoro(this, &LocalTailnetMediaProxy::stopped);
  co_await std::move(waiting);
}

}  // namespace nolu
