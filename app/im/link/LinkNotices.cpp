/*
 * Runs three notice windows from link stages and lifecycle changes, each an end time with its own
 * timer. The first-connect flag decides which window a stage may open: offline_ while it is set,
 * connecting_ while it is not. Opening, moving or closing a window goes through bump(), so readers
 * of windows() learn of it by version and signal.
 */
#include "im/link/LinkNotices.h"

#include <algorithm>

namespace nolu {

LinkNotices::LinkNotices(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

LinkNotices::~LinkNotices() = default;

void LinkNotices::markFirstConnectPending() {
  if (!hasConnectedOnce_ && !firstConnectPending_) firstConnectPending_ = true;
}

void LinkNotices::onStageChanged(ImConnectionStage stage) {
  if (stage == ImConnectionStage::connected) {
    hasConnectedOnce_ = true;
    firstConnectPending_ = false;
  } else if (stage == ImConnectionStage::kicked) {
    firstConnectPending_ = false;
  }
  const bool linking = stage == ImConnectionStage::connecting || stage == ImConnectionStage::authenticating ||
                       stage == ImConnectionStage::reconnecting;
  if (firstConnectPending_ && linking) {
    open(offline_, kOfflineWindowMs);
  } else {
    close(offline_);
  }
  // While the first connect is pending a drop counts for the offline window alone, so a stage
  // change never leaves both windows open.
  if (firstConnectPending_) {
    close(connecting_);
  } else if (stage == ImConnectionStage::disconnected || stage == ImConnectionStage::reconnecting) {
    open(connecting_, kConnectingWindowMs);
  } else if (stage == ImConnectionStage::connected || stage == ImConnectionStage::kicked) {
    close(connecting_);
  }
}

void LinkNotices::armLifecycleNotice() {
  // Extends an open window; never shortens it.
  lifecycle_.untilMs = std::max(lifecycle_.untilMs, clock_.nowMs() + kLifecycleWindowMs);
  arm(lifecycle_);
  bump();
}

void LinkNotices::resetForSignOut() {
  hasConnectedOnce_ = false;
  firstConnectPending_ = false;
}

void LinkNotices::stop() {
  cancelTimer(offline_.timer);
  cancelTimer(connecting_.timer);
  cancelTimer(lifecycle_.timer);
}

LinkNoticeWindows LinkNotices::windows() const {
  LinkNoticeWindows w;
  w.offlineUntilMs = offline_.untilMs;
  w.resumeUntilMs = lifecycle_.untilMs;
  w.connectingUntilMs = connecting_.untilMs;
  return w;
}

// An open window keeps its first end: a drop at 1000 sets connecting_ to 6000, and a reconnecting
// stage at 3000 leaves it there.
void LinkNotices::open(Window& window, qint64 lengthMs) {
  if (window.untilMs > 0) return;  // already open
  window.untilMs = clock_.nowMs() + lengthMs;
  arm(window);
  bump();
}

void LinkNotices::close(Window& window) {
  if (window.untilMs == 0) return;
  window.untilMs = 0;
  cancelTimer(window.timer);
  bump();
}

void LinkNotices::arm(Window& window) {
  const qint64 left = std::max<qint64>(0, window.untilMs - clock_.nowMs());
  cancelTimer(window.timer);
  // The callback holds a reference to the window, which works because the windows are members of
  // this object.
  window.timer = clock_.singleShot(left, [this, &window] {
    // The end may have moved on meanwhile: wait for it, else close.
    if (window.untilMs > clock_.nowMs()) {
      arm(window);
    } else {
      close(window);
    }
  });
}

void LinkNotices::bump() {
  ++version_;
  Q_EMIT changed();
}

}  // namespace nolu
