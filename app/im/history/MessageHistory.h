#pragma once

#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class HttpClient;
class LocalDb;

// One page of a session's server history.
struct HistoryPage {
  std::vector<Json> messages;  // normalised items, in the server's order
  bool hasMore = false;        // data.has_more is exactly true
  QString lastMsgId;           // the before id of the next page (revoked items count)
  // The client ids the server gave with the items, by msg_id. They are not
  // stored (a stored row has none) but go out with the announcement, so the
  // open window takes a server copy of its own unacknowledged echo as that
  // echo instead of showing the message twice.
  QHash<QString, QString> clientMsgIds;
  qint64 code = 0;  // 0 success, else the failure code

  static HistoryPage failure(qint64 code) {
    HistoryPage page;
    page.code = code;
    return page;
  }
};

// The result of one walk of fetchRemoteHistoryWindow. `storeError` is set
// when the page could not be stored; callers treat it as an error.
struct RemoteHistoryOutcome {
  bool hasMore = false;
  bool failed = false;
  QString storeError;
};

// History failure codes the client produces itself.
inline constexpr qint64 kHistoryMissingSession = 10003;
inline constexpr qint64 kHistoryUnclassified = 50001;

// The server's message history of a session: one REST page, the paged walk
// that stores the first page holding messages, and its announcement on the
// change bus (from which the open window merges the rows).
class MessageHistory : public ImFeature {
 public:
  // The REST client of the session service; none while that service is not
  // available (then nothing is fetched).
  using ClientProvider = std::function<HttpClient*()>;

  MessageHistory(ImService& im, LocalDb& db, ClientProvider client);
  bool hasClient() const { return bool(client_); }

  // GET /messages/history. Never fails by exception: every failure is a page
  // with a code (10003, 50001, 4003, 4004 or the server's own).
  QCoro::Task<HistoryPage> fetchHistory(std::optional<QString> beforeId, int limit, QString sessionId);

  // At most 5 calls; stores (and, with announce, announces) the first page
  // that holds messages and stops. None when it does not run.
  QCoro::Task<std::optional<RemoteHistoryOutcome>> fetchRemoteHistoryWindow(QString sessionId, int limit,
                                                                            bool announce = true,
                                                                            std::optional<QString> beforeId = {});

  // The normalised form of one reply item (exactly the keys the store and
  // MessageModel read).
  static Json normaliseHistoryItem(const Json& item, const QString& sessionId);
  // The page of one reply body (HTTP 200 assumed).
  static HistoryPage pageFromBody(const Json& body, const QString& sessionId);

 private:
  ImService& im_;
  LocalDb& db_;
  ClientProvider client_;
  AliveFlag alive_;
};

}  // namespace nolu
