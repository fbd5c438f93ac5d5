#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace nolu {

// Renders an SVG asset with every painted pixel replaced by one colour
// (source-in), contained and centred in the item. The QML TintedSvgIcon wraps
// it at 24 x 24.
class SvgTintItem : public QQuickPaintedItem {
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

  void paint(QPainter* painter) override;

  // The tinted image at the given pixel size; a null image when the asset
  // cannot be read.
  static QImage renderTinted(const QUrl& source, const QColor& color, QSize pixelSize);

 Q_SIGNALS:
  void sourceChanged();
  void colorChanged();
  void mirrorChanged();

 private:
  QUrl source_;
  QColor color_ = QColor::fromRgba(kDefaultTint);
  bool mirror_ = false;
  QImage cache_;
  QString cacheKey_;
};

}  // namespace nolu
