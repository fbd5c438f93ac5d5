#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/ChatMermaidDiagram.h"
#include "mermaid/views/DiagramGeometry.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <memory>
#include <optional>

namespace nolu {

// The look of the message around a diagram: its font (size 13 when the
// message has none) and colour (none: #2A2214), and the surface it sits on.
struct MermaidBlockLook {
  QFont baseFont;
  std::optional<qreal> baseSize;
  std::optional<QColor> baseColor;
  QColor surfaceColor = Qt::white;
  // The width the block gives its drawing (0: the drawing's own width).
  qreal availableWidth = 0;
  // The scale a view that keeps its own scale is laid out at (0: its first).
  qreal scale = 0;
  qreal size() const { return baseSize.value_or(13); }
};

// The scale range of a zoomable view (see DiagramViewportState).
struct DiagramZoomLimits {
  qreal minScale = 1;
  qreal maxScale = 1;
};

// A tip a drawing shows over a part of itself (a bar's category and value):
// its text in its style, above `anchor`, in the drawing's coordinates.
struct DiagramToolTip {
  QRectF anchor;
  QString text;
  DiagramTextStyle style;
  bool operator==(const DiagramToolTip& o) const {
    return anchor == o.anchor && text == o.text && style.font == o.style.font && style.color == o.style.color;
  }
};

// How a view moves from the drawing it replaces to its own.
struct DiagramTransition {
  int durationMs = 0;
  QEasingCurve::Type easing = QEasingCurve::Linear;
};

// A diagram laid out for painting: its content size and its drawing.
class MermaidDiagramScene {
 public:
  virtual ~MermaidDiagramScene() = default;
  virtual QSizeF contentSize() const = 0;
  // The height of the area that shows it (the viewport's, or the content's).
  virtual qreal viewHeight() const = 0;
  virtual void paint(DiagramCanvas& canvas) const = 0;
  // Zoomable views name their scale range: the block shows them in a
  // viewport of viewHeight() that fits, pans and zooms them. Others (none)
  // show at their own size in a box that scrolls.
  virtual std::optional<DiagramZoomLimits> zoomLimits() const { return std::nullopt; }
  // Views that keep their own scale name its range: the block steps it
  // (ZoomedChartState) and lays the view out again at MermaidBlockLook::scale.
  virtual std::optional<DiagramZoomLimits> scaleLimits() const { return std::nullopt; }
  // The boxes, lines between them and frames the drawing places (none for
  // drawings without lines between boxes).
  virtual DiagramGeometry geometry() const { return {}; }
  // What a screen reader says of the drawing (empty: nothing beyond the card).
  virtual QString accessibilityLabel() const { return {}; }
  // The tip at `p` (content coordinates), if the drawing shows one there.
  virtual std::optional<DiagramToolTip> toolTipAt(QPointF p) const {
    (void)p;
    return std::nullopt;
  }
  // Whether (and how) the view animates from `previous`, the drawing of the
  // same block it replaces; none when nothing it draws changed.
  virtual std::optional<DiagramTransition> transitionFrom(const MermaidDiagramScene& previous) const {
    (void)previous;
    return std::nullopt;
  }
  // The drawing `progress` (0..1, eased) of the way from `previous`.
  virtual void paintTransition(DiagramCanvas& canvas, const MermaidDiagramScene& previous, qreal progress) const {
    (void)previous;
    (void)progress;
    paint(canvas);
  }
};

// Diagrams beyond this many pixels on a side, or this area, are not drawn:
// their block says so and shows the source.
inline constexpr qreal kMermaidMaxCanvasSide = 16384;
inline constexpr qreal kMermaidMaxCanvasArea = 32.0 * 1024 * 1024;

struct MermaidDiagramViewResult {
  std::shared_ptr<const MermaidDiagramScene> scene;  // null: the source shows
  bool tooLarge = false;                             // laid out, but past the canvas cap
};

// A size the diagram's drawing cannot be smaller than, read from its model
// without laying it out (its rows, lanes, grid or boxes at their smallest).
QSizeF mermaidDiagramSizeAtLeast(const ChatMermaidDiagram& diagram, const MermaidBlockLook& look);

// Whether that size is already past the canvas cap: such a diagram is
// refused before its layout runs.
bool mermaidDiagramRefusedUnlaidOut(const ChatMermaidParseResult& result, const MermaidBlockLook& look);

// The view of the parsed diagram's kind; kinds whose views are still to
// come, and results without a diagram, show their source. A diagram past the
// canvas cap is refused (before its layout where its model tells).
MermaidDiagramViewResult mermaidDiagramViewFor(const ChatMermaidParseResult& result, const MermaidBlockLook& look,
                                               const DiagramTextMeasurer& measurer = DiagramTextMeasurer::standard());

}  // namespace nolu
