/*
 * Fetches a session's message history over REST, turns each reply into a page of normalised items,
 * and walks from page to page until one holds messages to store. The walk calls fetchHistory once
 * per round, and the reply passes through pageFromResult and pageFromBody. A failed fetch travels
 * as a code inside the page, so the walk tests that code before it uses anything else. Between
 * rounds only the cursor carries over, taken from the page's lastMsgId.
 */
#include "im/history/MessageHistory.h"

#include "core/http/HttpClient.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"

#include <algorithm>

namespace nolu {
namespace {

// Bounds the walk when page after page holds nothing but revoked or unusable items.
constexpr int kMaxHistoryCalls = 5;

// 0 gives 20, 50 stays 50 and 250 gives 100. The walk refuses a limit below 1 itself, so the 20
// serves direct calls of fetchHistory.
qint64 clampLimit(int limit) {
  if (limit < 1) return 20;
  return std::min(limit, 100);
}

QString beforeIdParam(const std::optional<QString>& beforeId) {
  const QString trimmed = beforeId.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
}

HttpRequest historyRequest(const QString& sessionId, const QString& beforeId, qint64 limit) {
  HttpRequest request = HttpRequest::get(QStringLiteral("/messages/history"));
  request.query = {{QStringLiteral("session_id"), sessionId},
                   {QStringLiteral("before_id"), beforeId},
                   {QStringLiteral("limit"), QString::number(limit)}};
  return request;
}

// The failure page of a transport error or a refused status.
HistoryPage pageFromError(const HttpError& error) {
  if (!error.response) return HistoryPage::failure(kHistoryUnclassified);
  const Json& body = error.response->data;
  // The server's own code wins over the status: a 403 whose body has code 7 gives 7, one without a
  // code gives 4003, and a bare 500 gives 50001. The result must not be 0, which would read as
  // success.
  qint64 code = body.is_object() ? readJsonInt(jsonField(body, "code")) : 0;
  if (code == 0) {
    const int status = error.response->statusCode;
    code = status == 403 ? 4003 : status == 404 ? 4004 : kHistoryUnclassified;
  }
  return HistoryPage::failure(code);
}

HistoryPage pageFromResult(const HttpResult& result, const QString& sessionId) {
  if (!result.ok()) return pageFromError(result.error());
  const HttpResponse& response = result.response();
  if (response.statusCode != 200 || !response.data.is_object()) return HistoryPage::failure(kHistoryUnclassified);
  return MessageHistory::pageFromBody(response.data, sessionId);
}

// The merge's rows left out matter only to an announcement.
QCoro::Task<DbResult<Done>> historyMergeDone(QCoro::Task<DbResult<QSet<QString>>> merge) {
  DbResult<QSet<QString>> merged = co_await std::move(merge);
  if (merged.failed()) co_return DbResult<Done>::failure(merged.error());
  // Keeps error, value and none apart, so that both ways of storing a page end in the same result
  // type.
  co_return merged.hasValue() ? DbResult<Done>::of({}) : DbResult<Done>::none();
}

}  // namespace

MessageHistory::MessageHistory(ImService& im, LocalDb& db, ClientProvider client)
    : im_(im), db_(db), client_(std::move(client)) {}

Json MessageHistory::normaliseHistoryItem(const Json& item, const QString& sessionId) {
  Json out = Json::object();
  out["msg_id"] = trimmedText(jsonField(item, "msg_id")).toStdString();
  // Only an absent key falls back to the requested session; a key that is present but blank does
  // not.
  out["session_id"] =
      (item.contains("session_id") ? trimmedText(jsonField(item, "session_id")) : sessionId).toStdString();
  out["sender_id"] = trimmedText(jsonField(item, "sender_id")).toStdString();
  out["sender_type"] = std::max<qint64>(1, readJsonInt(jsonField(item, "sender_type")));
  out["msg_type"] = std::max<qint64>(1, readJsonInt(jsonField(item, "msg_type")));
  const Json& content = jsonField(item, "content");
  // A null content becomes an empty string, whereas a null quoted_message_id stays null.
  out["content"] = content.is_null() ? std::string() : jsonTextForm(content).toStdString();
  out["extra"] = jsonField(item, "extra");
  const Json& quoted = jsonField(item, "quoted_message_id");
  out["quoted_message_id"] = quoted.is_null() ? Json() : Json(jsonTextForm(quoted).toStdString());
  out["created_at"] = readCreatedAtMillis(jsonField(item, "created_at"));
  out["visible_to"] = jsonField(item, "visible_to");
  return out;
}

HistoryPage MessageHistory::pageFromBody(const Json& body, const QString& sessionId) {
  const qint64 code = readJsonInt(jsonField(body, "code"));
  if (code != 0) return HistoryPage::failure(code);
  const Json& data = jsonField(body, "data");
  if (!data.is_object()) return HistoryPage::failure(kHistoryUnclassified);
  HistoryPage page;
  const Json& messages = jsonField(data, "messages");
  // A reply without a messages array is still a success, just an empty page.
  if (messages.is_array()) {
    for (const Json& item : messages) {
      if (!item.is_object()) continue;
      const QString msgId = trimmedText(jsonField(item, "msg_id"));
      // A revoked item still moves the cursor past itself.
      if (!msgId.isEmpty()) page.lastMsgId = msgId;
      if (readJsonBool(jsonField(item, "is_revoked")) || msgId.isEmpty()) continue;
      // Items without a usable time are skipped after the cursor has moved too. With 30 good, 29
      // revoked and 28 at time 0, the page holds 30 and lastMsgId is 28.
      if (readCreatedAtMillis(jsonField(item, "created_at")) < 1) continue;
      page.messages.push_back(normaliseHistoryItem(item, sessionId));
      const QString clientId = trimmedText(jsonField(item, "client_msg_id"));
      if (!clientId.isEmpty()) page.clientMsgIds.insert(msgId, clientId);
    }
  }
  const Json& hasMore = jsonField(data, "has_more");
  page.hasMore = hasMore.is_boolean() && hasMore.get<bool>();
  return page;
}

QCoro::Task<HistoryPage> MessageHistory::fetchHistory(std::optional<QString> beforeId, int limit, QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return HistoryPage::failure(kHistoryMissingSession);
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return HistoryPage::failure(kHistoryUnclassified);
  // The owner may be gone when this resumes, so what follows uses only locals and static
  // functions.
  const HttpResult result = co_await client->send(historyRequest(sid, beforeIdParam(beforeId), clampLimit(limit)));
  co_return pageFromResult(result, sid);
}

QCoro::Task<std::optional<RemoteHistoryOutcome>> MessageHistory::fetchRemoteHistoryWindow(
    QString sessionId, int limit, bool announce, std::optional<QString> beforeId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || limit < 1 || !client_ || !client_()) co_return std::nullopt;
  // The service (and this feature with it) may go while a page is on its way.
  const LivenessGuard alive = alive_.guard();
  std::optional<QString> cursor;
  // A blank id leaves the cursor unset, and the first request then sends "0".
  if (beforeId && !beforeId->trimmed().isEmpty()) cursor = beforeId->trimmed();
  for (int call = 0; call < kMaxHistoryCalls; ++call) {
    // Edits and revokes written after this moment are newer than the page.
    const quint64 requestedAt = db_.localEditMark();
    HistoryPage page = co_await fetchHistory(cursor, limit, sid);
    // Must come before im_ or db_ is touched again.
    if (!alive) co_return std::nullopt;
    // The end of the history was not seen, so hasMore stays true.
    if (page.code != 0) co_return RemoteHistoryOutcome{true, true, {}};
    if (!page.messages.empty()) {
      const QString own = im_.auth().currentUserId().trimmed();
      // The items are read into records here, once; one that cannot be read
      // fails the page unwritten, as the store would.
      std::vector<MessageRow> rows;
      rows.reserve(page.messages.size());
      for (const Json& item : page.messages) {
        Parsed<MessageRow> read = MessageRow::fromJson(item);
        if (!read) co_return RemoteHistoryOutcome{true, false, read.error()};
        rows.push_back(std::move(read).value());
        markOwnServerCopySent(rows.back(), own);
      }
      // Announced by the store once written, with the client ids the server gave.
      QCoro::Task<DbResult<Done>> write =
          announce ? db_.storeHistoryPage(sid, std::move(rows), page.clientMsgIds, requestedAt)
                   : historyMergeDone(db_.mergeHistoryPage(std::move(rows), requestedAt));
      const DbResult<Done> stored = co_await std::move(write);
      if (!alive) co_return std::nullopt;
      // A store error leaves failed false; callers have to look at storeError as well.
      if (stored.failed()) co_return RemoteHistoryOutcome{true, false, stored.error()};
      // One page with messages is enough, even if filtering left 2 of 20.
      co_return RemoteHistoryOutcome{page.hasMore, false, {}};
    }
    if (!page.hasMore) co_return RemoteHistoryOutcome{false, false, {}};
    const QString next = page.lastMsgId.trimmed();
    // An empty or unchanged cursor would only repeat the same request.
    if (next.isEmpty() || (cursor && next == *cursor)) break;
    cursor = next;
  }
  // Reached with the cursor stuck or the calls used up, while the last page still promised more.
  co_return RemoteHistoryOutcome{true, false, {}};
}

}  // namespace nolu
