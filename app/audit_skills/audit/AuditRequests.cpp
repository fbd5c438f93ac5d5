/*
 * Builds the payloads of the three audit commands and sends them over the IM service. Each request
 * method fills an AuditRequest with the fields its command uses, and requestAndWait turns that
 * into JSON, waits for the reply and wraps the outcome in an AuditReply. Failures come in two
 * layers: a request that failed carries a message in the reply, while an error inside a delivered
 * payload is found by auditRequestErrorText, which callers must ask separately.
 */
#include "audit_skills/audit/AuditRequests.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/ImService.h"

namespace nolu {
namespace {

// An empty text is treated like a missing one: the key is left out and not sent as "".
void putText(Json& payload, const char* key, const std::optional<QString>& text) {
  if (text && !text->isEmpty()) payload[key] = text->toStdString();
}

// Only a missing number is left out; 0 is sent.
void putInt(Json& payload, const char* key, const std::optional<qint64>& number) {
  if (number) payload[key] = *number;
}

}  // namespace

// The session and message ids are sent even when empty; the other fields appear only when set, so
// one builder serves all three commands.
Json auditRequestPayload(const AuditRequest& r) {
  Json payload = Json::object();
  payload["session_id"] = r.sessionId.toStdString();
  payload["msg_id"] = r.msgId.toStdString();
  putText(payload, "agent_id", r.agentId);
  putInt(payload, "revision", r.revision);
  putText(payload, "cursor", r.cursor);
  putInt(payload, "limit", r.limit);
  putText(payload, "content_id", r.contentId);
  putInt(payload, "max_bytes", r.maxBytes);
  return payload;
}

// The code alone decides: a message without a code is no error, and a code without a message gets
// a general text. Code "E1" with message "gone" gives "E1: gone".
std::optional<QString> auditRequestErrorText(const Json& payload) {
  const std::optional<QString> code = looseText(jsonField(payload, "error_code"));
  if (!code) return std::nullopt;
  const QString message =
      looseText(jsonField(payload, "error_message")).value_or(i18n("chat_audit_detail_request_failed"));
  return *code + QStringLiteral(": ") + message;
}

QString auditFailureText(const QString& message) { return QStringLiteral("Exception: ") + message; }

QCoro::Task<AuditReply> AuditRequests::requestAndWait(AuditRequest request) {
  const QString cmd = request.cmd;
  RequestOutcome outcome =
      co_await im_->request(cmd, auditRequestPayload(request), i18n("chat_audit_detail_send_request_failed"),
                            i18n("chat_audit_detail_request_timeout"), kReplyTimeoutMs);
  // A failed outcome gives a reply without a payload, so callers check ok() before they read it. A
  // successful one is passed on without a look at error_code.
  if (!outcome.ok) co_return AuditReply{std::nullopt, outcome.error};
  co_return AuditReply{std::move(outcome.value), {}};
}

// The arguments are taken by value, so the coroutine's frame holds its own copies and does not
// depend on the caller's members during the wait.
QCoro::Task<AuditReply> AuditRequests::requestManifest(std::optional<QString> agentId, QString msgId,
                                                       QString sessionId) {
  AuditRequest r;
  r.cmd = QStringLiteral("audit_get_manifest");
  r.sessionId = sessionId;
  r.msgId = msgId;
  r.agentId = agentId;
  co_return co_await requestAndWait(std::move(r));
}

// An empty cursor is left out of the payload, which is how the first page is asked for; later
// calls pass the next_cursor of the page before.
QCoro::Task<AuditReply> AuditRequests::requestSpans(std::optional<QString> agentId, std::optional<QString> cursor,
                                                    QString msgId, std::optional<qint64> revision, QString sessionId) {
  AuditRequest r;
  r.cmd = QStringLiteral("audit_list_spans");
  r.sessionId = sessionId;
  r.msgId = msgId;
  r.agentId = agentId;
  r.revision = revision;
  r.cursor = cursor;
  r.limit = kSpanPageSize;
  co_return co_await requestAndWait(std::move(r));
}

// The one command that sets contentId and maxBytes. The size limit comes from the caller, whereas
// the span page size is fixed here.
QCoro::Task<AuditReply> AuditRequests::requestContentChunk(std::optional<QString> agentId, QString contentId,
                                                           std::optional<QString> cursor, qint64 maxBytes,
                                                           QString msgId, std::optional<qint64> revision,
                                                           QString sessionId) {
  AuditRequest r;
  r.cmd = QStringLiteral("audit_get_content_chunk");
  r.sessionId = sessionId;
  r.msgId = msgId;
  r.agentId = agentId;
  r.revision = revision;
  r.cursor = cursor;
  r.contentId = contentId;
  r.maxBytes = maxBytes;
  co_return co_await requestAndWait(std::move(r));
}

}  // namespace nolu
