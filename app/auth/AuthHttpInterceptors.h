#pragma once

#include "core/Liveness.h"
#include "core/http/HttpClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

namespace nolu {

class AuthSession;
class Translations;

// The HTTP set-up every REST service attaches to: the API base URL in use,
// the locale header, the bearer header with a token kept valid for 300 s
// more, and on HTTP 401 one shared forced refresh and one replay.
class AuthHttpInterceptors : public QObject {
  Q_OBJECT

 public:
  // ownClient: the auth service's own client, whose base URL is the one in
  // use.
  AuthHttpInterceptors(AuthSession& session, HttpClient& ownClient, Translations& translations,
                       QObject* parent = nullptr);
  ~AuthHttpInterceptors() override;

  // Gives the client the API base URL in use and the auth interceptors. The
  // client must outlive its requests; a destroyed client is skipped.
  void attachHttpClient(HttpClient* client);
  void installAuthInterceptor(HttpClient* client);
  void installLocaleInterceptor(HttpClient* client);
  // Changes the base URL of the own client and of every attached client.
  // An empty URL changes nothing (true); a URL the client refuses gives false.
  bool setApiBaseUrl(const QString& url);
  QCoro::Task<HttpResult> retryWithNewToken(HttpClient* client, HttpRequest request, QString token);
  // The X-App-Locale value for the current interface locale.
  QString localeTag() const;
  int attachedClientCount() const { return int(attachedClients_.size()); }

 Q_SIGNALS:
  void apiBaseUrlChanged(const QString& url);

 private:
  QCoro::Task<InterceptorVerdict> onRequest(HttpRequest request);
  QCoro::Task<InterceptorVerdict> onError(HttpClient* client, HttpError error);

  AuthSession& session_;
  HttpClient& client_;
  Translations& translations_;
  std::vector<QPointer<HttpClient>> attachedClients_;
  AliveFlag alive_;
};

// The X-App-Locale value of a locale given as language and country codes:
// deprecated subtags replaced ("iw" → "he", "BU" → "MM"), "zh-CN" when there
// is no language.
QString localeTagFor(const QString& languageCode, const QString& countryCode);

}  // namespace nolu
