#pragma once
// Waits of scene tests on what a window does, instead of on a guessed time.
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>

namespace nolu::test {

// Asks `window` for a frame and waits until it has been rendered and
// swapped: what was changed before the call is then on screen.
inline bool waitForFrame(QQuickWindow* window, int timeoutMs = 5000) {
  if (!window) return false;
  QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
  window->update();
  return swapped.wait(timeoutMs) || !swapped.isEmpty();
}

// `count` frames one after the other (animations and bindings that run per
// frame move `count` steps).
inline bool waitForFrames(QQuickWindow* window, int count, int timeoutMs = 5000) {
  for (int i = 0; i < count; ++i) {
    if (!waitForFrame(window, timeoutMs)) return false;
  }
  return true;
}

}  // namespace nolu::test
