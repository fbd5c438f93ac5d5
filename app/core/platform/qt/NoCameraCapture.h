#pragma once

#include "core/platform/MediaCapture.h"

namespace nolu {

// The capture of this build: it links no media engine (Qt Multimedia), so
// there is no camera to take a photo or record a video with.
class NoCameraCapture : public MediaCapture {
 public:
  bool cameraAvailable() const override { return false; }
  QCoro::Task<std::optional<QString>> takePhoto() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> recordVideo() override { co_return std::nullopt; }
};

}  // namespace nolu
