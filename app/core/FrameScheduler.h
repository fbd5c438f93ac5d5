#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QQuickWindow;

namespace nolu {

// Runs callbacks after the next frame has been presented. Until a window is
// attached (or in tests), frames are pumped by hand or by the event loop.
class FrameScheduler : public QObject {
  Q_OBJECT
 public:
  enum class Mode { EventLoop, Manual };
  explicit FrameScheduler(Mode mode = Mode::EventLoop, QObject* parent = nullptr);

  void afterNextFrame(std::function<void()> callback);
  void attachWindow(QQuickWindow* window);

  // Runs the callbacks queued before this call (as one frame).
  void pumpFrame();
  int pendingCount() const { return int(pending_.size()); }

  static FrameScheduler& app();
  static void setApp(FrameScheduler* scheduler);  // nullptr restores the default

 private:
  void schedule();

  Mode mode_;
  QPointer<QQuickWindow> window_;
  std::vector<std::function<void()>> pending_;
  bool scheduled_ = false;
};

}  // namespace nolu
