/*
 * Sends HTTP requests as coroutines on top of QNetworkAccessManager. HttpClient::send runs the
 * request hooks in the order they were added, passes the request to transmit, then runs either the
 * response hooks or the error hooks over the outcome. transmit checks the URL and headers and
 * starts an HttpExchange, which turns Qt's signals, the timers and the cancel token into a single
 * HttpResult and resumes the waiting coroutine. The client holds the set of running exchanges so
 * that its destructor can end them, and an exchange leaves that set when it finishes.
 */
#include "core/http/HttpClient.h"

#include "core/Clock.h"
#include "core/http/EndpointRule.h"
#include "core/http/TailnetCertificates.h"
#include "core/json/JsonText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <exception>

namespace nolu {

// ---- verdicts ----

InterceptorVerdict InterceptorVerdict::next(HttpRequest request) {
  // action_ keeps its default, which send takes as "go on with this value". The value must fit the
  // phase: send reads it back with std::get as a request, a response or an error, depending on
  // which hook returned it.
  InterceptorVerdict v;
  v.value_ = std::move(request);
  return v;
}
InterceptorVerdict InterceptorVerdict::next(HttpResponse response) {
  InterceptorVerdict v;
  v.value_ = std::move(response);
  return v;
}
InterceptorVerdict InterceptorVerdict::next(HttpError error) {
  InterceptorVerdict v;
  v.value_ = std::move(error);
  return v;
}
InterceptorVerdict InterceptorVerdict::resolve(HttpResponse response) {
  InterceptorVerdict v;
  // Ends the chain in whichever phase it is returned. From a request hook, the response goes
  // straight to the caller: nothing is transmitted and the response hooks do not run.
  v.action_ = Action::Resolve;
  v.value_ = std::move(response);
  return v;
}
InterceptorVerdict InterceptorVerdict::reject(HttpError error) {
  InterceptorVerdict v;
  // From a response hook this turns a reply into a failure for the caller, and the error hooks do
  // not see it.
  v.action_ = Action::Reject;
  v.value_ = std::move(error);
  return v;
}

namespace {

// Keeps cookies out: the REST API authenticates with bearer tokens only, and
// a cookie set by one server must not ride along to another.
class NoCookieJar final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Serves failures that Qt reports itself. The exchange's own timers and the cancel token bring
// their kind along and do not pass through here.
HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::OperationCanceledError:
      return HttpErrorKind::Cancelled;
    case QNetworkReply::TimeoutError:
      return HttpErrorKind::ReceiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpErrorKind::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return HttpErrorKind::ConnectionError;
    default:
      return HttpErrorKind::Other;
  }
}

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// A quoted parameter of Content-Disposition: no line breaks, no bare quotes.
QByteArray dispositionValue(const QString& s) {
  QByteArray out = s.toUtf8();
  // A file name a"b becomes a%22b, so it cannot close the quoted parameter early.
  out.replace('\r', "").replace('\n', "").replace('"', "%22");
  return out;
}

// Never fails. A blank body gives null, valid JSON its value, and a body that does not parse, such
// as an HTML error page, its plain text. For Bytes the result is null, as the raw bytes stay in
// HttpResponse::body.
nlohmann::ordered_json decodeBody(const QByteArray& body, ResponseType type) {
  switch (type) {
    case ResponseType::Bytes:
      return nullptr;
    case ResponseType::Text:
      return body.toStdString();
    case ResponseType::Json:
    // Stream is decoded like Json for replies whose status was not accepted: those are collected
    // and not streamed, and their body may hold an error envelope.
    case ResponseType::Stream:
      break;
  }
  if (body.trimmed().isEmpty()) return nullptr;
  std::optional<Json> parsed = tryParseJson(std::string_view(body.constData(), size_t(body.size())));
  if (!parsed) return body.toStdString();
  return std::move(*parsed);
}

HttpError makeError(HttpErrorKind kind, QString message, const HttpRequest& request,
                    std::optional<HttpResponse> response = std::nullopt) {
  return HttpError{kind, std::move(message), std::move(response), request};
}

}  // namespace

namespace {

QPointer<QNetworkAccessManager>& sharedManager() {
  // The QPointer turns null when the application object deletes the manager as its child, so no
  // dangling pointer is handed out.
  static QPointer<QNetworkAccessManager> manager;
  return manager;
}

}  // namespace

QNetworkAccessManager* sharedNetworkAccessManager() {
  QPointer<QNetworkAccessManager>& manager = sharedManager();
  if (!manager) {
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    manager->setCookieJar(new NoCookieJar(manager));
  }
  return manager;
}

// Does nothing when no manager exists. Otherwise its replies are deleted with it, and their
// destroyed signal ends the exchanges still running as Cancelled. A later
// sharedNetworkAccessManager() call would make a new manager.
void endSharedNetworkAccessManager() { delete sharedManager().data(); }

// ---- one network exchange ----

// Owns one QNetworkReply from start to finish: drives the three time-outs,
// streams chunks, listens to the cancel token, and resumes the awaiting
// coroutine exactly once with the outcome.
class HttpExchange final : public QObject {
 public:
  HttpExchange(HttpClient* client, HttpRequest request, Clock& clock) : client_(client), request_(std::move(request)) {
    const HttpClientOptions& o = client->options();
    // A value set on the request wins over the client's option. Zero or less means no limit:
    // makeTimer then returns null, which stop and restart accept.
    connectMs_ = request_.connectTimeoutMs.value_or(o.connectTimeoutMs);
    sendMs_ = request_.sendTimeoutMs.value_or(o.sendTimeoutMs);
    receiveMs_ = request_.receiveTimeoutMs.value_or(o.receiveTimeoutMs);
    acceptAll_ = request_.acceptAllStatuses.value_or(o.acceptAllStatuses);
    connectTimer_ = makeTimer(clock, HttpErrorKind::ConnectTimeout, connectMs_);
    sendTimer_ = makeTimer(clock, HttpErrorKind::SendTimeout, sendMs_);
    receiveTimer_ = makeTimer(clock, HttpErrorKind::ReceiveTimeout, receiveMs_);
  }

  ~HttpExchange() override {
    if (reply_) {
      // Disconnected before abort(), which emits finished and would otherwise call into an object
      // being destroyed. After a normal end finish has already cleared reply_, and this block is
      // skipped.
      QObject::disconnect(reply_, nullptr, this, nullptr);
      reply_->abort();
      reply_->deleteLater();
    }
  }

  void start(QNetworkAccessManager* network, const QNetworkRequest& networkRequest) {
    QHttpMultiPart* multipart = nullptr;
    const HttpBody& body = request_.body;
    if (body.kind() == HttpBody::Kind::Multipart) {
      multipart = buildMultipart();
      if (!multipart) return;  // finished with an error
    }
    const QByteArray& method = request_.method;
    if (multipart) {
      reply_ = network->sendCustomRequest(networkRequest, method, multipart);
      // Qt reads the body while it uploads, so the multipart must live as long as the reply; as
      // its child it is deleted along with it. The same holds for the file below.
      multipart->setParent(reply_);
    } else if (body.kind() == HttpBody::Kind::File) {
      auto* file = new QFile(body.filePath());
      if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        // No coroutine waits yet at this point. The result is stored, and ExchangeAwaiter later
        // finds done() true and does not suspend.
        fail(HttpErrorKind::Other, QStringLiteral("Cannot read the upload file %1.").arg(body.filePath()));
        return;
      }
      reply_ = network->sendCustomRequest(networkRequest, method, file);
      file->setParent(reply_);
    } else if (method == "GET" && body.isEmpty()) {
      reply_ = network->get(networkRequest);
    } else {
      reply_ = network->sendCustomRequest(networkRequest, method, body.data());
    }
    if (request_.readBufferBytes) reply_->setReadBufferSize(*request_.readBufferBytes);
    QObject::connect(reply_, &QNetworkReply::requestSent, this, [this] { onRequestSent(); });
    QObject::connect(reply_, &QNetworkReply::uploadProgress, this,
                     [this](qint64 sent, qint64 total) { onUploadProgress(sent, total); });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { onFirstByte(); });
    QObject::connect(reply_, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
      if (request_.onReceiveProgress) request_.onReceiveProgress(received, total);
    });
    QObject::connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
    // The manager deletes its replies when it goes (at the program's end):
    // the request ends then, and nothing touches the deleted reply.
    QObject::connect(reply_, &QObject::destroyed, this, [this] {
      // Cleared before fail, so that finish does not call abort() or deleteLater() on an object
      // already in its destructor.
      reply_ = nullptr;
      fail(HttpErrorKind::Cancelled, QStringLiteral("The network connection was closed."));
    });
    url_ = networkRequest.url();
    QObject::connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) { onRedirect(target); });
    request_.cancel.onCancel(this, [this](const QString& reason) {
      fail(HttpErrorKind::Cancelled, reason.isEmpty() ? QStringLiteral("The request was cancelled.") : reason);
    });
    // If the exchange ended during the setup above, finish has already stopped the timers and will
    // not do so again, so none may start now. The check on connectMs_ also covers the null timer
    // of a request without this limit.
    if (!done_ && connectMs_ > 0) connectTimer_->start(connectMs_);
  }

  // The client is going away: end with a cancel, resumed on a later turn of
  // the event loop so that nothing runs inside the client's destructor.
  void abandon() {
    // Keeps finish from removing this exchange from the set of a client that is being destroyed.
    client_ = nullptr;
    deferResume_ = true;
    fail(HttpErrorKind::Cancelled, QStringLiteral("The HTTP client was destroyed."));
  }

  bool done() const { return done_; }
  // Valid once, after done() is true: before that result_ is empty, and afterwards its content has
  // been moved out.
  HttpResult takeResult() { return std::move(*result_); }
  void setContinuation(std::coroutine_handle<> h) { continuation_ = h; }

 private:
  std::unique_ptr<Timer> makeTimer(Clock& clock, HttpErrorKind kind, qint64 ms) {
    if (ms <= 0) return nullptr;
    auto t = clock.createTimer();
    t->setSingleShot(true);
    QObject::connect(t.get(), &Timer::timeout, this, [this, kind, ms] {
      const QString what = kind == HttpErrorKind::ConnectTimeout ? QStringLiteral("connection")
                           : kind == HttpErrorKind::SendTimeout  ? QStringLiteral("send")
                                                                 : QStringLiteral("receive");
      fail(kind, QStringLiteral("The %1 time-out of %2 ms was exceeded.").arg(what).arg(ms));
    });
    return t;
  }

  static void stop(const std::unique_ptr<Timer>& t) {
    if (t) t->stop();
  }
  static void restart(const std::unique_ptr<Timer>& t, qint64 ms) {
    if (t) t->start(ms);
  }

  QHttpMultiPart* buildMultipart() {
    auto* mp = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const MultipartPart& p : request_.body.form().parts) {
      QHttpPart part;
      QByteArray disposition = "form-data; name=\"" + dispositionValue(p.name) + '"';
      // A part counts as a file by its name or its path. A part with a fileName but no filePath
      // takes its content from p.data in memory.
      const bool isFile = !p.fileName.isEmpty() || !p.filePath.isEmpty();
      if (isFile) disposition += "; filename=\"" + dispositionValue(p.fileName) + '"';
      part.setRawHeader("Content-Disposition", disposition);
      QString type = p.contentType;
      if (type.isEmpty() && isFile) type = QStringLiteral("application/octet-stream");
      if (!type.isEmpty()) part.setRawHeader("Content-Type", dispositionValue(type));
      if (!p.filePath.isEmpty()) {
        // Owned by mp, so deleting mp on a failure also closes the files opened for earlier parts.
        auto* file = new QFile(p.filePath, mp);
        if (!file->open(QIODevice::ReadOnly)) {
          delete mp;
          fail(HttpErrorKind::Other, QStringLiteral("Cannot read the upload file %1.").arg(p.filePath));
          return nullptr;
        }
        part.setBodyDevice(file);
      } else {
        part.setBody(p.data);
      }
      mp->append(part);
    }
    return mp;
  }

  // The send limit covers the gap between two progress reports, not the whole upload. With a total
  // of 1000, a report of 400 restarts the send timer, and a report of 1000 stops it and starts the
  // wait for the reply.
  void onUploadProgress(qint64 sent, qint64 total) {
    if (done_) return;
    if (request_.onSendProgress) request_.onSendProgress(sent, total);
    // Nothing has gone out yet, so the connect timer keeps running.
    if (sent <= 0) return;
    stop(connectTimer_);
    if (total > 0 && sent >= total) {
      stop(sendTimer_);
      // A reply may begin before the upload ends. Its own data then drive the receive timer, and
      // the upload must not extend it.
      if (!receiving_) restart(receiveTimer_, receiveMs_);
    } else {
      restart(sendTimer_, sendMs_);
    }
  }

  // Moves on from the connect and send phases even when no upload progress was reported, as with a
  // request that has no body.
  void onRequestSent() {
    if (done_) return;
    stop(connectTimer_);
    stop(sendTimer_);
    if (!receiving_) restart(receiveTimer_, receiveMs_);
  }

  // Runs for the headers and again for each arrival of data. As each call restarts the receive
  // timer, that limit bounds the silence between arrivals and not the length of the download.
  void onFirstByte() {
    if (done_) return;
    stop(connectTimer_);
    stop(sendTimer_);
    receiving_ = true;
    restart(receiveTimer_, receiveMs_);
    if (!statusKnown_) {
      const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (status.isValid()) {
        statusKnown_ = true;
        // Only a reply with an accepted status is streamed. The body of a refused one is gathered
        // in body_, so that the error can carry it.
        streaming_ = request_.responseType == ResponseType::Stream && accepts(status.toInt());
      }
      // A declared length over the bound is refused before the body is read.
      bool known = false;
      const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
      if (request_.maxBodyBytes && known && declared > *request_.maxBodyBytes) failTooLarge();
    }
  }

  void onReadyRead() {
    if (done_) return;
    // Must come before the bytes are taken: it settles streaming_, which decides where take puts
    // them. It can also end the exchange over a declared length, hence the second check of done_.
    onFirstByte();
    if (done_) return;
    if (!request_.maxBodyBytes) {
      take(reply_->readAll());
      return;
    }
    // Read no further than one byte past the bound: what the network holds
    // beyond it is dropped unread when the reply is aborted.
    while (!done_ && reply_ && reply_->bytesAvailable() > 0) {
      // At most what waits: read() sizes its buffer by what it is asked for.
      QByteArray chunk = reply_->read(std::min(reply_->bytesAvailable(), *request_.maxBodyBytes - bodyBytes_ + 1));
      if (chunk.isEmpty()) return;
      bodyBytes_ += chunk.size();
      take(std::move(chunk));
      // take may call onChunk, and a cancel from there ends the exchange and clears reply_. So
      // done_ is checked again here, and both are checked in the loop condition.
      if (!done_ && bodyBytes_ > *request_.maxBodyBytes) failTooLarge();
    }
  }

  void take(QByteArray chunk) {
    if (chunk.isEmpty()) return;
    if (streaming_) {
      // Streamed chunks are not kept, so the final response has an empty body.
      if (request_.onChunk) request_.onChunk(chunk);
    } else {
      body_ += chunk;
    }
  }

  void failTooLarge() {
    fail(HttpErrorKind::Other,
         QStringLiteral("The reply is larger than the %1 bytes this request takes.").arg(*request_.maxBodyBytes));
  }

  // The headers (the bearer token) and the body (a refresh token) go along
  // with a redirect, so each hop is checked as the first was: only the same
  // origin, over a transport that may carry them, is followed.
  void onRedirect(const QUrl& target) {
    if (done_) return;
    // The target may be relative: "/v2/user" is resolved against the current hop, not against the
    // first URL.
    const QUrl next = url_.resolved(target);
    if (!isSameOrigin(url_, next) || !isTransportSafeUrl(next)) {
      refuseRedirect(next);
      return;
    }
    url_ = next;
    // Under UserVerifiedRedirectPolicy, set in transmit, Qt waits for this signal before it
    // follows the hop.
    Q_EMIT reply_->redirectAllowed();
  }

  void refuseRedirect(const QUrl& target) {
    fail(HttpErrorKind::Other,
         QStringLiteral("Refused a redirect to another origin: %1")
             .arg(target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath).toDisplayString()));
  }

  bool accepts(int status) const { return acceptAll_ || (status >= 200 && status < 300); }

  void onFinished() {
    if (done_) return;
    // Takes what is still buffered before the result is built. This may break the body bound and
    // end the exchange, so done_ is checked again.
    if (reply_->bytesAvailable() > 0) onReadyRead();
    if (done_) return;
    const QVariant statusAttr = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply_->error();
    // Here Qt itself refused the redirect; the caller gets the same message as for a refusal by
    // onRedirect.
    if (netError == QNetworkReply::InsecureRedirectError) {
      refuseRedirect(url_.resolved(reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl()));
      return;
    }
    // Without a status there was no HTTP reply, so the error carries no response and its
    // statusCode is not a server's.
    if (!statusAttr.isValid()) {
      fail(netError == QNetworkReply::NoError ? HttpErrorKind::Other : kindOfNetworkError(netError),
           reply_->errorString());
      return;
    }
    HttpResponse response;
    response.statusCode = statusAttr.toInt();
    response.reasonPhrase = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
      response.headers.add(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    response.body = std::move(body_);
    // A streamed reply is passed as Bytes, which leaves data null, as its content has already gone
    // to onChunk.
    response.data = decodeBody(response.body, streaming_ ? ResponseType::Bytes : request_.responseType);
    response.request = request_;
    // Errors below the HTTP level (the connection broke during the body) are
    // transport failures even though a status line arrived.
    const bool transportBroke = netError != QNetworkReply::NoError && int(netError) < 200;
    if (transportBroke) {
      finish(makeError(kindOfNetworkError(netError), reply_->errorString(), request_, std::move(response)));
    } else if (accepts(response.statusCode)) {
      finish(HttpResult(std::move(response)));
    } else {
      // Read out first, because response is moved within the same call and the order in which
      // arguments are evaluated is not fixed.
      const int status = response.statusCode;
      finish(makeError(HttpErrorKind::BadResponse,
                       QStringLiteral("The request returned an invalid status code of %1.").arg(status), request_,
                       std::move(response)));
    }
  }

  void fail(HttpErrorKind kind, const QString& message) { finish(makeError(kind, message, request_)); }

  // The single way out for success, failure, time-out and cancel. The first caller wins, and a
  // later one returns at done_. The result is stored before the coroutine resumes, since
  // await_resume takes it at once.
  void finish(HttpResult result) {
    if (done_) return;
    done_ = true;
    result_.emplace(std::move(result));
    stop(connectTimer_);
    stop(sendTimer_);
    stop(receiveTimer_);
    if (reply_) {
      // abort() emits finished synchronously, so the signals are cut first to keep onFinished from
      // running inside finish.
      QObject::disconnect(reply_, nullptr, this, nullptr);
      if (reply_->isRunning()) reply_->abort();
      reply_->deleteLater();
      reply_ = nullptr;
    }
    if (client_) client_->exchanges_.remove(this);
    if (!continuation_) return;  // finished before anyone awaited
    // The handle is cleared before it is used, so that it cannot be resumed twice.
    auto h = std::exchange(continuation_, nullptr);
    if (deferResume_) {
      // The application is the context object, since the client will be gone by the next turn of
      // the event loop.
      QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
    } else {
      h.resume();  // last statement: the coroutine may delete this object later
    }
  }

  // Null once the client has abandoned this exchange.
  HttpClient* client_;
  HttpRequest request_;
  qint64 connectMs_ = 0, sendMs_ = 0, receiveMs_ = 0;
  bool acceptAll_ = false;
  std::unique_ptr<Timer> connectTimer_, sendTimer_, receiveTimer_;
  QNetworkReply* reply_ = nullptr;
  QUrl url_;  // of the current hop
  QByteArray body_;
  qint64 bodyBytes_ = 0;  // taken from the reply so far (with a body bound)
  // Set at the first sign of a reply; from then on upload signals leave the receive timer alone.
  bool receiving_ = false;
  bool statusKnown_ = false;
  bool streaming_ = false;
  bool done_ = false;
  bool deferResume_ = false;
  std::optional<HttpResult> result_;
  std::coroutine_handle<> continuation_;
};

namespace {
// Lets transmit co_await an exchange. Between await_ready and setContinuation control does not
// return to the event loop, so the exchange cannot finish unnoticed in between.
struct ExchangeAwaiter {
  HttpExchange* exchange;
  bool await_ready() const noexcept { return exchange->done(); }
  void await_suspend(std::coroutine_handle<> h) { exchange->setContinuation(h); }
  HttpResult await_resume() { return exchange->takeResult(); }
};

// Turns an exception from a hook into a Reject, so that send returns an error and does not throw.
// The hook is held by reference and must outlive the call; the copy of the chain in send ensures
// that.
template <class Arg>
QCoro::Task<InterceptorVerdict> runHook(const std::function<QCoro::Task<InterceptorVerdict>(Arg)>& hook, Arg arg,
                                        HttpRequest request) {
  try {
    co_return co_await hook(std::move(arg));
  } catch (const std::exception& e) {
    co_return InterceptorVerdict::reject(makeError(HttpErrorKind::Other, QString::fromUtf8(e.what()), request));
  } catch (...) {
    co_return InterceptorVerdict::reject(
        makeError(HttpErrorKind::Other, QStringLiteral("An interceptor failed."), request));
  }
}

HttpResult clientGone(const HttpRequest& request) {
  return makeError(HttpErrorKind::Cancelled, QStringLiteral("The HTTP client was destroyed."), request);
}

HttpResult cancelled(const HttpRequest& request) {
  const QString reason = request.cancel.reason();
  return makeError(HttpErrorKind::Cancelled, reason.isEmpty() ? QStringLiteral("The request was cancelled.") : reason,
                   request);
}
}  // namespace

// ---- the client ----

namespace {

Clock& httpClientClock(Clock* clock) {
  // Checked in the constructor's initialiser list, before a reference is bound to the pointer;
  // qFatal ends the program.
  if (!clock) qFatal("HttpClient made without a clock");
  return *clock;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject* parent, Clock* clock, QNetworkAccessManager* network)
    : QObject(parent),
      options_(std::move(options)),
      clock_(httpClientClock(clock)),
      network_(network),
      networkGiven_(network != nullptr) {}

HttpClient::~HttpClient() {
  // Comes first, so that coroutines resumed after the abandon below find their guard false and
  // leave the client's members alone.
  alive_.invalidate();
  const auto running = exchanges_;
  exchanges_.clear();
  for (HttpExchange* ex : running) ex->abandon();
}

bool HttpClient::setBaseUrl(const QString& url) {
  if (!url.isEmpty()) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return false;
  }
  if (options_.baseUrl == url) return true;
  options_.baseUrl = url;
  Q_EMIT baseUrlChanged(url);
  return true;
}

void HttpClient::addInterceptor(HttpInterceptor interceptor) {
  // Held by shared pointer, so that send can copy the list cheaply and a hook in use stays alive
  // and in place while others are added.
  interceptors_.push_back(std::make_shared<const HttpInterceptor>(std::move(interceptor)));
}

QUrl HttpClient::resolveUrl(const HttpRequest& request) const {
  const QString& path = request.path;
  QString joined;
  if (path.startsWith(u"http://", Qt::CaseInsensitive) || path.startsWith(u"https://", Qt::CaseInsensitive)) {
    // An absolute URL in the path ignores the base URL.
    joined = path;
  } else {
    QString base = options_.baseUrl;
    while (base.endsWith(u'/')) base.chop(1);
    QString rest = path;
    while (rest.startsWith(u'/')) rest.remove(0, 1);
    joined = rest.isEmpty() ? base : base + u'/' + rest;
  }
  QUrl url(joined, QUrl::TolerantMode);
  if (!request.query.isEmpty()) {
    // A query already in the path is kept: "/list?x=1" with page = 2 ends as "x=1&page=2". Keys
    // and values are percent-encoded, so an & or = inside a value cannot split the pair.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& [key, value] : request.query) {
      if (!query.isEmpty()) query += '&';
      query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::TolerantMode);
  }
  return url;
}

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request) {
  // Taken before the first suspension. Any co_await below may outlast the client, so the guard is
  // tested after each one before going on.
  const LivenessGuard alive = alive_.guard();
  const auto chain = interceptors_;  // requests in flight keep the hooks they started with
  // A Content-Type set by the caller wins. Multipart is left out because Qt writes that header
  // itself, with the boundary it chose.
  if ((request.body.kind() == HttpBody::Kind::Json || request.body.kind() == HttpBody::Kind::Bytes ||
       request.body.kind() == HttpBody::Kind::File) &&
      !request.body.contentType().isEmpty() && !request.headers.contains(QStringLiteral("Content-Type"))) {
    request.headers.set(QStringLiteral("Content-Type"), request.body.contentType());
  }

  for (const auto& interceptor : chain) {
    if (!interceptor->onRequest) continue;
    if (request.cancel.isCancelled()) co_return cancelled(request);
    // The request is passed twice: as the hook's argument, and as the one named in the error if
    // the hook throws.
    InterceptorVerdict verdict = co_await runHook(interceptor->onRequest, request, request);
    if (!alive) co_return clientGone(request);
    auto& value = verdict.value();
    if (verdict.action() == InterceptorVerdict::Action::Resolve) co_return std::get<HttpResponse>(std::move(value));
    if (verdict.action() == InterceptorVerdict::Action::Reject) co_return std::get<HttpError>(std::move(value));
    request = std::get<HttpRequest>(std::move(value));
  }

  HttpResult result = co_await transmit(request);
  // The exchange's own outcome is returned here, such as the Cancelled one from abandon, and no
  // further hooks run.
  if (!alive) co_return result;

  if (result.ok()) {
    HttpResponse response = result.response();
    for (const auto& interceptor : chain) {
      if (!interceptor->onResponse) continue;
      // Response hooks run in the order they were added, not in reverse, and get the request as
      // the request hooks left it.
      InterceptorVerdict verdict = co_await runHook(interceptor->onResponse, response, request);
      if (!alive) co_return clientGone(request);
      auto& value = verdict.value();
      if (verdict.action() == InterceptorVerdict::Action::Resolve) co_return std::get<HttpResponse>(std::move(value));
      if (verdict.action() == InterceptorVerdict::Action::Reject) co_return std::get<HttpError>(std::move(value));
      response = std::get<HttpResponse>(std::move(value));
    }
    co_return response;
  }

  // This path also takes replies with a status that was not accepted, as BadResponse with the
  // response attached.
  HttpError error = result.error();
  for (const auto& interceptor : chain) {
    if (!interceptor->onError) continue;
    InterceptorVerdict verdict = co_await runHook(interceptor->onError, error, request);
    if (!alive) co_return clientGone(request);
    auto& value = verdict.value();
    // A Resolve here turns the failure into a success for the caller and skips the remaining error
    // hooks.
    if (verdict.action() == InterceptorVerdict::Action::Resolve) co_return std::get<HttpResponse>(std::move(value));
    if (verdict.action() == InterceptorVerdict::Action::Reject) co_return std::get<HttpError>(std::move(value));
    error = std::get<HttpError>(std::move(value));
  }
  co_return error;
}

QCoro::Task<HttpResult> HttpClient::transmit(HttpRequest request) {
  // Checked again, as the last request hook may have taken a while and the token may have been
  // cancelled meanwhile.
  if (request.cancel.isCancelled()) co_return cancelled(request);
  const QUrl url = resolveUrl(request);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
    co_return makeError(HttpErrorKind::Other, QStringLiteral("Invalid request URL: %1").arg(url.toDisplayString()),
                        request);
  }
  QNetworkRequest networkRequest(url);
  for (const auto& [name, value] : request.headers.entries()) {
    // A line break would let a value (a token from a server, say) add headers.
    if (name.isEmpty() || hasLineBreak(name) || hasLineBreak(value)) {
      // Names the header but leaves out its value, which may be a token.
      co_return makeError(HttpErrorKind::Other, QStringLiteral("Invalid request header: %1").arg(name), request);
    }
    networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  // Replies are neither read from a cache nor saved to one.
  networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  if (options_.tailnetCertificates && options_.tailnetCertificates->covers(url))
    networkRequest.setSslConfiguration(options_.tailnetCertificates->sslConfiguration());

  // A manager given to the constructor is not replaced by the shared one once it has been deleted;
  // the request ends as Cancelled instead.
  QNetworkAccessManager* network = networkGiven_ ? network_.data() : sharedNetworkAccessManager();
  if (!network)
    co_return makeError(HttpErrorKind::Cancelled, QStringLiteral("The network connection was closed."), request);
  auto* exchange = new HttpExchange(this, request, clock_);
  // Inserted before start, which can finish at once, for example on an unreadable file. finish
  // removes the entry, so the reverse order would leave a finished exchange in the set.
  exchanges_.insert(exchange);
  exchange->start(network, networkRequest);
  HttpResult result = co_await ExchangeAwaiter{exchange};
  // The coroutine is often resumed from inside the exchange's finish, so a plain delete would
  // destroy an object still on the call stack. The client may be gone here too, hence no member is
  // used after the wait.
  exchange->deleteLater();
  co_return result;
}

}  // namespace nolu
