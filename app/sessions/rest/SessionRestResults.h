#pragma once

#include "core/json/Json.h"
#include "sessions/records/SessionSummary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// A list page, or the whole listing read page by page.
struct SessionListResult {
  QList<SessionSummary> items;
  // One page: it was read. The listing: every page was read and the server
  // reported no more.
  bool ok = false;
  bool hasMore = false;  // the last page's has_more was the JSON value true
  qint64 nextOffset = 0;
  int httpStatus = 0;  // 0: no reply
  bool rateLimited = false;
  bool networkError = false;  // no reply at all
  qint64 cursor = 0;          // the (first) page's sync cursor; 0 when not read
};

// One incremental sync reply (or every reply of a run that followed has_more).
struct SessionSyncResult {
  QList<SessionSummary> items;
  QStringList deletedSessionIds;
  bool ok = false;
  qint64 cursor = 0;
  bool hasMore = false;
  int httpStatus = 0;
  bool rateLimited = false;
  bool networkError = false;
};

// Business codes of the session calls besides the server's own.
inline constexpr qint64 kSessionCodeIdRequired = 10003;
inline constexpr qint64 kSessionCodeRateLimited = 10005;
inline constexpr qint64 kSessionCodeAccessLost = 4003;
inline constexpr qint64 kSessionCodeNotFound = 4004;
inline constexpr qint64 kSessionCodeFailed = 50001;

struct SessionDetailResult {
  std::optional<Json> data;  // the reply's data object
  // 0 on success. 4003/4004 only when the server's envelope says so (a bare
  // HTTP 403/404 from a proxy is a plain failure, 50001); 50001 also when no
  // reply arrived (with networkError), so 0 never means a failure.
  qint64 code = 0;
  int httpStatus = 0;
  QString message;
  bool networkError = false;

  bool succeeded() const { return code == 0 && data.has_value(); }
  // The server said the user may no longer see this session.
  bool accessLost() const { return code == kSessionCodeAccessLost || code == kSessionCodeNotFound; }
  bool operator==(const SessionDetailResult&) const = default;
};

}  // namespace nolu
