/*
 * Makes the media caches hand their picture starts to the frame scheduler.
 */
#include "shell/bootstrap/PictureStarts.h"

#include "core/FrameScheduler.h"
#include "core/media/MediaCaches.h"

#include <QPointer>
#include <QTimer>

namespace nolu {

void startShownPicturesAfterFrames(MediaCaches& caches, FrameScheduler& frames) {
  // The caches keep this hook, so it holds a QPointer, which turns null once the scheduler is
  // destroyed.
  caches.setShowStart([scheduler = QPointer<FrameScheduler>(&frames)](std::function<void()> start) {
    if (scheduler)
      scheduler->afterNextFrameIfShown(std::move(start));
    else
      QTimer::singleShot(0, std::move(start));
  });
}

}  // namespace nolu
