/*
 * Talks to the webhook endpoints and turns their replies into rows or a message to show. Each call
 * sends one request and passes the reply through webhookCode, which splits three ways: none gives
 * the caller's generic text, a non-zero code gives the server's msg when there is one, and 0 is
 * success. The two list calls then read `data.items` into rows. The text helpers between them
 * check a webhook's URL and build the usage document around it.
 */
#include "settings/webhooks/SessionWebhooks.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/text/PercentCodec.h"
#include "settings/devices/DeviceSessions.h"
#include "settings/rest/SettingsReply.h"

#include <QUrl>

namespace nolu {
namespace {

// The reply's code: -1 when the body or the key is missing; none when it is
// there but no integer (the caller's generic failure).
std::optional<qint64> webhookCode(const HttpResult& reply) {
  // A refusal's body says why (its code and msg); a failure without one is
  // the caller's generic failure.
  const Json& body = replyBody(reply);
  const bool hasCode = body.is_object() && body.contains("code");
  if (!reply.ok() && !hasCode) return std::nullopt;
  // A successful exchange without a code must not pass for success: -1 is non-zero, so the callers
  // still show the body's msg if it has one.
  if (!hasCode) return -1;
  const Json& code = body["code"];
  // The string "0" ends here too, so only a JSON integer can report success.
  if (!code.is_number_integer() && !code.is_number_unsigned()) return std::nullopt;
  const qint64 value = code.get<qint64>();
  // A failed exchange is no success even with a code of 0.
  if (!reply.ok() && value == 0) return std::nullopt;
  return value;
}

// A msg that is missing, null or empty text gives the fallback, so a failure is not shown as a
// blank toast as long as the fallback has text.
QString msgOr(const HttpResult& reply, const QString& fallback) {
  const Json& body = replyBody(reply);
  if (body.is_object() && body.contains("msg") && !body["msg"].is_null()) {
    const QString msg = jsonTextForm(body["msg"]);
    if (!msg.isEmpty()) return msg;
  }
  return fallback;
}

// Encoding keeps a "/" or "?" inside the id from changing which path is called.
QString webhookPath(const QString& id) { return QStringLiteral("/api/webhooks/") + encodeUriComponent(id.trimmed()); }

}  // namespace

ChatWebhook ChatWebhook::fromJson(const Json& o, const QDateTime& now) {
  ChatWebhook w;
  w.id = jsonTextOrEmpty(jsonField(o, "id"));
  w.url = jsonTextOrEmpty(jsonField(o, "url"));
  w.created_at = readIsoDateTime(jsonField(o, "created_at")).value_or(now.toLocalTime());
  w.expires_at = readIsoDateTime(jsonField(o, "expires_at"));
  w.last_used_at = readIsoDateTime(jsonField(o, "last_used_at"));
  const Json& status = jsonField(o, "status");
  // A missing status keeps the default "active", so such a webhook does not count as expired.
  if (!status.is_null()) w.status = jsonTextForm(status);
  return w;
}

std::optional<WebhookIntegration> WebhookIntegration::fromJson(const Json& o) {
  WebhookIntegration w;
  w.id = trimmedText(jsonField(o, "id"));
  w.session_id = trimmedText(jsonField(o, "session_id"));
  w.session_title = trimmedText(jsonField(o, "session_title"));
  const Json& type = jsonField(o, "session_type");
  if (!type.is_null()) {
    // A missing type keeps the default 2, while one of another JSON type rejects the row, and with
    // it the whole list in listAll.
    if (!type.is_number_integer() && !type.is_number_unsigned()) return std::nullopt;
    w.session_type = type.get<qint64>();
  }
  w.url = trimmedText(jsonField(o, "url"));
  w.created_at = readIsoDateTime(jsonField(o, "created_at"));
  return w;
}

QString formatWebhookTime(const std::optional<QDateTime>& time, const QString& fallback) {
  return formatLocalTime(time, fallback);
}

// The zone is converted before formatting, since the Z is only appended as text: 20:00 at UTC+8 is
// written as 12:00:00.000Z.
QString webhookExpiryText(const QDateTime& localTime) {
  return localTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Decides whether a URL may enter the help text. The length limit counts UTF-16 units after
// trimming, so 2048 passes and 2049 does not; the characters are checked before the URL is parsed,
// and scheme and host after it.
bool isPlainWebhookUrl(const QString& url) {
  const QString u = url.trimmed();
  if (u.isEmpty() || u.size() > 2048) return false;
  for (const QChar c : u) {
    // A line break would end the pasted command early; other controls and
    // direction marks hide what the line really holds.
    const char16_t v = c.unicode();
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F) || v == 0x2028 || v == 0x2029 || c.category() == QChar::Other_Format)
      return false;
  }
  const QUrl parsed(u, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
         !parsed.host().isEmpty();
}

QString shellSingleQuoted(const QString& text) {
  QString out = text;
  // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString webhookHelpText(const QString& url) {
  // The check trims its own copy, so the URL is trimmed again here and the text carries the same
  // form that was checked.
  if (!isPlainWebhookUrl(url)) return {};
  const QString u = url.trimmed();
  return i18n("chat_webhook_help_intro") + QStringLiteral("\n\n1. ") + i18n("chat_webhook_help_step1") +
         QStringLiteral("\n2. ") + i18n("chat_webhook_help_step2") + QStringLiteral("\n3. ") +
         i18n("chat_webhook_help_step3") + QStringLiteral("\n\nURL:\n") + u +
         QStringLiteral("\n\ncurl:\ncurl -X POST ") + shellSingleQuoted(u) +
         QStringLiteral(
             " \\\n  -H 'Content-Type: application/json' \\\n  -d '{\n    \"content\": \"hello from "
             "webhook\",\n    \"msg_type\": \"text\",\n    \"client_msg_id\": \"ext-001\"\n  }'\n\nJSON:\n{\n  "
             "\"content\": \"hello from webhook\",\n  \"msg_type\": \"text\",\n  \"client_msg_id\": "
             "\"ext-001\"\n}\n");
}

// The client is taken over and used at once, so it must not be null. Both limits apply to every
// call made through it.
SessionWebhooksClient::SessionWebhooksClient(std::unique_ptr<HttpClient> client) : client_(std::move(client)) {
  client_->setConnectTimeoutMs(kTimeoutMs);
  client_->setReceiveTimeoutMs(kTimeoutMs);
}

// Parameters are taken by value because the coroutine still reads `now` after the wait, when a
// caller's reference could be gone.
QCoro::Task<std::pair<std::optional<std::vector<ChatWebhook>>, QString>> SessionWebhooksClient::listOfSession(
    QString sessionId, QDateTime now) {
  const QString fallback = i18n("chat_webhook_load_failed");
  HttpRequest request = HttpRequest::get(QStringLiteral("/api/sessions/") + encodeUriComponent(sessionId.trimmed()) +
                                         QStringLiteral("/webhooks"));
  const HttpResult reply = co_await client_->send(std::move(request));
  const std::optional<qint64> code = webhookCode(reply);
  if (!code) co_return {std::nullopt, fallback};
  if (*code != 0) co_return {std::nullopt, msgOr(reply, fallback)};
  std::vector<ChatWebhook> out;
  const Json& items = jsonField(jsonField(reply.response().data, "data"), "items");
  // A success reply whose items are missing or no array gives an empty list, not a failure.
  if (items.is_array()) {
    for (const Json& item : items) {
      // One item that is no object fails the whole list; listAll skips such an item instead.
      if (!item.is_object()) co_return {std::nullopt, fallback};
      out.push_back(ChatWebhook::fromJson(item, now));
    }
  }
  co_return {std::move(out), QString()};
}

QCoro::Task<WebhookOutcome> SessionWebhooksClient::create(QString sessionId, std::optional<QDateTime> expiresAt) {
  const QString fallback = i18n("chat_webhook_create_failed");
  Json body = Json::object();
  body["session_id"] = sessionId.toStdString();
  // Without an expiry the key is left out of the body altogether, not sent as null.
  if (expiresAt) body["expires_at"] = webhookExpiryText(*expiresAt).toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/api/webhooks"), std::move(body));
  const HttpResult reply = co_await client_->send(std::move(request));
  const std::optional<qint64> code = webhookCode(reply);
  if (!code) co_return WebhookOutcome{false, fallback};
  if (*code != 0) co_return WebhookOutcome{false, msgOr(reply, fallback)};
  co_return WebhookOutcome{true, QString()};
}

QCoro::Task<WebhookOutcome> SessionWebhooksClient::remove(QString webhookId, QString fallback) {
  // A blank id would leave the path as "/api/webhooks/" with no webhook named, so it fails without
  // a request.
  if (webhookId.trimmed().isEmpty()) co_return WebhookOutcome{false, fallback};
  HttpRequest request = HttpRequest::del(webhookPath(webhookId));
  const HttpResult reply = co_await client_->send(std::move(request));
  const std::optional<qint64> code = webhookCode(reply);
  if (!code) co_return WebhookOutcome{false, fallback};
  if (*code != 0) co_return WebhookOutcome{false, msgOr(reply, fallback)};
  co_return WebhookOutcome{true, QString()};
}

QCoro::Task<std::pair<std::optional<std::vector<WebhookIntegration>>, QString>> SessionWebhooksClient::listAll() {
  const QString fallback = i18n("settings_webhook_load_failed");
  HttpRequest request = HttpRequest::get(QStringLiteral("/api/webhooks"));
  // One page is requested and no further one follows, so the result holds at most what the server
  // returns for these two values.
  request.query = {{QStringLiteral("limit"), QStringLiteral("200")}, {QStringLiteral("offset"), QStringLiteral("0")}};
  const HttpResult reply = co_await client_->send(std::move(request));
  const std::optional<qint64> code = webhookCode(reply);
  if (!code) co_return {std::nullopt, fallback};
  if (*code != 0) co_return {std::nullopt, msgOr(reply, fallback)};
  std::vector<WebhookIntegration> out;
  const Json& items = jsonField(jsonField(reply.response().data, "data"), "items");
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      std::optional<WebhookIntegration> row = WebhookIntegration::fromJson(item);
      // A row that cannot be read fails the load with the generic text, so rows collected so far
      // are dropped rather than shown as a partial list.
      if (!row) co_return {std::nullopt, fallback};
      out.push_back(std::move(*row));
    }
  }
  co_return {std::move(out), QString()};
}

}  // namespace nolu
