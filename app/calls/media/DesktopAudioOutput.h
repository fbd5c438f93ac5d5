#pragma once

#include "calls/room/MediaRoom.h"

namespace nolu {

// A desktop plays calls through its one output: the loudspeaker choice is
// kept, nothing is moved.
class DesktopAudioOutput final : public CallAudioOutput {
 public:
  QCoro::Task<RoomResult> setSpeakerOn(bool on) override {
    speakerOn_ = on;
    co_return RoomResult::success();
  }
  bool speakerOn() const { return speakerOn_; }

 private:
  bool speakerOn_ = false;
};

}  // namespace nolu
