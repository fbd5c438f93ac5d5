/*
 * Takes codes from camera frames and picked pictures and lets one through. Both paths decode off
 * the window's thread and meet in acceptValue(), which sets handled_ for good. busy_ covers a
 * gallery pick and readingFrame_ a frame being decoded, so at most one of each runs at a time.
 */
#include "social/qr/QrScannerController.h"

#include "core/i18n/Translations.h"

namespace nolu {

QrScannerController::QrScannerController(Clock& clock, QrScannerDeps deps, QObject* parent)
    : PageController(clock, parent), deps_(std::move(deps)) {}

void QrScannerController::onDetect(const std::optional<QrScanCapture>& capture) {
  if (handled_ || busy_) return;
  const QString value = firstScannedValue(capture);
  if (!value.isEmpty()) acceptValue(value);
}

void QrScannerController::acceptValue(const QString& value) {
  // Set before the signals, so a frame delivered from inside a handler is already refused.
  handled_ = true;
  Q_EMIT changed();
  Q_EMIT acceptedText(value);
}

QCoro::Task<> QrScannerController::readFrame(QImage frame) {
  if (readingFrame_ || handled_ || busy_) co_return;
  const LivenessGuard alive = guard();
  readingFrame_ = true;
  const QrScanCapture capture = co_await decodeQrImageOffThread(std::move(frame));
  if (!alive) co_return;
  readingFrame_ = false;
  // onDetect() checks the flags again, because a gallery pick may have started while this frame
  // was decoded.
  onDetect(capture);
}

QCoro::Task<> QrScannerController::scanFromGallery() {
  if (handled_ || busy_) co_return;
  const LivenessGuard alive = guard();
  busy_ = true;
  Q_EMIT changed();
  const std::optional<QString> path = co_await deps_.pickImage();
  if (!alive) co_return;
  QString value;
  if (path && !path->isEmpty()) {
    // Read on a worker at a bounded size: the window keeps turning.
    const QString picked = *path;
    const std::optional<QrScanCapture> capture = co_await scanQrFromImageOffThread(picked);
    if (!alive) co_return;
    value = firstScannedValue(capture);
    if (value.isEmpty()) deps_.toast(i18n("conversations_scan_invalid_qr"), true);
  }
  busy_ = false;
  Q_EMIT changed();
  if (!value.isEmpty()) acceptValue(value);
}

}  // namespace nolu
