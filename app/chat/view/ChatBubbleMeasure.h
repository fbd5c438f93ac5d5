#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace nolu {

// Whether one line of a plain `text`, set unwrapped in the default font at
// `pixelSize`, is surely at least `width` wide. Only the few longest lines
// are tried, and a line with control characters or tabs never counts: false
// means "not known", and the caller measures the whole text as before.
bool plainLineSurelyReaches(const QString& text, qreal pixelSize, qreal width);

// How wide the lines of a markdown `text` that show in larger or wider type
// than body text (headings, bold, inline code and formulas, table cells) or
// set in from the edge (quotes, list items) may need the body to be, at the
// chat's `scale`: each such line measured in the widest of the styles it may
// show in, with room for its markers and indents (and for the content beside
// them that a quote or list needs to be drawn as one). It may be wider than the
// body will be (the body narrows to its widest laid-out line) and is never
// narrower; 0 when no line is of that kind: its plain measure holds. Lines of
// fenced code and display formulas are not counted (their boxes take the
// width they are given).
qreal styledLinesReach(const QString& text, qreal scale);

// For the bubble: a source that fills the bubble's width needs no measure of
// its widest line (the bubble takes the full width either way), and the
// lines whose type is larger than the measure's give the least width.
class ChatBubbleMeasure : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE bool lineReaches(const QString& text, qreal pixelSize, qreal width) const {
    return plainLineSurelyReaches(text, pixelSize, width);
  }
  Q_INVOKABLE qreal styledReach(const QString& text, qreal scale) const { return styledLinesReach(text, scale); }
};

}  // namespace nolu
