#pragma once

#include "core/paint/DiagramCanvas.h"

namespace nolu {

// A text laid out for a box: what is shown (cut with "..." after the last
// line allowed) and the size it takes.
struct DiagramTextBlock {
  QString text;
  QSizeF size;
};

// `text` wrapped at `maxWidth` in at most `maxLines` lines (0: no limit).
DiagramTextBlock fitDiagramText(const QString& text, const QFont& font, qreal maxWidth, int maxLines,
                                const DiagramTextMeasurer& measurer);

}  // namespace nolu
