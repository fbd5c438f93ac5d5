#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

// Taking one photo or recording one video with a camera. An implementation
// asks for the permissions it needs (camera; microphone for video) itself;
// a refusal, a cancel or a failure gives no file.
class MediaCapture {
 public:
  virtual ~MediaCapture() = default;

  // Whether there is a camera to use at all: views disable their capture
  // entries when there is none, so nothing pretends to work.
  virtual bool cameraAvailable() const = 0;
  // The path of the new picture or recording, owned by the caller.
  virtual QCoro::Task<std::optional<QString>> takePhoto() = 0;
  virtual QCoro::Task<std::optional<QString>> recordVideo() = 0;
};

}  // namespace nolu
