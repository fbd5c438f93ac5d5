#pragma once

#include "core/Liveness.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

struct SyncContext;
class SyncDeps;
class InboxCursors;
class ReadStates;
class SessionEvents;

// What runs after every accepted auth, in a fixed order: app state, cleared
// sessions, pending reads, the merged pull_sync, session and friend sync,
// delegate list, resends and the open chat's real-time state. A failing
// step is logged and the sequence goes on.
class PostAuthSteps : public ImFeature {
 public:
  PostAuthSteps(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, InboxCursors& cursors,
                ReadStates& reads, SessionEvents& events);

  // The cursor from the ack, then the steps; what the link's follow-ups run after auth.
  QCoro::Task<> onAuthenticated(Json ackPayload);
  QCoro::Task<> runAuthAckPostSteps();
  const SyncDeps& deps() const { return *neighbours_; }
  // The app state reported first (foreground unless set).
  QString appState = QStringLiteral("foreground");

  // One step: awaited, errors logged under its name.
  static QCoro::Task<> runStep(QString name, std::function<QCoro::Task<>()> step);
  // One step started without waiting.
  static void runDetachedStep(QString name, std::function<QCoro::Task<>()> step);

 private:
  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<SyncDeps> neighbours_;
  InboxCursors& cursors_;
  ReadStates& reads_;
  SessionEvents& events_;
  AliveFlag alive_;
};

}  // namespace nolu
