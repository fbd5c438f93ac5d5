#pragma once

#include <functional>

namespace nolu {

// GStreamer for the calls: initialised once per process, on first use.
// GLib's shared thread pool keeps no idle threads, so a call leaves none
// behind once its pipeline is gone.
void ensureGstInitialized();

// Runs `work` (a pipeline's stop) on a thread of its own, then `done` on the
// main thread; the thread is joined there. Threads still running when the
// process ends are joined at exit.
void stopMediaThread(std::function<void()> work, std::function<void()> done);

// Stop threads started and not yet joined.
int runningStopThreads();

}  // namespace nolu
