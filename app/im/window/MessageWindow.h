#pragma once

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/store/StoreGuard.h"
#include "im/streams/StreamPorts.h"
#include "im/window/MessageWindowModel.h"
#include "im/window/WindowRun.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class LocalDb;
class InboundStreams;
class MessageHistory;

// A left session's window, kept for an instant return: its messages packed
// into one buffer (`packMessages`), unpacked on return.
struct CachedWindow {
  QByteArray messages;
  std::optional<WindowCursor> oldest;
  std::optional<WindowCursor> newest;
  bool hasOlder = true;
};

// One diagnostic breadcrumb of the window (category "msg_window").
struct WindowBreadcrumb {
  QString message;
  QString level;  // "info" or "warning"
  QVariantMap data;
  qint64 atMs = 0;
};

// What the window is given of the features built before it (read state,
// activity, the session's real-time state). Every entry is required; the
// streams feature, built after the window, is handed in by followStreams.
struct WindowDeps {
  Callback<void(const QString& sessionId)> markSessionRead;
  Callback<void(const QString& sessionId)> clearUnreadOnEnter;
  // Activity list, agent output, toolbar and queue snapshot of the session.
  Callback<void(const QString& sessionId)> requestRealtimeState;
  // The user's own viewing/composing activity.
  Callback<void(const QString& sessionId)> markSessionViewing;
  Callback<void(const QString& sessionId)> stopViewing;
  Callback<void(const QString& sessionId)> stopComposing;
  // The markdown render cache filled from its stored rows (optional).
  std::function<QCoro::Task<>(QStringList texts, int limit)> prewarmRenders;
};

// The message window of the open chat: exactly one session's messages
// (`messageWindow`, a list model QML binds to), kept in message order with
// exact id sets and keyset cursors by its WindowRun. This class loads and
// pages the run: a cache of left windows, then the store's newest 120, then
// the server; then it merges what the store's change bus announces and what
// the streams feature's events show (nothing else writes into it); capped
// at 200 messages.
class MessageWindow : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(QString currentSessionId READ currentSessionId NOTIFY currentSessionIdChanged)
  Q_PROPERTY(nolu::MessageWindowModel* messageWindow READ model CONSTANT)
  Q_PROPERTY(bool windowHasOlder READ windowHasOlder NOTIFY pagingChanged)
  Q_PROPERTY(bool windowHasNewer READ windowHasNewer NOTIFY pagingChanged)
  Q_PROPERTY(bool windowLoadingOlder READ windowLoadingOlder NOTIFY pagingChanged)
  Q_PROPERTY(bool windowLoadingNewer READ windowLoadingNewer NOTIFY pagingChanged)

 public:
  static constexpr int kWindowCap = WindowRun::kWindowCap;
  static constexpr int kInitialRows = 120;
  static constexpr int kPageSize = 40;
  static constexpr int kMaxInitialRetries = 3;
  static constexpr qint64 kInitialRetryDelayMs = 2000;
  static constexpr qint64 kEnterQuietMs = 3000;
  // Left windows kept for an instant return; the least recently left session
  // goes first. 16 windows of at most 200 messages bound the memory while
  // covering the sessions a user switches between.
  static constexpr int kWindowCacheCapacity = 16;

  MessageWindow(ImService& im, LocalDb& db, FrameScheduler& frames, MessageHistory& history, WindowDeps deps,
                qint64 guardTimeoutMs = StoreGuard::kDefaultTimeoutMs);
  ~MessageWindow() override;

  const WindowDeps& deps() const { return links_; }
  // The streams feature (built after the window): its placeholders, the
  // stream tracking a final copy ends, and its events. Set once by the
  // assembly before the service starts.
  void followStreams(InboundStreams& streams) { streams_ = &streams; }
  bool followsStreams() const { return streams_ != nullptr; }

  void resetForSignOut() override;
  // A link taken down stops the window's reload and retry timers.
  void onLinkLost(bool takenDown) override;

  // ---- observable state ----
  QString currentSessionId() const { return currentSessionId_; }
  MessageWindowModel* model() { return &run_.model(); }
  const std::vector<MessageModel>& messageWindow() const { return run_.messages(); }
  bool windowHasOlder() const { return run_.hasOlder(); }
  bool windowHasNewer() const { return run_.hasNewer(); }
  bool windowLoadingOlder() const { return loadingOlder_; }
  bool windowLoadingNewer() const { return loadingNewer_; }
  const QSet<QString>& windowMsgIds() const { return run_.msgIds(); }
  const QSet<QString>& windowClientMsgIds() const { return run_.clientMsgIds(); }
  const std::optional<WindowCursor>& windowOldestCursor() const { return run_.oldest(); }
  const std::optional<WindowCursor>& windowNewestCursor() const { return run_.newest(); }
  // The ordered run the window loads and pages.
  const WindowRun& run() const { return run_; }
  bool isCurrentSession(const QString& sessionId) const;
  int windowCacheSize() const { return int(cache_.size()); }
  bool hasCachedWindow(const QString& sessionId) const;
  int initialLoadRetryCount() const { return retryCount_; }
  // The kept breadcrumbs, oldest first (unpacked at each call).
  std::vector<WindowBreadcrumb> breadcrumbs() const;
  // The conversation list's server refresh holds off while this is true. A
  // busy section older than kStaleBusyMs is taken as never ended and reset.
  bool isBusyForRefresh();
  static constexpr qint64 kStaleBusyMs = 8001;

  // ---- entering and leaving ----
  Q_INVOKABLE void enterSession(const QString& sessionId, qint64 loadDelayMs = 0);
  Q_INVOKABLE void leaveSession(const QString& sessionId = QString());
  // The text the open chat's bodies render for a message of `sessionId`
  // (its mentions written out, the lines standing for its attachments left
  // out): the stored renders read back for the window are looked up by it,
  // while `owner` lives. Without it, by the message's own text.
  void setBodyTextOf(QObject* owner, const QString& sessionId, std::function<QString(const MessageModel&)> bodyText);
  void clearBodyTextOf(const QObject* owner);
  // The session's history was deleted from the store: its cached window is
  // dropped and, when it is open, what it shows.
  void forgetHistory(const QString& sessionId);
  QCoro::Task<> loadInitialMessages(QString sessionId);
  QCoro::Task<> applyLocalSnapshot(std::vector<StoredMessageRecord> rows, QString phase, QString sessionId);
  QCoro::Task<> backfillReload(QString sessionId);

  // ---- paging (the chat screen) ----
  QCoro::Task<> loadOlderPage();
  QCoro::Task<> loadNewerPage();

  // ---- single messages (read only: the window changes through the store's
  // change events, the streams feature's events and its own paging) ----
  std::optional<MessageModel> windowMessageByClientId(const QString& clientMsgId) const {
    return run_.windowMessageByClientId(clientMsgId);
  }
  std::optional<MessageModel> windowMessage(const QString& msgId) const { return run_.windowMessage(msgId); }
  bool windowHasMessage(const QString& msgId) const { return run_.windowHasMessage(msgId); }
  // The largest server id among the window's messages; empty when none.
  QString latestServerMsgId() const { return run_.latestServerMsgId(); }

  // ---- the streams feature's events (placeholders, delivery statuses) ----
  void onStreamEvent(const StreamEvent& event);

  // A stored message by its server id (a quote outside the window); none
  // when missing or unreadable.
  QCoro::Task<std::optional<MessageModel>> storedMessage(QString msgId);
  // The page's messages the window does not hold yet, in page order.
  std::vector<MessageModel> newMessagesOfPage(std::vector<StoredMessageRecord> records) const;

 Q_SIGNALS:
  void currentSessionIdChanged();
  void pagingChanged();

 private:
  // The mutators: only the store's change events, the streams feature's
  // events and the window's own loads and pages call them.
  void applyMessageToWindow(MessageModel message) { run_.applyMessageToWindow(std::move(message)); }
  void applyPageToWindow(std::vector<MessageModel> page) { run_.applyPageToWindow(std::move(page)); }
  void confirmWindowEcho(const QString& clientMsgId, const QString& serverMsgId, qint64 timeMs) {
    run_.confirmWindowEcho(clientMsgId, serverMsgId, timeMs);
  }
  void removeMessageFromWindow(const QString& msgId) { run_.removeMessageFromWindow(msgId); }
  // Replaces the window's copy by one with this delivery status; false when
  // the window does not hold the message.
  bool setWindowDeliveryStatus(const QString& msgId, const QString& status) {
    return run_.setWindowDeliveryStatus(msgId, status);
  }
  // Re-sorts the window in place and rebuilds its id sets.
  void resortMessageWindow() { run_.resortMessageWindow(); }

  Clock& clock() const { return im_.linkClock(); }
  void setCurrentSessionId(const QString& id);
  void resetPagingState();
  void clearWindow();
  void cacheCurrentWindow(const QString& sessionId);
  std::optional<CachedWindow> takeCached(const QString& sessionId);
  void listenToChangeBus();
  void stopListening();
  void onStoreChange(const LocalStoreChange& change);
  QCoro::Task<> onStoreMessagesInserted(QString sessionId, QStringList msgIds);
  // A stored row read through the guard; when the guard gives up, read once
  // more and waited for without a limit (none: no such row, or unreadable).
  QCoro::Task<std::optional<MessageModel>> readAnnouncedMessage(QString msgId, QString tag);
  QCoro::Task<> onStoreMessageUpdated(QString sessionId, QString msgId);
  void postFrameLoad(const QString& sessionId, qint64 loadDelayMs);
  void fullLoad(const QString& sessionId);
  void startInitialLoad(const QString& sessionId);
  QCoro::Task<> serverFill(QString sessionId);
  QCoro::Task<> reconcileBackfill(QString sessionId);
  void prewarmWindowRenders();
  QCoro::Task<> olderBackfill(QString sessionId, QString beforeId);
  void scheduleInitialRetry(const QString& sessionId);
  void enterBusy();
  void leaveBusy();
  void breadcrumb(const QString& message, const QString& level, QVariantMap data);
  MessageHistory* history() const { return &history_; }

  ImService& im_;
  LocalDb& db_;
  FrameScheduler& frames_;
  MessageHistory& history_;
  InboundStreams* streams_ = nullptr;
  StoreGuard guard_;
  WindowDeps links_;
  struct BodyTexts {
    QPointer<QObject> owner;
    QString sessionId;
    std::function<QString(const MessageModel&)> of;
  } bodyTexts_;
  WindowRun run_;

  QString currentSessionId_;
  bool loadingOlder_ = false;
  bool loadingNewer_ = false;
  // Most recently left last.
  std::vector<std::pair<QString, CachedWindow>> cache_;
  QMetaObject::Connection busConnection_;
  QMetaObject::Connection streamConnection_;
  std::unique_ptr<Timer> reloadTimer_;
  std::unique_ptr<Timer> retryTimer_;
  int retryCount_ = 0;
  QSet<QString> olderBackfillsInFlight_;
  int busyDepth_ = 0;
  qint64 busySinceMs_ = 0;
  qint64 enterQuietUntilMs_ = 0;
  // The last breadcrumbs, each as its size and its data-stream form, in one
  // buffer: made at each chat's open and close, as strings and map nodes
  // they were many small blocks that kept pages of closed chats resident.
  QByteArray breadcrumbs_;
  int breadcrumbCount_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
