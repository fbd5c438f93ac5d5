#pragma once

#include "core/json/Json.h"
#include "sessions/rest/SessionRestResults.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

class SessionService;

// The reads of the session REST API: a list page, the whole list, the
// detail of one session and the incremental sync. Made for one call over the
// SessionService whose client, chain and caches it uses; every outcome
// becomes a result record, nothing throws.
class SessionRestClient {
 public:
  static constexpr int kFullListPageSize = 200;
  static constexpr int kSyncPageSize = 200;
  // Bounds on what one run reads from a server (the listing is otherwise
  // paged to its end, the sync follows has_more).
  static constexpr int kMaxListedSessions = 100'000;
  static constexpr int kMaxSyncPages = 500;

  explicit SessionRestClient(SessionService& service) : service_(service) {}

  // limit 0 or less: 40; a negative offset: 0.
  QCoro::Task<SessionListResult> fetchSessionPage(int limit, qint64 offset);
  // Every page of 200 until the server says no more.
  QCoro::Task<SessionListResult> fetchAllSessions();
  QCoro::Task<SessionDetailResult> fetchDetail(QString sessionId);
  // One sync request from the cursor (negative: 0).
  QCoro::Task<SessionSyncResult> syncSince(qint64 cursor);
  // Sync requests from the cursor while the server reports more, each from
  // the previous reply's cursor; stops at a failure (keeping what was read,
  // not ok) or when the cursor stops moving.
  QCoro::Task<SessionSyncResult> syncToEnd(qint64 cursor);

  // One element of data.list; none for a non-object or a blank session_id.
  static std::optional<SessionSummary> parseSummary(const Json& value) { return SessionSummary::parse(value); }

 private:
  // Static: it outlives the short-lived client that queued it.
  static QCoro::Task<SessionDetailResult> requestDetail(SessionService* service, QString sessionId);

  SessionService& service_;
};

}  // namespace nolu
