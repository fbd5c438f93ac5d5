#pragma once

#include "core/paint/RepaintInputs.h"

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>

namespace nolu {

// Base of our QQuickPaintedItem painters: a setter calls inputsChanged(), and
// the item schedules a repaint only when one of the inputs its paint() reads
// differs from the last painted ones. Size changes repaint on their own
// (QQuickPaintedItem does that), so sizes are not inputs.
class GatedPaintedItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  using QQuickPaintedItem::QQuickPaintedItem;

  int repaintRequests() const { return repaintRequests_; }

 protected:
  // The inputs paint() reads, in the order they are compared.
  virtual RepaintInputs paintInputs() const = 0;

  void inputsChanged() {
    if (!gate_.changed(paintInputs())) return;
    ++repaintRequests_;
    update();
  }

 private:
  RepaintGate gate_;
  int repaintRequests_ = 0;
};

}  // namespace nolu
