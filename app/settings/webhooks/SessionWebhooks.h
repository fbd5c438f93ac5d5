#pragma once

#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// One webhook of a session: a URL the server issued that outside systems
// post messages to.
struct ChatWebhook {
  QString id;
  QString url;
  QDateTime created_at;  // the current time when the reply has none
  std::optional<QDateTime> expires_at;
  std::optional<QDateTime> last_used_at;
  QString status = QStringLiteral("active");
  bool expired() const { return status == QLatin1String("expired"); }

  static ChatWebhook fromJson(const Json& object, const QDateTime& now);
};

// One row of the integrations page: a webhook of any of the user's sessions.
struct WebhookIntegration {
  QString id;
  QString session_id;
  QString session_title;
  qint64 session_type = 2;
  QString url;
  std::optional<QDateTime> created_at;

  // None when `session_type` is present and not an integer.
  static std::optional<WebhookIntegration> fromJson(const Json& object);
};

// "yyyy-MM-dd HH:mm" in local time, or the fallback for none.
QString formatWebhookTime(const std::optional<QDateTime>& time, const QString& fallback);
// The usage document of a webhook: the steps, the URL, a curl call and the
// JSON body an outside system posts. The URL goes into the command quoted
// for the shell; empty for a URL that is no plain http(s) address (a line
// break, a control character), which is never put in a command.
QString webhookHelpText(const QString& url);
bool isPlainWebhookUrl(const QString& url);
// `text` as one word of a POSIX shell command, in single quotes.
QString shellSingleQuoted(const QString& text);
// The expiry as the server takes it: UTC, milliseconds, a trailing Z.
QString webhookExpiryText(const QDateTime& localTime);

// What a webhook call came to: ok, or the text to show.
struct WebhookOutcome {
  bool ok = false;
  QString message;  // the server's msg, or the caller's fallback
};

// The webhook REST calls. Ids go into paths percent-encoded; the client has
// 10 s time-outs, so a stalled server ends in a failure instead of a spinner.
class SessionWebhooksClient {
 public:
  static constexpr qint64 kTimeoutMs = 10'000;
  explicit SessionWebhooksClient(std::unique_ptr<HttpClient> client);
  HttpClient* httpClient() const { return client_.get(); }

  // GET "/api/sessions/<id>/webhooks": the webhooks, or none with the message.
  QCoro::Task<std::pair<std::optional<std::vector<ChatWebhook>>, QString>> listOfSession(QString sessionId,
                                                                                         QDateTime now);
  // POST "/api/webhooks" {session_id[, expires_at]}.
  QCoro::Task<WebhookOutcome> create(QString sessionId, std::optional<QDateTime> expiresAt);
  // DELETE "/api/webhooks/<id>".
  QCoro::Task<WebhookOutcome> remove(QString webhookId, QString fallback);
  // GET "/api/webhooks?limit=200&offset=0".
  QCoro::Task<std::pair<std::optional<std::vector<WebhookIntegration>>, QString>> listAll();

 private:
  std::unique_ptr<HttpClient> client_;
};

}  // namespace nolu
