#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>

namespace nolu {

// The grip of a category chip: two columns of three small dots, drawn as
// plain scene-graph rectangles (no picture to render for each chip).
class AgentDragDots : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit AgentDragDots(QQuickItem* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);

 Q_SIGNALS:
  void colorChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  QColor color_ = Qt::gray;
};

}  // namespace nolu
