/*
 * Lays out diagram text with QTextLayout and paints paths and text through a QPainter. Measuring
 * and drawing share centredWrap and layOut, so a box sized by the measurer breaks its lines at the
 * same places when drawn at that width. Change the two text paths together, or drawn text stops
 * matching its measured size.
 */
#include "core/paint/DiagramCanvas.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace nolu {

namespace {

// A width of 0 or less turns wrapping off. Otherwise lines break between words, and inside a word
// only when it is too long for a line.
QTextOption centredWrap(qreal wrapWidth, Qt::Alignment align = Qt::AlignHCenter) {
  QTextOption option(align);
  option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  return option;
}

// Lays `text` out in lines of at most `wrapWidth`; returns the size used.
QSizeF layOut(QTextLayout& layout, qreal wrapWidth) {
  layout.beginLayout();
  qreal y = 0;
  qreal width = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Unwrapped text still needs a line width, or the line holds nothing.
    line.setLineWidth(wrapWidth > 0 ? wrapWidth : 1e6);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  // Rounding up keeps fractions from being lost: a text 40.2 wide reports 41, so it still fits on
  // its line.
  return QSizeF(std::ceil(width), std::ceil(y));
}

class StandardMeasurer final : public DiagramTextMeasurer {
 public:
  QSizeF measure(const QString& text, const QFont& font, qreal wrapWidth) const override {
    QString shown = text;
    // QTextLayout does not break at a newline character; it does at a line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setTextOption(centredWrap(wrapWidth));
    return layOut(layout, wrapWidth);
  }
};

}  // namespace

const DiagramTextMeasurer& DiagramTextMeasurer::standard() {
  static const StandardMeasurer measurer;
  return measurer;
}

void PainterDiagramCanvas::fillPath(const QPainterPath& path, const QColor& color) {
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.fillPath(path, color);
}

void PainterDiagramCanvas::strokePath(const QPainterPath& path, const QColor& color, qreal width,
                                      const std::vector<qreal>& dash) {
  painter_.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (!dash.empty() && width > 0) {
    // The pen measures dashes in line widths.
    QList<qreal> pattern;
    // Dashes of 6 and 3 pixels with a 1.5 pixel pen become 4 and 2. The width test above keeps
    // this from dividing by zero.
    for (qreal d : dash) pattern.append(d / width);
    // Round caps would lengthen each dash by half the pen width at both ends and eat into the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern(pattern);
  }
  painter_.strokePath(path, pen);
}

void PainterDiagramCanvas::text(const QRectF& rect, const QString& text, const DiagramTextStyle& style) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(shown, style.font);
  layout.setTextOption(centredWrap(rect.width(), style.align));
  const QSizeF size = layOut(layout, rect.width());
  painter_.setPen(style.color);
  // Text 30 high in a box 40 high starts 5 below the top; text taller than the box sticks out
  // equally above and below.
  const QPointF at(rect.left(), rect.top() + (rect.height() - size.height()) / 2);
  layout.draw(&painter_, at);
}

void PainterDiagramCanvas::turnedText(const QRectF& rect, const QString& text, const DiagramTextStyle& style,
                                      qreal degrees) {
  painter_.save();
  painter_.translate(rect.center());
  painter_.rotate(degrees);
  // The painter's origin now lies at the box's centre, so the box is moved to be centred on (0, 0)
  // and turns in place.
  this->text(rect.translated(-rect.center()), text, style);
  painter_.restore();
}

}  // namespace nolu
