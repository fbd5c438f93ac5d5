#pragma once

#include "core/FrameScheduler.h"
#include "im/MessagingAssembly.h"

namespace nolu {

// The messaging assembly's collaborators in the benchmarks: the given store, clock,
// preferences and frames; text helpers that keep a text as it is (the
// figures stay comparable with runs before the markdown core was attached); no history client and no
// session sync unless a benchmark adds them.
inline MessagingDeps benchMessagingDeps(LocalDb& db, Clock& clock, PreferenceStore* prefs = nullptr,
                                        FrameScheduler* frames = nullptr) {
  return MessagingDeps{
      .db = db,
      .clock = clock,
      .frames = frames ? *frames : FrameScheduler::app(),
      .prefs = prefs,
      .historyClient = {},
      .findSessionService = {},
      .unwrapJsonText = [](const QString& text) { return text; },
      .plainPreview = [](const QString& text) { return text; },
  };
}

}  // namespace nolu
