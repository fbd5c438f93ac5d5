#include "im/window/MessageWindow.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/history/MessageHistory.h"
#include "im/store/LocalDb.h"

#include <QTimer>
#include <algorithm>

namespace nolu {
namespace {

constexpr std::size_t kBreadcrumbsKept = 100;

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

bool isServerMessageId(const MessageModel& m) {
  const QString id = m.msg_id.trimmed();
  return !id.isEmpty() && !id.startsWith(QLatin1String("temp_"));
}

bool isPendingOrFailedStatus(const QString& status) {
  const QString s = status.trimmed();
  return s.startsWith(QLatin1String("sending")) || s.startsWith(QLatin1String("failed"));
}

// Log lines are built outside coroutine bodies (GCC 12 and QStringLiteral).
void logText(const char* prefix, const QString& rest) { diagnosticLog(QString::fromUtf8(prefix) + rest); }

}  // namespace

MessageWindow::MessageWindow(ImService& im, LocalDb& db, FrameScheduler* frames, qint64 guardTimeoutMs)
    : im_(im), db_(db), frames_(frames), guard_(im.linkClock(), guardTimeoutMs) {}

MessageWindow::~MessageWindow() {
  stopListening();
  cancelTimer(reloadTimer_);
  cancelTimer(retryTimer_);
}

MessageHistory* MessageWindow::history() const { return im_.feature<MessageHistory>(); }

void MessageWindow::resetForSignOut() {
  alive_.invalidate();  // loads in flight drop their results
  stopListening();
  cancelTimer(reloadTimer_);
  cancelTimer(retryTimer_);
  retryCount_ = 0;
  setCurrentSessionId(QString());
  clearWindow();
  resetPagingState();
  cache_.clear();
  placeholders_.clear();
  olderBackfillsInFlight_.clear();
  busyDepth_ = 0;
  busySinceMs_ = 0;
  enterQuietUntilMs_ = 0;
}

bool MessageWindow::isCurrentSession(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  return !sid.isEmpty() && sid == currentSessionId_;
}

bool MessageWindow::hasCachedWindow(const QString& sessionId) const {
  return std::any_of(cache_.begin(), cache_.end(), [&](const auto& e) { return e.first == sessionId; });
}

bool MessageWindow::isBusyForRefresh() const { return busyDepth_ > 0 || clock().nowMs() < enterQuietUntilMs_; }

void MessageWindow::setCurrentSessionId(const QString& id) {
  if (currentSessionId_ == id) return;
  currentSessionId_ = id;
  Q_EMIT currentSessionIdChanged();
}

void MessageWindow::setPaging(bool hasOlder, bool hasNewer) {
  if (hasOlder_ == hasOlder && hasNewer_ == hasNewer) return;
  hasOlder_ = hasOlder;
  hasNewer_ = hasNewer;
  Q_EMIT pagingChanged();
}

void MessageWindow::resetPagingState() {
  oldest_.reset();
  newest_.reset();
  hasOlder_ = true;
  hasNewer_ = false;
  loadingOlder_ = false;
  loadingNewer_ = false;
  Q_EMIT pagingChanged();
}

void MessageWindow::clearWindow() {
  model_.resetTo({});
  msgIds_.clear();
  clientMsgIds_.clear();
}

void MessageWindow::breadcrumb(const QString& message, const QString& level, QVariantMap data) {
  breadcrumbs_.push_back({message, level, std::move(data), clock().nowMs()});
  while (breadcrumbs_.size() > kBreadcrumbsKept) breadcrumbs_.pop_front();
}

// ---------------------------------------------------------------- cache

void MessageWindow::cacheCurrentWindow(const QString& sessionId) {
  takeCached(sessionId);
  cache_.push_back({sessionId, CachedWindow{model_.messages(), oldest_, newest_, hasOlder_}});
  while (int(cache_.size()) > kWindowCacheCapacity) cache_.erase(cache_.begin());
}

std::optional<CachedWindow> MessageWindow::takeCached(const QString& sessionId) {
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const auto& e) { return e.first == sessionId; });
  if (it == cache_.end()) return std::nullopt;
  CachedWindow entry = std::move(it->second);
  cache_.erase(it);
  return entry;
}

// ---------------------------------------------------------------- enter / leave

void MessageWindow::enterSession(const QString& sessionId, qint64 loadDelayMs) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) return;
  if (id != currentSessionId_) {
    const QString previous = currentSessionId_;
    if (!previous.isEmpty() && !model_.messages().empty()) cacheCurrentWindow(previous);
    if (links_.stopComposing) links_.stopComposing(previous);
    if (links_.stopViewing) links_.stopViewing(previous);
    // The previous session's messages must not show under the new id.
    cancelTimer(reloadTimer_);
    cancelTimer(retryTimer_);
    clearWindow();
    resetPagingState();
  }
  enterQuietUntilMs_ = clock().nowMs() + kEnterQuietMs;
  if (links_.clearUnreadOnEnter) links_.clearUnreadOnEnter(id);
  if (links_.requestRealtimeState) links_.requestRealtimeState(id);
  if (links_.markSessionViewing) links_.markSessionViewing(id);
  setCurrentSessionId(id);
  listenToChangeBus();

  std::optional<CachedWindow> cached = takeCached(id);
  diagnosticLog(QStringLiteral("🔵 _enterSessionImpl sid=%1 cached=%2 cachedMsgs=%3")
                    .arg(id, cached ? QStringLiteral("true") : QStringLiteral("false"),
                         cached ? QString::number(cached->messages.size()) : QStringLiteral("null")));
  if (cached && !cached->messages.empty()) {
    oldest_ = cached->oldest;
    newest_ = cached->newest;
    hasOlder_ = cached->hasOlder;
    hasNewer_ = false;
    loadingOlder_ = false;
    loadingNewer_ = false;
    Q_EMIT pagingChanged();
    const int count = int(cached->messages.size());
    model_.resetTo(std::move(cached->messages));
    rebuildWindowIdSets();
    diagnosticLog(QStringLiteral("🟢 CACHE HIT: restored %1 messages for %2").arg(count).arg(id));
    const LivenessGuard alive = alive_.guard();
    QTimer::singleShot(0, this, [this, alive, id] {
      if (alive && currentSessionId_ == id) loadInitialMessages(id);
    });
    return;
  }
  diagnosticLog(QStringLiteral("🔴 CACHE MISS: full load for ") + id);
  const LivenessGuard alive = alive_.guard();
  FrameScheduler& frames = frames_ ? *frames_ : FrameScheduler::app();
  frames.afterNextFrame([this, alive, id, loadDelayMs] {
    if (alive) postFrameLoad(id, loadDelayMs);
  });
}

void MessageWindow::postFrameLoad(const QString& id, qint64 loadDelayMs) {
  if (currentSessionId_ != id) {
    breadcrumb(QStringLiteral("postFrameCallback: session changed, skipping load"), QStringLiteral("warning"),
               {{QStringLiteral("expected"), id}, {QStringLiteral("current"), currentSessionId_}});
    return;
  }
  cancelTimer(reloadTimer_);
  if (loadDelayMs <= 0) {
    fullLoad(id);
    return;
  }
  reloadTimer_ = clock().singleShot(loadDelayMs, [this, id] {
    cancelTimer(reloadTimer_);
    if (currentSessionId_ == id) {
      fullLoad(id);
    } else {
      breadcrumb(QStringLiteral("timer: session changed, skipping load"), QStringLiteral("warning"),
                 {{QStringLiteral("expected"), id}, {QStringLiteral("current"), currentSessionId_}});
    }
  });
}

void MessageWindow::fullLoad(const QString& id) {
  resetPagingState();
  clearWindow();
  cancelTimer(retryTimer_);
  retryCount_ = 0;
  startInitialLoad(id);
}

void MessageWindow::startInitialLoad(const QString& id) { loadInitialMessages(id); }

void MessageWindow::leaveSession(const QString& sessionId) {
  const QString id = sessionId.trimmed().isEmpty() ? currentSessionId_ : sessionId.trimmed();
  breadcrumb(QStringLiteral("leaveSession"), QStringLiteral("info"),
             {{QStringLiteral("leaving"), id},
              {QStringLiteral("current"), currentSessionId_},
              {QStringLiteral("match"), id == currentSessionId_}});
  if (links_.stopComposing) links_.stopComposing(id);
  if (links_.stopViewing) links_.stopViewing(id);
  if (!id.isEmpty() && links_.clearUnreadOnEnter) links_.clearUnreadOnEnter(id);
  if (id != currentSessionId_) return;
  diagnosticLog(QStringLiteral("🟡 _leaveSessionImpl leaving=%1 currentMsgs=%2").arg(id).arg(model_.count()));
  if (!id.isEmpty() && model_.count() > 0) cacheCurrentWindow(id);
  cancelTimer(reloadTimer_);
  cancelTimer(retryTimer_);
  stopListening();
  setCurrentSessionId(QString());
  resetPagingState();
  clearWindow();
}

// ---------------------------------------------------------------- loads

void MessageWindow::enterBusy() {
  if (busyDepth_ < 1) busySinceMs_ = clock().nowMs();
  ++busyDepth_;
}

void MessageWindow::leaveBusy() {
  if (--busyDepth_ <= 0) {
    busyDepth_ = 0;
    busySinceMs_ = 0;
  }
}

QCoro::Task<> MessageWindow::loadInitialMessages(QString sessionId) {
  const LivenessGuard alive = alive_.guard();
  enterBusy();
  DbResult<std::vector<Json>> rows = co_await db_.getLatestMessages(sessionId, kInitialRows + 1);
  if (!alive) co_return;
  if (rows.failed()) {
    logText("❌ loadInitialMessages error: ", rows.error());
    if (isCurrentSession(sessionId)) scheduleInitialRetry(sessionId);
    leaveBusy();
    co_return;
  }
  if (!isCurrentSession(sessionId)) {
    breadcrumb(QString::fromUtf8("loadInitialMessages: session changed during local load"),
               QString::fromUtf8("warning"),
               {{QString::fromUtf8("expected"), sessionId}, {QString::fromUtf8("current"), currentSessionId_}});
    leaveBusy();
    co_return;
  }
  std::vector<Json> list = std::move(rows).valueOr({});
  const bool hadRows = !list.empty();
  co_await applyLocalSnapshot(std::move(list), QString::fromUtf8("local_snapshot"), sessionId);
  if (!alive) co_return;
  if (hadRows) {
    reconcileBackfill(sessionId);
  } else {
    serverFill(sessionId);
  }
  leaveBusy();
}

QCoro::Task<> MessageWindow::serverFill(QString sessionId) {
  const LivenessGuard alive = alive_.guard();
  MessageHistory* source = history();
  std::optional<RemoteHistoryOutcome> outcome;
  if (source) outcome = co_await source->fetchRemoteHistoryWindow(sessionId, kInitialRows, false);
  if (!alive || !isCurrentSession(sessionId)) co_return;
  if (!outcome || outcome->failed || !outcome->storeError.isEmpty()) {
    if (outcome && !outcome->storeError.isEmpty()) logText("❌ loadInitialMessages error: ", outcome->storeError);
    scheduleInitialRetry(sessionId);
    co_return;
  }
  co_await backfillReload(sessionId);
}

QCoro::Task<> MessageWindow::backfillReload(QString sessionId) {
  const LivenessGuard alive = alive_.guard();
  if (!isCurrentSession(sessionId)) co_return;
  DbResult<std::vector<Json>> rows = co_await db_.getLatestMessages(sessionId, kInitialRows + 1);
  if (!alive || !isCurrentSession(sessionId)) co_return;
  if (rows.failed()) {
    logText("❌ loadInitialMessages error: ", rows.error());
    scheduleInitialRetry(sessionId);
    co_return;
  }
  co_await applyLocalSnapshot(std::move(rows).valueOr({}), QString::fromUtf8("backfill_reload"), sessionId);
}

QCoro::Task<> MessageWindow::reconcileBackfill(QString sessionId) {
  const LivenessGuard alive = alive_.guard();
  MessageHistory* source = history();
  if (!source) co_return;
  std::optional<RemoteHistoryOutcome> outcome = co_await source->fetchRemoteHistoryWindow(sessionId, kInitialRows);
  if (!alive) co_return;
  if (outcome && !outcome->storeError.isEmpty()) {
    logText("Session history reconcile backfill error: ", outcome->storeError);
  }
}

void MessageWindow::scheduleInitialRetry(const QString& sessionId) {
  if (retryCount_ >= kMaxInitialRetries) {
    diagnosticLog(QStringLiteral("⚠️ 初始消息加载重试已达上限 (%1/%2)，放弃重试 session=%3")
                      .arg(retryCount_)
                      .arg(kMaxInitialRetries)
                      .arg(sessionId));
    return;
  }
  ++retryCount_;
  diagnosticLog(QStringLiteral("🔄 安排初始消息加载重试 第%1次 session=%2").arg(retryCount_).arg(sessionId));
  cancelTimer(retryTimer_);
  retryTimer_ = clock().singleShot(kInitialRetryDelayMs, [this, sessionId] {
    cancelTimer(retryTimer_);
    if (isCurrentSession(sessionId)) loadInitialMessages(sessionId);
  });
}

std::optional<MessageModel> MessageWindow::messageFromRow(const Json& row) {
  auto parsed = MessageModel::fromJson(row);
  if (!parsed) {
    diagnosticLog(QStringLiteral("⚠️ Skip unreadable message row: ") + parsed.error());
    return std::nullopt;
  }
  MessageModel m = std::move(parsed).value();
  if (!m.client_msg_id && m.msg_id.startsWith(QLatin1String("temp_"))) {
    const QString localSeq = trimmedText(jsonField(row, "local_seq"));
    if (!localSeq.isEmpty()) m.client_msg_id = localSeq;
  }
  return m;
}

QCoro::Task<> MessageWindow::applyLocalSnapshot(std::vector<Json> rows, QString phase, QString sessionId) {
  const std::size_t dbCount = rows.size();
  const bool more = rows.size() > std::size_t(kInitialRows);
  if (more) rows.erase(rows.begin(), rows.end() - kInitialRows);
  std::vector<MessageModel> built;
  built.reserve(rows.size());
  for (const Json& row : rows) {
    std::optional<MessageModel> m = messageFromRow(row);
    if (!m) continue;
    if (m->msg_type != 4 && links_.endStreamTracking && !m->msg_id.isEmpty()) links_.endStreamTracking(m->msg_id);
    built.push_back(std::move(*m));
  }
  // Streamed replies on screen survive the replacement.
  std::vector<MessageModel> kept;
  QSet<QString> keptIds;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_type == 4 && !m.msg_id.isEmpty() && m.session_id == sessionId) {
      kept.push_back(m);
      keptIds.insert(m.msg_id);
    }
  }
  for (const MessageModel& m : placeholders_) {
    if (m.session_id == sessionId && !m.msg_id.isEmpty() && !keptIds.contains(m.msg_id)) kept.push_back(m);
  }
  const int msgCount = int(built.size());
  model_.resetTo(std::move(built));
  breadcrumb(QString::fromUtf8("loadInitialMessages complete"), QString::fromUtf8(msgCount == 0 ? "warning" : "info"),
             {{QString::fromUtf8("session_id"), sessionId},
              {QString::fromUtf8("msg_count"), msgCount},
              {QString::fromUtf8("db_count"), int(dbCount)},
              {QString::fromUtf8("remote_sync_failed"), false},
              {QString::fromUtf8("remote_sync_skipped"), false},
              {QString::fromUtf8("phase"), phase}});
  rebuildWindowIdSets();
  std::vector<MessageModel> streaming;
  for (const MessageModel& m : placeholders_) {
    if (m.session_id == sessionId && links_.isStreaming && links_.isStreaming(m.msg_id)) streaming.push_back(m);
  }
  std::sort(streaming.begin(), streaming.end(),
            [](const MessageModel& a, const MessageModel& b) { return a.compareTo(b) < 0; });
  for (const MessageModel& m : streaming) {
    if (!msgIds_.contains(m.msg_id)) applyMessageToWindow(m);
  }
  for (const MessageModel& m : kept) {
    if (msgIds_.contains(m.msg_id)) continue;
    if (m.client_msg_id && !m.client_msg_id->isEmpty() && clientMsgIds_.contains(*m.client_msg_id)) continue;
    applyMessageToWindow(m);
  }
  recomputeWindowCursors();
  setPaging(more && (oldest_.has_value()), false);
  if (links_.markSessionRead) links_.markSessionRead(sessionId);
  if (msgCount > 0) retryCount_ = 0;
  co_return;
}

// ---------------------------------------------------------------- paging

QCoro::Task<> MessageWindow::loadNewerPage() {
  const QString sid = currentSessionId_;
  if (sid.isEmpty() || loadingNewer_ || !hasNewer_) co_return;
  if (!newest_) {
    setPaging(hasOlder_, false);
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  loadingNewer_ = true;
  Q_EMIT pagingChanged();
  DbResult<std::vector<Json>> result =
      co_await db_.getMessagesAfter(sid, newest_->createdAt, newest_->msgId, kPageSize + 1);
  if (!alive) co_return;
  loadingNewer_ = false;
  if (!isCurrentSession(sid)) co_return;
  if (result.failed()) {
    logText("Load newer messages error: ", result.error());
    Q_EMIT pagingChanged();
    co_return;
  }
  std::vector<Json> rows = std::move(result).valueOr({});
  bool newer = rows.size() > std::size_t(kPageSize);
  if (newer) rows.resize(kPageSize);
  for (const Json& row : rows) {
    const QString id = trimmedText(jsonField(row, "msg_id"));
    if (id.isEmpty() || msgIds_.contains(id)) continue;
    if (std::optional<MessageModel> m = messageFromRow(row)) applyMessageToWindow(std::move(*m));
  }
  trimWindowOlder();
  recomputeWindowCursors();
  setPaging(hasOlder_, newer && newest_.has_value());
  Q_EMIT pagingChanged();
  if (links_.markSessionRead) links_.markSessionRead(sid);
}

QCoro::Task<> MessageWindow::loadOlderPage() {
  const QString sid = currentSessionId_;
  if (sid.isEmpty() || loadingOlder_ || !hasOlder_) co_return;
  if (!oldest_) {
    setPaging(false, hasNewer_);
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  loadingOlder_ = true;
  Q_EMIT pagingChanged();
  DbResult<std::vector<Json>> result =
      co_await db_.getMessagesBefore(sid, oldest_->createdAt, oldest_->msgId, kPageSize + 1);
  if (!alive) co_return;
  if (!isCurrentSession(sid)) {
    loadingOlder_ = false;
    co_return;
  }
  if (result.failed()) {
    logText("Load older messages error: ", result.error());
    loadingOlder_ = false;
    Q_EMIT pagingChanged();
    co_return;
  }
  std::vector<Json> rows = std::move(result).valueOr({});
  const bool storeHasMore = rows.size() > std::size_t(kPageSize);
  if (storeHasMore) rows.erase(rows.begin());
  for (const Json& row : rows) {
    const QString id = trimmedText(jsonField(row, "msg_id"));
    if (id.isEmpty() || msgIds_.contains(id)) continue;
    if (std::optional<MessageModel> m = messageFromRow(row)) applyMessageToWindow(std::move(*m));
  }
  trimWindowNewer();
  recomputeWindowCursors();
  if (!storeHasMore && oldest_) {
    // The store ran out: ask the server for what lies before the oldest.
    setPaging(true, hasNewer_);
    co_await olderBackfill(sid, oldest_->msgId);
    if (!alive) co_return;
  }
  loadingOlder_ = false;
  Q_EMIT pagingChanged();
}

QCoro::Task<> MessageWindow::olderBackfill(QString sessionId, QString beforeId) {
  const QString key = sessionId + QLatin1Char(':') + beforeId;
  MessageHistory* source = history();
  if (!source || olderBackfillsInFlight_.contains(key)) co_return;
  const LivenessGuard alive = alive_.guard();
  olderBackfillsInFlight_.insert(key);
  std::optional<RemoteHistoryOutcome> outcome =
      co_await source->fetchRemoteHistoryWindow(sessionId, kPageSize, true, beforeId);
  if (!alive) co_return;
  olderBackfillsInFlight_.remove(key);
  if (outcome && !outcome->storeError.isEmpty()) logText("Older message backfill error: ", outcome->storeError);
  if (!isCurrentSession(sessionId)) co_return;
  const bool failed = !outcome || outcome->failed || !outcome->storeError.isEmpty();
  setPaging(failed ? true : outcome->hasMore, hasNewer_);
}

// ---------------------------------------------------------------- change bus

void MessageWindow::listenToChangeBus() {
  stopListening();
  busConnection_ = connect(&LocalStoreChangeBus::instance(), &LocalStoreChangeBus::changed, this,
                           [this](const LocalStoreChange& change) { onStoreChange(change); });
}

void MessageWindow::stopListening() {
  if (busConnection_) QObject::disconnect(busConnection_);
  busConnection_ = {};
}

void MessageWindow::onStoreChange(const LocalStoreChange& change) {
  const QString current = currentSessionId_.trimmed();
  if (current.isEmpty() || current != sessionIdOf(change)) return;
  if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change)) {
    if (inserted->msgIds.isEmpty()) return;
    if (inserted->rows.empty()) {
      onStoreMessagesInserted(inserted->sid, inserted->msgIds);
      return;
    }
    std::vector<MessageModel> messages;
    for (const Json& row : inserted->rows) {
      if (trimmedText(jsonField(row, "msg_id")).isEmpty()) continue;
      if (std::optional<MessageModel> m = messageFromRow(row)) messages.push_back(std::move(*m));
    }
    takeInStoredMessages(std::move(messages));
    return;
  }
  if (const auto* updated = std::get_if<LocalMessageUpdated>(&change)) {
    const QString cid = updated->clientMsgId.value_or(QString());
    if (!cid.isEmpty() && clientMsgIds_.contains(cid)) {
      confirmWindowEcho(cid, updated->msgId, updated->serverTimeMs.value_or(0));
      return;
    }
    if (!windowHasMessage(updated->msgId)) {
      // An own message acknowledged after its echo left the window (trimmed
      // while it waited with its earlier local time): at its server time it
      // may belong to the window again, so it comes in as an insert would.
      if (!cid.isEmpty() && !updated->msgId.isEmpty()) {
        onStoreMessagesInserted(updated->sid, QStringList{updated->msgId});
      }
      return;
    }
    if (updated->row) {
      if (std::optional<MessageModel> m = messageFromRow(*updated->row)) applyMessageToWindow(std::move(*m));
      return;
    }
    onStoreMessageUpdated(updated->sid, updated->msgId);
  }
  // A revoked message already left the window through its removal path.
}

QCoro::Task<> MessageWindow::onStoreMessagesInserted(QString sessionId, QStringList msgIds) {
  const LivenessGuard alive = alive_.guard();
  for (const QString& id : msgIds) {
    std::optional<Json> row = co_await guard_.read(
        db_.getMessageByMsgId(id), QString::fromUtf8("getMessageByMsgId(db_change_bus)"), std::optional<Json>());
    if (!alive) co_return;
    if (!row) continue;
    if (!isCurrentSession(sessionId)) co_return;
    std::optional<MessageModel> m = messageFromRow(*row);
    if (!m) continue;
    std::vector<MessageModel> one;
    one.push_back(std::move(*m));
    takeInStoredMessages(std::move(one));
  }
}

void MessageWindow::takeInStoredMessages(std::vector<MessageModel> messages) {
  std::optional<MessageModel> first;
  if (model_.count() > 0) first = model_.at(0);
  std::vector<MessageModel> applied;
  bool merged = false;
  for (MessageModel& m : messages) {
    if (beyondOlderEdge(m, first)) continue;
    const bool known = holdsMessage(m);
    applyMessageToWindow(m);
    // A copy of a message the window already shows took its place; only
    // messages new to the window decide which end grew.
    if (known) {
      merged = true;
    } else {
      applied.push_back(std::move(m));
    }
  }
  if (applied.empty() && merged) {
    recomputeWindowCursors();
  } else {
    applyTrimRule(applied, first);
  }
}

QCoro::Task<> MessageWindow::onStoreMessageUpdated(QString sessionId, QString msgId) {
  const LivenessGuard alive = alive_.guard();
  std::optional<Json> row =
      co_await guard_.read(db_.getMessageByMsgId(msgId), QString::fromUtf8("getMessageByMsgId(db_change_bus_update)"),
                           std::optional<Json>());
  if (!alive || !row || !isCurrentSession(sessionId)) co_return;
  if (std::optional<MessageModel> m = messageFromRow(*row)) applyMessageToWindow(std::move(*m));
}

bool MessageWindow::beyondOlderEdge(const MessageModel& m, const std::optional<MessageModel>& first) const {
  // Only messages the server has numbered: a new echo is never history,
  // whatever the local clock says.
  if (!first || !hasOlder_ || loadingOlder_ || !isServerMsgId(m.msg_id)) return false;
  return !holdsMessage(m) && m.compareTo(*first) < 0;
}

bool MessageWindow::holdsMessage(const MessageModel& m) const {
  return (!m.msg_id.isEmpty() && msgIds_.contains(m.msg_id)) ||
         (m.client_msg_id && !m.client_msg_id->isEmpty() && clientMsgIds_.contains(*m.client_msg_id));
}

void MessageWindow::applyTrimRule(const std::vector<MessageModel>& applied,
                                  const std::optional<MessageModel>& firstBefore) {
  if (applied.empty()) return;
  const bool atEnd = !firstBefore || std::none_of(applied.begin(), applied.end(), [&](const MessageModel& m) {
    return m.compareTo(*firstBefore) <= 0;
  });
  if (atEnd) {
    trimWindowOlder();
  } else {
    trimWindowNewer();
  }
  recomputeWindowCursors();
}

// ---------------------------------------------------------------- upsert

int MessageWindow::windowInsertIndex(const MessageModel& message) const {
  const auto& list = model_.messages();
  auto it = std::upper_bound(list.begin(), list.end(), message,
                             [](const MessageModel& m, const MessageModel& e) { return m.compareTo(e) < 0; });
  return int(it - list.begin());
}

MessageModel MessageWindow::mergeWithWindowCopies(MessageModel m, const std::vector<int>& indexes) const {
  for (int i : indexes) {
    const MessageModel& old = model_.at(i);
    if (m.session_id.trimmed().isEmpty() && !old.session_id.trimmed().isEmpty()) m.session_id = old.session_id;
    if (m.content.isEmpty() && !old.content.isEmpty()) m.content = old.content;
    if (isBlank(m.agent_delivery_status) && !isBlank(old.agent_delivery_status)) {
      m.agent_delivery_status = old.agent_delivery_status;
    }
    if (isBlank(m.status) && !isBlank(old.status) && !(isPendingOrFailedStatus(*old.status) && isServerMessageId(m))) {
      m.status = old.status;
    }
    if (isBlank(m.client_msg_id) && !isBlank(old.client_msg_id)) m.client_msg_id = old.client_msg_id;
    if ((!m.extra.is_object() || m.extra.empty()) && old.extra.is_object() && !old.extra.empty()) m.extra = old.extra;
    if (isBlank(m.quoted_message_id) && !isBlank(old.quoted_message_id)) m.quoted_message_id = old.quoted_message_id;
    if ((!m.visible_to || m.visible_to->isEmpty()) && old.visible_to && !old.visible_to->isEmpty()) {
      m.visible_to = old.visible_to;
    }
  }
  return m;
}

void MessageWindow::removeRowAt(int row) {
  const MessageModel& m = model_.at(row);
  if (!m.msg_id.isEmpty()) msgIds_.remove(m.msg_id);
  if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.remove(*m.client_msg_id);
  model_.removeAt(row);
}

void MessageWindow::applyMessageToWindow(MessageModel message) {
  if (message.msg_type != 4 && links_.endStreamTracking && !message.msg_id.isEmpty()) {
    links_.endStreamTracking(message.msg_id);
  }
  const QString msgId = message.msg_id;
  const QString cid = message.client_msg_id.value_or(QString());
  const bool byId = !msgId.isEmpty() && msgIds_.contains(msgId);
  const bool byCid = !cid.isEmpty() && clientMsgIds_.contains(cid);
  auto addIds = [this](const MessageModel& m) {
    if (!m.msg_id.isEmpty()) msgIds_.insert(m.msg_id);
    if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.insert(*m.client_msg_id);
  };
  auto insertSorted = [this](MessageModel m) {
    const auto& list = model_.messages();
    int at = 0;
    if (list.empty() || m.compareTo(list.back()) >= 0) {
      at = int(list.size());
    } else if (m.compareTo(list.front()) > 0) {
      at = windowInsertIndex(m);
    }
    model_.insertAt(at, std::move(m));
  };
  if (!byId && !byCid) {
    addIds(message);
    indexWindowMessage(message);
    insertSorted(std::move(message));
    return;
  }
  std::vector<int> indexes;
  const auto& list = model_.messages();
  if (byId) {
    for (int i = 0; i < int(list.size()); ++i) {
      if (list[std::size_t(i)].msg_id == msgId) {
        indexes.push_back(i);
        break;
      }
    }
  }
  if (byCid) {
    for (int i = 0; i < int(list.size()); ++i) {
      if (list[std::size_t(i)].client_msg_id.value_or(QString()) == cid) {
        if (std::find(indexes.begin(), indexes.end(), i) == indexes.end()) indexes.push_back(i);
        break;
      }
    }
  }
  MessageModel merged = mergeWithWindowCopies(std::move(message), indexes);
  if (indexes.size() == 1) {
    const int i = indexes.front();
    const int last = int(list.size()) - 1;
    const bool inOrder = (i == 0 || list[std::size_t(i - 1)].compareTo(merged) <= 0) &&
                         (i == last || merged.compareTo(list[std::size_t(i + 1)]) <= 0);
    if (inOrder) {
      const MessageModel& old = list[std::size_t(i)];
      if (!old.msg_id.isEmpty()) msgIds_.remove(old.msg_id);
      if (old.client_msg_id && !old.client_msg_id->isEmpty()) clientMsgIds_.remove(*old.client_msg_id);
      addIds(merged);
      indexWindowMessage(merged);
      model_.replaceAt(i, std::move(merged));
      return;
    }
  }
  std::sort(indexes.begin(), indexes.end(), std::greater<int>());
  for (int i : indexes) removeRowAt(i);
  addIds(merged);
  indexWindowMessage(merged);
  insertSorted(std::move(merged));
}

void MessageWindow::indexWindowMessage(const MessageModel& message) {
  const QString id = message.msg_id.trimmed();
  if (id.isEmpty()) return;
  if (message.msg_type == 4 && !message.session_id.trimmed().isEmpty()) {
    placeholders_.insert(id, message);
  } else {
    placeholders_.remove(id);
  }
}

std::optional<MessageModel> MessageWindow::windowMessageByClientId(const QString& clientMsgId) const {
  if (clientMsgId.isEmpty()) return std::nullopt;
  for (const MessageModel& m : model_.messages()) {
    if (m.client_msg_id.value_or(QString()) == clientMsgId) return m;
  }
  return std::nullopt;
}

std::optional<MessageModel> MessageWindow::windowMessage(const QString& msgId) const {
  if (msgId.trimmed().isEmpty()) return std::nullopt;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == msgId) return m;
  }
  return std::nullopt;
}

bool MessageWindow::setWindowDeliveryStatus(const QString& msgId, const QString& status) {
  const auto& list = model_.messages();
  for (int i = 0; i < int(list.size()); ++i) {
    if (list[std::size_t(i)].msg_id != msgId) continue;
    MessageModel copy = list[std::size_t(i)];
    copy.agent_delivery_status = status;
    model_.replaceAt(i, std::move(copy));
    return true;
  }
  return false;
}

void MessageWindow::resortMessageWindow() {
  std::vector<MessageModel> list = model_.messages();
  std::stable_sort(list.begin(), list.end(),
                   [](const MessageModel& a, const MessageModel& b) { return a.compareTo(b) < 0; });
  model_.resetTo(std::move(list));
  rebuildWindowIdSets();
}

void MessageWindow::confirmWindowEcho(const QString& clientMsgId, const QString& serverMsgId, qint64 timeMs) {
  std::optional<MessageModel> echo = windowMessageByClientId(clientMsgId);
  if (!echo) return;
  const qint64 t = timeMs >= 1 ? timeMs : echo->created_at;
  MessageModel::Changes changes;
  changes.msg_id = serverMsgId;
  changes.status = QStringLiteral("success");
  changes.created_at = t;
  applyMessageToWindow(echo->copyWith(changes));
}

void MessageWindow::removeMessageFromWindow(const QString& msgId) {
  const auto& list = model_.messages();
  for (int i = 0; i < int(list.size()); ++i) {
    if (list[std::size_t(i)].msg_id == msgId) {
      model_.removeAt(i);
      rebuildWindowIdSets();
      recomputeWindowCursors();
      break;
    }
  }
  if (!msgId.isEmpty()) placeholders_.remove(msgId);
}

// ---------------------------------------------------------------- invariants

void MessageWindow::recomputeWindowCursors() {
  oldest_.reset();
  newest_.reset();
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id.isEmpty() || m.msg_type == 4) continue;
    if (!oldest_) oldest_ = WindowCursor{m.created_at, m.msg_id};
    newest_ = WindowCursor{m.created_at, m.msg_id};
  }
  if (!oldest_) setPaging(false, false);
}

void MessageWindow::rebuildWindowIdSets() {
  msgIds_.clear();
  clientMsgIds_.clear();
  for (const MessageModel& m : model_.messages()) {
    if (!m.msg_id.isEmpty()) msgIds_.insert(m.msg_id);
    if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.insert(*m.client_msg_id);
  }
}

void MessageWindow::trimWindowOlder() {
  const int excess = model_.count() - kWindowCap;
  if (excess <= 0) return;
  model_.removeSpan(0, excess);
  rebuildWindowIdSets();
  setPaging(true, hasNewer_);
}

void MessageWindow::trimWindowNewer() {
  const int excess = model_.count() - kWindowCap;
  if (excess <= 0) return;
  model_.removeSpan(kWindowCap, excess);
  rebuildWindowIdSets();
  setPaging(hasOlder_, true);
}

// ---------------------------------------------------------------- lookups

std::optional<MessageModel> MessageWindow::findMessage(const QString& msgId) const {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == id) return m;
  }
  auto it = placeholders_.constFind(id);
  if (it != placeholders_.constEnd()) return *it;
  return std::nullopt;
}

bool MessageWindow::windowHasMessage(const QString& msgId) const {
  if (msgId.isEmpty()) return false;
  return std::any_of(model_.messages().begin(), model_.messages().end(),
                     [&](const MessageModel& m) { return m.msg_id == msgId; });
}

bool MessageWindow::isKnownStreamMessage(const QString& msgId) const {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return false;
  if (links_.isStreaming && links_.isStreaming(id)) return true;
  if (links_.isStopping && links_.isStopping(id)) return true;
  if (placeholders_.contains(id)) return true;
  return std::any_of(model_.messages().begin(), model_.messages().end(),
                     [&](const MessageModel& m) { return m.msg_id == id && m.msg_type == 4; });
}

qint64 MessageWindow::messageTimeOf(const Json& value, const QString& msgId) const {
  const qint64 t = normalizeEpochMillis(readJsonInt(value));
  if (t > 0) return t;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == msgId && m.created_at > 0) return m.created_at;
  }
  auto it = placeholders_.constFind(msgId);
  if (it != placeholders_.constEnd() && it->created_at > 0) return it->created_at;
  return clock().nowMs();
}

QString MessageWindow::sessionOfMessage(const QString& sessionId, const QString& msgId) const {
  const QString sid = sessionId.trimmed();
  if (!sid.isEmpty() || msgId.isEmpty()) return sid;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == msgId && !m.session_id.trimmed().isEmpty()) return m.session_id.trimmed();
  }
  auto it = placeholders_.constFind(msgId);
  if (it != placeholders_.constEnd() && !it->session_id.trimmed().isEmpty()) return it->session_id.trimmed();
  return QString();
}

qint64 MessageWindow::resolveStreamCreatedAt(const Json& value, const QString& msgId) const {
  const qint64 t = normalizeEpochMillis(readJsonInt(value));
  if (t > 0) return t;
  auto it = placeholders_.constFind(msgId);
  if (it != placeholders_.constEnd() && it->created_at > 0) return it->created_at;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == msgId && m.created_at > 0) return m.created_at;
  }
  return clock().nowMs();
}

MessageModel MessageWindow::buildStreamPlaceholder(const Json& chunk, const QString& msgId,
                                                   const QString& sessionId) const {
  return streamPlaceholderFrom(chunk, msgId, sessionId, resolveStreamCreatedAt(jsonField(chunk, "created_at"), msgId));
}

}  // namespace nolu
