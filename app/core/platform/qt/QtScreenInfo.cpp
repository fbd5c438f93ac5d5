/*
 * Answers where the desktop's screens and the pointer are by asking Qt afresh on each call;
 * nothing is kept, so the answers follow screens being plugged in or removed.
 */
#include "core/platform/qt/QtScreenInfo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace nolu {

QList<ScreenDescription> QtScreenInfo::screens() const {
  QList<ScreenDescription> list;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens())
    list.append({s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio(), s == primary});
  return list;
}

std::optional<QPoint> QtScreenInfo::cursorPosition() const {
  // Without a screen there is no desktop position to report.
  if (QGuiApplication::screens().isEmpty()) return std::nullopt;
  return QCursor::pos();
}

}  // namespace nolu
