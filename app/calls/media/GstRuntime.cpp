/*
 * Initialises GStreamer once per process and runs each pipeline stop on a thread of its own, so
 * the caller is not held up by the work. The caller enters the thread in one shared list; when the
 * work ends, a call queued to the main thread joins it, erases it and reports done. One mutex
 * guards the list, and an atomic counter follows the stops still pending.
 */
#include <gst/gst.h>

#include "calls/media/GstRuntime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace nolu {
namespace {

std::once_flag g_gstInit;

// The stop threads not yet joined; joined on the main thread once done, or
// here when the process ends first.
struct StopThreads {
  std::mutex mutex;
  std::list<std::thread> threads;
  std::atomic<int> running{0};
  ~StopThreads() {
    std::lock_guard lock(mutex);
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
};

StopThreads& stopThreads() {
  static StopThreads threads;
  return threads;
}

}  // namespace

void ensureGstInitialized() {
  std::call_once(g_gstInit, [] {
    gst_init(nullptr, nullptr);
    g_thread_pool_set_max_unused_threads(0);
  });
}

void stopMediaThread(std::function<void()> work, std::function<void()> done) {
  StopThreads& all = stopThreads();
  all.running.fetch_add(1);
  // Held until the handle is stored in its slot, so the queued join cannot find an empty thread
  // there.
  std::lock_guard lock(all.mutex);
  auto slot = all.threads.emplace(all.threads.end());
  *slot = std::thread([work = std::move(work), done = std::move(done), slot]() mutable {
    work();
    g_thread_pool_stop_unused_threads();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // joined at exit
    QMetaObject::invokeMethod(
        app,
        [done = std::move(done), slot] {
          StopThreads& all = stopThreads();
          {
            std::lock_guard lock(all.mutex);
            if (slot->joinable()) slot->join();
            all.threads.erase(slot);
          }
          // Counted down before done runs, and outside the lock, so done can start another stop.
          all.running.fetch_sub(1);
          done();
        },
        Qt::QueuedConnection);
  });
}

int runningStopThreads() { return stopThreads().running.load(); }

}  // namespace nolu
