#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QUrl>

namespace nolu {

// Renders an SVG asset with every painted pixel replaced by one colour
// (source-in), contained and centred in the item. The QML TintedSvgIcon wraps
// it at 24 x 24. Icons of one asset, colour and pixel size in a window draw
// one shared texture (a painted item kept a pixmap of its own each, made
// even while hidden).
class SvgTintItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // Flips the drawing horizontally (for right-to-left layouts).
  Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)

 public:
  static constexpr QRgb kDefaultTint = 0xFFE63946;

  explicit SvgTintItem(QQuickItem* parent = nullptr);

  QUrl source() const { return source_; }
  void setSource(const QUrl& source);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool mirror() const { return mirror_; }
  void setMirror(bool mirror);

  // The tinted image at the given pixel size; a null image when the asset
  // cannot be read.
  static QImage renderTinted(const QUrl& source, const QColor& color, QSize pixelSize);
  // How many windows hold a table of shared icon textures.
  static int windowsWithSharedTextures();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 Q_SIGNALS:
  void sourceChanged();
  void colorChanged();
  void mirrorChanged();

 private:
  QUrl source_;
  QColor color_ = QColor::fromRgba(kDefaultTint);
  bool mirror_ = false;
};

}  // namespace nolu
