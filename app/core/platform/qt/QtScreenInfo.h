#pragma once

#include "core/platform/ScreenInfo.h"

namespace nolu {

// Screens from QGuiApplication, the pointer from QCursor.
class QtScreenInfo : public ScreenInfo {
 public:
  QList<ScreenDescription> screens() const override;
  std::optional<QPoint> cursorPosition() const override;
};

}  // namespace nolu
