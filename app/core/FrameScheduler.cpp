#include "core/FrameScheduler.h"

#include <QQuickWindow>
#include <QTimer>

namespace nolu {
namespace {
FrameScheduler* g_appScheduler = nullptr;
}

FrameScheduler::FrameScheduler(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

void FrameScheduler::afterNextFrame(std::function<void()> callback) {
  pending_.push_back(Pending{std::move(callback), swapped_.load(std::memory_order_acquire)});
  schedule();
}

void FrameScheduler::attachWindow(QQuickWindow* window) {
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  holding_ = false;
  if (window_) {
    // The swap is counted where it happens (the render thread may swap);
    // the callbacks run on this object's thread. A callback queued after a
    // swap but before its notice arrives waits for the next frame.
    connect(
        window_, &QQuickWindow::frameSwapped, this,
        [this] {
          const quint64 frame = swapped_.fetch_add(1, std::memory_order_acq_rel) + 1;
          QMetaObject::invokeMethod(
              this, [this, frame] { framePresented(frame); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window_->update();
  }
}

void FrameScheduler::schedule() {
  if (mode_ == Mode::Manual || scheduled_ || (holding_ && !window_)) return;
  if (window_) {
    window_->update();
    return;
  }
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    pumpFrame();
  });
}

void FrameScheduler::pumpFrame() {
  auto batch = std::move(pending_);
  pending_.clear();
  for (auto& p : batch) p.callback();
}

void FrameScheduler::framePresented(quint64 frame) {
  std::vector<Pending> due;
  std::vector<Pending> later;
  for (auto& p : pending_) (p.queuedAfterFrame < frame ? due : later).push_back(std::move(p));
  pending_ = std::move(later);
  for (auto& p : due) p.callback();
  if (!pending_.empty() && window_) window_->update();
}

FrameScheduler& FrameScheduler::app() {
  if (g_appScheduler) return *g_appScheduler;
  static FrameScheduler* fallback = new FrameScheduler(Mode::EventLoop);
  return *fallback;
}

void FrameScheduler::setApp(FrameScheduler* scheduler) { g_appScheduler = scheduler; }

}  // namespace nolu
