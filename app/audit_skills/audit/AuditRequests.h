#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

class ImService;

// The reply of one audit request: the payload map (server failures travel
// inside it, read with auditRequestErrorText), or the text of a request
// that was not sent or timed out.
struct AuditReply {
  std::optional<Json> payload;
  QString failure;  // set when payload is none

  bool ok() const { return payload.has_value(); }
};

// One audit request: its kind and the payload values; optional ones are left
// out of the packet when missing (and texts also when empty).
struct AuditRequest {
  QString cmd;
  QString sessionId;
  QString msgId;
  std::optional<QString> agentId;
  std::optional<qint64> revision;
  std::optional<QString> cursor;
  std::optional<qint64> limit;
  std::optional<QString> contentId;
  std::optional<qint64> maxBytes;
};

// The packet payload of a request, keys in the order the service reads them.
Json auditRequestPayload(const AuditRequest& request);

// The failure a reply payload reports: its `error_code`, ": " and its
// `error_message` (a generic text when that is missing); none when the
// payload has no error code (a message alone is no failure).
std::optional<QString> auditRequestErrorText(const Json& payload);

// How a failed request reads where its failure is put into a text.
QString auditFailureText(const QString& message);

// The three audit requests of a page over the IM link: each waits 15 s for
// its reply, which the link matches by seq. A small value: a read that
// outlives its page keeps its own copy.
class AuditRequests {
 public:
  static constexpr qint64 kReplyTimeoutMs = 15'000;
  static constexpr qint64 kSpanPageSize = 50;

  explicit AuditRequests(ImService& im) : im_(&im) {}

  QCoro::Task<AuditReply> requestManifest(std::optional<QString> agentId, QString msgId, QString sessionId);
  QCoro::Task<AuditReply> requestSpans(std::optional<QString> agentId, std::optional<QString> cursor, QString msgId,
                                       std::optional<qint64> revision, QString sessionId);
  QCoro::Task<AuditReply> requestContentChunk(std::optional<QString> agentId, QString contentId,
                                              std::optional<QString> cursor, qint64 maxBytes, QString msgId,
                                              std::optional<qint64> revision, QString sessionId);

  // Sends the request and waits for its reply.
  QCoro::Task<AuditReply> requestAndWait(AuditRequest request);

 private:
  ImService* im_;
};

}  // namespace nolu
