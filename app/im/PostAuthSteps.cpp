/*
 * Runs the work that follows an accepted auth. onAuthenticated applies the ack's cursor first,
 * then runAuthAckPostSteps reports the app state and walks a table of named steps in order. The
 * cursor and the steps all go through runStep, which turns an exception into a log line, so one
 * failure does not stop the rest. Detached steps start in their place in the order but are not
 * waited for. Since this object can be destroyed while a step is awaited, a liveness check follows
 * each awaited step.
 */
#include "im/PostAuthSteps.h"

#include "core/DiagnosticLog.h"
#include "im/SyncDeps.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/readstate/ReadStates.h"
#include "im/sync/InboxCursors.h"
#include "im/sync/SyncContext.h"

#include <exception>

namespace nolu {
namespace {

void logStepFailure(const QString& name, const QString& error) {
  diagnosticLog(
      QStringLiteral("⚠️ auth_ack post step failed: %1 err=%2\n    at post-auth step %1").arg(name, error));
}

QCoro::Task<> done() { co_return; }

}  // namespace

PostAuthSteps::PostAuthSteps(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours,
                             InboxCursors& cursors, ReadStates& reads, SessionEvents& events)
    : ctx_(std::move(ctx)), neighbours_(std::move(neighbours)), cursors_(cursors), reads_(reads), events_(events) {}

QCoro::Task<> PostAuthSteps::runStep(QString name, std::function<QCoro::Task<>()> step) {
  // Stays empty unless the step throws. step() is called inside the try, so an exception thrown
  // before it returns a task is caught too; nothing is rethrown, and the caller simply goes on.
  std::optional<QString> failure;
  try {
    co_await step();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  if (failure) logStepFailure(name, *failure);
}

void PostAuthSteps::runDetachedStep(QString name, std::function<QCoro::Task<>()> step) {
  // The returned task is dropped. A QCoro task starts at once, so the step runs up to its first
  // suspension here and finishes later on its own.
  runStep(std::move(name), std::move(step));
}

QCoro::Task<> PostAuthSteps::onAuthenticated(Json ackPayload) {
  const LivenessGuard alive = alive_.guard();
  {
    InboxCursors* cursors = &cursors_;
    // Named locals: GCC 12 destroys temporaries of a co_await expression twice.
    QString name = QString::fromLatin1("apply_auth_ack_cursor");
    std::function<QCoro::Task<>()> step = [cursors, ackPayload]() { return cursors->applyAuthAckCursor(ackPayload); };
    co_await runStep(std::move(name), std::move(step));
    // The cursor's feature may have waited long enough for this object to go; the next call reads
    // members.
    if (!alive) co_return;
  }
  co_await runAuthAckPostSteps();
}

QCoro::Task<> PostAuthSteps::runAuthAckPostSteps() {
  const LivenessGuard alive = alive_.guard();
  ImService& im = ctx_->im;
  // Without a ready link the app state is skipped, not kept for later; the steps below run either
  // way.
  if (ctx_->linkReady()) {
    im.sendPacket(makeImFrame(QStringLiteral("app_state_set"), ctx_->nowMs(),
                              {{"app_state", appState.toStdString()}, {"updated_at", ctx_->nowMs()}}),
                  true);
  }
  ReadStates* reads = &reads_;
  InboxCursors* cursors = &cursors_;
  SessionEvents* events = &events_;
  SyncDeps* n = neighbours_.get();
  // Wraps a plain call as a step: it runs to its end when invoked and hands back a finished task,
  // so it fits the same table as the real coroutines.
  auto sync = [](std::function<void()> f) {
    return [f]() -> QCoro::Task<> {
      f();
      return done();
    };
  };
  struct Step {
    const char* name;
    bool detached;
    std::function<QCoro::Task<>()> run;
  };
  const std::vector<Step> steps = {
      {"ensure_deleted_sessions_loaded", false, sync([reads] {
         if (reads) reads->ensureDeletedSessionsLoaded();
       })},
      {"sync_deleted_session_history_resets", false, sync([reads] {
         if (reads) reads->syncDeletedSessionHistoryResets();
       })},
      {"ensure_pending_read_states_loaded", false, sync([reads] {
         if (reads) reads->loadPendingReadStates();
       })},
      {"queue_deleted_session_read_clears", false,
       [reads]() { return reads ? reads->queueDeletedSessionReadClears() : done(); }},
      {"flush_pending_session_reads", false, sync([reads] {
         if (reads) reads->flushPendingSessionReads();
       })},
      {"flush_pending_pull_sync", false, sync([cursors] {
         if (cursors) cursors->sendPullSync();
       })},
      {"sync_sessions_from_server", true, [n]() { return n->syncSessionsFromServer(false); }},
      {"trigger_friend_sync", true, sync([events] {
         if (events) events->sendFriendSync();
       })},
      {"trigger_delegate_list", false, sync([n] { n->sendDelegateList(); })},
      {"resend_sending_messages_in_memory", false, [n]() { return n->resendSendingInMemory(); }},
      {"resend_pending_messages_from_db", true, [n]() { return n->resendPendingFromDb(); }},
      {"restore_current_session_realtime_state", false, [n]() { return n->restoreCurrentSessionRealtimeState(); }},
      {"refresh_active_session_history_on_reconnect", true, [n]() { return n->refreshActiveSessionHistory(); }},
  };
  for (const Step& step : steps) {
    if (step.detached) {
      // No liveness check is needed for a wait, as there is none. The callable is copied into the
      // step's own coroutine, so it outlives this table.
      runDetachedStep(QString::fromLatin1(step.name), step.run);
      continue;
    }
    QString name = QString::fromLatin1(step.name);
    std::function<QCoro::Task<>()> run = step.run;
    co_await runStep(std::move(name), std::move(run));
    if (!alive) co_return;
  }
}

}  // namespace nolu
