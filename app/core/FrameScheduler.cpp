#include "core/FrameScheduler.h"

#include <QQuickWindow>
#include <QTimer>

namespace nolu {
namespace {
FrameScheduler* g_app = nullptr;
}

FrameScheduler::FrameScheduler(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

void FrameScheduler::afterNextFrame(std::function<void()> callback) {
  pending_.push_back(std::move(callback));
  schedule();
}

void FrameScheduler::attachWindow(QQuickWindow* window) {
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  if (window_) {
    connect(
        window_, &QQuickWindow::frameSwapped, this, [this] { pumpFrame(); }, Qt::QueuedConnection);
    window_->update();
  }
}

void FrameScheduler::schedule() {
  if (mode_ == Mode::Manual || scheduled_) return;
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
  for (auto& cb : batch) cb();
}

FrameScheduler& FrameScheduler::app() {
  if (g_app) return *g_app;
  static FrameScheduler* fallback = new FrameScheduler(Mode::EventLoop);
  return *fallback;
}

void FrameScheduler::setApp(FrameScheduler* scheduler) { g_app = scheduler; }

}  // namespace nolu
