#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <QPointF>
#include <optional>
#include <vector>

namespace nolu {

// The pieces the card-shaped diagram views share: fonts at pixel sizes, one
// line texts with an ellipsis, the card itself, wrapping legends, and a
// canvas that draws at an offset so painters can work from (0, 0).

QFont diagramFont(QFont base, qreal pixelSize, int weight = 400, bool italic = false);

// The size of `text` on one line.
QSizeF diagramLineSize(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font);

// `text` cut to fit `width` on one line, ending in "…" when cut.
QString elideDiagramLine(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font, qreal width);

// `text` with every word wider than `width` cut to it with "…", so that
// wrapping never breaks inside a word (between CJK characters it may).
QString keepDiagramWordsWhole(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font, qreal width);

// `text` wrapped at `width` in at most `maxLines` lines, the last ending in
// `ellipsis` when cut.
QString elideDiagramLines(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font, qreal width,
                          int maxLines, const QString& ellipsis = QStringLiteral("…"));

// `text` in at most `maxLines` lines of `box`'s width, fewer when the box is
// too low for them (never fewer than one), the last ending in "…" when cut;
// no word breaks inside (see keepDiagramWordsWhole).
QString elideDiagramBoxText(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font,
                            const QSizeF& box, int maxLines);

// A card: the rounded box of the card views, filled and with a 1-pixel border.
void paintDiagramCard(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border,
                      qreal radius = 16);

// One line of text at its top-left corner, in the size it measures.
void paintDiagramLine(DiagramCanvas& canvas, const DiagramTextMeasurer& measurer, QPointF topLeft, const QString& text,
                      const DiagramTextStyle& style);

// Places items of the given sizes in rows of at most `width`, `gap` apart
// within a row and `lineGap` between rows, each row centred (or started at 0).
// Returns the top-left of each item; `height` receives the total height.
std::vector<QPointF> wrapDiagramRow(const std::vector<QSizeF>& sizes, qreal width, qreal gap, qreal lineGap,
                                    bool centred, qreal* height);

// Draws `tip` in its box (a dark rounded box, text centred), above its
// anchor, or below the anchor's top when there is no room above; inside
// `content` sideways.
void paintDiagramToolTip(DiagramCanvas& canvas, const DiagramToolTip& tip, const QSizeF& content,
                         const DiagramTextMeasurer& measurer = DiagramTextMeasurer::standard());
// Where paintDiagramToolTip puts the box.
QRectF diagramToolTipBox(const DiagramToolTip& tip, const QSizeF& content,
                         const DiagramTextMeasurer& measurer = DiagramTextMeasurer::standard());

// The colours and texts every card view starts from.
struct DiagramCardLook {
  explicit DiagramCardLook(const MermaidBlockLook& look, qreal inkAlpha = 0.86);
  MermaidBlockLook block;
  QColor ink;
  QColor panel;
  QColor border;  // the ink at alpha 0.18
  QColor text;    // the base colour, opaque
  qreal size() const { return block.size(); }
  DiagramTextStyle style(qreal pixelSize, int weight = 400, bool italic = false) const;
  // The base colour at `alpha` (the default ink when the base has none).
  QColor textAt(qreal alpha) const;
  // The card width: the width the block gives, at least `minimum`.
  qreal width(qreal minimum) const;
};

// Draws on another canvas moved by `offset`.
class TranslatedDiagramCanvas final : public DiagramCanvas {
 public:
  TranslatedDiagramCanvas(DiagramCanvas& inner, QPointF offset) : inner_(inner), offset_(offset) {}
  void fillPath(const QPainterPath& path, const QColor& color) override {
    inner_.fillPath(path.translated(offset_), color);
  }
  void strokePath(const QPainterPath& path, const QColor& color, qreal width,
                  const std::vector<qreal>& dash = {}) override {
    inner_.strokePath(path.translated(offset_), color, width, dash);
  }
  void text(const QRectF& rect, const QString& text, const DiagramTextStyle& style) override {
    inner_.text(rect.translated(offset_), text, style);
  }
  void turnedText(const QRectF& rect, const QString& text, const DiagramTextStyle& style, qreal degrees) override {
    inner_.turnedText(rect.translated(offset_), text, style, degrees);
  }

 private:
  DiagramCanvas& inner_;
  QPointF offset_;
};

// A view drawn from a fixed size, height shown in full up to `maxView`.
class MermaidCardScene : public MermaidDiagramScene {
 public:
  QSizeF contentSize() const override { return size_; }
  qreal viewHeight() const override { return std::clamp<qreal>(size_.height(), 1, maxView_); }

 protected:
  QSizeF size_;
  qreal maxView_ = 1e9;
};

}  // namespace nolu
