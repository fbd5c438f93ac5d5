#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/lifecycle/PageController.h"
#include "core/qr/QrImageDecoder.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QImage>
#include <functional>
#include <optional>

namespace nolu {

struct QrScannerDeps {
  // One picture from the gallery (a file dialog); none when cancelled.
  Callback<QCoro::Task<std::optional<QString>>()> pickImage;
  Callback<void(const QString& text, bool error)> toast;
  // Whether a camera feeds frames; without one the page reads pictures only.
  bool cameraAvailable = false;
};

// The QR scanner page ("/qr-scan"): reads one code, from a camera frame or
// from a picture the user picks, and closes with its text. The first code
// accepted ends it; nothing is accepted afterwards, nor while a picture is
// being read.
class QrScannerController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool handled READ handled NOTIFY changed)
  Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)

 public:
  QrScannerController(Clock& clock, QrScannerDeps deps, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  bool handled() const { return handled_; }
  bool cameraAvailable() const { return deps_.cameraAvailable; }

  // A camera frame's codes.
  void onDetect(const std::optional<QrScanCapture>& capture);
  // A camera frame (the scanner of the desktop layer hands its frames here):
  // read on a worker; frames arriving meanwhile are dropped.
  Q_INVOKABLE void acceptFrame(const QImage& frame) { readFrame(frame); }
  Q_INVOKABLE void pickFromGallery() { scanFromGallery(); }
  QCoro::Task<> scanFromGallery();

 Q_SIGNALS:
  void changed();
  // The page closes with this text (the first code accepted).
  void acceptedText(const QString& text);

 private:
  void acceptValue(const QString& value);
  QCoro::Task<> readFrame(QImage frame);

  QrScannerDeps deps_;
  bool busy_ = false;
  bool handled_ = false;
  bool readingFrame_ = false;
};

}  // namespace nolu
