/*
 * Downloads one file over HTTP/1.1 in a thread of its own and resumes the awaiting coroutine on
 * the caller's thread with the outcome. The coroutine holds a DownloadRun, which starts a
 * DownloadThread, and that runs a Worker which connects, parses the reply and writes the body. The
 * worker reports through WorkerSink, whose messages are queued to a RunInbox on the caller's
 * thread; there the run restarts its time-outs, calls the progress callback and takes the end. In
 * the other direction only an abort crosses, queued to the worker. The end is posted once, after
 * the socket is dropped and a partial file removed.
 */
#include "remote_files/server/HostFileDownload.h"

#include "core/Clock.h"
#include "core/http/EndpointRule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace nolu {
namespace {

// How the worker's download ended, in plain values that may cross threads.
struct WorkerEnd {
  bool ok = false;
  // onEnd() looks at this flag before ok; kind and response count only when both are false.
  bool local = false;  // a file error: text only, no HTTP kind
  HttpErrorKind kind = HttpErrorKind::Other;
  QString message;
  // Set when a complete head was read and then turned down: a refused redirect or a status of 300
  // and above.
  std::optional<HttpResponse> response;
};

// What the worker tells the caller's thread. Each call posts a message; the
// messages arrive in the order they were posted.
class WorkerSink {
 public:
  virtual ~WorkerSink() = default;
  virtual void postConnected() = 0;
  virtual void postProgress(qint64 done, qint64 expected) = 0;
  virtual void postEnd(WorkerEnd end) = 0;
};

// Other 3xx statuses, such as 304, are not followed and end as an invalid status.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs in the download's own thread: one connection per hop (Connection:
// close), the reply parsed as it arrives, the body written to the file.
class Worker final : public QObject {
 public:
  Worker(const HostFileDownloadJob& job, WorkerSink& sink) : job_(job), sink_(sink), url_(job.url) {
    // The floor of 16 KiB also covers a limit of zero, with which each read would return nothing
    // and the reply would never be taken in.
    buffer_.resize(qsizetype(std::max<qint64>(job_.limits.readBufferBytes, 16 * 1024)));
    flush_.setInterval(int(std::max<qint64>(job_.limits.progressIntervalMs, 1)));
    // write() holds progress back while the interval runs. If the host then pauses, this timer
    // posts the last bytes, which would otherwise stay unreported until more arrive.
    QObject::connect(&flush_, &QTimer::timeout, this, [this] {
      if (done_ != posted_) postProgress();
    });
  }
  ~Worker() override { dropSocket(); }

  void start() { connectHop(); }

  // Runs in the worker's thread, either queued or directly before the event loop starts. After the
  // end it does nothing, so a late time-out can't change the outcome.
  void abort(HttpErrorKind kind, const QString& reason) {
    if (ended_) return;
    end(failure(kind, reason));
  }

 private:
  enum class Phase { Head, Fixed, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers };

  static WorkerEnd failure(HttpErrorKind kind, QString message, std::optional<HttpResponse> response = std::nullopt) {
    WorkerEnd e;
    e.kind = kind;
    e.message = std::move(message);
    e.response = std::move(response);
    return e;
  }
  static WorkerEnd localFailure(QString message) {
    WorkerEnd e;
    e.local = true;
    e.message = std::move(message);
    return e;
  }

  // Starts the first hop and each redirect. What belongs to the body needs no reset, because a
  // redirect is followed before any body begins.
  void connectHop() {
    dropSocket();
    phase_ = Phase::Head;
    head_.clear();
    sslErrors_.clear();
    const bool tls = url_.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url_.port(tls ? 443 : 80));
    if (tls) {
      auto* ssl = new QSslSocket(this);
      QSslConfiguration configuration = job_.tls;
      // Set whatever the job's configuration says, so a certificate is verified on each https hop.
      configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
      ssl->setSslConfiguration(configuration);
      // No error is ever ignored: any of them ends the handshake.
      QObject::connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors) sslErrors_.append(e.errorString());
      });
      // The request waits for the handshake: a QSslSocket reports connected before it is
      // encrypted.
      QObject::connect(ssl, &QSslSocket::encrypted, this, &Worker::sendRequest);
      socket_ = ssl;
    } else {
      socket_ = new QTcpSocket(this);
      QObject::connect(socket_, &QTcpSocket::connected, this, &Worker::sendRequest);
    }
    // Once this much waits unread, Qt stops reading from the network, so a slow disk slows the
    // host down instead of filling memory.
    socket_->setReadBufferSize(job_.limits.readBufferBytes);
    QObject::connect(socket_, &QTcpSocket::readyRead, this, &Worker::onReadyRead);
    QObject::connect(socket_, &QTcpSocket::disconnected, this, &Worker::onClosed);
    QObject::connect(socket_, &QTcpSocket::errorOccurred, this, &Worker::onSocketError);
    if (tls) {
      static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url_.host(), port);
    } else {
      socket_->connectToHost(url_.host(), port);
    }
  }

  void dropSocket() {
    if (!socket_) return;
    // Disconnected first, because abort() can emit disconnected at once and would lead back into
    // onClosed(). The deletion is deferred since this often runs inside one of the socket's own
    // signals.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }

  void sendRequest() {
    if (ended_ || !socket_) return;
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url_.hasQuery()) target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets; they keep its colons apart from the port's. The
    // port is added only when it is not the scheme's own: 8443 on https is, 443 is not.
    if (host.contains(':')) host = '[' + host + ']';
    const bool tls = url_.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    if (url_.port() != -1 && url_.port() != (tls ? 443 : 80)) host += ':' + QByteArray::number(url_.port());
    // The body goes to the file byte for byte, so no compression is asked for. Closing after the
    // reply lets a body without a length end with the connection.
    const QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    socket_->write(request);
    // Posted for the first hop only. It swaps the connect time-out for the receive one, and later
    // hops run under the latter.
    if (!connectedPosted_) {
      connectedPosted_ = true;
      sink_.postConnected();
    }
  }

  void onReadyRead() {
    // Each pass tests everything again, because consume() may end the download or replace the
    // socket with that of the next hop.
    while (!ended_ && socket_ && socket_->bytesAvailable() > 0) {
      const qint64 n = socket_->read(buffer_.data(), buffer_.size());
      if (n <= 0) break;
      consume(buffer_.constData(), n);
    }
  }

  // A close completes a body that had no announced length; in any other phase the reply was cut
  // short. Unread bytes are taken first, since they may hold the end of the reply.
  void onClosed() {
    if (ended_) return;
    onReadyRead();  // what arrived with the close
    if (ended_) return;
    if (!sslErrors_.isEmpty()) {
      end(failure(HttpErrorKind::BadCertificate, sslErrors_.join(QStringLiteral("; "))));
    } else if (phase_ == Phase::UntilClose) {
      succeed();
    } else {
      end(failure(HttpErrorKind::ConnectionError, QStringLiteral("The host closed the connection before the end.")));
    }
  }

  void onSocketError(QAbstractSocket::SocketError error) {
    if (ended_) return;
    // Qt reports the host's close as an error, yet it is the normal end of a body without a
    // length, so onClosed() decides.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      onClosed();
      return;
    }
    const QString text = socket_ ? socket_->errorString() : QString();
    // The collected certificate errors say more than the socket's text and replace it when there
    // are any.
    if (!sslErrors_.isEmpty() || error == QAbstractSocket::SslHandshakeFailedError ||
        error == QAbstractSocket::SslInternalError || error == QAbstractSocket::SslInvalidUserDataError) {
      end(failure(HttpErrorKind::BadCertificate, sslErrors_.isEmpty() ? text : sslErrors_.join(QStringLiteral("; "))));
      return;
    }
    end(failure(HttpErrorKind::ConnectionError, text));
  }

  // Takes n bytes of the reply, in whatever phase it is.
  // A redirect drops what is left of the old hop's bytes.
  void consume(const char* data, qint64 n) {
    const int hop = redirects_;
    while (n > 0 && !ended_ && hop == redirects_) {
      switch (phase_) {
        case Phase::Head: {
          const qint64 before = head_.size();
          // One byte more than the limit is let in, so that passing it shows: with a limit of 100,
          // 90 bytes held and 50 arriving, 11 are taken and 101 fails.
          const qint64 room = job_.limits.maxHeadBytes + 1 - before;
          const qint64 take = std::min(n, room);
          head_.append(data, qsizetype(take));
          // The blank line may be split between reads, so the search goes back three bytes. With
          // "\r\n\r" held at 7 to 9 and "\n" arriving, it starts at 7 and finds it.
          const qsizetype from = qsizetype(std::max<qint64>(0, before - 3));
          const qsizetype headEnd = head_.indexOf("\r\n\r\n", from);
          if (headEnd < 0) {
            if (head_.size() > job_.limits.maxHeadBytes) {
              end(failure(HttpErrorKind::BadResponse,
                          QStringLiteral("The reply's headers pass %1 bytes.").arg(job_.limits.maxHeadBytes)));
              return;
            }
            n -= take;
            data += take;
            break;
          }
          // How many of this read's bytes belong to the head. In the split case, 7 + 4 - 10 = 1,
          // and what follows is already body.
          const qint64 used = qint64(headEnd) + 4 - before;
          // Keeps the last header's CRLF and cuts off both the blank line and any body bytes
          // appended with it.
          head_.truncate(headEnd + 2);
          data += used;
          n -= used;
          takeHead();
          break;
        }
        case Phase::Fixed: {
          // Bytes past the announced length are never written; the download ends when the count
          // reaches zero.
          const qint64 take = std::min(n, remaining_);
          if (!write(data, take)) return;
          remaining_ -= take;
          data += take;
          n -= take;
          if (remaining_ == 0) {
            succeed();
            return;
          }
          break;
        }
        case Phase::UntilClose:
          if (!write(data, n)) return;
          n = 0;
          break;
        case Phase::ChunkSize:
        case Phase::ChunkEnd:
        case Phase::Trailers: {
          // One line at a time, bounded.
          const char* eol = static_cast<const char*>(memchr(data, '\n', size_t(n)));
          const qint64 take = eol ? qint64(eol - data) + 1 : n;
          line_.append(data, qsizetype(take));
          data += take;
          n -= take;
          // Both bounds are needed: one for a single endless line, the other for trailers whose
          // many short lines add up.
          if (line_.size() > job_.limits.maxHeadBytes || trailerBytes_ + line_.size() > job_.limits.maxHeadBytes) {
            end(failure(HttpErrorKind::BadResponse, QStringLiteral("A chunk line of the reply is too long.")));
            return;
          }
          // The part of the line seen so far stays in line_ until the next read brings the rest.
          if (!eol) break;
          QByteArray text = std::exchange(line_, QByteArray());
          if (!text.endsWith("\r\n")) {
            end(failure(HttpErrorKind::BadResponse, QStringLiteral("A chunk line of the reply is malformed.")));
            return;
          }
          text.chop(2);
          takeChunkLine(text);
          break;
        }
        case Phase::ChunkData: {
          const qint64 take = std::min(n, remaining_);
          if (!write(data, take)) return;
          remaining_ -= take;
          data += take;
          n -= take;
          if (remaining_ == 0) phase_ = Phase::ChunkEnd;
          break;
        }
      }
    }
  }

  // Moves from size to data to the empty line after it and back, until a size of zero leads to the
  // trailers. For "5\r\nhello\r\n0\r\n\r\n", remaining_ becomes 5, five bytes are written, the
  // empty line is checked, 0 starts the trailers and the last empty line succeeds.
  void takeChunkLine(const QByteArray& text) {
    if (phase_ == Phase::ChunkEnd) {
      if (!text.isEmpty()) {
        end(failure(HttpErrorKind::BadResponse, QStringLiteral("A chunk of the reply does not end where it said.")));
        return;
      }
      phase_ = Phase::ChunkSize;
      return;
    }
    if (phase_ == Phase::Trailers) {
      // Trailers are counted, with the two bytes of the CRLF already cut off, and then discarded.
      trailerBytes_ += text.size() + 2;
      if (text.isEmpty()) succeed();
      return;
    }
    QByteArray size = text;
    const qsizetype semicolon = size.indexOf(';');
    // An extension after the size is ignored: "1a;x=1" reads as 26.
    if (semicolon >= 0) size.truncate(semicolon);
    size = size.trimmed();
    // Fifteen hex digits stay below 2^60, so the value can't overflow a qint64.
    bool ok = !size.isEmpty() && size.size() <= 15;
    const qint64 value = ok ? size.toLongLong(&ok, 16) : 0;
    if (!ok || value < 0) {
      end(failure(HttpErrorKind::BadResponse, QStringLiteral("A chunk size of the reply is malformed.")));
      return;
    }
    if (value == 0) {
      phase_ = Phase::Trailers;
      return;
    }
    remaining_ = value;
    phase_ = Phase::ChunkData;
  }

  // The status line and headers of one reply are in head_ (each line ending
  // in CRLF, the blank line dropped).
  void takeHead() {
    QList<QByteArray> lines = head_.split('\n');
    head_.clear();
    // The head ends in a line break, so the split leaves an empty last piece.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) {
      if (line.endsWith('\r')) line.chop(1);
    }
    const QByteArray statusLine = lines.value(0);
    const QList<QByteArray> parts = statusLine.split(' ');
    // The status must have three characters, so "20" and "2000" are refused here, and "099" by the
    // test for values below 100.
    bool ok = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") && parts[1].size() == 3;
    const int status = ok ? parts[1].toInt(&ok) : 0;
    if (!ok || status < 100) {
      end(failure(HttpErrorKind::BadResponse, QStringLiteral("The reply's status line is malformed.")));
      return;
    }
    HttpResponse response;
    response.statusCode = status;
    // Skips the version, the status and the two spaces: "HTTP/1.1 404 Not Found" is cut at 8 + 3 +
    // 2 = 13. Without a reason the result is empty.
    response.reasonPhrase = QString::fromLatin1(statusLine.mid(parts[0].size() + parts[1].size() + 2));
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray& line = lines[i];
      const qsizetype colon = line.indexOf(':');
      // Refuses an empty name, a name with a space in it, and a header continued on the next line.
      if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') || line.left(colon).contains(' ')) {
        end(failure(HttpErrorKind::BadResponse, QStringLiteral("A header of the reply is malformed.")));
        return;
      }
      response.headers.add(QString::fromLatin1(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    if (status < 200) {
      // After an interim reply the phase is still Head and head_ is empty, so the next head is
      // read from the same connection. After a 101, what follows would no longer be HTTP.
      if (status == 101) {
        end(failure(HttpErrorKind::BadResponse, QStringLiteral("The host switched protocols.")));
      }
      return;  // an interim reply: the real one follows
    }
    // A redirect without a Location falls through and fails as an invalid status.
    if (isRedirect(status) && response.headers.contains(QStringLiteral("Location"))) {
      followRedirect(response);
      return;
    }
    if (status >= 300) {
      const QString message = QStringLiteral("The request returned an invalid status code of %1.").arg(status);
      end(failure(HttpErrorKind::BadResponse, message, std::move(response)));
      return;
    }
    startBody(response);
  }

  void followRedirect(const HttpResponse& response) {
    // A relative target is resolved against the current hop, not the first address.
    const QUrl next = url_.resolved(QUrl::fromEncoded(response.headers.value(QStringLiteral("Location")).toUtf8()));
    // Staying on one origin also keeps the job's TLS configuration right for each hop, as it was
    // chosen for the first address.
    if (!next.isValid() || !isSameOrigin(url_, next) || !isTransportSafeUrl(next)) {
      end(failure(
          HttpErrorKind::Other,
          QStringLiteral("Refused a redirect to another origin: %1")
              .arg(next.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath).toDisplayString()),
          response));
      return;
    }
    // With a limit of 5, five redirects are followed and the sixth fails. The new count also tells
    // consume() to drop the old connection's bytes.
    if (++redirects_ > job_.limits.maxRedirects) {
      end(failure(HttpErrorKind::Other, QStringLiteral("Too many redirects."), response));
      return;
    }
    url_ = next;
    connectHop();
  }

  void startBody(const HttpResponse& response) {
    bool chunked = false;
    for (const auto& [name, value] : response.headers.entries()) {
      if (name.compare(u"Transfer-Encoding", Qt::CaseInsensitive) != 0) continue;
      // Just one "chunked" is understood; with any other coding the encoded bytes would land in
      // the file.
      if (value.trimmed().compare(u"chunked", Qt::CaseInsensitive) != 0 || chunked) {
        end(failure(HttpErrorKind::BadResponse, QStringLiteral("The reply's transfer encoding is not supported.")));
        return;
      }
      chunked = true;
    }
    qint64 length = -1;
    // Chunks carry their own sizes, so a Content-Length beside them is ignored.
    if (!chunked) {
      for (const auto& [name, value] : response.headers.entries()) {
        if (name.compare(u"Content-Length", Qt::CaseInsensitive) != 0) continue;
        bool ok = false;
        const QString digits = value.trimmed();
        const qint64 n = digits.toLongLong(&ok);
        // Repeated lengths must agree: 10 and 10 pass, 10 and 12 fail. The plus sign is tested
        // apart because the number parser accepts it.
        if (!ok || n < 0 || digits.startsWith(u'+') || (length >= 0 && n != length)) {
          end(failure(HttpErrorKind::BadResponse, QStringLiteral("The reply's length is malformed.")));
          return;
        }
        length = n;
      }
    }
    file_.setFileName(job_.localPath);
    // Opened only for an accepted reply, so a failed status or a refused redirect leaves an
    // existing file as it was. Without a buffer, a full disk shows in write() itself.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
      end(localFailure(file_.errorString()));
      return;
    }
    // Set only after the open succeeded: end() removes the file on this flag and must not touch
    // one it could not open.
    fileMade_ = true;
    expected_ = length;
    // Tells the caller the expected size, or -1 when unknown, before the first byte, and restarts
    // the receive time-out.
    postProgress();
    flush_.start();
    // These replies have no body. Without this case they would wait for the connection to close.
    if (response.statusCode == 204 || response.statusCode == 205 || length == 0) {
      succeed();
    } else if (chunked) {
      phase_ = Phase::ChunkSize;
    } else if (length > 0) {
      remaining_ = length;
      phase_ = Phase::Fixed;
    } else {
      phase_ = Phase::UntilClose;
    }
  }

  bool write(const char* data, qint64 n) {
    if (n <= 0) return true;
    if (file_.write(data, n) != n) {
      end(localFailure(file_.errorString()));
      return false;
    }
    done_ += n;
    // Limits how often the caller's thread is woken; the bytes in between are covered by the timer
    // or the last report.
    if (!sinceProgress_.isValid() || sinceProgress_.elapsed() >= job_.limits.progressIntervalMs) postProgress();
    return true;
  }

  void postProgress() {
    posted_ = done_;
    sinceProgress_.start();
    sink_.postProgress(done_, expected_);
  }

  // The file is closed before its error is read, so a failure while closing counts too. The last
  // progress goes out before end(), because the caller ignores what comes after the end.
  void succeed() {
    if (ended_) return;
    file_.close();
    if (file_.error() != QFileDevice::NoError) {
      end(localFailure(file_.errorString()));
      return;
    }
    if (done_ != posted_ || expected_ < 0) postProgress();
    WorkerEnd e;
    e.ok = true;
    end(std::move(e));
  }

  // The one way out, for success and failure alike. The flag is set first so that handlers called
  // later do nothing, and a partial file is removed before the end is posted, so the caller
  // doesn't find it once it has the outcome.
  void end(WorkerEnd e) {
    if (ended_) return;
    ended_ = true;
    flush_.stop();
    dropSocket();
    if (!e.ok && fileMade_) {
      file_.close();
      file_.remove();
    }
    sink_.postEnd(std::move(e));
    QThread::currentThread()->quit();
  }

  const HostFileDownloadJob job_;
  WorkerSink& sink_;
  QUrl url_;  // of the current hop
  QTcpSocket* socket_ = nullptr;
  QByteArray buffer_;
  QByteArray head_;
  QByteArray line_;
  QStringList sslErrors_;
  Phase phase_ = Phase::Head;
  // Bytes still to come, of the whole body in Fixed and of the current chunk in ChunkData.
  qint64 remaining_ = 0;
  qint64 trailerBytes_ = 0;
  qint64 done_ = 0;
  // The value of done_ last reported; where the two differ, bytes are written that the caller
  // hasn't heard of.
  qint64 posted_ = -1;
  qint64 expected_ = -1;
  int redirects_ = 0;
  bool connectedPosted_ = false;
  bool fileMade_ = false;
  bool ended_ = false;
  QFile file_;
  QElapsedTimer sinceProgress_;
  QTimer flush_;
};

// The thread of one download. Its worker is made and destroyed inside it;
// abort() may be called from any thread.
class DownloadThread final : public QThread {
 public:
  DownloadThread(HostFileDownloadJob job, WorkerSink& sink) : job_(std::move(job)), sink_(sink) {}

  // The first reason wins, so a cancel after a time-out doesn't replace it. The lock keeps worker_
  // valid while the call is queued; a call still queued when the worker is destroyed is dropped
  // with it.
  void abort(HttpErrorKind kind, const QString& reason) {
    QMutexLocker lock(&mutex_);
    if (aborted_) return;
    aborted_ = std::make_pair(kind, reason);
    if (worker_) {
      Worker* worker = worker_;
      QMetaObject::invokeMethod(
          worker, [worker, kind, reason] { worker->abort(kind, reason); }, Qt::QueuedConnection);
    }
  }

 protected:
  void run() override {
    // Made here rather than in the constructor, so that the worker, its timer and its sockets
    // belong to this thread.
    Worker worker(job_, sink_);
    {
      QMutexLocker lock(&mutex_);
      worker_ = &worker;
      // An abort may come before the worker exists. It is then found here and the download ends
      // without connecting.
      if (aborted_) {
        const auto [kind, reason] = *aborted_;
        // The pair was copied, so it can be used after the unlock, and callers of abort() don't
        // wait while the worker acts.
        lock.unlock();
        worker.abort(kind, reason);
      } else {
        lock.unlock();
        worker.start();
      }
    }
    // If the worker has already ended, its quit() makes this return at once.
    exec();
    QMutexLocker lock(&mutex_);
    // Cleared under the lock, which is released before the worker is destroyed, so abort() never
    // sees a dangling pointer.
    worker_ = nullptr;
  }

 private:
  const HostFileDownloadJob job_;
  WorkerSink& sink_;
  QMutex mutex_;
  Worker* worker_ = nullptr;
  std::optional<std::pair<HttpErrorKind, QString>> aborted_;
};

class DownloadRun;

// Receives the worker's messages on the caller's thread. It outlives its
// run by one turn of the event loop (deleteLater), so a message in flight
// finds it and sees that the run is gone.
class RunInbox final : public QObject {
 public:
  // Cleared by the run's destructor. It is read on the caller's thread only, so it needs no lock.
  DownloadRun* run = nullptr;
};

// The caller's side of one download: the thread, the time-outs on the
// caller's clock, the progress callback and the awaiting coroutine.
class DownloadRun final : public WorkerSink {
 public:
  DownloadRun(HostFileDownloadJob job, Clock& clock, TransferProgress progress)
      : progress_(std::move(progress)),
        limits_(job.limits),
        request_(HttpRequest::get(job.url.toString())),
        inbox_(new RunInbox) {
    inbox_->run = this;
    // The job is moved here, after the limits and the address were copied from it in the
    // initializers.
    thread_ = std::make_unique<DownloadThread>(std::move(job), *this);
    connectTimer_ = clock.createTimer();
    receiveTimer_ = clock.createTimer();
    connectTimer_->setSingleShot(true);
    receiveTimer_->setSingleShot(true);
    QObject::connect(connectTimer_.get(), &Timer::timeout, inbox_, [this] {
      thread_->abort(HttpErrorKind::ConnectTimeout, QStringLiteral("The connection to the host timed out."));
    });
    QObject::connect(receiveTimer_.get(), &Timer::timeout, inbox_, [this] {
      thread_->abort(HttpErrorKind::ReceiveTimeout, QStringLiteral("The host stopped sending."));
    });
    // Zero or less leaves the connection without a time-out.
    if (limits_.connectTimeoutMs > 0) connectTimer_->start(limits_.connectTimeoutMs);
    thread_->start();
  }

  // The inbox is detached first so that queued messages find no run. The wait may block for a
  // moment but can't be left out, because the worker holds this object as its sink.
  ~DownloadRun() override {
    inbox_->run = nullptr;
    inbox_->deleteLater();
    if (thread_->isRunning()) thread_->abort(HttpErrorKind::Cancelled, QStringLiteral("The download was dropped."));
    thread_->wait();
  }

  // Doesn't finish the run itself: the worker cleans up and posts its end, and the coroutine
  // resumes with that.
  void cancel(const QString& reason) {
    thread_->abort(HttpErrorKind::Cancelled, reason.isEmpty() ? QStringLiteral("The download was cancelled.") : reason);
  }
  RunInbox* inbox() const { return inbox_; }

  bool done() const { return result_.has_value(); }
  void setContinuation(std::coroutine_handle<> h) { continuation_ = h; }
  TransferOutcome takeResult() { return std::move(*result_); }

  // From the worker's thread.
  void postConnected() override {
    // The message carries the inbox and not the run, which may be gone by the time it arrives.
    QMetaObject::invokeMethod(
        inbox_,
        [inbox = inbox_] {
          if (inbox->run) inbox->run->onConnected();
        },
        Qt::QueuedConnection);
  }
  void postProgress(qint64 done, qint64 expected) override {
    QMetaObject::invokeMethod(
        inbox_,
        [inbox = inbox_, done, expected] {
          if (inbox->run) inbox->run->onProgress(done, expected);
        },
        Qt::QueuedConnection);
  }
  void postEnd(WorkerEnd end) override {
    QMetaObject::invokeMethod(
        inbox_,
        [inbox = inbox_, end = std::move(end)]() mutable {
          if (inbox->run) inbox->run->onEnd(std::move(end));
        },
        Qt::QueuedConnection);
  }

 private:
  void onConnected() {
    if (result_) return;
    connectTimer_->stop();
    if (limits_.receiveTimeoutMs > 0) receiveTimer_->start(limits_.receiveTimeoutMs);
  }

  void onProgress(qint64 done, qint64 expected) {
    if (result_) return;
    // Each report restarts the wait, so the time-out limits a silence and not the whole download.
    if (limits_.receiveTimeoutMs > 0) receiveTimer_->start(limits_.receiveTimeoutMs);
    if (progress_) progress_(done, expected);
  }

  void onEnd(WorkerEnd end) {
    if (result_) return;
    connectTimer_->stop();
    receiveTimer_->stop();
    // Makes sure the thread has left the run alone before the coroutine goes on and destroys it.
    thread_->wait();  // it ends right after this message
    TransferOutcome outcome;
    // A file error carries no HTTP failure, so its own text is what the user gets to read.
    if (end.local) {
      outcome.failure = TransferFailure{std::nullopt, end.message};
    } else if (!end.ok) {
      if (end.response) end.response->request = request_;
      outcome.failure =
          TransferFailure{HttpError{end.kind, end.message, std::move(end.response), request_}, end.message};
    }
    // Stored before resuming, because await_resume() takes it from here.
    result_ = std::move(outcome);
    if (continuation_) std::exchange(continuation_, nullptr).resume();  // the run may be gone after this
  }

  TransferProgress progress_;
  HostFileDownloadLimits limits_;
  HttpRequest request_;
  RunInbox* inbox_;
  std::unique_ptr<DownloadThread> thread_;
  std::unique_ptr<Timer> connectTimer_, receiveTimer_;
  std::optional<TransferOutcome> result_;
  std::coroutine_handle<> continuation_;
};

// The end arrives through the event loop of the same thread, so it can't slip in between the test
// for readiness and the storing of the handle.
struct RunAwaiter {
  DownloadRun* run;
  bool await_ready() const noexcept { return run->done(); }
  void await_suspend(std::coroutine_handle<> h) { run->setContinuation(h); }
  TransferOutcome await_resume() { return run->takeResult(); }
};

}  // namespace

QCoro::Task<TransferOutcome> downloadHostFile(HostFileDownloadJob job, Clock& clock, CancelToken cancel,
                                              TransferProgress progress) {
  // A token cancelled beforehand starts no thread and leaves the local file alone.
  if (cancel.isCancelled()) {
    const QString reason = cancel.reason().isEmpty() ? QStringLiteral("The download was cancelled.") : cancel.reason();
    co_return TransferOutcome{TransferFailure{
        HttpError{HttpErrorKind::Cancelled, reason, std::nullopt, HttpRequest::get(job.url.toString())}, reason}};
  }
  // Lives in the coroutine's frame, so its address stays valid while suspended. Destroying the
  // frame runs its destructor, which aborts the download.
  DownloadRun run(std::move(job), clock, std::move(progress));
  // The inbox outlives the run by a turn of the event loop: a cancel in that
  // turn finds no run.
  RunInbox* inbox = run.inbox();
  cancel.onCancel(inbox, [inbox](const QString& reason) {
    if (inbox->run) inbox->run->cancel(reason);
  });
  co_return co_await RunAwaiter{&run};
}

}  // namespace nolu
