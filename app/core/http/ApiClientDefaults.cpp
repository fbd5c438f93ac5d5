/*
 * Decides which back end the REST clients talk to and builds them with that base URL and the
 * default time-outs. A built-in URL wins; without one, the loopback address is put together from
 * the development port.
 */
#include "core/http/ApiClientDefaults.h"

#include "core/http/BuiltInApiBaseUrlText.h"

namespace nolu {

QString builtInApiBaseUrl() { return QString::fromUtf8(builtInApiBaseUrlText()); }

int developmentBackEndPort() {
  bool ok = false;
  const int port = qEnvironmentVariable("NOLU_DEV_PORT").trimmed().toInt(&ok);
  // An unset variable, "abc", "0" and "70000" all end in kDevelopmentPort.
  return ok && port > 0 && port <= 65535 ? port : kDevelopmentPort;
}

QString developmentApiBaseUrl() { return QStringLiteral("http://127.0.0.1:%1/v1").arg(developmentBackEndPort()); }

QString developmentWsUrl() { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(developmentBackEndPort()); }

QString defaultApiBaseUrlFrom(const QString& builtIn) {
  const QString trimmed = builtIn.trimmed();
  // A built-in URL of nothing but spaces counts as none.
  return trimmed.isEmpty() ? developmentApiBaseUrl() : trimmed;
}

QString defaultApiBaseUrl() { return defaultApiBaseUrlFrom(builtInApiBaseUrl()); }

std::unique_ptr<HttpClient> createApiHttpClient(Clock& clock, QObject* parent) {
  HttpClientOptions options;
  options.baseUrl = defaultApiBaseUrl();
  options.connectTimeoutMs = kDefaultConnectTimeoutMs;
  options.receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  return std::make_unique<HttpClient>(options, parent, &clock);
}

// The client gets no QObject parent, so client_ alone owns it.
ApiServiceBase::ApiServiceBase(Clock& clock, QObject* parent) : QObject(parent), client_(createApiHttpClient(clock)) {}

}  // namespace nolu
