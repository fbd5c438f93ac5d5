/*
 * Draws avatar tiles with a name below and serves them to QML as images. sourceOf packs a face
 * into a URL, requestImage unpacks the id with faceOf and draws it at the scale the requested
 * width implies, and cached gives C++ callers the same picture directly. Both routes go through
 * cachedFace, which keeps finished images in one hash shared by all threads under a mutex.
 */
#include "agents/faces/AgentFaceImages.h"

#include "core/text/PercentCodec.h"
#include "core/theme/Theme.h"
#include "core/views/InitialAvatarPainter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <cmath>
#include <functional>
#include <string>

namespace nolu {
namespace {

// Must be held for each use of agentFaces(), since Qt may call an image provider from its loader
// thread as well as the GUI thread.
QMutex& agentFacesLock() {
  static QMutex lock;
  return lock;
}

// Drawn faces by id and size; a tab shows a few dozen distinct ones.
QHash<QString, QImage>& agentFaces() {
  static QHash<QString, QImage> faces;
  return faces;
}
constexpr qsizetype kAgentFaceLimit = 1024;

}  // namespace

AgentFaceImages::AgentFaceImages() : QQuickImageProvider(QQuickImageProvider::Image) {}

// Each part is percent-encoded so that a "/" inside a name can't shift the parts after it when
// faceOf splits the id. The dark flag isn't written here; it travels as an extra seventh part,
// "dark".
QString AgentFaceImages::sourceOf(const Face& face) {
  const QStringList parts{face.colour.name(QColor::HexRgb).mid(1),
                          face.initial,
                          face.name,
                          face.label,
                          face.online ? QStringLiteral("1") : QStringLiteral("0"),
                          face.mainText};
  QString id = QStringLiteral("image://") + QLatin1String(kId) + u'/';
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) id += u'/';
    id += encodeUriComponent(parts[i]);
  }
  return id;
}

// Missing trailing parts read as empty, so a short id still gives a drawable face: grey when the
// colour doesn't parse, offline, and light.
AgentFaceImages::Face AgentFaceImages::faceOf(const QString& id) {
  const QStringList parts = id.split(u'/');
  const auto at = [&](qsizetype i) { return i < parts.size() ? decodeUriOrSame(parts[i]) : QString(); };
  Face f;
  f.colour = QColor(QLatin1Char('#') + at(0));
  if (!f.colour.isValid()) f.colour = Qt::gray;
  f.initial = at(1);
  f.name = at(2);
  f.label = at(3);
  f.online = at(4) == QLatin1String("1");
  f.mainText = at(5);
  f.dark = at(6) == QLatin1String("dark");
  return f;
}

QImage AgentFaceImages::draw(const Face& face, double scale) {
  const AppPalette& palette = (face.dark ? darkAppTheme() : lightAppTheme()).colours;
  static const std::pair<int, int> textSizes = [] {
    const Theme metrics;
    return std::pair{metrics.property("fontCaption").toInt(), metrics.property("fontBodySmall").toInt()};
  }();
  const auto fontOf = [&](int pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(weight);
    return f;
  };
  QImage image(int(std::ceil(kWidth * scale)), int(std::ceil(kHeight * scale)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter is opened, so everything below is laid out in logical units and only
  // the pixel count grows with the scale.
  image.setDevicePixelRatio(scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const double s = kAvatar;  // the avatar's side
  const double left = (kWidth - kAvatar) / 2.0;

  p.save();
  p.translate(left, 0);
  paintInitialAvatarGround(p, s, face.colour);
  p.setPen(palette.onAccent);
  p.setFont(fontOf(int(s * 0.36), QFont::Bold));
  p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, face.initial);

  const QFont small = fontOf(textSizes.first, QFont::Normal);
  const QFontMetricsF smallMetrics(small);
  if (!face.label.isEmpty()) {
    const QString label = smallMetrics.elidedText(face.label, Qt::ElideRight, 46);
    // The width adds up padding, dot, gap, text and padding: a label 30 wide gives 4 + 7 + 3 + 30
    // + 4 = 48, and 60 is the cap.
    const QRectF tag(2, 2, std::min(60.0, 4 + 7 + 3 + smallMetrics.horizontalAdvance(label) + 4), 16);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.scrim);
    p.drawRoundedRect(tag, 8, 8);
    p.setBrush(face.online ? palette.success : palette.warning);
    p.drawEllipse(QRectF(tag.x() + 4, tag.y() + 4.5, 7, 7));
    p.setPen(palette.onAccent);
    p.setFont(small);
    p.drawText(QRectF(tag.x() + 14, tag.y(), tag.width() - 16, tag.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
  }
  if (!face.mainText.isEmpty()) {
    const double w = smallMetrics.horizontalAdvance(face.mainText) + 8;
    // Anchored to the avatar's bottom right corner with a margin of 2, so a longer text grows to
    // the left.
    const QRectF badge(s - w - 2, s - 16 - 2, w, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accent);
    p.drawRoundedRect(badge, 4, 4);
    p.setPen(palette.onAccent);
    p.setFont(small);
    p.drawText(badge, Qt::AlignCenter, face.mainText);
  }
  // Drops the shift to the avatar's left edge; the name is centred over the full tile width.
  p.restore();
  const QFont body = fontOf(textSizes.second, QFont::Normal);
  p.setFont(body);
  p.setPen(palette.textPrimary);
  p.drawText(QRectF(0, s + 4, kWidth, kHeight - s - 4), Qt::AlignHCenter | Qt::AlignTop,
             QFontMetricsF(body).elidedText(face.name, Qt::ElideRight, kWidth - 2));
  return image;
}

namespace {

QImage cachedFace(const QString& key, const std::function<QImage()>& draw) {
  {
    QMutexLocker locked(&agentFacesLock());
    if (const auto found = agentFaces().constFind(key); found != agentFaces().cend()) return *found;
  }
  // Drawn without the lock so that other threads aren't held up. Two threads missing the same key
  // may both draw it, and the later insert simply replaces the earlier one.
  const QImage image = draw();
  QMutexLocker locked(&agentFacesLock());
  // A full cache is emptied at once rather than entry by entry. Images already handed out stay
  // valid because QImage shares its data by reference count.
  if (agentFaces().size() >= kAgentFaceLimit) agentFaces().clear();
  agentFaces().insert(key, image);
  return image;
}

}  // namespace

QImage AgentFaceImages::cached(const Face& face, double scale) {
  const QString key = sourceOf(face).mid(int(std::char_traits<char>::length(kId)) + 9) +
                      (face.dark ? QStringLiteral("/dark") : QString()) + u'@' + QString::number(scale);
  return cachedFace(key, [&] { return draw(face, scale); });
}

QImage AgentFaceImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // The requested width is the tile's pixel width: its scale.
  const double scale = std::clamp(requestedSize.width() > 0 ? requestedSize.width() / double(kWidth) : 1.0, 0.5, 8.0);
  const QImage image = cachedFace(id + u'@' + QString::number(scale), [&] { return draw(faceOf(id), scale); });
  if (size) *size = image.size();
  return image;
}

void AgentFaceImages::install(QQmlEngine& engine) {
  // The engine takes ownership of the provider, and a repeated call for the same engine changes
  // nothing.
  if (engine.imageProvider(QLatin1String(kId))) return;
  engine.addImageProvider(QLatin1String(kId), new AgentFaceImages);
}

}  // namespace nolu
