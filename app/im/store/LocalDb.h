#pragma once

#include "core/json/Json.h"
#include "im/records/MessageModel.h"
#include "im/store/DbResult.h"
#include "im/store/LocalEditJournal.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/store/LocalStoreHealth.h"
#include "im/store/Sqlite.h"
#include "im/store/StoreQueue.h"
#include "sessions/records/SessionModel.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nolu {

// Row counts of the three tables (sync and inbound).
struct LocalDbRowCounts {
  qint64 sessions = 0;
  qint64 messages = 0;
  qint64 users = 0;
};

// What one pull_sync page changes in a session's row (sync and inbound).
struct SessionDelta {
  QString last_content;
  qint64 last_created_at = 0;
  qint64 unread_inc = 0;
  QString peer_id;
  qint64 peer_type = 0;
};

// One `sessions` row as stored. The cells of the type a column expects
// (text, integer, or null) are already in `cells`; a cell of another type
// (a number in a text column, a text or a real in an integer column) stays
// out of it and is kept in `odd` as JSON, for the reader to judge as it
// would judge a row map.
struct StoredSessionRow {
  SessionModel cells;
  std::vector<std::pair<int, Json>> odd;  // (column, value)
};

// What the session list is rebuilt from, read in one store action: every
// `sessions` row in list order, and the newest previewable message of every
// session that has messages (session_id, msg_type, content, created_at).
struct SessionListRows {
  // The columns of `sessions` in table order.
  enum Column : int {
    kSessionId,
    kTitle,
    kType,
    kPeerId,
    kPeerType,
    kPeerNickname,
    kPeerUsername,
    kUpdatedAt,
    kIsPinned,
    kIsMuted,
    kPinnedAt,
    kFriendIsPinned,
    kFriendPinnedAt,
    kUnreadCount,
    kLastMessage,
    kLastMessageTime,
  };
  enum PreviewColumn : int { kPreviewSessionId, kPreviewMsgType, kPreviewContent, kPreviewCreatedAt };
  std::vector<StoredSessionRow> sessions;
  SqliteRowSet previews;
};

// The client's local SQLite store: one database file per signed-in user and
// profile ("nolu_user_<id>.db" in the profile's databases folder). Every
// operation is an action that runs on one worker thread, one at a time, in
// the order it was called (from any thread); the result comes back on the
// caller's thread. Without an active user an operation yields none (or its
// fallback). Failures come back as values, never as exceptions.
// A stored message row as a record: the message (or why the row is none)
// and, for an unacknowledged echo ("temp_" id), the row's local_seq trimmed,
// which stands for the client id that the store does not keep.
struct StoredMessageRecord {
  Parsed<MessageModel> message;
  QString localSeq;
};

// The record of a row map as the store returns it.
StoredMessageRecord storedMessageRecord(const Json& row);
// The message of a stored row, or none when the row is unreadable (logged).
// An unacknowledged echo row carries its client id in local_seq; the message
// gets it back so that the echo can still be confirmed and resent.
std::optional<MessageModel> storedMessageFrom(StoredMessageRecord record);

struct LocalDbDeps {
  // The databases folder. Empty: "databases" in the application support
  // folder (profile "default") or in the current profile's folder.
  QString databaseDirectory;
  // Where the store announces its writes; a bus of its own when none.
  LocalStoreChangeBus* changes = nullptr;
  // How long an action waits for a lock another program holds.
  int busyTimeoutMs = 2000;
  // The monotonic clock of the busy back-off, in ms (tests move it); the
  // steady clock when none. Read on the worker.
  std::function<qint64()> monotonicMs{};
};

class LocalDb {
 public:
  LocalDb();
  explicit LocalDb(LocalDbDeps options);
  // Runs what is still queued, then closes the database.
  ~LocalDb();
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;

  // The process-wide store, unless composition code installed another one.
  static LocalDb& app();
  static void setApp(LocalDb* db);  // nullptr restores the default

  // Resolves (and creates) the databases folder once; later calls return at
  // once. False when the folder could not be made (the next use tries again).
  bool initDatabaseFactory();
  // The databases folder of the current profile, created when missing.
  static QString defaultDatabaseDirectory();
  // User ids become file names: only ASCII letters, digits, "_" and "-".
  static bool isValidUserId(const QString& userId);
  static QString databaseFileName(const QString& userId);

  // Closes the open database and opens the given user's (none: no user).
  // Queued, so operations called after it run on the new user's file.
  QCoro::Task<DbResult<Done>> switchUserNamespace(std::optional<QString> userId);

  // Runs action on the serial queue with the active user's database. None
  // when no user is active or the user's store is unavailable; an exception
  // thrown by the action (SqliteError, or a format error raised through
  // raiseFormatError) becomes the error of the result.
  template <class T>
  QCoro::Task<DbResult<T>> withDatabase(std::function<T(SqliteDatabase&)> action);
  // As withDatabase, for an action that hands work ahead of its result to
  // the awaiting thread (see AwaitingThread).
  template <class T>
  QCoro::Task<DbResult<T>> withDatabaseAhead(std::function<T(SqliteDatabase&, const AwaitingThread&)> action);
  // As withDatabase, with the fallback in place of none.
  template <class T>
  QCoro::Task<DbResult<T>> withDatabaseOr(std::function<T(SqliteDatabase&)> action, T fallback);

  // The bus on which the announcing writes below publish what they stored.
  LocalStoreChangeBus& changes() { return *changes_; }
  // Where the store says that its file was damaged and rebuilt, or that its
  // actions fail (locked by another program, a disk that refuses).
  LocalStoreHealth& health() { return *health_; }

  // A file that SQLite finds damaged (at open, in the background check that
  // follows every open, or at any action) is renamed to this name plus a
  // time ("nolu_user_1.db.damaged-20260101-120000"), with its journal, and
  // never deleted; a fresh file takes its place.
  static constexpr const char* kDamagedSuffix = ".damaged-";
  // While another program holds the file's lock, actions fail at once for a
  // back-off (1 s, doubling to 30 s) instead of each waiting for the lock.
  static constexpr qint64 kBusyBackoffFirstMs = 1000;
  static constexpr qint64 kBusyBackoffMaxMs = 30000;

  // Frees the open database's cached pages on the worker, when no chat needs
  // them (they fill again from the file); the bytes freed.
  QCoro::Task<DbResult<qint64>> releaseCacheMemory();

  // Inside an action: creates markdown_render_cache once per namespace.
  void ensureMarkdownRenderCacheTable(SqliteDatabase& db);

  // ---- Message and session operations ----

  // Inserts the message's row, or updates the columns its map carries when
  // a row with its msg_id exists (one transaction). A map without msg_id does
  // nothing.
  QCoro::Task<DbResult<Done>> upsertMessage(Json message);
  // Inserts (replacing by msg_id) every message in one transaction: a batch
  // is stored whole or not at all.
  QCoro::Task<DbResult<Done>> batchInsertMessages(std::vector<Json> messages);
  // As batchInsertMessages, for maps the caller keeps (to announce them once stored): the
  // worker reads them in place, so the caller must not change them until the
  // task completes.
  QCoro::Task<DbResult<Done>> batchInsertSharedMessages(std::shared_ptr<const std::vector<Json>> messages);
  // The record form of batchInsertMessages: each row writes the columns it
  // sets (MessageRow). The worker binds the records' texts in place, so the
  // caller must not change them until the task completes.
  QCoro::Task<DbResult<Done>> batchInsertMessageRows(std::shared_ptr<const std::vector<MessageRow>> rows);
  // The record form of upsertMessage: a stored row takes only the columns
  // the record sets.
  QCoro::Task<DbResult<Done>> upsertMessageRow(MessageRow row);
  // The record form of insertMessageRow (a duplicate msg_id fails).
  QCoro::Task<DbResult<Done>> insertMessageRecordRow(MessageRow row);
  // The server acknowledged a sent message: the echo row found by its client
  // id becomes the server's row, or goes when the server's row is already
  // stored or the message was removed here. serverTimeMs 0 keeps the echo's time.
  QCoro::Task<DbResult<Done>> updateAckMsg(QString localSeq, QString serverMsgId, qint64 inboxSeq, qint64 serverTimeMs);
  // The newest `limit` messages of a session (tool output excluded), oldest first.
  QCoro::Task<DbResult<std::vector<Json>>> getLatestMessages(QString sessionId, int limit);
  // The same messages read straight into records: what MessageModel::fromJson
  // makes of each row getLatestMessages returns, without the maps.
  QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> getLatestMessageRecords(QString sessionId, int limit);
  // The highest stored inbox sequence; 0 when none (or unreadable, logged).
  QCoro::Task<DbResult<qint64>> getMaxInboxSeq();
  // Moves a stored session's activity time forward, never back.
  QCoro::Task<DbResult<Done>> bumpSessionActivity(QString sessionId, qint64 timeMs);

  // ---- Sync and inbound (sessions, unread counts, read marks) ----

  // SELECT COUNT(*) of sessions, messages and users; zeros without a user.
  QCoro::Task<DbResult<LocalDbRowCounts>> countRows();
  // The user whose database is open, in line with the work queued before;
  // none without one (the storage page's clearing and account deletion).
  QCoro::Task<std::optional<QString>> activeUserId();
  // Drops the four tables of the active user's database and creates them
  // again, empty, in one transaction: a failure leaves the rows as they were.
  // None without a user.
  QCoro::Task<DbResult<Done>> dropAllTables();
  // The largest server msg_id of a session's acknowledged rows (no local_seq);
  // empty when there is none.
  QCoro::Task<DbResult<QString>> getLatestServerMsgId(QString sessionId);
  // Every `sessions` row: pinned first, newest pin, newest update.
  QCoro::Task<DbResult<std::vector<Json>>> getSessions();
  // The row of a trimmed session id, or none.
  QCoro::Task<DbResult<std::optional<Json>>> getSessionRow(QString sessionId);
  // The `sessions` rows whose title, peer nickname, peer username or last
  // message contains any of the keywords (literally: % and _ match only
  // themselves), newest update first, at most `limit`. No keyword: none.
  QCoro::Task<DbResult<std::vector<Json>>> searchSessions(QStringList keywords, int limit = 200);
  // The newest message (tool output excluded) of every session, one row each.
  QCoro::Task<DbResult<std::vector<Json>>> getNewestMessagePerSession();
  // The newest message of a session that can be a preview (not tool output,
  // not a bare card link, not empty); none when there is none.
  QCoro::Task<DbResult<std::optional<Json>>> getLatestPreviewableMessage(QString sessionId);
  QCoro::Task<DbResult<Done>> deleteSession(QString sessionId);
  // The row and all its messages, in one transaction.
  QCoro::Task<DbResult<Done>> deleteSessionWithMessages(QString sessionId);
  QCoro::Task<DbResult<Done>> deleteMessage(QString msgId);
  // A message arrived: the row's last message (when not empty), both times,
  // the peer of a row without one, the type when one is given and +1 unread
  // when asked; a missing row is inserted with the type. One transaction.
  QCoro::Task<DbResult<Done>> touchSession(QString sessionId, QString lastMessage, qint64 timeMs, bool incrementUnread,
                                           QString type, QString peerId, qint64 peerType);
  // A negative count is stored as 0; an empty id does nothing.
  QCoro::Task<DbResult<Done>> setUnreadCount(QString sessionId, qint64 count);
  QCoro::Task<DbResult<Done>> clearPendingReadSessionUnread(QString sessionId);
  // Every stored count becomes 0, then each positive count of the map is
  // written (a bare "private" row for a session without one). One transaction.
  QCoro::Task<DbResult<Done>> replaceUnreadCounts(std::map<QString, qint64> counts);
  // The per-session changes of a pull_sync page, in one transaction.
  QCoro::Task<DbResult<Done>> batchApplySessionDeltas(std::map<QString, SessionDelta> deltas,
                                                      std::map<QString, QString> sessionTypes);
  // Title (also an empty one) and, when not empty, type; a missing row is
  // inserted with defaults.
  QCoro::Task<DbResult<Done>> upsertSessionTitleAndType(QString sessionId, QString title, QString type);
  // Writes the columns of a session map (toSessionRow) into its row,
  // inserting the row when missing.
  QCoro::Task<DbResult<Done>> upsertSessionRow(Json session);
  // upsertSessionRow for many maps in one transaction (the session sync):
  // every map is checked first, so a bad one writes nothing; maps without a
  // session id are skipped.
  QCoro::Task<DbResult<Done>> upsertSessionRows(std::vector<Json> sessions);
  // The same for whole records (the session sync writes all 16 columns):
  // one reused statement, no row maps. Times in seconds become milliseconds
  // as in toSessionRow; a record with a blank session id is skipped.
  QCoro::Task<DbResult<Done>> upsertSessions(std::vector<SessionModel> sessions);
  // The trimmed ids of every `sessions` row.
  QCoro::Task<DbResult<std::vector<QString>>> getSessionIds();
  // The rows and previews a reload of the session list needs; empty without
  // an active user. A text that `shown` (the list as it stands, in list
  // order) already holds for the session comes as that string, not as a new
  // one: an unchanged list is read without converting or allocating texts.
  QCoro::Task<DbResult<SessionListRows>> getSessionListRows(QList<SessionModel> shown = {});
  // Sets peer_id and peer_type, and peer_nickname when the trimmed nickname
  // is not empty. Nothing when the id or the peer id is blank.
  QCoro::Task<DbResult<Done>> updateSessionPeerIdentity(QString sessionId, QString peerId, QString peerNickname,
                                                        qint64 peerType);
  // The newest previewable message (not tool output, no card link) of every
  // session that has messages, keyed by session id.
  QCoro::Task<DbResult<std::map<QString, Json>>> getLatestPreviewableMessagePerSession();

  // ---- Send road, message window and history reads (LocalDbSend.cpp) ----

  // A plain INSERT of the message's row (reduced to the table's columns); a
  // duplicate msg_id fails.
  QCoro::Task<DbResult<Done>> insertMessageRow(Json row);
  // The row whose local_seq (the client message id of an unacknowledged
  // echo) is the given id, or none.
  QCoro::Task<DbResult<std::optional<Json>>> getMessageByLocalSeq(QString localSeq);
  QCoro::Task<DbResult<Done>> setMessageStatusByLocalSeq(QString localSeq, QString status);
  // A session's unacknowledged echoes whose status begins with "sending",
  // as messages in message order, at most 200.
  QCoro::Task<DbResult<std::vector<MessageModel>>> getPendingEchoes(QString sessionId);
  // Unacknowledged echoes with status "sending", oldest first, at most 200.
  QCoro::Task<DbResult<std::vector<Json>>> getPendingOutboundRows();
  // The next such page after the row at (createdAt, localSeq) of a page.
  QCoro::Task<DbResult<std::vector<Json>>> getPendingOutboundRowsAfter(qint64 createdAt, QString localSeq);
  // Keyset pages of one session (streamed placeholders excluded), oldest
  // first: the rows strictly after, or the newest rows strictly before, the
  // cursor (created_at, then msg_id as a number). Seconds become ms.
  QCoro::Task<DbResult<std::vector<Json>>> getMessagesAfter(QString sessionId, qint64 cursorTime, QString cursorMsgId,
                                                            int limit);
  QCoro::Task<DbResult<std::vector<Json>>> getMessagesBefore(QString sessionId, qint64 cursorTime, QString cursorMsgId,
                                                             int limit);
  QCoro::Task<DbResult<std::optional<Json>>> getMessageByMsgId(QString msgId);
  // The same reads as records, one per row (storedMessageFrom makes the
  // message of each); the single reads give the message, none when the row
  // is missing or unreadable.
  QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> getMessageRecordsAfter(QString sessionId, qint64 cursorTime,
                                                                                 QString cursorMsgId, int limit);
  QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> getMessageRecordsBefore(QString sessionId, qint64 cursorTime,
                                                                                  QString cursorMsgId, int limit);
  QCoro::Task<DbResult<std::optional<MessageModel>>> getMessageRecordByMsgId(QString msgId);
  QCoro::Task<DbResult<std::optional<MessageModel>>> getMessageRecordByLocalSeq(QString localSeq);
  // ---- end of send road block ----

  // ---- Server history pages (LocalDbHistory.cpp) ----

  // The moment a history request is sent, to hand back with its page.
  quint64 localEditMark() const { return edits_.mark(); }
  // Stores a server history page as batchInsertMessages does (each row
  // replacing the stored one by msg_id, all in one transaction), except the
  // rows of messages edited or revoked, or of sessions whose history was
  // deleted, by a write queued after requestedAt: the local state is newer
  // than the page's copy. The value is the msg_ids left out (the whole page
  // when the journal no longer reaches back to requestedAt).
  QCoro::Task<DbResult<QSet<QString>>> mergeHistoryPage(std::vector<MessageRow> messages, quint64 requestedAt);
  // ---- end of server history block ----

  // ---- Agent streams and delivery (LocalDbStreams.cpp) ----

  // Both trimmed; nothing when either is empty. UPDATE of the row's
  // agent_delivery_status by msg_id.
  QCoro::Task<DbResult<Done>> updateAgentDeliveryStatusByMsgId(QString msgId, QString status);
  // (msg id, status) pairs in one transaction; pairs with an empty side are
  // skipped, an empty list does nothing.
  QCoro::Task<DbResult<Done>> updateAgentDeliveryStatusBatch(std::vector<std::pair<QString, QString>> pairs);
  // ---- end of agent streams block ----

  // ---- Writes that listeners hear of (LocalDbAnnounced.cpp) ----
  // Each runs its write and, once it committed, publishes what changed on
  // changes() from the calling thread. A write that failed or had no user
  // announces nothing. A caller that stops waiting (a store guard's time-out)
  // still gets its change announced when the write completes.

  // batchInsertMessageRows; the records are announced per session (moved
  // into the announcements once stored).
  QCoro::Task<DbResult<Done>> storeMessages(std::vector<MessageRow> rows);
  // A history page of one session, merged as mergeHistoryPage does; only
  // the rows written are announced. An echo's client id given by the server
  // travels with its record so that the server copy takes the echo's place.
  // requestedAt is the localEditMark() taken when the page was asked for
  // (none: now).
  QCoro::Task<DbResult<Done>> storeHistoryPage(QString sessionId, std::vector<MessageRow> rows,
                                               QHash<QString, QString> clientMsgIds,
                                               std::optional<quint64> requestedAt = std::nullopt);
  // upsertMessageRow, announced as a message new to its session.
  QCoro::Task<DbResult<Done>> storeNewMessage(MessageRow row);
  // upsertMessageRow, announced as a change of the message (the record travels).
  QCoro::Task<DbResult<Done>> storeEditedMessage(MessageRow row);
  // insertMessageRecordRow of an own message's echo, announced as new.
  QCoro::Task<DbResult<Done>> storeEcho(MessageRow row);
  // A failed echo goes out again under a new client id: its row (found by
  // its local_seq) takes the new local_seq, msg_id "temp_" + the new id and
  // status "sending" in place, in one statement, so it is never absent; the
  // move is announced (LocalMessageMoved) with the row as it now is. The
  // value is the moved message, none when no row had that local_seq.
  QCoro::Task<DbResult<std::optional<MessageModel>>> resendEchoUnder(QString oldLocalSeq, QString newClientId);
  // deleteMessage, announced as revoked from its session.
  QCoro::Task<DbResult<Done>> removeMessage(QString sessionId, QString msgId);
  // updateAckMsg, announced with the client id and the server time so that
  // an open window confirms its echo without a read.
  QCoro::Task<DbResult<Done>> acknowledgeEcho(QString sessionId, QString localSeq, QString serverMsgId, qint64 inboxSeq,
                                              qint64 serverTimeMs);
  // setMessageStatusByLocalSeq, announced as a change of msgId.
  QCoro::Task<DbResult<Done>> setEchoStatus(QString sessionId, QString msgId, QString localSeq, QString status);
  // updateAgentDeliveryStatusByMsgId, then the row is read and announced as
  // a change of its session. The message read back is the value (none when gone).
  QCoro::Task<DbResult<std::optional<MessageModel>>> setDeliveryStatusAnnounced(QString msgId, QString status);

 private:
  // updateAckMsg; the value says the message was removed here (the echo went).
  QCoro::Task<DbResult<bool>> acknowledgeEchoRow(QString localSeq, QString serverMsgId, qint64 inboxSeq,
                                                 qint64 serverTimeMs);
  // upsertMessageRow; the value says the row is stored (not left out as removed here).
  QCoro::Task<DbResult<bool>> upsertRecordRow(MessageRow row);
  // batchInsertMessageRows without the rows of messages removed here; the
  // worker drops those from `rows`, which the caller reads once this completes.
  QCoro::Task<DbResult<Done>> insertMessageRowsNotRemoved(std::shared_ptr<std::vector<MessageRow>> rows);
  template <class T>
  DbResult<T> runAction(const std::function<T(SqliteDatabase&)>& action);
  template <class T>
  static QCoro::Task<DbResult<T>> noneAsFallback(QCoro::Task<DbResult<T>> result, T fallback);
  // Worker side.
  SqliteDatabase* activeDatabase(QString* error);
  std::unique_ptr<SqliteDatabase> openUserDatabase(const QString& userId, QString* skipReason);
  void closeDatabase();
  QString resolvedDirectory();
  QString userDatabasePath(const QString& userId);
  // After a failed action: the damaged file is set aside, a busy one backed
  // off from, a refusing disk reported.
  void noteFailure(int sqliteCode);
  void noteSuccess();
  bool inBusyBackoff();
  // Renames the active user's file (and its journal) aside, opens a fresh
  // one and says so; on the worker.
  void setAsideDamaged();
  // Checks the file just opened on a connection of its own, off the worker;
  // a damaged one is set aside through the queue.
  void startQuickCheck(const QString& path);
  void joinQuickCheck();

  LocalDbDeps options_;
  std::unique_ptr<LocalStoreChangeBus> ownChanges_;
  LocalStoreChangeBus* changes_ = nullptr;

  std::mutex factoryMutex_;
  bool factoryReady_ = false;
  QString databasesFolder_;

  LocalStoreHealth* health_ = nullptr;  // owned; on the constructing thread

  // Touched on the worker only.
  std::optional<QString> activeUser_;
  quint64 openGeneration_ = 0;  // bumped by every open and close
  qint64 busyUntilMs_ = 0;      // steady clock
  qint64 busyBackoffMs_ = 0;
  std::thread quickCheck_;
  bool settingAside_ = false;
  bool activeUnavailable_ = false;  // refused id or newer schema: work without the store
  std::unique_ptr<SqliteDatabase> db_;
  bool renderCacheEnsured_ = false;
  // Stamped by callers, noted and read on the worker.
  LocalEditJournal edits_;

  // Buffers of the row sets that reads hand from the worker to the caller's
  // thread, kept for the next read.
  std::shared_ptr<SqliteRowBuffers> rowBuffers_ = std::make_shared<SqliteRowBuffers>();

  // Declared last: destroyed first, so queued jobs finish while the rest lives.
  StoreQueue queue_;
};

// Inside an action: inserts (replacing by msg_id) the rows in one transaction.
void insertMessageRowsInTransaction(SqliteDatabase& db, const std::vector<MessageRow>& rows);

// Raised inside an action to fail it with a format error's text.
class StoreFormatError : public std::runtime_error {
 public:
  explicit StoreFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

template <class T>
DbResult<T> LocalDb::runAction(const std::function<T(SqliteDatabase&)>& action) {
  if (!activeUser_ || activeUnavailable_) return DbResult<T>::none();
  if (inBusyBackoff()) return DbResult<T>::failure(QStringLiteral("the store is locked by another program"));
  QString error;
  SqliteDatabase* db = activeDatabase(&error);
  if (!db) return error.isEmpty() ? DbResult<T>::none() : DbResult<T>::failure(error);
  try {
    DbResult<T> done = DbResult<T>::of(action(*db));
    noteSuccess();
    return done;
  } catch (const SqliteError& e) {
    noteFailure(e.code());
    return DbResult<T>::failure(QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    return DbResult<T>::failure(QString::fromUtf8(e.what()));
  }
}

template <class T>
QCoro::Task<DbResult<T>> LocalDb::withDatabase(std::function<T(SqliteDatabase&)> action) {
  std::function<DbResult<T>(const AwaitingThread&)> job = [this, action = std::move(action)](const AwaitingThread&) {
    return runAction(action);
  };
  return runQueued(queue_, std::move(job));
}

template <class T>
QCoro::Task<DbResult<T>> LocalDb::withDatabaseAhead(std::function<T(SqliteDatabase&, const AwaitingThread&)> action) {
  std::function<DbResult<T>(const AwaitingThread&)> job = [this,
                                                           action = std::move(action)](const AwaitingThread& awaiting) {
    const std::function<T(SqliteDatabase&)> bound = [&](SqliteDatabase& db) { return action(db, awaiting); };
    return runAction(bound);
  };
  return runQueued(queue_, std::move(job));
}

template <class T>
QCoro::Task<DbResult<T>> LocalDb::noneAsFallback(QCoro::Task<DbResult<T>> pending, T fallback) {
  DbResult<T> result = co_await pending;
  if (result.isNone()) co_return DbResult<T>::of(std::move(fallback));
  co_return result;
}

template <class T>
QCoro::Task<DbResult<T>> LocalDb::withDatabaseOr(std::function<T(SqliteDatabase&)> action, T fallback) {
  return noneAsFallback<T>(withDatabase<T>(std::move(action)), std::move(fallback));
}

}  // namespace nolu
