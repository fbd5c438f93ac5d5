#pragma once

#include "core/FrameScheduler.h"
#include "core/http/HttpClient.h"
#include "core/toast/ToastService.h"
#include "im/MessagingAssembly.h"
#include "sessions/rest/SessionService.h"

namespace nolu {

// The session service of an assembly that talks to no back end: a real one
// that is never started, so every session sync skips, as in the program
// before its service starts. One for the process (it holds no user state
// while unstarted); kept to the end, past the last assembly.
inline SessionService& unstartedSessionService() {
  static SessionService* service = new SessionService(Clock::app());
  return *service;
}

// The messaging assembly's collaborators in tests and benchmarks: the given
// store, clock, preferences and frames; text helpers that keep a text as it
// is (the markdown core is no neighbour of the IM core, and benchmark figures
// stay comparable); no history client unless the caller adds one; the
// unstarted session service unless the caller hands in its own; no friend
// service (an event is taken and changes nothing) and every session still
// open to the user; agent toasts on the process-wide
// toast layer; local agents with no configured endpoint.
inline MessagingDeps plainMessagingDeps(LocalDb& db, Clock& clock, PreferenceStore* prefs = nullptr,
                                        FrameScheduler* frames = nullptr) {
  return MessagingDeps{
      .followUps = messagingFollowUps(),
      .db = db,
      .clock = clock,
      .frames = frames ? *frames : FrameScheduler::app(),
      .prefs = prefs,
      .historyClient = {},
      .sessionService = unstartedSessionService(),
      .sessionEvents = {.friendEvent = [](const Json&) { return true; },
                        .sessionDetailCode = [](QString) -> QCoro::Task<qint64> { co_return 0; }},
      .unwrapJsonText = [](const QString& text) { return text; },
      .plainPreview = [](const QString& text) { return text; },
      .prewarmRenders = {},
      .approvalBanner = {},
      .agentToast = [](const QString& text) { showToast(text); },
      .network = *sharedNetworkAccessManager(),
      .localInference = {.configuredEndpoint = [](const QString&) { return QString(); },
                         .endpointRefused = [](const QString&) {}},
  };
}

}  // namespace nolu
