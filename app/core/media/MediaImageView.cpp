/*
 * Turns a source URL into a picture on the scene graph in stages: resolve it to a file or bytes,
 * read the header for its size, decode it off the UI thread at the size needed, then upload it as
 * a texture in updatePaintNode. The stages hand over through members: sourceSize_ and localPath_
 * open the way to decoding, and image_ with imageChanged_ carries a result to the renderer. Each
 * change of source raises generation_, and a coroutine that resumes with an older number leaves
 * without touching anything. Changes of size, fill mode, detail or window lead back to
 * decodeIfNeeded, which decides whether the present decode will do.
 */
#include "core/media/MediaImageView.h"

#include "core/media/MeasuredImageSizes.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace nolu {

namespace {

// The limit is exclusive: a 2000 by 2000 image is still kept beside its texture, a 2001 by 2000
// one is not. It counts only for square corners, since rounded ones are drawn again from image_ at
// each new size.
constexpr qint64 kKeepDecodedPixels = 4LL * 1000 * 1000;

bool mediaImageIsWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The picture drawn into a rounded rectangle of `size` device pixels.
QImage mediaImageRounded(const QImage& image, QSize size, qreal radius, const QRectF& source) {
  // A QImage is null when the size is empty or its memory cannot be had; painting on it would
  // fail, so the caller gets an empty image.
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
  painter.setClipPath(path);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image, source);
  return out;
}

}  // namespace

// Without this flag Qt Quick does not call updatePaintNode for the item.
MediaImageView::MediaImageView(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

// Ends this item's wait in the disk cache. Coroutines still suspended then find their QPointer
// null and return.
MediaImageView::~MediaImageView() { cancel_.cancel(); }

// A default QSize is -1 by -1, so an unmeasured source takes the first branch and gives 0.
qreal MediaImageView::ratioOf(QSize size) {
  if (size.width() <= 0) return 0;
  return size.height() > 0 ? qreal(size.width()) / size.height() : 1.0;
}

qreal MediaImageView::aspectRatio() const { return ratioOf(sourceSize_); }

void MediaImageView::setSource(const QUrl& source) {
  // The same source neither resets nor loads again.
  if (source == source_) return;
  source_ = source;
  // The old token is cancelled before it is replaced, so only the wait for the former source ends;
  // the new load gets a fresh one.
  cancel_.cancel();
  cancel_ = CancelToken();
  ++generation_;
  localPath_.clear();
  dataBytes_.clear();
  image_ = QImage();
  imageChanged_ = true;
  // A decode of the former source may still be running. It will return without clearing this flag,
  // so it is cleared here or the new source could not be decoded.
  decoding_ = false;
  const bool hadSize = !sourceSize_.isEmpty() || !decodedSize_.isEmpty();
  sourceSize_ = QSize();
  decodedSize_ = QSize();
  // Sent once all the fields are reset, so a handler reading any of them sees no leftovers of the
  // former picture.
  if (hadSize) {
    Q_EMIT sourceSizeChanged();
    Q_EMIT paintedRectChanged();
    Q_EMIT decodedSizeChanged();
  }
  Q_EMIT sourceChanged();
  update();
  if (source_.isEmpty()) {
    setStatus(Null);
    return;
  }
  setStatus(Loading);
  load(source_, generation_, cancel_);
}

void MediaImageView::setFillMode(FillMode mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  // A rounded texture has the crop of its fill mode drawn into it, so it must be made again. Cover
  // may also need more pixels than Fit, hence the decode check below.
  imageChanged_ = true;
  Q_EMIT fillModeChanged();
  Q_EMIT paintedRectChanged();
  update();
  decodeIfNeeded();
}

void MediaImageView::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  // The corners are part of the texture's pixels, so a new radius means a new texture but no new
  // decode.
  imageChanged_ = true;
  Q_EMIT radiusChanged();
  update();
}

void MediaImageView::setDetail(qreal detail) {
  // Values below 1 are raised to 1. Going back from 3 to 1 keeps the sharper decode, since
  // decodeIfNeeded only looks for too few pixels.
  detail = std::max<qreal>(1, detail);
  if (qFuzzyCompare(detail, detail_)) return;
  detail_ = detail;
  Q_EMIT detailChanged();
  decodeIfNeeded();
}

void MediaImageView::setStatus(Status status, const QString& error) {
  // The error text has no signal of its own, so a changed text alone must pass too. A call without
  // an error clears the old text.
  if (status == status_ && error == errorText_) return;
  status_ = status;
  errorText_ = error;
  Q_EMIT statusChanged();
}

void MediaImageView::setMeasured(QSize size) {
  if (size == sourceSize_) return;
  sourceSize_ = size;
  Q_EMIT sourceSizeChanged();
  Q_EMIT paintedRectChanged();
}

QRectF MediaImageView::paintedRect() const {
  const QRectF box(0, 0, width(), height());
  if (sourceSize_.isEmpty() || box.isEmpty()) return {};
  if (fillMode_ == Cover) return box;
  // A 400 by 200 picture in a 100 by 100 item fits as 100 by 50 and is centred at (0, 25).
  const QSizeF fitted = QSizeF(sourceSize_).scaled(box.size(), Qt::KeepAspectRatio);
  return {(box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

QSize MediaImageView::wantedPixels() const {
  if (sourceSize_.isEmpty() || width() <= 0 || height() <= 0) return {};
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSizeF box(width(), height());
  // For a 400 by 200 picture in a 100 by 100 item at a pixel ratio of 2, Fit shows 100 by 50 and
  // wants 200 by 100; Cover shows 200 by 100, partly outside the item, and wants 400 by 200.
  const QSizeF shown =
      QSizeF(sourceSize_).scaled(box, fillMode_ == Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const qreal scale = dpr * detail_;
  return {int(std::ceil(shown.width() * scale)), int(std::ceil(shown.height() * scale))};
}

void MediaImageView::decodeIfNeeded() {
  // One decode runs at a time. Requests made meanwhile are dropped here, and decode asks again
  // when it ends.
  if (decoding_ || localPath_.isEmpty() || sourceSize_.isEmpty()) return;
  // A source that failed before giving any picture is not tried again at each resize.
  if (status_ == Error && decodedSize_.isEmpty()) return;
  const QSize wanted = decodeSizeWithin(sourceSize_, wantedPixels());
  if (wanted.isEmpty()) return;
  // Sharp enough already: at its own size, or within a tenth of what is shown.
  if (!decodedSize_.isEmpty() && (decodedSize_ == sourceSize_ || (decodedSize_.width() * 10 >= wanted.width() * 9 &&
                                                                  decodedSize_.height() * 10 >= wanted.height() * 9)))
    return;
  // With 1000 pixels wanted, a decode 900 wide is kept and one 899 wide is replaced, so small
  // resizes cost no decode.
  decode(generation_, wanted);
}

QCoro::Task<> MediaImageView::load(QUrl source, quint64 generation, CancelToken cancel) {
  QPointer<MediaImageView> self(this);
  QString path;
  if (mediaImageIsWebUrl(source)) {
    // Arguments of an awaited call are named: GCC 12 destroys temporaries twice.
    const QString url = source.toString();
    const std::optional<QString> cached =
        co_await MediaCaches::app().chatImageCache().ensureCached(url, cancel, MediaNeed::show);
    // The item may have been destroyed during the wait, so `self` is tested before the member
    // generation_ is read. A cancelled wait also yields none, but it ends here and is not shown as
    // an error.
    if (!self || generation != generation_) co_return;
    if (!cached) {
      setStatus(Error, imageDecodeErrorText(ImageDecodeError::unreadable));
      co_return;
    }
    path = *cached;
  } else if (source.isLocalFile()) {
    path = source.toLocalFile();
  } else if (source.scheme() == QLatin1String("qrc")) {
    // Qt opens resources by a colon path: "qrc:/a.png" becomes ":/a.png".
    path = QLatin1Char(':') + source.path();
  } else if (source.scheme() == QLatin1String("data")) {
    co_await loadData(source, generation);
    co_return;
  } else {
    setStatus(Error, imageDecodeErrorText(ImageDecodeError::unreadable));
    co_return;
  }
  const PictureSource file{path, {}};
  const DecodedImage header = co_await decodeImageOffThread(file, QSize(), true);
  if (!self || generation != generation_) co_return;
  // The size is published even when the header reports an error, so the layout can settle and the
  // error text can use it.
  if (!header.fullSize.isEmpty()) {
    if (mediaImageIsWebUrl(source)) MeasuredImageSizes::app().remember(source.toString(), header.fullSize);
    setMeasured(header.fullSize);
  }
  if (!header.ok()) {
    setStatus(Error, imageDecodeErrorText(header.error, header.fullSize));
    co_return;
  }
  // Set only after setMeasured: handlers of its signals may resize the item, and with no path yet
  // those resizes start no decode. The call below then uses the settled size.
  localPath_ = path;
  decodeIfNeeded();
}

QCoro::Task<> MediaImageView::loadData(QUrl source, quint64 generation) {
  QPointer<MediaImageView> self(this);
  // "data:[<type>][;base64],<payload>", a few megabytes at most.
  const QByteArray text = source.toEncoded(QUrl::FullyEncoded);
  const qsizetype comma = text.indexOf(',');
  QByteArray bytes;
  if (comma > 0 && text.size() <= kMaxDataUrlBytes) {
    const QByteArray head = text.left(comma);
    // Percent escapes are undone before base64 is read, as "%2B" has to reach it as "+".
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    bytes = head.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
  }
  if (bytes.isEmpty()) {
    setStatus(Error, imageDecodeErrorText(ImageDecodeError::unreadable));
    co_return;
  }
  dataBytes_ = bytes;
  const PictureSource inMemory{{}, std::move(bytes)};
  const DecodedImage header = co_await decodeImageOffThread(inMemory, QSize(), true);
  if (!self || generation != generation_) co_return;
  if (!header.fullSize.isEmpty()) setMeasured(header.fullSize);
  if (!header.ok()) {
    setStatus(Error, imageDecodeErrorText(header.error, header.fullSize));
    co_return;
  }
  // A marker, not a path: decode sees it and takes dataBytes_ instead of opening a file.
  localPath_ = QStringLiteral("data:");
  decodeIfNeeded();
}

QCoro::Task<> MediaImageView::decode(quint64 generation, QSize target) {
  QPointer<MediaImageView> self(this);
  decoding_ = true;
  const PictureSource file =
      localPath_ == QLatin1String("data:") ? PictureSource{{}, dataBytes_} : PictureSource{localPath_, {}};
  DecodedImage decoded = co_await decodeImageOffThread(file, target);
  // A stale decode leaves decoding_ alone, because the flag may by now belong to a decode of the
  // newer source.
  if (!self || generation != generation_) co_return;
  decoding_ = false;
  if (!decoded.ok()) {
    // A failure after a picture keeps its ratio.
    setStatus(Error, imageDecodeErrorText(decoded.error, decoded.fullSize));
    co_return;
  }
  image_ = std::move(decoded.image);
  imageChanged_ = true;
  decodedSize_ = image_.size();
  Q_EMIT decodedSizeChanged();
  setStatus(Ready);
  update();
  // The item may have grown or been zoomed while this decode ran.
  decodeIfNeeded();
}

void MediaImageView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() == oldGeometry.size()) return;
  // A rounded texture is drawn at the painted size and must follow it; a plain one is merely
  // stretched to the new rectangle.
  if (radius_ > 0) imageChanged_ = true;
  Q_EMIT paintedRectChanged();
  update();
  decodeIfNeeded();
}

void MediaImageView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // wantedPixels depends on the window's pixel ratio, so a move to a denser screen can call for
  // more pixels.
  if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) decodeIfNeeded();
}

// Matters only when image_ was given up after upload. A kept image is simply uploaded again with
// the next node.
void MediaImageView::releaseResources() {
  // The scene graph dropped the texture: decode again when shown again.
  if (image_.isNull() && !decodedSize_.isEmpty()) {
    decodedSize_ = QSize();
    Q_EMIT decodedSizeChanged();
    QMetaObject::invokeMethod(this, &MediaImageView::decodeIfNeeded, Qt::QueuedConnection);
  }
}

// Qt calls this on the render thread while the UI thread is blocked, which is why members can be
// read and changed here. Work that emits signals is queued to the UI thread instead.
QSGNode* MediaImageView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  const QRectF painted = paintedRect();
  if (status_ == Null || painted.isEmpty() || (!node && image_.isNull())) {
    // A texture that was the only copy goes with its node: decode again later.
    if (node && image_.isNull())
      QMetaObject::invokeMethod(this, &MediaImageView::releaseResources, Qt::QueuedConnection);
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    // The node then deletes its texture when it is replaced or when the node itself goes.
    node->setOwnsTexture(true);
    imageChanged_ = true;
  }
  const qreal dpr = window()->effectiveDevicePixelRatio();
  const auto visiblePart = [this](QSizeF texture) {
    QRectF source(QPointF(0, 0), texture);
    if (fillMode_ != Cover) return source;
    // For a 100 by 100 item and a 400 by 200 texture the visible part is 200 by 200, taken from x
    // = 100.
    const QSizeF visible = QSizeF(width(), height()).scaled(texture, Qt::KeepAspectRatio);
    return QRectF((texture.width() - visible.width()) / 2, (texture.height() - visible.height()) / 2, visible.width(),
                  visible.height());
  };
  if (imageChanged_ && !image_.isNull()) {
    imageChanged_ = false;
    if (radius_ > 0) {
      const QSize pixels(std::max(1, int(std::ceil(painted.width() * dpr))),
                         std::max(1, int(std::ceil(painted.height() * dpr))));
      node->setTexture(window()->createTextureFromImage(
          mediaImageRounded(image_, pixels, radius_ * dpr, visiblePart(QSizeF(image_.size())))));
      node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else {
      node->setTexture(window()->createTextureFromImage(image_));
      // A large picture lives in the texture alone (a zoomed viewer's full
      // decode would otherwise be held twice).
      if (qint64(image_.width()) * image_.height() > kKeepDecodedPixels) image_ = QImage();
    }
  }
  if (!node->texture()) {
    delete node;
    return nullptr;
  }
  // Measured on the texture, since image_ may already be gone.
  if (radius_ <= 0) node->setSourceRect(visiblePart(QSizeF(node->texture()->textureSize())));
  node->setRect(painted);
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  return node;
}

}  // namespace nolu
