/*
 * Derives translucent diagram colours from the surface behind them: luminance decides dark or
 * light, and that picks each fill's base or opacity.
 */
#include "mermaid/views/DiagramColors.h"

#include <cmath>

namespace nolu {

namespace {

qreal linear(qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

bool isDarkDiagramSurface(const QColor& surface) {
  const qreal l =
      0.2126 * linear(surface.redF()) + 0.7152 * linear(surface.greenF()) + 0.0722 * linear(surface.blueF());
  // Squaring avoids a root: the surface is dark up to a luminance of about 0.337, so mid grey 128
  // (about 0.216) still counts as dark.
  return (l + 0.05) * (l + 0.05) <= 0.15;
}

QColor withDiagramAlpha(QColor color, qreal alpha) {
  // Replaces the colour's own alpha rather than scaling it.
  color.setAlphaF(float(alpha));
  return color;
}

QColor diagramInkColor(const std::optional<QColor>& color, qreal alpha) {
  return withDiagramAlpha(color.value_or(QColor(0x2A, 0x22, 0x14)), alpha);
}

QColor diagramPanelColor(const QColor& surface) {
  return withDiagramAlpha(Qt::white, isDarkDiagramSurface(surface) ? 0.04 : 0.9);
}

QColor diagramBoxFillColor(const QColor& surface) {
  return withDiagramAlpha(Qt::white, isDarkDiagramSurface(surface) ? 0.08 : 0.94);
}

QColor diagramSurfaceColor(const QColor& surface) {
  return withDiagramAlpha(isDarkDiagramSurface(surface) ? QColor(0x11, 0x18, 0x27) : QColor(Qt::white), 0.96);
}

}  // namespace nolu
