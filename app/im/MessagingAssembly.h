#pragma once

#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/history/MessageHistory.h"
#include "im/inbound/SessionEvents.h"
#include "im/localinference/LocalInferenceRelay.h"
#include "im/localinference/LocalLlmService.h"
#include "im/store/StoreGuard.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace nolu {

class Clock;
class FrameScheduler;
class LocalDb;
class PreferenceStore;
class SessionService;

// What the messaging features are given from outside the IM core. Every
// function is required in the running app (missingCollaborators names an
// empty one); tests give their own.
struct MessagingDeps {
  // What the link runs after auth and asks of the session sync and the agent
  // toolbars (messagingFollowUps(), or the agent side's); required.
  std::shared_ptr<ImFollowUps> followUps;
  LocalDb& db;
  Clock& clock;
  // The frame clock of the window's first load.
  FrameScheduler& frames;
  PreferenceStore* prefs = nullptr;  // none: the read marks live in memory only
  // The REST client of the history reads (made on first use).
  MessageHistory::ClientProvider historyClient;
  // The session service the session sync reads (the program's starts before
  // the IM service).
  Ref<SessionService> sessionService;
  // The friend service's events and the session detail's access check.
  SessionEventsDeps sessionEvents;
  // The markdown core's text helpers: the display text of a body that is a
  // JSON envelope, and the one-line plain text of a markdown body.
  Callback<QString(const QString&)> unwrapJsonText;
  Callback<QString(const QString&)> plainPreview;
  // Fills the markdown render cache from its stored rows for up to `limit`
  // of the texts (none: nothing is prewarmed).
  std::function<QCoro::Task<>(QStringList texts, int limit)> prewarmRenders;
  // The agent side's approval banner for a request pushed into a session
  // not on screen (none: no banner).
  std::function<void(const QString& content, const QString& sessionId, const QString& sessionType)> approvalBanner;
  // Tells the user of an offline agent and of a refused retry, delegation or
  // bind.
  Callback<void(const QString& text)> agentToast;
  // How long the send road and the window wait for a store call.
  qint64 sendStoreTimeoutMs = StoreGuard::kDefaultTimeoutMs;
  // The HTTP client of the local model endpoints.
  QNetworkAccessManager& network;
  // The local agents' endpoints and the notice of a refused one.
  LocalInferenceDeps localInference;
  // How long a local model's answer may stall before it ends in an error.
  qint64 localInferenceIdleTimeoutMs = LocalLlmService::kDefaultIdleTimeoutMs;
};

// The IM service with its messaging features, built in a fixed order (sync
// and inbound, then session sync, then activity, history, window and send
// road, then streams and agents), each handed the neighbours built before it;
// the few that point to later ones are bound once before this returns. The
// app builds it through makeImService; tests build the same assembly.
std::unique_ptr<ImService> assembleImService(ImServiceDeps options, MessagingDeps deps);

// The collaborators of the assembled features that the running app always
// has but that are empty or unbound, by name ("window.requestRealtimeState");
// empty when the assembly is complete. Hooks that are optional by design are
// not listed (see optionalCollaborators).
QStringList missingCollaborators(ImService& im);
// The hooks left empty on purpose, by name, each waiting for its owner.
QStringList optionalCollaborators();

}  // namespace nolu
