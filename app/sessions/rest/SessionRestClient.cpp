/*
 * Fetches the session list, the changes since a cursor, and single session details through the
 * HttpClient owned by a SessionService. fetchAllSessions and syncToEnd repeat the single-page
 * calls and stop when a page fails, when the server reports the end, when progress stops or at a
 * fixed bound. fetchDetail asks the service's caches first and then hands requestDetail to it as a
 * shared request. Failures come back in the result's fields, so callers check those and not an
 * exception.
 */
#include "sessions/rest/SessionRestClient.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "sessions/rest/SessionIds.h"
#include "sessions/rest/SessionService.h"

#include <QSet>

namespace nolu {
namespace {

QString unknownErrorText() { return i18n("common_unknown_error"); }

// The envelope's code is the number 0 (not "0", not missing).
bool codeIsZero(const Json& body) {
  if (!body.is_object()) return false;
  const Json& code = jsonField(body, "code");
  return code.is_number() && code.get<double>() == 0.0;
}

// The fallback serves a body that is not a map, a null msg and an empty one. A msg of spaces only
// is returned as it is.
QString bodyMessage(const Json& body, const QString& fallback) {
  if (!body.is_object()) return fallback;
  const Json& msg = jsonField(body, "msg");
  if (msg.is_null()) return fallback;
  const QString text = jsonTextForm(msg);
  return text.isEmpty() ? fallback : text;
}

QList<SessionSummary> parseItems(const Json& list) {
  QList<SessionSummary> items;
  if (!list.is_array()) return items;
  items.reserve(qsizetype(list.size()));
  for (const Json& element : list) {
    // Unusable elements are dropped, so the result can be shorter than the server's list; paging
    // must not count these items.
    if (auto s = SessionSummary::parse(element)) items.append(std::move(*s));
  }
  return items;
}

// What a failed list or sync request reports: status, 429, and whether any
// reply came; the message goes to the log with the caller's prefix.
struct Refusal {
  int status = 0;
  bool rateLimited = false;
  bool networkError = false;
};

// Handles two cases: a reply that arrived but was not accepted, and an HttpError with or without a
// reply. A 200 reply with business code 5, for example, gives status 200 with both flags off, so
// the status alone does not tell success.
Refusal refusalOf(const HttpResult& result, const QString& failedPrefix, const QString& errorPrefix) {
  Refusal r;
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    diagnosticLog(failedPrefix + bodyMessage(reply.data, unknownErrorText()));
    r.status = reply.statusCode;
  } else {
    const HttpError& error = result.error();
    const QString own = error.message.isEmpty() ? unknownErrorText() : error.message;
    // The server's msg is preferred, then the error's own message, then the generic text.
    diagnosticLog(errorPrefix + (error.response ? bodyMessage(error.response->data, own) : own));
    r.status = error.statusCode();
    r.networkError = !error.response.has_value();
  }
  // Taken from the final status, so a 429 is recognised whichever branch delivered it.
  r.rateLimited = r.status == 429;
  return r;
}

}  // namespace

QCoro::Task<SessionListResult> SessionRestClient::fetchSessionPage(int limit, qint64 offset) {
  const int pageLimit = limit <= 0 ? SessionService::kListPageSize : limit;
  const qint64 from = std::max<qint64>(0, offset);
  SessionListResult out;
  // Set before anything can fail, so a failed page hands back the offset it was asked for and the
  // caller can retry from there.
  out.nextOffset = from;
  HttpClient* client = service_.httpClient();
  if (!client) {
    diagnosticLog(QStringLiteral("Fetch session snapshots unexpected error: the session service has not started"));
    // No request was sent, so this 200 is not a server status; networkError is what marks the
    // failure.
    out.httpStatus = 200;
    out.networkError = true;
    co_return out;
  }
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/list"));
  request.query = {{QStringLiteral("limit"), QString::number(pageLimit)},
                   {QStringLiteral("offset"), QString::number(from)}};
  // Kept as a named local because the JSON references below point into it.
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok() && result.response().statusCode == 200 && codeIsZero(result.response().data)) {
    const Json& data = jsonField(result.response().data, "data");
    out.httpStatus = 200;
    // The second arm is a temporary, so the conditional yields a copy of the list; binding it to
    // this reference keeps it alive to the end of the block.
    const Json& list = data.is_object() ? jsonField(data, "list") : Json();
    // A 200 reply without a list array returns before ok is set, with neither the rate-limit nor
    // the network flag raised.
    if (!list.is_array()) co_return out;
    out.items = parseItems(list);
    out.ok = true;
    out.hasMore = jsonField(data, "has_more").is_boolean() && jsonField(data, "has_more").get<bool>();
    // Counts the raw elements, not the parsed items. From offset 100, a list of 50 with 2 unusable
    // entries leads to 150; counting the 48 items would fetch two rows again.
    out.nextOffset = from + qint64(list.size());
    out.cursor = readJsonInt(jsonField(data, "cursor"));
    co_return out;
  }
  const Refusal r =
      refusalOf(result, QStringLiteral("Fetch session types failed: "), QStringLiteral("Fetch session types error: "));
  out.httpStatus = r.status;
  out.rateLimited = r.rateLimited;
  out.networkError = r.networkError;
  co_return out;
}

QCoro::Task<SessionListResult> SessionRestClient::fetchAllSessions() {
  SessionListResult out;
  // Starts as true so that the loop is entered; afterwards each page sets it.
  out.hasMore = true;
  out.httpStatus = 200;
  bool failed = false;
  bool first = true;
  QSet<QString> seen;
  // Paged to the end: a fixed page count would leave large accounts never
  // complete. Bounded by the item cap and by an offset that must move.
  while (out.hasMore) {
    // Tested between pages, so the last page appended may take the list past the cap. The sessions
    // gathered so far are still returned, but not as ok.
    if (out.items.size() >= kMaxListedSessions) {
      diagnosticLog(QStringLiteral("⚠️ Session listing stopped at %1 sessions").arg(kMaxListedSessions));
      failed = true;
      break;
    }
    const SessionListResult page = co_await fetchSessionPage(kFullListPageSize, out.nextOffset);
    out.httpStatus = page.httpStatus;
    out.rateLimited = page.rateLimited;
    out.networkError = page.networkError;
    if (!page.ok) {
      failed = true;
      break;
    }
    // The first page's cursor is kept and later ones are ignored, so a sync starting from it can
    // still report what changed while the other pages were being read.
    if (first) out.cursor = page.cursor;
    first = false;
    qsizetype fresh = 0;
    // Known ids are counted, not removed: a page with at least one new id is appended whole, so a
    // session that moved between pages can appear twice in the result.
    for (const SessionSummary& s : page.items) {
      if (!seen.contains(s.session_id)) {
        seen.insert(s.session_id);
        ++fresh;
      }
    }
    // A page without items is exempt, since all its elements may have been unusable while the
    // offset still moved on.
    if (!page.items.isEmpty() && fresh == 0) {
      // The same page again: a server that never ends its list.
      failed = true;
      break;
    }
    out.items.append(page.items);
    out.hasMore = page.hasMore;
    // Has to be worked out before nextOffset is overwritten on the next line.
    const bool moved = page.nextOffset > out.nextOffset;
    out.nextOffset = page.nextOffset;
    if (!moved) break;  // an empty page: whatever has_more says, nothing follows
  }
  // Complete only if the server itself ended the list. An empty page that still claims has_more
  // leaves hasMore set and therefore ends as not ok.
  out.ok = !failed && !out.hasMore;
  co_return out;
}

QCoro::Task<SessionSyncResult> SessionRestClient::syncSince(qint64 cursor) {
  SessionSyncResult out;
  HttpClient* client = service_.httpClient();
  if (!client) {
    diagnosticLog(QStringLiteral("Fetch session sync unexpected error: the session service has not started"));
    out.httpStatus = 200;
    out.networkError = true;
    co_return out;
  }
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/sync"));
  // A negative cursor is sent as 0.
  request.query = {{QStringLiteral("since"), QString::number(std::max<qint64>(0, cursor))},
                   {QStringLiteral("limit"), QString::number(kSyncPageSize)}};
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok() && result.response().statusCode == 200 && codeIsZero(result.response().data)) {
    const Json& data = jsonField(result.response().data, "data");
    out.httpStatus = 200;
    if (!data.is_object()) co_return out;
    // Unlike the list page, a missing list is no failure here: parseItems gives no items, and a
    // reply that carries only deletions still counts.
    out.items = parseItems(jsonField(data, "list"));
    if (const Json& deleted = jsonField(data, "deleted_session_ids"); deleted.is_array()) {
      for (const Json& id : deleted) {
        // Null and blank ids are left out, and the others are trimmed, so " s1 " is reported as
        // "s1".
        if (id.is_null()) continue;
        const QString text = jsonTextForm(id).trimmed();
        if (!text.isEmpty()) out.deletedSessionIds.append(text);
      }
    }
    out.cursor = readJsonInt(jsonField(data, "cursor"));
    out.hasMore = jsonField(data, "has_more").is_boolean() && jsonField(data, "has_more").get<bool>();
    out.ok = true;
    co_return out;
  }
  const Refusal r =
      refusalOf(result, QStringLiteral("Fetch session sync failed: "), QStringLiteral("Fetch session sync error: "));
  out.httpStatus = r.status;
  out.rateLimited = r.rateLimited;
  out.networkError = r.networkError;
  co_return out;
}

QCoro::Task<SessionSyncResult> SessionRestClient::syncToEnd(qint64 cursor) {
  SessionSyncResult out;
  qint64 from = std::max<qint64>(0, cursor);
  // When the page bound is reached the result is still ok, with hasMore true and the cursor to
  // continue from.
  for (int page = 0; page < kMaxSyncPages; ++page) {
    SessionSyncResult reply = co_await syncSince(from);
    out.httpStatus = reply.httpStatus;
    out.rateLimited = reply.rateLimited;
    out.networkError = reply.networkError;
    // Items and deletions from earlier pages stay in the result together with their cursor; only
    // ok tells that the run was cut short.
    if (!reply.ok) {
      out.ok = false;
      co_return out;
    }
    out.items.append(reply.items);
    out.deletedSessionIds.append(reply.deletedSessionIds);
    out.ok = true;
    out.hasMore = reply.hasMore;
    // Keeps the highest cursor seen, so a reply with a lower one cannot move it back.
    if (reply.cursor > out.cursor) out.cursor = reply.cursor;
    // A server that says "more" without moving its cursor would repeat the
    // same page for ever.
    if (!reply.hasMore || reply.cursor <= from) co_return out;
    // From 100, a reply with cursor 150 and more to come continues at 150; if the next reply says
    // 150 again, the check above ends the loop.
    from = reply.cursor;
  }
  co_return out;
}

// The id is taken by value because a coroutine keeps its parameters across suspension, while a
// reference could outlive the caller's text.
QCoro::Task<SessionDetailResult> SessionRestClient::fetchDetail(QString sessionId) {
  const QString sid = sessionId.trimmed();
  // A refused id gets its own code and message, and neither the caches nor the server are asked.
  if (!isAcceptableSessionId(sid)) {
    SessionDetailResult refused;
    refused.code = kSessionCodeIdRequired;
    refused.httpStatus = 200;
    refused.message = i18n("session_error_session_id_required");
    co_return refused;
  }
  // A stored detail wins over a stored failure, and either one answers without a request.
  if (auto cached = service_.cachedDetail(sid)) co_return *cached;
  if (auto failed = service_.cachedDetailFailure(sid)) co_return *failed;
  SessionService* service = &service_;
  // Captures the service pointer and the id but not this, so the shared request does not depend on
  // this client object staying alive. The service has to outlive the request.
  std::function<QCoro::Task<SessionDetailResult>()> request = [service, sid]() { return requestDetail(service, sid); };
  // The trimmed id is the key, so " s1 " and "s1" lead to the same entry.
  co_return co_await service_.sharedDetailRequest(sid, std::move(request));
}

QCoro::Task<SessionDetailResult> SessionRestClient::requestDetail(SessionService* service, QString sessionId) {
  SessionDetailResult out;
  HttpClient* client = service->httpClient();
  if (!client) {
    diagnosticLog(QStringLiteral("Fetch session detail unexpected error: the session service has not started"));
    out.code = kSessionCodeFailed;
    out.httpStatus = 200;
    out.message = QStringLiteral("the session service has not started");
    out.networkError = true;
    co_return out;
  }
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/detail"));
  request.query = {{QStringLiteral("session_id"), sessionId}};
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    out.httpStatus = reply.statusCode;
    const Json& body = reply.data;
    // A status other than 200 or a body that is not a map gives the generic failure code and text;
    // no msg is looked up.
    if (reply.statusCode != 200 || !body.is_object()) {
      out.code = kSessionCodeFailed;
      out.message = unknownErrorText();
      co_return out;
    }
    // Read through readJsonInt and not codeIsZero, so whatever that reader turns into 0 counts as
    // success here, unlike in the list and sync calls.
    const qint64 code = readJsonInt(jsonField(body, "code"));
    if (code != 0) {
      out.message = bodyMessage(body, unknownErrorText());
      diagnosticLog(QStringLiteral("Fetch session detail failed: ") + out.message);
      // The server's own code is passed on, so the caller can tell one refusal from another.
      out.code = code;
      co_return out;
    }
    const Json& data = jsonField(body, "data");
    if (!data.is_object()) {
      out.code = kSessionCodeFailed;
      out.message = i18n("session_error_invalid_response_data");
      co_return out;
    }
    out.data = data;
    co_return out;
  }
  const HttpError& error = result.error();
  // This is only the starting text; a msg in the error reply's body replaces it below.
  out.message = error.message.isEmpty() ? unknownErrorText() : error.message;
  out.httpStatus = error.statusCode();
  out.networkError = !error.response.has_value();
  // 0 means that no business code was found. A 403 whose body has code 7 reports 7, a bare 403
  // reports kSessionCodeFailed, and both keep 403 as the HTTP status.
  qint64 code = 0;
  if (error.response && error.response->data.is_object()) {
    const Json& body = error.response->data;
    code = readJsonInt(jsonField(body, "code"));
    out.message = bodyMessage(body, out.message);
  }
  // Only a business code in the server's envelope says that access is gone;
  // a bare 403/404 (a proxy, a gateway) and a missing reply are failures.
  out.code = code != 0 ? code : kSessionCodeFailed;
  diagnosticLog(QStringLiteral("Fetch session detail error: ") + out.message);
  co_return out;
}

}  // namespace nolu
