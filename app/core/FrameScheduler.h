#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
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
  ~FrameScheduler() override;

  void afterNextFrame(std::function<void()> callback);
  // After the window's next frame while it is shown; on the next event-loop
  // turn when no window is shown. One still waiting when the window hides,
  // is minimised or goes, or when this scheduler goes, runs at once: it never
  // waits for a frame that will not come.
  void afterNextFrameIfShown(std::function<void()> callback);
  void attachWindow(QQuickWindow* window);
  // A window is on its way: until it is attached, callbacks wait for its
  // first frame instead of running on the next event-loop turn.
  void holdUntilWindow() { holding_ = true; }

  // Runs the callbacks queued before this call (as one frame).
  void pumpFrame();
  int pendingCount() const { return int(pending_.size()); }
  // A window's frame number `frame` was presented: runs the callbacks queued
  // before that frame was swapped, keeps the ones queued after it.
  void framePresented(quint64 frame);

  static FrameScheduler& app();
  static void setApp(FrameScheduler* scheduler);  // nullptr restores the default

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule();
  bool windowShown() const;
  // Runs at once the callbacks that may not wait for a frame.
  void runUnframed();

  Mode mode_;
  struct Pending {
    std::function<void()> callback;
    quint64 queuedAfterFrame = 0;  // frames swapped when it was queued
    bool onlyWhileShown = false;   // runs at once when no frame will come
  };

  QPointer<QQuickWindow> window_;
  std::vector<Pending> pending_;
  // Frames the window swapped; counted on the thread that swaps.
  std::atomic<quint64> swapped_{0};
  bool scheduled_ = false;
  bool holding_ = false;
};

}  // namespace nolu
