#pragma once

#include "core/Lifecycle.h"
#include "core/http/HttpClient.h"

#include <QObject>
#include <QString>
#include <memory>

namespace nolu {

// The API base URL compiled into this build (the cn region's entry point,
// ending in "/v1"); empty when the build names none (NOLU_BUILTIN_API_BASE_URL).
QString builtInApiBaseUrl();

// The base URL every client starts with: the built-in one trimmed, or the
// development back end on loopback when the build names none.
QString defaultApiBaseUrl();
QString defaultApiBaseUrlFrom(const QString& builtIn);

// The development back end's loopback port, for builds that name no
// endpoints: NOLU_DEV_PORT when it is a port number (as for scripts/run,
// which starts the back end there), else 27180.
inline constexpr int kDevelopmentPort = 27180;
int developmentBackEndPort();
QString developmentApiBaseUrl();  // "http://127.0.0.1:<port>/v1"
QString developmentWsUrl();       // "ws://127.0.0.1:<port>/ws"

inline constexpr qint64 kDefaultConnectTimeoutMs = 10'000;
inline constexpr qint64 kDefaultReceiveTimeoutMs = 10'000;

// A client on defaultApiBaseUrl() with 10 s connect and receive time-outs,
// for small REST helper objects. The helper attaches it to AuthService just
// before its first request; a failed attach is ignored and the request goes
// out without the auth interceptors.
std::unique_ptr<HttpClient> createApiHttpClient(Clock& clock, QObject* parent = nullptr);

// Base of REST services whose only state is their client.
class ApiServiceBase : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  explicit ApiServiceBase(Clock& clock, QObject* parent = nullptr);
  HttpClient* httpClient() const { return client_.get(); }

 private:
  std::unique_ptr<HttpClient> client_;
};

}  // namespace nolu
