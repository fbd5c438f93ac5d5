/*
 * Runs an HTTP server on the loopback address that accepts uploads announced beforehand and serves
 * them back. presign registers an object as not yet stored and signs its key, expiry and content
 * type into a URL; the PUT is checked against these, written to a temporary file and renamed, and
 * only then is the object marked stored. A Connection per socket does this work on the store's
 * shared object table, counters and failure hooks. storeObject skips the upload, and saved state
 * covers stored objects only.
 */
#include "DevObjectStore.h"
#include "DevJsonText.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace nolu::dev {

namespace {

constexpr qint64 kObjectHeadLimit = 16 * 1024;
// Both the size of one read and the backlog above which pump waits, so a download keeps at most
// about 512 KiB queued in the socket.
constexpr qint64 kObjectChunk = 256 * 1024;

// Keeps ASCII letters, digits, dot, underscore and hyphen, then strips leading dots: "../a b.png"
// becomes "ab.png". If nothing is left the name is "file"; otherwise the first 80 characters are
// used.
QString objectSafeName(const QString& name) {
  QString out;
  for (QChar c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
        c == u'-')
      out.append(c);
  }
  while (out.startsWith(u'.')) out.remove(0, 1);
  return out.left(80).isEmpty() ? QStringLiteral("file") : out.left(80);
}

QByteArray objectStatusLine(int status) {
  switch (status) {
    case 200:
      return "200 OK";
    case 400:
      return "400 Bad Request";
    case 403:
      return "403 Forbidden";
    case 404:
      return "404 Not Found";
    case 405:
      return "405 Method Not Allowed";
    case 411:
      return "411 Length Required";
    case 413:
      return "413 Payload Too Large";
    case 415:
      return "415 Unsupported Media Type";
    // Reached by statuses without a text of their own, such as 500, which gives "500 Status", or
    // one chosen through failNextPut.
    default:
      return QByteArray::number(status) + " Status";
  }
}

}  // namespace

// One request per connection: the head is read and checked before a byte of
// the body is accepted; a PUT's body then goes straight to a file.
class DevObjectStore::Connection : public QObject {
 public:
  // The socket is the parent, so deleting it on disconnect deletes this object too; nobody else
  // needs to keep the pointer.
  Connection(DevObjectStore& store, QTcpSocket* socket) : QObject(socket), store_(store), socket_(socket) {
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onRead(); });
    connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
  }

 private:
  void onRead() {
    if (done_) {
      socket_->readAll();  // the answer is out; the rest is dropped
      return;
    }
    if (!headDone_) {
      head_ += socket_->readAll();
      // The head may arrive in several reads and is collected until the blank line. The size limit
      // applies only while that line has not been found.
      const qsizetype end = head_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (head_.size() > kObjectHeadLimit) finish(400, "head too large");
        return;
      }
      // Bytes after the blank line already belong to the body, so they are copied out before head_
      // is cut down to the headers.
      QByteArray rest = head_.mid(end + 4);
      head_.truncate(end);
      headDone_ = true;
      // False means the request is answered or a download has started, so the leftover bytes must
      // not be taken as an upload.
      if (!begin()) return;
      if (!rest.isEmpty()) take(rest);
    } else {
      take(socket_->readAll());
    }
  }

  // Pass the name in lower case, since only the received side is lowered. The request line is
  // skipped, the first match wins, and a missing header gives an empty value.
  QByteArray header(const QByteArray& name) const {
    const QList<QByteArray> lines = head_.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name) return line.mid(colon + 1).trimmed();
    }
    return {};
  }

  bool begin() {
    const QList<QByteArray> first = head_.left(head_.indexOf('\n')).trimmed().split(' ');
    if (first.size() < 2) return finish(400, "bad request line");
    method_ = first[0];
    const QUrl url(QString::fromLatin1(first[1]));
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u"/o/")) return finish(404, "not found");
    // Drops "/o/", so "/o/chat/u1/7_a.png" names the object "chat/u1/7_a.png".
    key_ = path.mid(3);
    auto it = store_.objects_.find(key_);
    if (it == store_.objects_.end()) return finish(404, "no such object");
    if (method_ == "GET") return serve(*it);
    if (method_ != "PUT") return finish(405, "method not allowed");
    // Counts each PUT to a known key, including those refused below.
    ++store_.putCount_;
    const QUrlQuery q(url);
    const qint64 expires = q.queryItemValue(QStringLiteral("expires")).toLongLong();
    const QByteArray sig = q.queryItemValue(QStringLiteral("sig")).toLatin1();
    const QString type = QString::fromUtf8(header("content-type"));
    // The counter is read before it is lowered: with after = 2 it is seen as 2, 1 and 0, so the
    // third PUT fails. Clearing the status makes this happen once.
    if (store_.failNextPutStatus_ && store_.failPutAfter_-- <= 0) {
      const int status = store_.failNextPutStatus_;
      store_.failNextPutStatus_ = 0;
      return finish(status, "failed on request");
    }
    // The signature is computed over the type given at presigning, so changing the key or the
    // expiry in the URL no longer matches.
    if (sig.isEmpty() || sig != store_.signatureOf(key_, expires, it->contentType).toHex())
      return finish(403, "bad signature");
    if (expires < store_.now_()) return finish(403, "expired");
    if (type != it->contentType) return finish(415, "content type differs from the presigned one");
    bool ok = false;
    // An absent header fails to parse and is answered with 411, so an upload that does not declare
    // its length is refused.
    length_ = header("content-length").toLongLong(&ok);
    if (!ok || length_ < 0) return finish(411, "length required");
    if (length_ > kMaxObjectBytes) return finish(413, "too large");
    // Writing under another name keeps a partial upload from showing up as the object, and an
    // earlier upload stays readable until the new one is complete.
    file_ = std::make_unique<QFile>(store_.objectPath(key_) + QStringLiteral(".part"));
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) return finish(500, "cannot store");
    // An empty body brings no data that would trigger completion, so it is done here.
    if (length_ == 0) complete();
    return true;
  }

  void take(const QByteArray& data) {
    if (done_ || !file_) return;
    const qint64 want = length_ - received_;
    // Anything beyond the declared length is dropped: with a length of 10 and 8 received, a 5-byte
    // piece adds 2.
    const QByteArray piece = data.size() > want ? data.left(want) : data;
    file_->write(piece);
    received_ += piece.size();
    if (received_ >= length_) complete();
  }

  void complete() {
    file_->close();
    const QString target = store_.objectPath(key_);
    // QFile::rename does not replace an existing file, so an earlier upload is removed first. The
    // file was closed above so that its buffered data is written out.
    QFile::remove(target);
    QFile::rename(file_->fileName(), target);
    // Looked up again because the object may have been deleted while the body was arriving.
    auto it = store_.objects_.find(key_);
    if (it != store_.objects_.end()) {
      it->stored = true;
      it->path = target;
    }
    finish(200, "");
  }

  bool serve(const Object& object) {
    if (!object.stored) return finish(404, "not uploaded");
    auto file = std::make_unique<QFile>(object.path);
    if (!file->open(QIODevice::ReadOnly)) return finish(404, "gone");
    done_ = true;
    socket_->write("HTTP/1.1 200 OK\r\nContent-Type: " + object.contentType.toUtf8() +
                   "\r\nContent-Length: " + QByteArray::number(file->size()) + "\r\nConnection: close\r\n\r\n");
    file_ = std::move(file);
    // Each time the socket has sent something, pump may add the next chunk; the direct call below
    // sends the first.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    pump();
    return false;
  }

  void pump() {
    if (!file_) return;
    if (socket_->bytesToWrite() > kObjectChunk) return;
    const QByteArray chunk = file_->read(kObjectChunk);
    // End of file. disconnectFromHost lets the socket send what is still queued before closing,
    // and resetting file_ makes later bytesWritten signals harmless.
    if (chunk.isEmpty()) {
      file_.reset();
      socket_->disconnectFromHost();
      return;
    }
    socket_->write(chunk);
  }

  // Returns false in every case so that begin and serve can answer and stop in one statement. On
  // an error a file that is still open is a partial upload and is removed.
  bool finish(int status, const QByteArray& message) {
    done_ = true;
    if (file_ && file_->isOpen() && status != 200) {
      file_->close();
      file_->remove();
    }
    file_.reset();
    socket_->write("HTTP/1.1 " + objectStatusLine(status) + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                   QByteArray::number(message.size()) + "\r\nConnection: close\r\n\r\n" + message);
    socket_->disconnectFromHost();
    return false;
  }

  DevObjectStore& store_;
  QTcpSocket* socket_;
  QByteArray head_;
  bool headDone_ = false;
  bool done_ = false;
  QByteArray method_;
  QString key_;
  qint64 length_ = 0;
  qint64 received_ = 0;
  // The partial file during a PUT, the source during a GET, and null otherwise; take and pump both
  // stop when it is null.
  std::unique_ptr<QFile> file_;
};

DevObjectStore::DevObjectStore(std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent), now_(std::move(nowMs)), server_(new QTcpServer(this)) {
  // Filled as eight 32-bit values, so the size must stay a multiple of four. The secret is new for
  // each store and not saved, so upload URLs do not survive a restart.
  secret_.resize(32);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(secret_.data()),
                                       reinterpret_cast<quint32*>(secret_.data() + secret_.size()));
  // One signal can stand for several waiting connections, so they are taken until none is left.
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) new Connection(*this, socket);
  });
}

DevObjectStore::~DevObjectStore() = default;

// Can be called repeatedly: a listening server is left alone. Port 0 lets the system choose a free
// one.
bool DevObjectStore::start() { return server_->isListening() || server_->listen(QHostAddress::LocalHost, 0); }

quint16 DevObjectStore::port() const { return server_->serverPort(); }

QByteArray DevObjectStore::signatureOf(const QString& key, qint64 expires, const QString& contentType) const {
  const QByteArray message = key.toUtf8() + '\n' + QByteArray::number(expires) + '\n' + contentType.toUtf8();
  return QMessageAuthenticationCode::hash(message, secret_, QCryptographicHash::Sha256);
}

QString DevObjectStore::objectPath(const QString& key) const {
  // Hex turns the slashes of a key into plain characters, so all files lie flat in one folder:
  // "a/b" becomes "612f62". The path follows from key and folder alone, which is why saveState
  // leaves it out.
  const QString name = QString::fromLatin1(key.toUtf8().toHex());
  return folder_.isEmpty() ? dir_.filePath(name) : QDir(folder_).filePath(name);
}

void DevObjectStore::saveState(DevStateRows& rows) const {
  for (auto it = objects_.constBegin(); it != objects_.constEnd(); ++it) {
    if (!it->stored) continue;
    rows[QStringLiteral("object/") + it.key()] = {{"owner", it->owner.toStdString()},
                                                  {"content_type", it->contentType.toStdString()}};
  }
  rows[QStringLiteral("main")] = {{"next_id", nextId_}};
}

void DevObjectStore::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"object/")) {
      const QString objectKey = key.mid(7);
      const QString path = objectPath(objectKey);
      if (!QFile::exists(path)) continue;  // its file went: the object with it
      objects_.insert(objectKey, Object{textOf(value, "owner"), textOf(value, "content_type"), true, path});
    } else if (key == u"main" && value.is_object() && value.contains("next_id") &&
               value["next_id"].is_number_integer()) {
      // Takes the larger value, so keys made after a restart do not repeat the numbers of restored
      // ones.
      nextId_ = qMax(nextId_, value["next_id"].get<qint64>());
    }
  }
}

DevRestResult DevObjectStore::presign(const QString& userId, const QString& fileName, const QString& contentType) {
  DevRestResult r;
  if (!start()) {
    r.status = 500;
    r.code = 50001;
    r.msg = QStringLiteral("object storage is not running");
    return r;
  }
  if (contentType.trimmed().isEmpty()) {
    r.status = 400;
    r.code = 10003;
    r.msg = QStringLiteral("content_type is required");
    return r;
  }
  // The running number keeps keys apart when one user sends the same file name twice, as in
  // "chat/u1/7_a.png" and "chat/u1/8_a.png".
  const QString key = QStringLiteral("chat/%1/%2_%3").arg(userId).arg(nextId_++).arg(objectSafeName(fileName));
  // Must be in the table before the URL is used, since a PUT to an unknown key gets 404. Until the
  // upload ends a GET does too.
  objects_.insert(key, Object{userId, contentType, false, QString()});
  const qint64 expires = now_() + kUrlLifetimeMs;
  const QString base = QStringLiteral("http://127.0.0.1:%1/o/").arg(port());
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("expires"), QString::number(expires));
  q.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(signatureOf(key, expires, contentType).toHex()));
  r.data = nlohmann::ordered_json::object();
  r.data["upload_url"] = (base + key + u'?' + q.toString(QUrl::FullyEncoded)).toStdString();
  const QString access = accessBase_.isEmpty() ? base + key : accessBase_ + QStringLiteral("/_dev/oss/") + key;
  if (!omitAccessUrl_) r.data["media_access_url"] = access.toStdString();
  r.data["object_key"] = key.toStdString();
  return r;
}

QString DevObjectStore::storeObject(const QString& userId, const QString& fileName, const QString& contentType,
                                    const QByteArray& bytes) {
  const QString key = QStringLiteral("chat/%1/%2_%3").arg(userId).arg(nextId_++).arg(objectSafeName(fileName));
  const QString path = objectPath(key);
  QFile f(path);
  // On failure no object is registered and the empty key tells the caller, though the number is
  // used up.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
  objects_.insert(key, Object{userId, contentType, true, path});
  return key;
}

DevRestResult DevObjectStore::deleteObjects(const QString& userId, const QStringList& keys) {
  deleteRequests_.append(keys);
  for (const QString& key : keys) {
    auto it = objects_.find(key);
    // Unknown keys and those of other users are passed over silently; the result is the same
    // either way. The request was recorded above with all its keys.
    if (it == objects_.end() || it->owner != userId) continue;
    if (!it->path.isEmpty()) QFile::remove(it->path);
    objects_.erase(it);
  }
  DevRestResult r;
  r.data = nlohmann::ordered_json::object();
  return r;
}

QString DevObjectStore::keyOfAccessPath(const QString& apiPath) {
  static const QString prefix = QStringLiteral("/_dev/oss/");
  return apiPath.startsWith(prefix) ? apiPath.mid(prefix.size()) : QString();
}

bool DevObjectStore::hasObject(const QString& key) const {
  // A presigned object whose upload has not finished does not count.
  auto it = objects_.find(key);
  return it != objects_.end() && it->stored;
}

QByteArray DevObjectStore::objectBytes(const QString& key) const {
  if (!hasObject(key)) return {};
  QFile f(objects_.value(key).path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Known from presigning on, before any upload; empty for an unknown key.
QString DevObjectStore::objectContentType(const QString& key) const { return objects_.value(key).contentType; }

}  // namespace nolu::dev
