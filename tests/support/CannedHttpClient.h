#pragma once

// An HTTP client that sends nothing: each request is recorded and answered
// with the next canned reply (a 2xx as a reply, any other status as the
// failure that carries it, no status at all as a connection that never
// answered). For the reply rules of REST clients, shapes a server would
// never send included.

#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QList>
#include <deque>
#include <memory>

namespace nolu::test {

struct CannedReply {
  int status = 200;  // 0: no reply (a time-out)
  Json body = Json::object();
};

class CannedHttpClient {
 public:
  CannedHttpClient() : client_(std::make_unique<HttpClient>(HttpClientOptions{}, nullptr, &Clock::app())) {
    HttpInterceptor hook;
    hook.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
      sent_.append(request);
      CannedReply reply = fallback_;
      if (!replies_.empty()) {
        reply = replies_.front();
        replies_.pop_front();
      }
      if (reply.status == 0) {
        co_return InterceptorVerdict::reject(
            HttpError{HttpErrorKind::ReceiveTimeout, QStringLiteral("timed out"), std::nullopt, request});
      }
      HttpResponse response;
      response.statusCode = reply.status;
      response.data = reply.body;
      response.body = QByteArray::fromStdString(reply.body.dump());
      response.request = request;
      if (reply.status >= 200 && reply.status < 300) co_return InterceptorVerdict::resolve(std::move(response));
      co_return InterceptorVerdict::reject(
          HttpError{HttpErrorKind::BadResponse, QStringLiteral("HTTP %1").arg(reply.status), response, request});
    };
    client_->addInterceptor(std::move(hook));
  }

  HttpClient* client() { return client_.get(); }
  // Queued replies go first; the fallback answers the rest.
  void queue(CannedReply reply) { replies_.push_back(std::move(reply)); }
  void answerAll(CannedReply reply) { fallback_ = std::move(reply); }
  const QList<HttpRequest>& sent() const { return sent_; }
  // The JSON body of the n-th request (null when there is none).
  Json bodyOf(int n) const { return n < sent_.size() ? sent_.at(n).body.jsonValue() : Json(); }
  QStringList paths() const {
    QStringList out;
    for (const HttpRequest& r : sent_) out << r.path;
    return out;
  }

  // The envelope of a success.
  static CannedReply ok(Json data = Json::object()) {
    Json body = Json::object();
    body["code"] = 0;
    body["msg"] = "ok";
    body["data"] = std::move(data);
    return {200, std::move(body)};
  }

 private:
  std::unique_ptr<HttpClient> client_;
  std::deque<CannedReply> replies_;
  CannedReply fallback_ = ok();
  QList<HttpRequest> sent_;
};

}  // namespace nolu::test
