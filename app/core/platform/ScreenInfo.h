#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace nolu {

struct ScreenDescription {
  QString name;
  QRect geometry;           // logical pixels
  QRect availableGeometry;  // without task bars and docks
  qreal devicePixelRatio = 1.0;
  bool primary = false;
};

// Screens and the mouse pointer.
class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  virtual QList<ScreenDescription> screens() const = 0;
  virtual std::optional<QPoint> cursorPosition() const = 0;

  // The screen that holds the pointer; the primary screen when none does (or
  // the pointer is unknown); none when there is no screen at all.
  std::optional<ScreenDescription> screenUnderCursor() const;
};

}  // namespace nolu
