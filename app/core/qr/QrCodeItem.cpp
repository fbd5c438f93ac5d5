/*
 * Encodes a text with libqrencode and paints the resulting modules. The matrix is computed only
 * when the text changes, while the image is rendered anew in each paint from the matrix, the
 * item's size and the margin.
 */
#include "core/qr/QrCodeItem.h"

#include <qrencode.h>
#include <QPainter>

namespace nolu {

QrMatrix QrMatrix::encode(const QString& text) {
  QrMatrix m;
  if (text.isEmpty()) return m;
  const QByteArray bytes = text.toUtf8();
  QRcode* code =
      QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_L);
  if (!code) return m;
  m.width = code->width;
  m.dark.resize(size_t(code->width) * size_t(code->width));
  // Only the lowest bit of a module's byte tells dark from light; the others describe its role in
  // the symbol.
  for (size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return m;
}

QImage renderQrImage(const QrMatrix& matrix, int sizePx, int marginPx) {
  QImage image(sizePx, sizePx, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (matrix.width <= 0 || sizePx <= 2 * marginPx) return image;
  const double span = double(sizePx - 2 * marginPx);
  // Neighbours share a rounded edge, so no gaps appear, though widths can differ by a pixel: size
  // 100, margin 10 and 21 modules put the edges at 10, 14, 18 and 21.
  auto edge = [&](int i) { return marginPx + int(i * span / matrix.width + 0.5); };
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (int y = 0; y < matrix.width; ++y) {
    for (int x = 0; x < matrix.width; ++x) {
      // A QRect made from two points includes both, hence the - 1.
      if (matrix.isDark(x, y)) p.drawRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)));
    }
  }
  return image;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void QrCodeItem::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  // Encoded before the signal, because moduleCount is announced by textChanged too.
  matrix_ = QrMatrix::encode(text);
  Q_EMIT textChanged();
  update();
}

void QrCodeItem::setMargin(int margin) {
  if (margin_ == margin) return;
  margin_ = margin;
  Q_EMIT marginChanged();
  update();
}

void QrCodeItem::paint(QPainter* painter) {
  const int size = int(std::min(width(), height()));
  if (size <= 0) return;
  painter->drawImage(QPoint(0, 0), renderQrImage(matrix_, size, margin_));
}

}  // namespace nolu
