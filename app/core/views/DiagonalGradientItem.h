#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>

namespace nolu {

// Fills the item with a linear gradient from startColor at the top-left
// corner to endColor at the bottom-right one (padded beyond, like a
// LinearGradient from (0, 0) to (width, height)). The avatars' initials view
// draws with it: one item with no further objects, and nothing to load, where
// a Shape needs the Qt Quick Shapes library and nine objects per avatar.
// The software scene graph paints it with the gradient brush a Shape's
// software renderer uses; the others draw two triangles with a colour per
// corner, which is the same linear ramp.
class DiagonalGradientItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY startColorChanged)
  Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY endColorChanged)

 public:
  explicit DiagonalGradientItem(QQuickItem* parent = nullptr);

  QColor startColor() const { return startColor_; }
  void setStartColor(const QColor& color);
  QColor endColor() const { return endColor_; }
  void setEndColor(const QColor& color);

 Q_SIGNALS:
  void startColorChanged();
  void endColorChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QColor startColor_ = Qt::black;
  QColor endColor_ = Qt::black;
};

}  // namespace nolu
