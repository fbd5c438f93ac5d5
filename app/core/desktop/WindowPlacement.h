#pragma once

#include "core/platform/ScreenInfo.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

namespace nolu {

// Where the window opens, so that all of it can be seen: the size it asks
// for, cut to the screen it opens on, and a place on that screen.
struct WindowPlacement {
  QSizeF size;
  // Never more than the screen holds, or the window could not be made to fit.
  QSizeF minimumSize;
  bool centre = false;              // on the screen under the pointer
  std::optional<QPointF> position;  // the top-left corner, when not centred
};

// wanted: the remembered size or the first one; stored: the remembered
// top-left corner, when there is one; centre: whether to centre when the
// stored corner is kept. A corner on no screen there is now (one unplugged,
// or far off) gives way to centring; one partly off its screen is moved
// onto it. pointer: the screen under the pointer, on which a window is
// centred. Without any screen everything stands as asked.
WindowPlacement placeWindow(QSizeF wanted, QSizeF minimum, std::optional<QPointF> stored, bool centre,
                            const QList<ScreenDescription>& screens, const std::optional<ScreenDescription>& pointer);

}  // namespace nolu
