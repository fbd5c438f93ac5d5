#pragma once

#include <QColor>
#include <optional>

namespace nolu {

// The colour rules every diagram view shares; each view picks its dark or
// light palette from the surface colour alone.
bool isDarkDiagramSurface(const QColor& surface);
// The colour (#2A2214 when none) with its alpha set to `alpha`.
QColor diagramInkColor(const std::optional<QColor>& color, qreal alpha);
QColor diagramPanelColor(const QColor& surface);
QColor diagramBoxFillColor(const QColor& surface);
QColor diagramSurfaceColor(const QColor& surface);
// `color` with its alpha set (not multiplied).
QColor withDiagramAlpha(QColor color, qreal alpha);

}  // namespace nolu
