#include "im/window/MessageWindow.h"
#include "im/window/PackedMessages.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/history/MessageHistory.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"

#include <QDataStream>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace nolu {
namespace {

constexpr std::size_t kBreadcrumbsKept = 100;

// Log lines are built outside coroutine bodies (GCC 12 and QStringLiteral).
void logText(const char* prefix, const QString& rest) { diagnosticLog(QString::fromUtf8(prefix) + rest); }

// A message read through the store guard: the message or none as the store
// answered, or unset when the guard gave up on it (a time-out or an error).
using WindowRowLookup = std::optional<std::optional<MessageModel>>;

QCoro::Task<DbResult<WindowRowLookup>> windowRowLookup(QCoro::Task<DbResult<std::optional<MessageModel>>> read) {
  DbResult<std::optional<MessageModel>> row = co_await std::move(read);
  if (row.failed()) co_return DbResult<WindowRowLookup>::failure(row.error());
  co_return DbResult<WindowRowLookup>::of(WindowRowLookup(std::move(row).valueOr(std::nullopt)));
}

}  // namespace

MessageWindow::MessageWindow(ImService& im, LocalDb& db, FrameScheduler& frames, MessageHistory& history,
                             WindowDeps deps, qint64 guardTimeoutMs)
    : im_(im),
      db_(db),
      frames_(frames),
      history_(history),
      guard_(im.linkClock(), guardTimeoutMs),
      links_(std::move(deps)),
      run_([this] { Q_EMIT pagingChanged(); }) {
  // A final copy ends the stream tracking of its id.
  run_.setBeforeApply([this](const MessageModel& m) {
    if (m.msg_type != 4 && streams_ && !m.msg_id.isEmpty()) streams_->endStreamTracking(m.msg_id);
  });
  OpenChat& open = im_.openChat();
  open.setLatestServerMsgIdReader([this] { return latestServerMsgId(); });
  connect(&open, &OpenChat::closeRequested, this, [this](const QString& sid) {
    if (isCurrentSession(sid)) leaveSession(sid);
  });
  connect(&open, &OpenChat::historyForgotten, this, [this](const QString& sid) { forgetHistory(sid); });
}

// Called once the delete has run: reads queued before it have been applied,
// reads queued after it find nothing, so clearing now leaves nothing stale.
void MessageWindow::forgetHistory(const QString& sessionId) {
  takeCached(sessionId);
  if (!isCurrentSession(sessionId)) return;
  clearWindow();
  resetPagingState();
}

MessageWindow::~MessageWindow() {
  im_.openChat().setLatestServerMsgIdReader({});
  im_.openChat().setSessionId(QString());
  stopListening();
  cancelTimer(reloadTimer_);
  cancelTimer(retryTimer_);
}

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
  olderBackfillsInFlight_.clear();
  busyDepth_ = 0;
  busySinceMs_ = 0;
  enterQuietUntilMs_ = 0;
}

void MessageWindow::onLinkLost(bool takenDown) {
  if (!takenDown) return;
  cancelTimer(reloadTimer_);
  cancelTimer(retryTimer_);
}

bool MessageWindow::isCurrentSession(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  return !sid.isEmpty() && sid == currentSessionId_;
}

bool MessageWindow::hasCachedWindow(const QString& sessionId) const {
  return std::any_of(cache_.begin(), cache_.end(), [&](const auto& e) { return e.first == sessionId; });
}

bool MessageWindow::isBusyForRefresh() {
  const qint64 now = clock().nowMs();
  if (busyDepth_ >= 1) {
    if (busySinceMs_ < 1 || now - busySinceMs_ < kStaleBusyMs) return true;
    // A load that never left its busy section must not hold the list's
    // refresh back for good.
    busyDepth_ = 0;
    busySinceMs_ = 0;
  }
  return now < enterQuietUntilMs_;
}

void MessageWindow::setCurrentSessionId(const QString& id) {
  if (currentSessionId_ == id) return;
  currentSessionId_ = id;
  im_.openChat().setSessionId(id);
  Q_EMIT currentSessionIdChanged();
}

void MessageWindow::resetPagingState() {
  run_.resetPaging();
  loadingOlder_ = false;
  loadingNewer_ = false;
  Q_EMIT pagingChanged();
}

void MessageWindow::clearWindow() { run_.clear(); }

void MessageWindow::breadcrumb(const QString& message, const QString& level, QVariantMap data) {
  QByteArray one;
  {
    QDataStream out(&one, QIODevice::WriteOnly);
    out << clock().nowMs() << message << level << data;
  }
  const qint32 size = qint32(one.size());
  breadcrumbs_.append(reinterpret_cast<const char*>(&size), sizeof size).append(one);
  if (std::size_t(++breadcrumbCount_) <= kBreadcrumbsKept) return;
  qint32 first = 0;
  std::memcpy(&first, breadcrumbs_.constData(), sizeof first);
  breadcrumbs_.remove(0, qsizetype(sizeof first) + first);
  --breadcrumbCount_;
}

std::vector<WindowBreadcrumb> MessageWindow::breadcrumbs() const {
  std::vector<WindowBreadcrumb> out;
  out.reserve(std::size_t(breadcrumbCount_));
  for (qsizetype at = 0; at + qsizetype(sizeof(qint32)) <= breadcrumbs_.size();) {
    qint32 size = 0;
    std::memcpy(&size, breadcrumbs_.constData() + at, sizeof size);
    at += qsizetype(sizeof size);
    QDataStream in(QByteArray::fromRawData(breadcrumbs_.constData() + at, size));
    WindowBreadcrumb c;
    in >> c.atMs >> c.message >> c.level >> c.data;
    out.push_back(std::move(c));
    at += size;
  }
  return out;
}

// ---------------------------------------------------------------- cache

void MessageWindow::cacheCurrentWindow(const QString& sessionId) {
  takeCached(sessionId);
  // Packed, a left window is one block: its messages' many small ones would
  // stay scattered among the pages the closed chat's views free, and keep
  // them resident.
  cache_.push_back(
      {sessionId, CachedWindow{packMessages(run_.messages()), run_.oldest(), run_.newest(), run_.hasOlder()}});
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
    if (!previous.isEmpty() && !run_.model().messages().empty()) cacheCurrentWindow(previous);
    links_.stopComposing(previous);
    links_.stopViewing(previous);
    // The previous session's messages must not show under the new id.
    cancelTimer(reloadTimer_);
    cancelTimer(retryTimer_);
    clearWindow();
    resetPagingState();
  }
  enterQuietUntilMs_ = clock().nowMs() + kEnterQuietMs;
  links_.clearUnreadOnEnter(id);
  links_.requestRealtimeState(id);
  links_.markSessionViewing(id);
  setCurrentSessionId(id);
  listenToChangeBus();

  std::optional<CachedWindow> cached = takeCached(id);
  std::optional<std::vector<MessageModel>> messages = cached ? unpackMessages(cached->messages) : std::nullopt;
  diagnosticLog(QStringLiteral("🔵 _enterSessionImpl sid=%1 cached=%2 cachedMsgs=%3")
                    .arg(id, cached ? QStringLiteral("true") : QStringLiteral("false"),
                         messages ? QString::number(messages->size()) : QStringLiteral("null")));
  if (messages && !messages->empty()) {
    loadingOlder_ = false;
    loadingNewer_ = false;
    const int count = int(messages->size());
    run_.restore(std::move(*messages), cached->oldest, cached->newest, cached->hasOlder);
    Q_EMIT pagingChanged();
    diagnosticLog(QStringLiteral("🟢 CACHE HIT: restored %1 messages for %2").arg(count).arg(id));
    const LivenessGuard alive = alive_.guard();
    QTimer::singleShot(0, this, [this, alive, id] {
      if (alive && currentSessionId_ == id) loadInitialMessages(id);
    });
    return;
  }
  diagnosticLog(QStringLiteral("🔴 CACHE MISS: full load for ") + id);
  const LivenessGuard alive = alive_.guard();
  FrameScheduler& frames = frames_;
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

// What the window shows of this session (messages announced while the chat
// waited out its enter delay, or the window of a re-entered chat) stays until
// the snapshot replaces it: emptying it here showed the chat without them, or
// with only what arrived while the read was on its way. The snapshot holds
// everything shown so far, since a change is announced only after its write,
// and the store runs the read and the writes in the order they were queued.
void MessageWindow::fullLoad(const QString& id) {
  if (run_.count() == 0) resetPagingState();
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
  links_.stopComposing(id);
  links_.stopViewing(id);
  if (!id.isEmpty()) links_.clearUnreadOnEnter(id);
  if (id != currentSessionId_) return;
  diagnosticLog(QStringLiteral("🟡 _leaveSessionImpl leaving=%1 currentMsgs=%2").arg(id).arg(run_.model().count()));
  if (!id.isEmpty() && run_.model().count() > 0) cacheCurrentWindow(id);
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
  DbResult<std::vector<StoredMessageRecord>> rows = co_await db_.getLatestMessageRecords(sessionId, kInitialRows + 1);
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
  std::vector<StoredMessageRecord> list = std::move(rows).valueOr({});
  const bool hadRows = !list.empty();
  co_await applyLocalSnapshot(std::move(list), QString::fromUtf8("local_snapshot"), sessionId);
  if (!alive) co_return;
  // Its rows are further up than the first page: started once that page's
  // frame is out.
  FrameScheduler& frames = frames_;
  frames.afterNextFrameIfShown([this, alive, sessionId] {
    if (alive && isCurrentSession(sessionId)) prewarmWindowRenders();
  });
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
  const bool serverHasOlder = outcome->hasMore;
  co_await backfillReload(sessionId);
  // The store now holds only the server's first page: whether older messages
  // exist is the server's answer, not the store's count.
  if (alive && isCurrentSession(sessionId) && serverHasOlder && run_.oldest()) run_.setPaging(true, run_.hasNewer());
}

QCoro::Task<> MessageWindow::backfillReload(QString sessionId) {
  const LivenessGuard alive = alive_.guard();
  if (!isCurrentSession(sessionId)) co_return;
  DbResult<std::vector<StoredMessageRecord>> rows = co_await db_.getLatestMessageRecords(sessionId, kInitialRows + 1);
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

// The stored renders of the window's messages past the first ones are read
// into memory, so that a chat opened after a restart shows them without
// parsing them again; nobody waits for it.
void MessageWindow::prewarmWindowRenders() {
  constexpr int kPrewarmSkip = 30;
  constexpr int kPrewarmLimit = 80;
  if (!links_.prewarmRenders) return;
  const auto& messages = run_.model().messages();
  if (int(messages.size()) <= kPrewarmSkip) return;
  // A message is looked up by the text its body asks for: by its own text,
  // one with a mention or an attachment's line was never found.
  const bool bodyTexts = bodyTexts_.owner && bodyTexts_.of && bodyTexts_.sessionId == currentSessionId_;
  QStringList texts;
  for (std::size_t i = kPrewarmSkip; i < messages.size(); ++i) {
    if (messages[i].content.trimmed().isEmpty()) continue;
    QString text = bodyTexts ? bodyTexts_.of(messages[i]) : messages[i].content;
    if (!text.trimmed().isEmpty()) texts << std::move(text);
  }
  if (!texts.isEmpty()) links_.prewarmRenders(std::move(texts), kPrewarmLimit);
}

void MessageWindow::setBodyTextOf(QObject* owner, const QString& sessionId,
                                  std::function<QString(const MessageModel&)> bodyText) {
  bodyTexts_ = {owner, sessionId, std::move(bodyText)};
}

void MessageWindow::clearBodyTextOf(const QObject* owner) {
  if (bodyTexts_.owner == owner) bodyTexts_ = {};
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

// Runs to the replacement without awaiting: the rows were read after every
// write whose announcement the window has merged, and an await here would
// let later announcements merge only to be replaced by the older rows.
QCoro::Task<> MessageWindow::applyLocalSnapshot(std::vector<StoredMessageRecord> rows, QString phase,
                                                QString sessionId) {
  const std::size_t dbCount = rows.size();
  const bool more = rows.size() > std::size_t(kInitialRows);
  if (more) rows.erase(rows.begin(), rows.end() - kInitialRows);
  std::vector<MessageModel> built;
  built.reserve(rows.size());
  for (StoredMessageRecord& row : rows) {
    std::optional<MessageModel> m = storedMessageFrom(std::move(row));
    if (!m) continue;
    if (m->msg_type != 4 && streams_ && !m->msg_id.isEmpty()) streams_->endStreamTracking(m->msg_id);
    built.push_back(std::move(*m));
  }
  // Streamed replies on screen survive the replacement.
  std::vector<MessageModel> kept;
  QSet<QString> keptIds;
  for (const MessageModel& m : run_.model().messages()) {
    if (m.msg_type == 4 && !m.msg_id.isEmpty() && m.session_id == sessionId) {
      kept.push_back(m);
      keptIds.insert(m.msg_id);
    }
  }
  const std::vector<MessageModel> placeholders =
      streams_ ? streams_->placeholders().streamMessagesOf(sessionId) : std::vector<MessageModel>();
  for (const MessageModel& m : placeholders) {
    if (m.session_id == sessionId && !m.msg_id.isEmpty() && !keptIds.contains(m.msg_id)) kept.push_back(m);
  }
  const int msgCount = int(built.size());
  run_.replaceAll(std::move(built));
  breadcrumb(QString::fromUtf8("loadInitialMessages complete"), QString::fromUtf8(msgCount == 0 ? "warning" : "info"),
             {{QString::fromUtf8("session_id"), sessionId},
              {QString::fromUtf8("msg_count"), msgCount},
              {QString::fromUtf8("db_count"), int(dbCount)},
              {QString::fromUtf8("remote_sync_failed"), false},
              {QString::fromUtf8("remote_sync_skipped"), false},
              {QString::fromUtf8("phase"), phase}});
  std::vector<MessageModel> streaming;
  for (const MessageModel& m : placeholders) {
    if (m.session_id == sessionId && streams_ && streams_->streamingMsgIds().contains(m.msg_id)) streaming.push_back(m);
  }
  std::sort(streaming.begin(), streaming.end(),
            [](const MessageModel& a, const MessageModel& b) { return a.compareTo(b) < 0; });
  for (const MessageModel& m : streaming) {
    if (!run_.msgIds().contains(m.msg_id)) applyMessageToWindow(m);
  }
  for (const MessageModel& m : kept) {
    if (run_.msgIds().contains(m.msg_id)) continue;
    if (m.client_msg_id && !m.client_msg_id->isEmpty() && run_.clientMsgIds().contains(*m.client_msg_id)) continue;
    applyMessageToWindow(m);
  }
  run_.recomputeWindowCursors();
  run_.setPaging(more && (run_.oldest().has_value()), false);
  links_.markSessionRead(sessionId);
  if (msgCount > 0) retryCount_ = 0;
  co_return;
}

// ---------------------------------------------------------------- paging

QCoro::Task<std::optional<MessageModel>> MessageWindow::storedMessage(QString msgId) {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  DbResult<std::optional<MessageModel>> found = co_await db_.getMessageRecordByMsgId(id);
  if (found.failed()) co_return std::nullopt;
  co_return std::move(found).valueOr(std::nullopt);
}

std::vector<MessageModel> MessageWindow::newMessagesOfPage(std::vector<StoredMessageRecord> records) const {
  std::vector<MessageModel> page;
  page.reserve(records.size());
  QSet<QString> seen;
  for (StoredMessageRecord& record : records) {
    if (record.message && (record.message->msg_id.isEmpty() || run_.msgIds().contains(record.message->msg_id) ||
                           seen.contains(record.message->msg_id))) {
      continue;
    }
    std::optional<MessageModel> m = storedMessageFrom(std::move(record));
    if (!m) continue;
    seen.insert(m->msg_id);
    page.push_back(std::move(*m));
  }
  return page;
}

QCoro::Task<> MessageWindow::loadNewerPage() {
  const QString sid = currentSessionId_;
  if (sid.isEmpty() || loadingNewer_ || !run_.hasNewer()) co_return;
  if (!run_.newest()) {
    run_.setPaging(run_.hasOlder(), false);
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  loadingNewer_ = true;
  Q_EMIT pagingChanged();
  const quint64 generation = run_.generation();
  DbResult<std::vector<StoredMessageRecord>> result =
      co_await db_.getMessageRecordsAfter(sid, run_.newest()->createdAt, run_.newest()->msgId, kPageSize + 1);
  if (!alive) co_return;
  loadingNewer_ = false;
  if (!isCurrentSession(sid)) co_return;
  if (run_.generation() != generation) {
    // A snapshot replaced the run meanwhile: the page borders the old one.
    Q_EMIT pagingChanged();
    co_return;
  }
  if (result.failed()) {
    logText("Load newer messages error: ", result.error());
    Q_EMIT pagingChanged();
    co_return;
  }
  std::vector<StoredMessageRecord> rows = std::move(result).valueOr({});
  bool newer = rows.size() > std::size_t(kPageSize);
  if (newer) rows.erase(rows.begin() + kPageSize, rows.end());
  applyPageToWindow(newMessagesOfPage(std::move(rows)));
  run_.trimWindowOlder();
  run_.recomputeWindowCursors();
  run_.setPaging(run_.hasOlder(), newer && run_.newest().has_value());
  Q_EMIT pagingChanged();
  links_.markSessionRead(sid);
}

QCoro::Task<> MessageWindow::loadOlderPage() {
  const QString sid = currentSessionId_;
  if (sid.isEmpty() || loadingOlder_ || !run_.hasOlder()) co_return;
  if (!run_.oldest()) {
    run_.setPaging(false, run_.hasNewer());
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  loadingOlder_ = true;
  Q_EMIT pagingChanged();
  const quint64 generation = run_.generation();
  DbResult<std::vector<StoredMessageRecord>> result =
      co_await db_.getMessageRecordsBefore(sid, run_.oldest()->createdAt, run_.oldest()->msgId, kPageSize + 1);
  if (!alive) co_return;
  if (!isCurrentSession(sid)) {
    loadingOlder_ = false;
    co_return;
  }
  if (run_.generation() != generation) {
    // A snapshot replaced the run meanwhile: taking the page in would leave a
    // gap between it and the snapshot's first message.
    loadingOlder_ = false;
    Q_EMIT pagingChanged();
    co_return;
  }
  if (result.failed()) {
    logText("Load older messages error: ", result.error());
    loadingOlder_ = false;
    Q_EMIT pagingChanged();
    co_return;
  }
  std::vector<StoredMessageRecord> rows = std::move(result).valueOr({});
  const bool storeHasMore = rows.size() > std::size_t(kPageSize);
  if (storeHasMore) rows.erase(rows.begin());
  applyPageToWindow(newMessagesOfPage(std::move(rows)));
  run_.trimWindowNewer();
  run_.recomputeWindowCursors();
  if (!storeHasMore && run_.oldest()) {
    // The store ran out: ask the server for what lies before the oldest.
    run_.setPaging(true, run_.hasNewer());
    co_await olderBackfill(sid, run_.oldest()->msgId);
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
  run_.setPaging(failed ? true : outcome->hasMore, run_.hasNewer());
}

// ---------------------------------------------------------------- change bus

void MessageWindow::listenToChangeBus() {
  stopListening();
  busConnection_ = connect(&db_.changes(), &LocalStoreChangeBus::changed, this,
                           [this](const LocalStoreChange& change) { onStoreChange(change); });
  if (streams_) {
    streamConnection_ = connect(streams_, &InboundStreams::streamEvent, this,
                                [this](const StreamEvent& event) { onStreamEvent(event); });
  }
}

void MessageWindow::stopListening() {
  if (busConnection_) QObject::disconnect(busConnection_);
  busConnection_ = {};
  if (streamConnection_) QObject::disconnect(streamConnection_);
  streamConnection_ = {};
}

void MessageWindow::onStreamEvent(const StreamEvent& event) {
  if (const auto* shown = std::get_if<StreamPlaceholderShown>(&event)) {
    // A placeholder joins the open chat once; its text flows through the
    // streaming text store, and it never replaces a copy the chat holds.
    const MessageModel& m = shown->message;
    if (isCurrentSession(m.session_id) && !windowHasMessage(m.msg_id)) applyMessageToWindow(m);
    return;
  }
  if (const auto* gone = std::get_if<StreamPlaceholderGone>(&event)) {
    if (isCurrentSession(gone->sessionId)) removeMessageFromWindow(gone->msgId);
    return;
  }
  if (const auto* statuses = std::get_if<StreamDeliveryStatuses>(&event)) {
    bool held = false;
    for (const auto& [msgId, status] : statuses->statuses) held = setWindowDeliveryStatus(msgId, status) || held;
    if (held) resortMessageWindow();
  }
}

void MessageWindow::onStoreChange(const LocalStoreChange& change) {
  const QString current = currentSessionId_.trimmed();
  if (current.isEmpty() || current != sessionIdOf(change)) return;
  if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change)) {
    if (inserted->msgIds.isEmpty()) return;
    if (inserted->messages.empty()) {
      onStoreMessagesInserted(inserted->sid, inserted->msgIds);
      return;
    }
    std::vector<MessageModel> messages;
    messages.reserve(inserted->messages.size());
    for (const MessageModel& m : inserted->messages) {
      if (!m.msg_id.isEmpty()) messages.push_back(m);
    }
    run_.takeInStoredMessages(std::move(messages), loadingOlder_);
    return;
  }
  if (const auto* updated = std::get_if<LocalMessageUpdated>(&change)) {
    const QString cid = updated->clientMsgId.value_or(QString());
    if (!cid.isEmpty() && run_.clientMsgIds().contains(cid)) {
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
    if (updated->message) {
      applyMessageToWindow(*updated->message);
      return;
    }
    onStoreMessageUpdated(updated->sid, updated->msgId);
  }
  if (const auto* revoked = std::get_if<LocalMessageRevoked>(&change)) removeMessageFromWindow(revoked->msgId);
  if (const auto* moved = std::get_if<LocalMessageMoved>(&change)) {
    // The row took a new id in place: the window shows it under the new one.
    removeMessageFromWindow(moved->fromMsgId);
    run_.takeInStoredMessages({moved->message}, loadingOlder_);
  }
}

QCoro::Task<std::optional<MessageModel>> MessageWindow::readAnnouncedMessage(QString msgId, QString tag) {
  const LivenessGuard alive = alive_.guard();
  WindowRowLookup found =
      co_await guard_.read(windowRowLookup(db_.getMessageRecordByMsgId(msgId)), tag, WindowRowLookup());
  if (!alive) co_return std::nullopt;
  if (found) co_return std::move(*found);
  // The guard gave up on a slow store (and logged it), but the message was
  // announced: it belongs in the window. The store keeps its order, so this
  // read answers once what held the first one is done.
  DbResult<std::optional<MessageModel>> late = co_await db_.getMessageRecordByMsgId(msgId);
  if (late.failed()) logText("⚠️ Announced message not read again: ", late.error());
  co_return std::move(late).valueOr(std::nullopt);
}

QCoro::Task<> MessageWindow::onStoreMessagesInserted(QString sessionId, QStringList msgIds) {
  const LivenessGuard alive = alive_.guard();
  for (const QString& id : msgIds) {
    std::optional<MessageModel> m =
        co_await readAnnouncedMessage(id, QString::fromUtf8("getMessageByMsgId(db_change_bus)"));
    if (!alive) co_return;
    if (!m) continue;
    if (!isCurrentSession(sessionId)) co_return;
    std::vector<MessageModel> one;
    one.push_back(std::move(*m));
    run_.takeInStoredMessages(std::move(one), loadingOlder_);
  }
}

QCoro::Task<> MessageWindow::onStoreMessageUpdated(QString sessionId, QString msgId) {
  const LivenessGuard alive = alive_.guard();
  std::optional<MessageModel> m =
      co_await readAnnouncedMessage(msgId, QString::fromUtf8("getMessageByMsgId(db_change_bus_update)"));
  if (!alive || !m || !isCurrentSession(sessionId)) co_return;
  applyMessageToWindow(std::move(*m));
}

}  // namespace nolu
