#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/prefs/PreferenceAccess.h"
#include "im/ImService.h"
#include "im/store/StoreGuard.h"
#include "sessions/rest/SessionRestResults.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace nolu {

class LocalDb;
class PreferenceStore;
class ReadStates;
class SessionEvents;
class SessionList;
class SessionService;

// What the session sync is built from. Until the session service is started
// (ready()), a sync is skipped.
struct SessionSyncDeps {
  ImService& im;
  LocalDb& db;
  PreferenceStore* prefs = nullptr;
  Clock& clock;
  SessionList& list;
  ReadStates& reads;
  SessionEvents& events;
  SessionService& service;
  qint64 storeTimeoutMs = StoreGuard::kDefaultTimeoutMs;
};

// Keeps the `sessions` rows and the in-memory session list in step with the
// server: the full sync (every list page), the incremental sync from the
// per-user cursor, the guard that lets one sync run at a time and skips a
// fresh one, local pin changes the server has not confirmed yet, and the
// backfill of unknown peers of private sessions. Attached to ImService as a
// feature; all of its state is per user and cleared at sign-out.
class SessionSync : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kFreshSyncMs = 120'000;
  static constexpr int kBackfillBatch = 6;

  explicit SessionSync(SessionSyncDeps deps, QObject* parent = nullptr);
  ~SessionSync() override;

  SessionList& sessionList() const { return list_; }

  // ---- cursor ----
  void loadSessionSyncCursor();
  qint64 sessionSyncCursor() const { return cursor_; }
  // Only ever raised; persisted once loaded.
  void advanceSessionSyncCursor(qint64 cursor);

  // ---- syncs ----
  QCoro::Task<> syncSessionsFromServer(bool authoritative);
  QCoro::Task<> upsertSessionsIntoStore(QList<SessionSummary> summaries);
  QCoro::Task<> pruneSessionsMissingOnServer(QList<SessionSummary> summaries);
  QCoro::Task<> incrementalSessionSync();
  QCoro::Task<> refreshSessionsIfStale();
  // One sync at a time: a caller joins the run in flight (a full request
  // behind a run that is not full runs right after it); without force a
  // fresh sync skips.
  QCoro::Task<> ensureSessionsSynced(bool force, bool full);
  bool isSessionSyncFresh() const;
  qint64 lastFullSyncAtMs() const { return lastFullSyncAtMs_; }
  bool isSyncRunning() const { return running_ != nullptr; }
  // A full or incremental sync is under way.
  bool isAnySyncRunning() const { return running_ != nullptr || incremental_ != nullptr; }
  // Resolves once every sync under way at the call has ended (at once when
  // none is); false when a sign-out came in between. For local changes that
  // a sync which read the server before them would undo.
  QCoro::Task<bool> settleRunningSyncs();

  // Paging state of the conversation list after a non-authoritative sync.
  qint64 listedOffset() const { return listedOffset_; }
  bool listedHasMore() const { return listedHasMore_; }

  // ---- local pins the server has not confirmed ----
  void setPendingPinOverride(const QString& sessionId, bool pinned, qint64 pinnedAtMs);
  bool hasPendingPinOverride(const QString& sessionId) const { return pinOverrides_.contains(sessionId.trimmed()); }

  // ---- peer backfill ----
  QCoro::Task<> backfillSessionPeerIdentity(QSet<QString> tried = {});
  bool isBackfillResolved(const QString& sessionId) const { return backfillResolved_.contains(sessionId.trimmed()); }

  void resetForSignOut() override;
  void forgetUser() override { resetForSignOut(); }

 private:
  struct Run {
    bool full = false;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct RunAwaiter {
    std::shared_ptr<Run> run;
    bool await_ready() const noexcept { return run->done; }
    void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  struct PinOverride {
    bool pinned = false;
    qint64 pinnedAtMs = 0;
  };

  SessionList* list() const { return &list_; }
  ReadStates* reads() const { return &reads_; }
  QString userId() const;
  PreferenceStore* userPrefs() const;
  void loadLocalSets();
  QCoro::Task<> runSync(std::shared_ptr<Run> run);
  QCoro::Task<> incrementalSteps(SessionService& service, int generation);
  static void finishRun(const std::shared_ptr<Run>& run);
  QList<QString> backfillCandidates(const QSet<QString>& tried) const;

  ImService& im_;
  LocalDb& db_;
  PreferenceAccess prefs_;
  Clock& clock_;
  SessionList& list_;
  ReadStates& reads_;
  SessionEvents& events_;
  SessionService& service_;
  StoreGuard guard_;

  qint64 cursor_ = 0;
  bool cursorLoaded_ = false;
  qint64 lastFullSyncAtMs_ = 0;
  bool incrementalRunning_ = false;
  std::shared_ptr<Run> running_;
  std::shared_ptr<Run> incremental_;  // the incremental sync under way, for settleRunningSyncs
  qint64 listedOffset_ = 0;
  bool listedHasMore_ = true;
  QHash<QString, PinOverride> pinOverrides_;
  QSet<QString> backfillResolved_;
  bool backfillRunning_ = false;
  int generation_ = 0;  // raised at sign-out: work of the previous user stops
  AliveFlag alive_;
};

// Attaches the session sync to the IM service and points the service's
// session-sync hook (post-auth step, reloads) at it.
SessionSync* attachSessionSync(SessionSyncDeps deps);

}  // namespace nolu
