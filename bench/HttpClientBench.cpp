// Per-request cost of HttpClient with a realistic interceptor chain against a
// bare QNetworkAccessManager request, both to the same loopback back end and
// both decoding the JSON reply. The ratio (client / bare) should stay <= 1.3.
#include "core/Clock.h"
#include "core/http/HttpClient.h"

#include "DevServer.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using HttpBenchClock = std::chrono::steady_clock;

nolu::HttpInterceptor localeHeader() {
  nolu::HttpInterceptor i;
  i.onRequest = [](nolu::HttpRequest r) -> QCoro::Task<nolu::InterceptorVerdict> {
    r.headers.set(QStringLiteral("X-App-Locale"), QStringLiteral("en-US"));
    co_return nolu::InterceptorVerdict::next(std::move(r));
  };
  return i;
}

nolu::HttpInterceptor bearerHeader() {
  nolu::HttpInterceptor i;
  i.onRequest = [](nolu::HttpRequest r) -> QCoro::Task<nolu::InterceptorVerdict> {
    r.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer 0123456789abcdef0123456789abcdef"));
    co_return nolu::InterceptorVerdict::next(std::move(r));
  };
  i.onError = [](nolu::HttpError e) -> QCoro::Task<nolu::InterceptorVerdict> {
    co_return nolu::InterceptorVerdict::next(std::move(e));
  };
  return i;
}

void BM_HttpClientVsBareNetworkAccessManager(benchmark::State& state) {
  nolu::dev::DevServer server;
  if (!server.start()) {
    state.SkipWithError("cannot start the development back end");
    return;
  }
  nolu::HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  options.connectTimeoutMs = 10'000;
  options.receiveTimeoutMs = 10'000;
  nolu::HttpClient client(options, nullptr, &nolu::Clock::app());
  client.addInterceptor(localeHeader());
  client.addInterceptor(bearerHeader());

  QNetworkAccessManager bare;
  const QUrl url(server.baseUrl() + QStringLiteral("/health"));
  auto bareRequest = [&] {
    QNetworkRequest request(url);
    request.setRawHeader("X-App-Locale", "en-US");
    request.setRawHeader("Authorization", "Bearer 0123456789abcdef0123456789abcdef");
    QNetworkReply* reply = bare.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    auto json = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    benchmark::DoNotOptimize(json);
    reply->deleteLater();
  };
  auto clientRequest = [&] {
    nolu::HttpResult result = QCoro::waitFor(client.send(nolu::HttpRequest::get(QStringLiteral("/health"))));
    benchmark::DoNotOptimize(result);
  };

  // Warm both connections up.
  for (int i = 0; i < 20; ++i) {
    bareRequest();
    clientRequest();
  }
  HttpBenchClock::duration clientTime{}, bareTime{};
  for (auto _ : state) {
    auto t0 = HttpBenchClock::now();
    clientRequest();
    auto t1 = HttpBenchClock::now();
    bareRequest();
    auto t2 = HttpBenchClock::now();
    clientTime += t1 - t0;
    bareTime += t2 - t1;
  }
  const double n = double(state.iterations());
  const double clientUs = std::chrono::duration<double, std::micro>(clientTime).count() / n;
  const double bareUs = std::chrono::duration<double, std::micro>(bareTime).count() / n;
  state.counters["client_us"] = clientUs;
  state.counters["bare_us"] = bareUs;
  state.counters["ratio"] = clientUs / bareUs;
  std::printf("HttpClient %.1f us/request, bare QNetworkAccessManager %.1f us/request, ratio %.2f (target <= 1.3)\n",
              clientUs, bareUs, clientUs / bareUs);
}
BENCHMARK(BM_HttpClientVsBareNetworkAccessManager)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
