#pragma once

#include "core/Liveness.h"
#include "core/http/HttpTypes.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace nolu {

class Clock;
class HttpExchange;
class TailnetCertificateRule;

// What an interceptor hook decided.
//  - next(x): pass the (possibly changed) request, reply or error on to the
//    next interceptor of the same phase;
//  - resolve(reply): end the request at once as a success with this reply;
//  - reject(error): end the request at once as a failure with this error.
class InterceptorVerdict {
 public:
  enum class Action { Next, Resolve, Reject };

  static InterceptorVerdict next(HttpRequest request);
  static InterceptorVerdict next(HttpResponse response);
  static InterceptorVerdict next(HttpError error);
  static InterceptorVerdict resolve(HttpResponse response);
  static InterceptorVerdict reject(HttpError error);

  Action action() const { return action_; }
  std::variant<std::monostate, HttpRequest, HttpResponse, HttpError>& value() { return value_; }

 private:
  Action action_ = Action::Next;
  std::variant<std::monostate, HttpRequest, HttpResponse, HttpError> value_;
};

// One interceptor: up to three asynchronous hooks; an empty hook passes on.
//  - onRequest runs before the request leaves, in the order interceptors were
//    added; it may change headers and extras, wait, resolve or fail.
//  - onResponse runs on a reply with an accepted status, in order.
//  - onError runs on every failure (transport error, time-out, cancel, a
//    status that is not accepted), in order; it may resolve the request with
//    another reply (for example the reply of a replay sent through the same
//    client with HttpClient::send).
// A hook that throws fails the request with an error of kind Other.
// The hooks are kept by the client for its lifetime and shared by every
// request in flight, so lambda captures stay valid while a hook runs.
struct HttpInterceptor {
  std::function<QCoro::Task<InterceptorVerdict>(HttpRequest)> onRequest;
  std::function<QCoro::Task<InterceptorVerdict>(HttpResponse)> onResponse;
  std::function<QCoro::Task<InterceptorVerdict>(HttpError)> onError;
};

struct HttpClientOptions {
  QString baseUrl;
  qint64 connectTimeoutMs = 0;     // 0: none
  qint64 receiveTimeoutMs = 0;     // 0: none
  qint64 sendTimeoutMs = 0;        // 0: none
  bool acceptAllStatuses = false;  // false: only 2xx are replies, the rest errors
  // The hosts' file-server clients only (createFileServerHttpClient).
  std::shared_ptr<const TailnetCertificateRule> tailnetCertificates;
};

// The REST client of one service over QNetworkAccessManager.
//
// Time-outs (all on the clock given at construction):
//  - connect: from the start until the connection is up (the request is
//    written or the first upload progress) or the first reply byte arrives;
//  - send: between upload progress steps while the body is written;
//  - receive: from the moment the request is written until the first reply
//    byte, and then between pieces of reply data.
// A failure never throws: send() always completes with an HttpResult.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  // clock: required (a null clock ends the process: a client without one
  // could never time out). network: null shares sharedNetworkAccessManager().
  HttpClient(HttpClientOptions options, QObject* parent, Clock* clock, QNetworkAccessManager* network = nullptr);
  ~HttpClient() override;

  QString baseUrl() const { return options_.baseUrl; }
  // Refuses (returns false, keeps the old value) a non-empty URL without a
  // host or with a scheme other than http/https. An empty URL clears it.
  bool setBaseUrl(const QString& url);

  const HttpClientOptions& options() const { return options_; }
  void setConnectTimeoutMs(qint64 ms) { options_.connectTimeoutMs = ms; }
  void setReceiveTimeoutMs(qint64 ms) { options_.receiveTimeoutMs = ms; }
  void setSendTimeoutMs(qint64 ms) { options_.sendTimeoutMs = ms; }
  void setAcceptAllStatuses(bool accept) { options_.acceptAllStatuses = accept; }

  // Appends to the chain; interceptors are never removed.
  void addInterceptor(HttpInterceptor interceptor);
  int interceptorCount() const { return int(interceptors_.size()); }

  // Runs the request through the interceptors and the network. Safe to call
  // from inside an interceptor (a replay passes the chain again).
  QCoro::Task<HttpResult> send(HttpRequest request);

  // The URL a request goes to: a full http(s) path wins over the base URL.
  QUrl resolveUrl(const HttpRequest& request) const;

  // Requests whose network exchange is running now.
  int inFlightCount() const { return int(exchanges_.size()); }

 Q_SIGNALS:
  void baseUrlChanged(const QString& url);

 private:
  friend class HttpExchange;
  QCoro::Task<HttpResult> transmit(HttpRequest request);

  HttpClientOptions options_;
  Clock& clock_;
  // A given manager may go before the client (at the program's end).
  QPointer<QNetworkAccessManager> network_;
  bool networkGiven_ = false;
  std::vector<std::shared_ptr<const HttpInterceptor>> interceptors_;
  QSet<HttpExchange*> exchanges_;
  AliveFlag alive_;
};

// The QNetworkAccessManager that clients share when none is given: one
// connection pool for the whole process, no cookies, no cache.
QNetworkAccessManager* sharedNetworkAccessManager();
// Ends the shared manager (a later call of the one above makes another):
// its requests end as cancelled, and its thread ends with the connections
// it kept. The program calls it before the application object goes, which
// the TLS backend needs to close a connection.
void endSharedNetworkAccessManager();

}  // namespace nolu
