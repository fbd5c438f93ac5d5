#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>

namespace nolu {

// The frame of a message bubble as one item: the fill, a 1 px border and
// rounded corners, the sender's top corner square (a radius of 0 on that
// side). It lays out its scene-graph nodes itself: plain rectangles for the
// border lines and the fill, and the rounded corners cut from one small
// picture drawn once per colour pair, radius and scale and shared by every
// bubble. Drawn as the three rectangles it stands for were, for a fraction
// of their objects and bindings in every row.
class ChatBubbleFrameItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
  // 0 squares the top corner on that side; if both are 0, the left one.
  Q_PROPERTY(int radiusTopLeft READ radiusTopLeft WRITE setRadiusTopLeft NOTIFY radiusTopLeftChanged)
  Q_PROPERTY(int radiusTopRight READ radiusTopRight WRITE setRadiusTopRight NOTIFY radiusTopRightChanged)

 public:
  static constexpr int kRadius = 12;

  explicit ChatBubbleFrameItem(QQuickItem* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& colour);
  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& colour);
  int radiusTopLeft() const { return radiusTopLeft_; }
  void setRadiusTopLeft(int radius);
  int radiusTopRight() const { return radiusTopRight_; }
  void setRadiusTopRight(int radius);

  // The frame's picture: a disc of `radius` in the border colour with the
  // fill colour's disc 1 px inside it, antialiased, at `scale` device pixels
  // per logical one (its quarters are the four corners), and a column beside
  // it holding a pixel of the border colour over one of the fill colour.
  static QImage framePicture(int radius, double scale, const QColor& fill, const QColor& border);

 Q_SIGNALS:
  void colorChanged();
  void borderColorChanged();
  void radiusTopLeftChanged();
  void radiusTopRightChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  double pixelRatio() const;

  QColor color_ = Qt::white;
  QColor borderColor_ = Qt::black;
  int radiusTopLeft_ = kRadius;
  int radiusTopRight_ = kRadius;
  bool cornersDirty_ = true;
  int pictureRadius_ = -1;  // the corners' radius in the texture shown
};

}  // namespace nolu
