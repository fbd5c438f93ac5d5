#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace nolu {

// The modules of a QR code for a text, encoded exactly as given (byte mode,
// UTF-8), error-correction level L, the smallest version that fits. Empty
// when the text is empty or does not fit.
struct QrMatrix {
  int width = 0;
  std::vector<bool> dark;  // row-major, width × width
  bool isDark(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
  static QrMatrix encode(const QString& text);
};

// The QR image: black square modules inside a white quiet margin, each
// module snapped to whole pixels so scanners see sharp edges.
QImage renderQrImage(const QrMatrix& matrix, int sizePx, int marginPx);

// Paints the QR code of `text` over its whole size with a `margin` of white.
class QrCodeItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY marginChanged)
  Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

 public:
  explicit QrCodeItem(QQuickItem* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  int margin() const { return margin_; }
  void setMargin(int margin);
  int moduleCount() const { return matrix_.width; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void textChanged();
  void marginChanged();

 private:
  QString text_;
  int margin_ = 10;
  QrMatrix matrix_;
};

}  // namespace nolu
