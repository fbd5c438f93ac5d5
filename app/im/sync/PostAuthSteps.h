#pragma once

#include "core/Liveness.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

struct SyncContext;
class ImNeighbours;

// What runs after every accepted auth, in a fixed order: app state, cleared
// sessions, pending reads, the merged pull_sync, session and friend sync,
// delegate list, resends and the open chat's real-time state. A failing
// step is logged and the sequence goes on.
class PostAuthSteps : public ImFeature {
 public:
  PostAuthSteps(std::shared_ptr<SyncContext> ctx, std::shared_ptr<ImNeighbours> neighbours);

  // The cursor from the ack, then the steps; what ImService::postAuth runs.
  QCoro::Task<> onAuthenticated(Json ackPayload);
  QCoro::Task<> runAuthAckPostSteps();
  // The app state reported first (foreground unless set).
  QString appState = QStringLiteral("foreground");

  // One step: awaited, errors logged under its name.
  static QCoro::Task<> runStep(QString name, std::function<QCoro::Task<>()> step);
  // One step started without waiting.
  static void runDetachedStep(QString name, std::function<QCoro::Task<>()> step);

 private:
  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<ImNeighbours> neighbours_;
  AliveFlag alive_;
};

}  // namespace nolu
