#include "core/FrameScheduler.h"

#include <QEvent>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

namespace nolu {
namespace {
FrameScheduler* g_appScheduler = nullptr;
}

FrameScheduler::FrameScheduler(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

FrameScheduler::~FrameScheduler() {
  if (window_) window_->removeEventFilter(this);
  runUnframed();
}

void FrameScheduler::afterNextFrame(std::function<void()> callback) {
  pending_.push_back(Pending{std::move(callback), swapped_.load(std::memory_order_acquire)});
  schedule();
}

void FrameScheduler::afterNextFrameIfShown(std::function<void()> callback) {
  if (!windowShown()) {
    // No context object: it runs even if this scheduler goes first.
    QTimer::singleShot(0, std::move(callback));
    return;
  }
  pending_.push_back(Pending{std::move(callback), swapped_.load(std::memory_order_acquire), true});
  schedule();
}

bool FrameScheduler::windowShown() const {
  return window_ && window_->isVisible() && window_->isExposed() && window_->visibility() != QWindow::Minimized;
}

void FrameScheduler::runUnframed() {
  if (std::none_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.onlyWhileShown; })) return;
  std::vector<Pending> due;
  std::vector<Pending> later;
  for (auto& p : pending_) (p.onlyWhileShown ? due : later).push_back(std::move(p));
  pending_ = std::move(later);
  for (auto& p : due) p.callback();
}

bool FrameScheduler::eventFilter(QObject* watched, QEvent* event) {
  // A window that is no longer exposed presents no frame. The filter sits on
  // the attached window only, and sees its last events while it is being
  // destroyed, when it is a QWindow but no longer a QQuickWindow: it is read
  // as the QWindow it still is.
  if (event->type() == QEvent::Expose && watched->isWindowType() && !static_cast<QWindow*>(watched)->isExposed())
    runUnframed();
  return false;
}

void FrameScheduler::attachWindow(QQuickWindow* window) {
  if (window_) {
    disconnect(window_, nullptr, this, nullptr);
    window_->removeEventFilter(this);
  }
  window_ = window;
  holding_ = false;
  if (!windowShown()) runUnframed();
  if (window_) {
    window_->installEventFilter(this);
    connect(window_, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
      if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) runUnframed();
    });
    connect(window_, &QObject::destroyed, this, [this] { runUnframed(); });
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
