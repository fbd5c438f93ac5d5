/*
 * Serves one HTTP request per loopback connection by fetching a tailnet URL and streaming the
 * answer back. accept() wraps each new socket in a ProxyExchange, which reads the request head,
 * checks it, starts the upstream request and then copies status, headers and body to the socket.
 * The exchange moves from head to upstream to done, and a single timer bounds first the head and
 * then the wait for the upstream request to be sent. Exchanges share the server's network client
 * and its counter, and delete themselves when their socket disconnects. listen(), stop() and
 * probe() report back through signals only.
 */
#include "remote_files/media/MediaProxyServer.h"

#include "core/DiagnosticLog.h"
#include "core/http/TailnetCertificates.h"
#include "core/wiring/Callback.h"
#include "remote_files/media/TailnetMediaUrls.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <variant>

namespace nolu {

namespace {

// Names must be lower case, since listed() compares exactly. Host is left to the client, which
// derives it from the upstream URL; the caller's value would name the loopback proxy instead.
constexpr std::array<const char*, 13> kRequestHeadersNotSent{
    "host",   "connection",     "keep-alive", "proxy-connection", "transfer-encoding",  "upgrade", "te", "trailer",
    "expect", "content-length", "cookie",     "authorization",    "proxy-authorization"};
// The client has already removed any chunked framing from the body it hands over, so passing
// transfer-encoding on would announce framing that the bytes no longer have.
constexpr std::array<const char*, 7> kResponseHeadersNotSent{"connection", "keep-alive", "transfer-encoding", "upgrade",
                                                             "te",         "trailer",    "set-cookie"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, const QByteArray& lowerName) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return lowerName == n; });
}

// Also the fallback when the host sends no usable reason phrase: a 206 without one goes out as
// "206 Status".
QByteArray reasonOf(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Constant time, so the secret cannot be guessed byte by byte.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
  // An empty secret matches nothing, so a request without `k`, for which queryValue returns an
  // empty value, is refused as well.
  if (a.size() != b.size() || a.isEmpty()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The path stops before the "?" and the query starts after it. Repeated headers stay separate
// entries, which lets handle() count the Host lines and check every Content-Length.
struct RequestHead {
  QByteArray method;
  QByteArray path;
  QByteArray query;
  QList<QPair<QByteArray, QByteArray>> headers;  // as sent
};

// The request line and headers, or the status that refuses them.
std::variant<RequestHead, int> parseHead(const QByteArray& head, int maxHeaders) {
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return 400;
  const QList<QByteArray> first = lines[0].trimmed().split(' ');
  if (first.size() != 3 || !first[2].startsWith("HTTP/1.") || !first[1].startsWith('/')) return 400;
  RequestHead out;
  out.method = first[0];
  const qsizetype q = first[1].indexOf('?');
  out.path = q < 0 ? first[1] : first[1].left(q);
  out.query = q < 0 ? QByteArray() : first[1].mid(q + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    // Folded lines are refused rather than guessed at.
    if (line.startsWith(' ') || line.startsWith('\t')) return 400;
    const qsizetype colon = line.indexOf(':');
    // Covers both a line without a colon (-1) and one with an empty name (0).
    if (colon <= 0) return 400;
    const QByteArray name = line.left(colon);
    if (name.contains(' ') || name.contains('\t')) return 400;
    out.headers.append({name, line.mid(colon + 1).trimmed()});
    // Counted after the append: with a limit of 64, the 64th header passes and the 65th gives 431.
    if (out.headers.size() > maxHeaders) return 431;
  }
  return out;
}

QList<QByteArray> headerValues(const RequestHead& head, const char* lowerName) {
  QList<QByteArray> out;
  for (const auto& [name, value] : head.headers)
    if (name.toLower() == lowerName) out.append(value);
  return out;
}

QByteArray queryValue(const QByteArray& query, const QByteArray& key) {
  for (const QByteArray& pair : query.split('&')) {
    // Only the first "=" separates key and value, so the padding of a token survives: "t=YWI="
    // gives "YWI=". If a key is repeated, its first pair wins.
    const qsizetype eq = pair.indexOf('=');
    const QByteArray k = QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq));
    if (k == key) return eq < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(eq + 1));
  }
  return {};
}

// The loopback name and the proxy's own port, nothing else: a page whose
// name was rebound to 127.0.0.1 sends its own name here.
bool isOwnHost(const QByteArray& value, quint16 port) {
  // The port is required: "localhost:50123" matches when the server listens on 50123, while plain
  // "localhost" does not.
  const qsizetype colon = value.lastIndexOf(':');
  if (colon < 0) return false;
  const QByteArray host = value.left(colon).toLower();
  bool ok = false;
  const uint p = value.mid(colon + 1).toUInt(&ok);
  return ok && p == port && (host == "127.0.0.1" || host == "localhost");
}

// Qt numbers host content errors 201 to 299 and server errors from 401. A 404 arrives as error 203
// and is passed on, while a refused connection (1) or a protocol failure (301 to 399) counts as no
// answer.
bool isTransportFailure(QNetworkReply::NetworkError error) {
  // Statuses of the host (content and server errors) are answers, passed
  // on; the rest are failures to get one.
  return error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
}

// One local request, from its head to the end of the host's answer.
class ProxyExchange : public QObject {
 public:
  // The socket is taken over from the QTcpServer that created it, because that server deletes its
  // children and would otherwise cut off running requests when it is closed.
  ProxyExchange(QTcpSocket* socket, MediaProxyServer& server) : QObject(&server), socket_(socket), server_(server) {
    socket_->setParent(this);
    ++server_.exchanges();
    connect(socket_, &QTcpSocket::readyRead, this, &ProxyExchange::readHead);
    connect(socket_, &QTcpSocket::disconnected, this, &ProxyExchange::end);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ProxyExchange::pump);
    deadline_.setSingleShot(true);
    // Before a reply exists, the timeout is answered with 408. Afterwards the flag has to be set
    // before abort(), because abort() leads to upstreamFinished(), which reads it and answers 502.
    connect(&deadline_, &QTimer::timeout, this, [this] {
      if (reply_) {
        timedOut_ = true;
        reply_->abort();
      } else {
        refuse(408);
      }
    });
    deadline_.start(server_.limits().headTimeoutMs);
    // The exchange has already counted itself, so with a limit of 32 the 33rd is the first to get
    // 503. A refused exchange still counts until its socket is gone.
    if (server_.exchanges() > server_.limits().maxExchanges) refuse(503);
  }
  ~ProxyExchange() override {
    --server_.exchanges();
    // The signals are cut before abort(), which would otherwise call upstreamFinished() on an
    // object being destroyed.
    if (reply_) {
      reply_->disconnect(this);
      reply_->abort();
      reply_->deleteLater();
    }
  }

 private:
  void readHead() {
    if (state_ != State::head) {
      // The body of a request that has none, or a second request on a
      // connection that serves one: not read.
      socket_->readAll();
      return;
    }
    // Reads at most one byte past the limit: with 16384 allowed, a buffer of 16385 bytes without
    // the blank line proves the head too long and gives 431, and nothing beyond that is stored.
    buffer_ += socket_->read(server_.limits().headBytes + 1 - buffer_.size());
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer_.size() > server_.limits().headBytes) refuse(431);
      return;
    }
    deadline_.stop();
    state_ = State::upstream;
    // Keeps the line break of the last header and drops the blank line; parseHead skips the empty
    // piece left after the split.
    handle(buffer_.left(end + 2));
    buffer_.clear();
  }

  void handle(const QByteArray& raw) {
    auto parsed = parseHead(raw, server_.limits().maxHeaders);
    if (const int* status = std::get_if<int>(&parsed)) return refuse(*status);
    const RequestHead& head = std::get<RequestHead>(parsed);
    const QList<QByteArray> hosts = headerValues(head, "host");
    // Exactly one Host header is accepted; a request with none or with two is refused like one
    // with a foreign name.
    if (hosts.size() != 1 || !isOwnHost(hosts[0], server_.port())) return refuse(403);
    if (head.path != "/u") return refuse(404);
    if (head.method != "GET" && head.method != "HEAD") return refuse(405);
    // These requests carry no body; one announced is refused, so no body
    // is ever taken for the start of another request.
    if (!headerValues(head, "transfer-encoding").isEmpty()) return refuse(400);
    for (const QByteArray& length : headerValues(head, "content-length"))
      if (length.trimmed() != "0") return refuse(400);
    if (!sameSecret(queryValue(head.query, "k"), server_.secret())) return refuse(403);
    const QByteArray token = queryValue(head.query, "t");
    if (token.isEmpty()) return refuse(400);
    const std::optional<QUrl> upstream = decodeMediaProxyToken(token);
    if (!upstream) return refuse(400);
    if (!isTailnetHttpsUri(*upstream, server_.rule())) return refuse(403);
    head_ = head.method == "HEAD";
    start(*upstream, head);
  }

  void start(const QUrl& url, const RequestHead& head) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // With this policy the client holds each redirect until redirectAllowed is emitted, which
    // gives the handler below the chance to test the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(server_.limits().maxRedirects);
    request.setTransferTimeout(server_.limits().upstreamIdleMs);
    if (server_.rule().covers(url)) request.setSslConfiguration(server_.rule().sslConfiguration());
    bool encoding = false;
    for (const auto& [name, value] : head.headers) {
      const QByteArray lower = name.toLower();
      if (listed(kRequestHeadersNotSent, lower)) continue;
      encoding = encoding || lower == "accept-encoding";
      // setRawHeader replaces an earlier value, so repeated headers are joined by hand: "a" and
      // then "b" are sent as "a, b".
      const QByteArray before = request.rawHeader(name);
      request.setRawHeader(name, before.isEmpty() ? value : before + ", " + value);
    }
    // Without this the client would ask for gzip and unpack it, and the
    // lengths and ranges passed back would not match the bytes.
    if (!encoding) request.setRawHeader("Accept-Encoding", "identity");
    QNetworkAccessManager& network = server_.upstream();
    reply_ = head_ ? network.head(request) : network.get(request);
    // Together with the backlog test in pump() this bounds memory: once the caller stops reading,
    // the reply's buffer fills and the client stops taking bytes from the host.
    reply_->setReadBufferSize(server_.limits().replyBufferBytes);
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
      // A relative target is resolved against the current URL, so that the rule sees a full URL
      // with scheme and host. A refused one ends as a 502 through upstreamFinished().
      const QUrl next = reply_->url().resolved(target);
      if (isTailnetHttpsUri(next, server_.rule())) {
        Q_EMIT reply_->redirectAllowed();
        return;
      }
      diagnosticLog(QStringLiteral("LocalTailnetMediaProxy refused a redirect off the tailnet"));
      refusedRedirect_ = true;
      reply_->abort();
    });
    // From here on the transfer timeout set above takes over, so a long stream is not cut off as
    // long as bytes keep coming.
    connect(reply_, &QNetworkReply::requestSent, this, [this] { deadline_.stop(); });
    connect(reply_, &QNetworkReply::readyRead, this, &ProxyExchange::pump);
    connect(reply_, &QNetworkReply::finished, this, &ProxyExchange::upstreamFinished);
    deadline_.start(server_.limits().upstreamConnectMs);
  }

  // The host's status and headers, once, before any of its body.
  void writeResponseHead() {
    if (headSent_) return;
    headSent_ = true;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // A line break inside the phrase would end the status line early and turn the rest into header
    // text.
    if (reason.isEmpty() || reason.contains('\r') || reason.contains('\n')) reason = reasonOf(status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
      if (listed(kResponseHeadersNotSent, name.toLower())) continue;
      // The client joins repeated headers with newlines; each goes as its own line.
      for (const QByteArray& one : value.split('\n')) out += name + ": " + one + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    socket_->write(out);
  }

  // Runs when the host delivers bytes and again when the socket has written some, so a copy paused
  // by a full backlog resumes by itself. The backlog is tested before each block of up to 64 KiB,
  // so it can pass its limit by just under one block.
  void pump() {
    if (!reply_ || state_ != State::upstream) return;
    if (!headSent_) {
      if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() <= 0) return;
      writeResponseHead();
    }
    // The host's body is read only as fast as the caller takes it.
    while (reply_->bytesAvailable() > 0 && socket_->bytesToWrite() < server_.limits().socketBacklogBytes)
      socket_->write(reply_->read(64 * 1024));
  }

  void upstreamFinished() {
    const QNetworkReply::NetworkError error = reply_->error();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Ends without a usable answer give a 502, but only while no head has gone out; after that a
    // second status line would land inside the body.
    if (refusedRedirect_ || timedOut_ || (!headSent_ && (status <= 0 || isTransportFailure(error)))) {
      diagnosticLog(QStringLiteral("LocalTailnetMediaProxy handle error: ") + reply_->errorString());
      if (headSent_) {
        // The caller sees the body end short, as it did.
        socket_->abort();
        return;
      }
      return refuse(502);
    }
    // The host broke off in the middle of the body. Without a Content-Length the closing of the
    // connection is the only end mark, so a normal close would make a cut body look complete;
    // abort() avoids that.
    if (headSent_ && isTransportFailure(error)) {
      diagnosticLog(QStringLiteral("LocalTailnetMediaProxy handle error: ") + reply_->errorString());
      socket_->abort();
      return;
    }
    // Still needed here for an answer without a body, where pump() may never have run.
    writeResponseHead();
    // What is left is at most the reply's read buffer.
    if (!head_) socket_->write(reply_->readAll());
    state_ = State::done;
    socket_->disconnectFromHost();
  }

  void refuse(int status) {
    // Only the first outcome is written; a timeout that follows a refusal does nothing.
    if (state_ == State::done) return;
    state_ = State::done;
    deadline_.stop();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    if (status == 405) out += "Allow: GET, HEAD\r\n";
    out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    socket_->write(out);
    socket_->disconnectFromHost();
  }

  void end() { deleteLater(); }

  enum class State { head, upstream, done };
  QTcpSocket* socket_;
  MediaProxyServer& server_;
  QTimer deadline_;
  QByteArray buffer_;
  QNetworkReply* reply_ = nullptr;
  State state_ = State::head;
  bool head_ = false;
  bool headSent_ = false;
  bool refusedRedirect_ = false;
  bool timedOut_ = false;
};

}  // namespace

MediaProxyServer::MediaProxyServer(std::shared_ptr<const TailnetCertificateRule> rule, QByteArray secret,
                                   MediaProxyLimits limits)
    : rule_(std::move(rule)), secret_(std::move(secret)), limits_(limits) {
  if (!rule_) missingNeighbour("the tailnet rule", std::source_location::current());
}

MediaProxyServer::~MediaProxyServer() {
  // The exchanges (and probes) go first, while the counter and the client
  // they use are still there.
  const QObjectList children = this->children();
  // The loop walks a copy of the list, because deleting a child removes it from the live one. The
  // listening socket and the client are left for QObject's own cleanup.
  for (QObject* child : children)
    if (child != server_ && child != upstream_) delete child;
}

QNetworkAccessManager& MediaProxyServer::upstream() {
  if (!upstream_) upstream_ = new QNetworkAccessManager(this);
  return *upstream_;
}

void MediaProxyServer::listen(quint16 preferred) {
  // Already listening: the current port is reported again, so every call gets its signal, and
  // `preferred` is ignored.
  if (server_) {
    Q_EMIT listening(port_, {});
    return;
  }
  auto* server = new QTcpServer(this);
  bool bound = server->listen(QHostAddress::LocalHost, preferred);
  // If 50123 is asked for and taken, the system picks a free port, and port_ below records the one
  // really bound.
  if (!bound && preferred != 0) bound = server->listen(QHostAddress::LocalHost, 0);
  if (!bound) {
    // Copied first, because the text belongs to the server deleted on the next line.
    const QString error = server->errorString();
    delete server;
    Q_EMIT listening(0, error);
    return;
  }
  server_ = server;
  port_ = server->serverPort();
  connect(server, &QTcpServer::newConnection, this, &MediaProxyServer::accept);
  connect(server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    diagnosticLog(QStringLiteral("LocalTailnetMediaProxy listen error: ") +
                  (server_ ? server_->errorString() : QString()));
  });
  Q_EMIT listening(port_, {});
}

void MediaProxyServer::accept() {
  // One signal may stand for several waiting connections, so the queue is emptied. Each exchange
  // is a child of this server and needs no other owner.
  while (server_ && server_->hasPendingConnections()) {
    QTcpSocket* socket = server_->nextPendingConnection();
    new ProxyExchange(socket, *this);
  }
}

void MediaProxyServer::close() {
  if (!server_) {
    Q_EMIT closed(0);  // already stopped: the caller waiting for the stop goes on
    return;
  }
  // Saved because port_ is reset before the signal, which reports the port that was given up.
  const quint16 port = port_;
  // Sockets already accepted are their exchanges' own.
  server_->close();
  server_->deleteLater();
  server_ = nullptr;
  port_ = 0;
  diagnosticLog(QStringLiteral("LocalTailnetMediaProxy server closed, will restart on next request"));
  Q_EMIT closed(port);
}

void MediaProxyServer::stop() { close(); }

void MediaProxyServer::probe() {
  if (!server_) {
    // A server that is not running has nothing to revive, so it counts as alive and nothing is
    // closed.
    Q_EMIT probed(true);
    return;
  }
  auto* socket = new QTcpSocket(this);
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  auto done = std::make_shared<bool>(false);
  // Connection, error and timeout can each call this, and abort() may raise further signals; the
  // shared flag lets only the first through. A dead server is closed before probed(false) goes
  // out, so closed arrives first.
  const auto finish = [this, socket, done](bool alive) {
    if (*done) return;
    *done = true;
    socket->abort();
    socket->deleteLater();
    if (!alive) {
      diagnosticLog(QStringLiteral("LocalTailnetMediaProxy: server dead after resume, restarting"));
      close();
    }
    Q_EMIT probed(alive);
  };
  connect(socket, &QTcpSocket::connected, this, [finish] { finish(true); });
  connect(socket, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
  connect(timer, &QTimer::timeout, this, [finish] { finish(false); });
  timer->start(2'000);
  // A live server takes this as an ordinary exchange, which ends when finish() aborts the socket.
  socket->connectToHost(QHostAddress::LocalHost, port_);
}

}  // namespace nolu
