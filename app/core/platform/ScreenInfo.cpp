/*
 * Chooses a screen by pointer position, then by the primary flag, and finally takes the first in
 * the list, so any non-empty list gives a result.
 */
#include "core/platform/ScreenInfo.h"

namespace nolu {

std::optional<ScreenDescription> ScreenInfo::screenUnderCursor() const {
  const QList<ScreenDescription> all = screens();
  if (all.isEmpty()) return std::nullopt;
  if (const auto pointer = cursorPosition()) {
    for (const ScreenDescription& s : all)
      if (s.geometry.contains(*pointer)) return s;
  }
  for (const ScreenDescription& s : all)
    if (s.primary) return s;
  return all.constFirst();
}

}  // namespace nolu
