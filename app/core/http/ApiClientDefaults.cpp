#include "core/http/ApiClientDefaults.h"

#include "core/http/BuiltInApiBaseUrlText.h"

namespace nolu {

QString builtInApiBaseUrl() { return QString::fromUtf8(builtInApiBaseUrlText()); }

QString defaultApiBaseUrlFrom(const QString& builtIn) {
  const QString trimmed = builtIn.trimmed();
  return trimmed.isEmpty() ? QString::fromLatin1(kDevelopmentApiBaseUrl) : trimmed;
}

QString defaultApiBaseUrl() { return defaultApiBaseUrlFrom(builtInApiBaseUrl()); }

std::unique_ptr<HttpClient> createApiHttpClient(Clock& clock, QObject* parent) {
  HttpClientOptions options;
  options.baseUrl = defaultApiBaseUrl();
  options.connectTimeoutMs = kDefaultConnectTimeoutMs;
  options.receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  return std::make_unique<HttpClient>(options, parent, &clock);
}

ApiServiceBase::ApiServiceBase(Clock& clock, QObject* parent) : QObject(parent), client_(createApiHttpClient(clock)) {}

}  // namespace nolu
