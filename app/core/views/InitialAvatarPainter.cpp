#include "core/views/InitialAvatarPainter.h"

#include "core/views/KeptImage.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace nolu {

void paintInitialAvatarGround(QPainter& p, double s, const QColor& colour) {
  QColor shadow = colour;
  shadow.setAlphaF(0.2f * colour.alphaF());
  p.fillRect(QRectF(s * 0.04, s * 0.08, s - s * 0.08, s - s * 0.04), shadow);
  QLinearGradient fade(QPointF(0, 0), QPointF(s, s));
  QColor end = colour;
  end.setAlphaF(0.8f * colour.alphaF());
  fade.setColorAt(0, colour);
  fade.setColorAt(1, end);
  p.fillRect(QRectF(0, 0, s, s), fade);
}

void paintInitialAvatar(QPainter& p, double s, const QColor& colour, const QString& initial, const QColor& textColour) {
  paintInitialAvatarGround(p, s, colour);
  // A text's pixel size is a whole number, as the view's is.
  QFont font = QGuiApplication::font();
  font.setPixelSize(std::max(1, int(s * 0.36)));
  font.setWeight(QFont::Bold);
  p.setFont(font);
  p.setPen(textColour);
  // Placed as a text item centred in the view is: its box as wide as the
  // line and as high as the line's whole pixels, each centre on a whole or
  // half pixel as the item's centring puts it.
  QTextLayout layout(initial, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return;
  const auto centreOf = [](double length) { return int(length) % 2 ? (length + 1) / 2 : length / 2; };
  const double x = centreOf(s) - centreOf(line.naturalTextWidth());
  const double y = centreOf(s) - centreOf(std::ceil(line.height()));
  layout.draw(&p, QPointF(x, y));
}

namespace {

struct Drawn {
  QMutex lock;
  QHash<QString, QImage> images;
};
Drawn& drawn() {
  static Drawn d;
  return d;
}
// A page shows a few distinct senders at once; a large group's members
// scrolled through are drawn again after a clear (4 KB each at 32 px).
constexpr qsizetype kDrawnLimit = 128;

}  // namespace

QImage cachedInitialAvatar(double side, double scale, const QColor& colour, const QString& initial,
                           const QColor& textColour) {
  const QString key = initial + u'|' + QString::number(colour.rgba()) + u'|' + QString::number(textColour.rgba()) +
                      u'|' + QString::number(side) + u'@' + QString::number(scale);
  Drawn& d = drawn();
  {
    QMutexLocker locked(&d.lock);
    if (const auto found = d.images.constFind(key); found != d.images.cend()) return *found;
  }
  const int pixels = std::max(1, int(std::ceil(side * scale)));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(scale);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paintInitialAvatar(p, side, colour, initial, textColour);
  }
  image = keptImage(image);
  QMutexLocker locked(&d.lock);
  if (d.images.size() >= kDrawnLimit) d.images.clear();
  d.images.insert(key, image);
  return image;
}

}  // namespace nolu
