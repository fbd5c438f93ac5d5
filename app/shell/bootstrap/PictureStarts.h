#pragma once

namespace nolu {

class FrameScheduler;
class MediaCaches;

// A picture a page shows starts its download after the window's next frame
// (the frame being made shows the page first), or on the next turn of the
// event loop while no window is shown; a save or a play starts at once. A
// scheduler that goes first leaves the starts to the next turn.
void startShownPicturesAfterFrames(MediaCaches& caches, FrameScheduler& frames);

}  // namespace nolu
