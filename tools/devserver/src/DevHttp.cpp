/*
 * Serves HTTP on loopback and splits multipart form bodies. A connection gathers bytes in a
 * buffer, parses a head and then a counted or chunked body, and passes the request to the handler
 * with a responder that holds a guarded pointer back to it. The answer may come at once or later;
 * it returns a kept connection to reading, which goes on with bytes already received. The
 * connection's state decides which calls take effect: an answer while one is awaited, chunks while
 * streaming. A first request that asks for a WebSocket leaves this path with its socket still
 * unread.
 */
#include "DevHttp.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace nolu::dev {
namespace {

// Bounds what is buffered while the blank line after the head is missing, and how far the upgrade
// check peeks.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Applies to a declared Content-Length and to the running total of chunks.
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 418:
      return "I'm a teapot";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Plus signs are replaced before percent decoding, so an encoded plus survives: "a+b%2Bc" gives "a
// b+c". The path is decoded without this step, as a plus there is literal.
QString decodeComponent(const QByteArray& s) {
  QByteArray plusAsSpace = s;
  plusAsSpace.replace('+', ' ');
  return QUrl::fromPercentEncoding(plusAsSpace);
}

}  // namespace

// The comparison is exact, and the parser stores names in lower case, so the argument must be
// lower case too. The first of repeated headers wins, and a missing header looks the same as an
// empty one.
QByteArray DevHttpRequest::header(const QByteArray& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return {};
}

QString DevHttpRequest::queryValue(const QString& key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return {};
}

DevHttpResponse DevHttpResponse::json(int status, const QByteArray& body) {
  DevHttpResponse r;
  r.status = status;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  r.body = body;
  return r;
}

// Parts are appended as they are found, so a false result can leave earlier parts in the list.
// Text before the first delimiter is skipped.
bool parseMultipartForm(const QByteArray& contentType, const QByteArray& body, QList<DevFormPart>* parts) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (at < 0) return false;
  QByteArray boundary = contentType.mid(at + 9);
  // Later parameters are cut off before the quotes are removed: boundary="ab"; x=1 gives ab, and
  // the delimiter is then --ab.
  if (const qsizetype semi = boundary.indexOf(';'); semi >= 0) boundary.truncate(semi);
  boundary = boundary.trimmed();
  if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
    boundary = boundary.mid(1, boundary.size() - 2);
  if (boundary.isEmpty()) return false;
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = body.indexOf(delimiter);
  if (pos < 0) return false;
  for (;;) {
    // Each round starts with pos on a delimiter. What follows it decides: two dashes end the body,
    // a line break starts a part.
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") return true;  // closing delimiter
    if (body.mid(pos, 2) != "\r\n") return false;
    pos += 2;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) return false;
    // The line break before a delimiter belongs to the delimiter, so it is searched for as well
    // and stays out of the part's data.
    const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
    if (next < 0) return false;
    DevFormPart part;
    for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
      const QByteArray l = line.trimmed();
      const qsizetype colon = l.indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = l.left(colon).trimmed().toLower();
      const QByteArray value = l.mid(colon + 1).trimmed();
      if (name == "content-type") part.contentType = value;
      if (name != "content-disposition") continue;
      for (const QByteArray& param : value.split(';')) {
        const QByteArray p = param.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0) continue;
        QByteArray v = p.mid(eq + 1);
        if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
        const QByteArray key = p.left(eq).trimmed().toLower();
        if (key == "name") part.name = QString::fromUtf8(v);
        if (key == "filename") part.fileName = QString::fromUtf8(v);
      }
    }
    // With headEnd at 50 and next at 60 the data starts at 54 and is 6 bytes long.
    part.data = body.mid(headEnd + 4, next - headEnd - 4);
    parts->append(part);
    // Skips the line break, so that pos is on the delimiter again.
    pos = next + 2;
  }
}

// ---- one connection ----

class DevConnection final : public QObject {
 public:
  // The server owns the connection and the connection owns the socket, so destroying the server
  // takes both along.
  DevConnection(QTcpSocket* socket, DevHttpServer* server) : QObject(server), socket_(socket), server_(server) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { closeNow(); });
  }

  void respond(const DevHttpResponse& response) {
    // A second answer, or one after a stream has begun, is dropped, because its bytes would land
    // in the wrong place on the connection.
    if (state_ != State::Waiting) return;
    QByteArray out = statusLine(response.status);
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
      if (name.compare("content-type", Qt::CaseInsensitive) == 0) hasType = true;
      out += name + ": " + value + "\r\n";
    }
    if (!hasType && !response.body.isEmpty()) out += "Content-Type: application/octet-stream\r\n";
    // The length is added here, so callers leave it out of their headers; otherwise it would be
    // sent twice.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += closeAfter_ ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += response.body;
    socket_->write(out);
    // On a kept connection this can dispatch the next buffered request before respond() returns.
    answered();
  }

  void beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (state_ != State::Waiting) return;
    QByteArray out = statusLine(status);
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "Transfer-Encoding: chunked\r\n";
    out += closeAfter_ ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket_->write(out);
    state_ = State::Streaming;
  }

  void writeChunk(const QByteArray& data) {
    // An empty chunk must not be written, since a chunk of size zero ends the body. Sizes are
    // hexadecimal: 26 bytes are announced as 1a.
    if (state_ != State::Streaming || data.isEmpty()) return;
    socket_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    // Pushes the chunk out now, without waiting for control to return to the event loop.
    socket_->flush();
  }

  void endStream() {
    if (state_ != State::Streaming) return;
    socket_->write("0\r\n\r\n");
    answered();
  }

  void abortNow() {
    socket_->abort();
    // The abort may already have led here through the disconnected signal; the state check in
    // closeNow() makes the second call do nothing.
    closeNow();
  }

  // Open means that an answer is still owed or being streamed. A connection idle between requests
  // is not open in this sense.
  bool isOpen() const { return state_ == State::Waiting || state_ == State::Streaming; }

 private:
  enum class State { Reading, Waiting, Streaming, Closed };

  static QByteArray statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  }

  void closeNow() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    // Deletion is deferred because this can run inside a signal of the socket or a call on this
    // very object.
    deleteLater();
  }

  void answered() {
    socket_->flush();
    if (closeAfter_) {
      socket_->disconnectFromHost();
      closeNow();
      return;
    }
    // The state and request are reset before parsing, as parseBuffered() works in Reading alone
    // and may dispatch at once. It is called here because no new readyRead need come for a request
    // that is already buffered.
    state_ = State::Reading;
    request_ = {};
    parseBuffered();
  }

  void onReadyRead() {
    if (state_ == State::Closed) return;
    if (firstRequest_ && server_->upgradeHandler_) {
      // Peeking leaves the bytes in the socket, so the WebSocket side can read the whole handshake
      // itself. An incomplete head waits for more data; one that fills the peek window goes on to
      // the normal parser.
      const QByteArray peek = socket_->peek(kMaxHeadBytes);
      const qsizetype end = peek.indexOf("\r\n\r\n");
      if (end < 0 && peek.size() < kMaxHeadBytes) return;
      // The newline in front ties the match to the start of a header line, and lowering the text
      // makes it independent of case.
      if (end >= 0 && peek.left(end).toLower().contains("\nupgrade: websocket")) {
        // The socket is cut loose from this object before the deletion is scheduled, or it would
        // be deleted along with its parent.
        disconnect(socket_, nullptr, this, nullptr);
        socket_->setParent(nullptr);
        QTcpSocket* socket = socket_;
        state_ = State::Closed;
        deleteLater();
        server_->upgradeHandler_(socket);
        return;
      }
    }
    buffer_ += socket_->readAll();
    parseBuffered();
  }

  // The state is set to Waiting because respond() ignores other states. The connection closes
  // afterwards, since the start of the next request in the bytes can no longer be known.
  void fail(int status) {
    closeAfter_ = true;
    state_ = State::Waiting;
    respond(DevHttpResponse::json(status, R"({"code":)" + QByteArray::number(status) + R"(,"msg":"bad request"})"));
  }

  // Parses as much of the buffer as forms the next request; dispatches it
  // when complete. One request at a time: the next waits for the answer.
  void parseBuffered() {
    while (state_ == State::Reading) {
      // The flag lasts between calls, so a head is parsed once even when its body arrives in many
      // pieces.
      if (!headDone_) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
          if (buffer_.size() > kMaxHeadBytes) fail(431);
          return;
        }
        if (!parseHead(buffer_.left(end))) return fail(400);
        buffer_.remove(0, end + 4);
        headDone_ = true;
      }
      if (chunked_) {
        if (!parseChunks()) return;
      } else {
        // Bytes beyond the declared length stay in the buffer as the start of the next request.
        if (buffer_.size() < contentLength_) return;
        request_.body = buffer_.left(contentLength_);
        buffer_.remove(0, contentLength_);
      }
      // The flags must be set before the handler runs: it may answer at once, and answered() then
      // enters parseBuffered() again from within this call.
      headDone_ = false;
      firstRequest_ = false;
      state_ = State::Waiting;
      server_->handler_(request_, DevResponder(this));
      return;  // answered() continues with the next request
    }
  }

  // False means either that more bytes are needed or that fail() has answered; the caller stops in
  // both cases. Finished chunks leave the buffer at once, so a later call resumes at the next size
  // line.
  bool parseChunks() {
    for (;;) {
      const qsizetype lineEnd = buffer_.indexOf("\r\n");
      if (lineEnd < 0) return false;
      bool ok = false;
      QByteArray sizeField = buffer_.left(lineEnd);
      if (const qsizetype semi = sizeField.indexOf(';'); semi >= 0) sizeField.truncate(semi);
      const qsizetype size = sizeField.trimmed().toLongLong(&ok, 16);
      // The announced size is checked before its data arrives, so an oversized chunk is not
      // buffered first.
      if (!ok || size < 0 || request_.body.size() + size > kMaxBodyBytes) {
        fail(ok ? 413 : 400);
        return false;
      }
      if (size == 0) {
        const qsizetype trailerEnd = buffer_.indexOf("\r\n\r\n", lineEnd);
        // Without trailers the blank line follows directly: for "0" and two line breaks lineEnd is
        // 1 and 5 bytes are removed. Trailer lines are otherwise dropped up to their blank line.
        if (buffer_.mid(lineEnd, 4) == "\r\n\r\n") {
          buffer_.remove(0, lineEnd + 4);
          return true;
        }
        if (trailerEnd < 0) return false;
        buffer_.remove(0, trailerEnd + 4);
        return true;
      }
      // Waits for the whole chunk with both line breaks: a 5-byte chunk with a one-digit size
      // takes 1 + 2 + 5 + 2 = 10 bytes.
      if (buffer_.size() < lineEnd + 2 + size + 2) return false;
      request_.body += buffer_.mid(lineEnd + 2, size);
      buffer_.remove(0, lineEnd + 2 + size + 2);
    }
  }

  bool parseHead(const QByteArray& head) {
    request_ = {};
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return false;
    request_.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    // The query is split off before decoding, so an encoded question mark stays part of the path.
    request_.rawPath = q < 0 ? target : target.left(q);
    request_.path = QUrl::fromPercentEncoding(request_.rawPath);
    if (q >= 0) {
      for (const QByteArray& pair : target.mid(q + 1).split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        request_.query.append(
            {decodeComponent(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1))});
      }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) return false;
      request_.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // An HTTP/1.0 request closes the connection whatever its Connection header says.
    closeAfter_ = request_.header("connection").toLower() == "close" || requestLine[2] == "HTTP/1.0";
    // Chunked coding takes precedence; a Content-Length beside it is not read.
    chunked_ = request_.header("transfer-encoding").toLower().contains("chunked");
    contentLength_ = 0;
    if (!chunked_) {
      bool ok = true;
      const QByteArray length = request_.header("content-length");
      // No length means no body, so the request is complete after its head.
      if (!length.isEmpty()) contentLength_ = length.toLongLong(&ok);
      if (!ok || contentLength_ < 0) return false;
      if (contentLength_ > kMaxBodyBytes) return false;
    }
    return true;
  }

  QTcpSocket* socket_;
  DevHttpServer* server_;
  // Received bytes not yet consumed; they may reach into following requests.
  QByteArray buffer_;
  DevHttpRequest request_;
  State state_ = State::Reading;
  bool headDone_ = false;
  bool chunked_ = false;
  bool closeAfter_ = false;
  // Cleared once a request is complete; from then on the upgrade check is skipped.
  bool firstRequest_ = true;
  qsizetype contentLength_ = 0;
};

// ---- responder ----

DevResponder::DevResponder(DevConnection* connection)
    : connection_(std::make_shared<QPointer<DevConnection>>(connection)) {}

DevResponder DevResponder::capturing(std::function<void(const DevHttpResponse&)> sink) {
  DevResponder r;
  r.sink_ = std::make_shared<std::function<void(const DevHttpResponse&)>>(std::move(sink));
  return r;
}

void DevResponder::respond(const DevHttpResponse& response) const {
  if (sink_) {
    // The sink is emptied before it is called. Copies share it, so a second answer through one of
    // them, even from within the call, finds nothing.
    if (*sink_) std::exchange(*sink_, nullptr)(response);
    return;
  }
  if (isOpen()) (*connection_)->respond(response);
}
void DevResponder::beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers) const {
  if (!sink_ && isOpen()) (*connection_)->beginStream(status, headers);
}
void DevResponder::writeChunk(const QByteArray& data) const {
  if (!sink_ && isOpen()) (*connection_)->writeChunk(data);
}
void DevResponder::endStream() const {
  if (!sink_ && isOpen()) (*connection_)->endStream();
}
void DevResponder::abort() const {
  if (sink_) {
    *sink_ = nullptr;
    return;
  }
  if (isOpen()) (*connection_)->abortNow();
}
bool DevResponder::isOpen() const {
  if (sink_) return bool(*sink_);
  // Covers a responder made without a channel, a connection already deleted, which the guarded
  // pointer shows as null, and one that awaits no answer.
  return connection_ && *connection_ && (*connection_)->isOpen();
}

// ---- server ----

DevHttpServer::DevHttpServer(DevHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &DevHttpServer::onNewConnection);
}

DevHttpServer::~DevHttpServer() = default;

quint16 DevHttpServer::listen(quint16 port) {
  if (!server_->listen(QHostAddress::LocalHost, port)) return 0;
  return server_->serverPort();
}

void DevHttpServer::close() {
  server_->close();
  // The loop runs over a copy, so changes to the member list during an abort cannot disturb it.
  const auto connections = connections_;
  for (const QPointer<DevConnection>& c : connections) {
    if (c) c->abortNow();
  }
}

quint16 DevHttpServer::port() const { return server_->serverPort(); }

int DevHttpServer::openConnections() const {
  int n = 0;
  for (const QPointer<DevConnection>& c : connections_) n += (c && c->isOpen()) ? 1 : 0;
  return n;
}

void DevHttpServer::onNewConnection() {
  // Pointers to deleted connections have become null; dropping them here keeps the list from
  // growing with each past client.
  connections_.removeAll(nullptr);
  while (QTcpSocket* socket = server_->nextPendingConnection()) connections_.append(new DevConnection(socket, this));
}

}  // namespace nolu::dev
