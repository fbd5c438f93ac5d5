/*
 * Cuts a text to its allowed lines before measuring it, so the size belongs to what is shown, with
 * its width capped at maxWidth.
 */
#include "mermaid/views/DiagramText.h"

#include "mermaid/views/MermaidChartKit.h"

#include <algorithm>

namespace nolu {

DiagramTextBlock fitDiagramText(const QString& text, const QFont& font, qreal maxWidth, int maxLines,
                                const DiagramTextMeasurer& measurer) {
  const QString shown =
      maxLines > 0 ? elideDiagramLines(measurer, text, font, maxWidth, maxLines, QStringLiteral("...")) : text;
  const QSizeF size = measurer.measure(shown, font, maxWidth);
  return {shown, QSizeF(std::min(size.width(), maxWidth), size.height())};
}

}  // namespace nolu
