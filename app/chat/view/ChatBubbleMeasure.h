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

// For the bubble: a source that fills the bubble's width needs no measure of
// its widest line (the bubble takes the full width either way).
class ChatBubbleMeasure : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE bool lineReaches(const QString& text, qreal pixelSize, qreal width) const {
    return plainLineSurelyReaches(text, pixelSize, width);
  }
};

}  // namespace nolu
