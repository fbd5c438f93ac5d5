/*
 * Reads the outcome of a failed request as a numeric code, a text to show or a yes/no answer,
 * without keeping any state. There are two parallel sets of rules, one for agents and one for
 * categories. In each, the describe function hands an object body to the body-text function and
 * otherwise falls back on the reply's status line or the error itself. Code 50001 stands for every
 * body whose code cannot be read.
 */
#include "agents/service/AgentFailures.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <cmath>

namespace nolu {

qint64 agentReadResponseCode(const Json& body) {
  if (!body.is_object()) return 50001;
  const Json& code = jsonField(body, "code");
  if (code.is_number_integer()) return readJsonInt(code);
  if (code.is_number_float()) {
    // Cuts towards zero, so 10005.9 reads as 10005. The bound is tested before the cast because
    // converting a double beyond the range of qint64 is undefined; NaN fails the comparison too
    // and gives 50001.
    const double d = std::trunc(code.get<double>());
    return std::abs(d) < 9.2e18 ? qint64(d) : 50001;
  }
  if (code.is_string()) {
    bool ok = false;
    // The whole trimmed text must be an integer: " 10005 " gives 10005, while "10005.0" and ""
    // fall through to 50001.
    const qint64 v = QString::fromStdString(code.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return v;
  }
  return 50001;
}

QString agentErrorTextFromBody(const Translations& texts, const Json& body) {
  if (body.is_object()) {
    // Tested before msg, so the translated rate-limit text wins over whatever the server wrote.
    if (agentReadResponseCode(body) == 10005) return texts.text(QStringLiteral("auth_error_rate_limit"));
    if (body.contains("msg")) return jsonTextOrEmpty(body["msg"]);
  }
  return texts.text(QStringLiteral("common_unknown_error"));
}

QString agentDescribeError(const Translations& texts, const HttpError& error, const QString& baseUrl) {
  if (error.response) {
    const HttpResponse& r = *error.response;
    // An object body outranks the status: a 429 whose body has a msg and another code than 10005
    // shows that msg.
    if (r.data.is_object()) return agentErrorTextFromBody(texts, r.data);
    if (r.statusCode == 429) return texts.text(QStringLiteral("auth_error_rate_limit"));
    return QStringLiteral("HTTP %1: %2").arg(r.statusCode).arg(r.reasonPhrase);
  }
  switch (error.kind) {
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::ReceiveTimeout:
      return texts.text(QStringLiteral("agent_error_timeout"));
    case HttpErrorKind::ConnectionError:
      return texts.text(QStringLiteral("agent_error_connection_failed")).arg(baseUrl);
    default:
      return error.message.isEmpty() ? httpErrorKindName(error.kind) : error.message;
  }
}

qint64 categoryReadResponseCode(const Json& body) {
  if (!body.is_object()) return 50001;
  const Json& code = jsonField(body, "code");
  if (code.is_number_integer()) return readJsonInt(code);
  // Reals have no branch here: 10005.0 gives 50001, where the agent reader gives 10005.
  if (code.is_string()) {
    bool ok = false;
    const qint64 v = QString::fromStdString(code.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return v;
  }
  return 50001;
}

QString categoryErrorTextFromBody(const Translations& texts, const Json& body) {
  if (body.is_object() && body.contains("msg")) return jsonTextOrEmpty(body["msg"]);
  return texts.text(QStringLiteral("common_unknown_error"));
}

QString categoryDescribeError(const Translations& texts, const HttpError& error) {
  if (error.response) {
    const HttpResponse& r = *error.response;
    if (r.data.is_object()) return categoryErrorTextFromBody(texts, r.data);
    return QStringLiteral("HTTP %1: %2").arg(r.statusCode).arg(r.reasonPhrase);
  }
  return error.message.isEmpty() ? httpErrorKindName(error.kind) : error.message;
}

bool agentFailureIsUnauthorized(int status, const Json& body) {
  return status == 401 || (body.is_object() && agentReadResponseCode(body) == 10001);
}

bool agentReplySucceeded(const HttpResponse& reply) {
  if (reply.statusCode != 200 || !reply.data.is_object()) return false;
  const Json& code = jsonField(reply.data, "code");
  // Compares as numbers, so 0.0 passes too; the text "0" does not, although agentReadResponseCode
  // reads it as 0.
  return code.is_number() && code == Json(0);
}

}  // namespace nolu
