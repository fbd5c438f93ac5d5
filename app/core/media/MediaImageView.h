#pragma once

#include "core/http/HttpTypes.h"
#include "core/media/ImageDecoding.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QUrl>

namespace nolu {

// A picture that resolves its source itself (a web address through the
// signed-in user's image cache, a local file, a resource, a data URL), measures it from
// its header before anything is decoded, and decodes it off the UI thread
// at the size it is shown at (sharper when `detail` grows, as a viewer
// zooms in), never over the decode limits. Its ratio is known before the
// picture is, so callers lay out once; a failure says why in `errorText`.
class MediaImageView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  // Rounded corners of the drawn picture.
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // How many times larger than the item the picture is seen (a zoom): the
  // decode follows it up to the picture's own size.
  Q_PROPERTY(qreal detail READ detail WRITE setDetail NOTIFY detailChanged)
  Q_PROPERTY(Status status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  // The picture's own size in pixels, as shown (empty until measured).
  Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY sourceSizeChanged)
  // Width over height; 0 until measured, 1 for a picture without height.
  Q_PROPERTY(qreal aspectRatio READ aspectRatio NOTIFY sourceSizeChanged)
  // Where the picture is drawn inside the item.
  Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)
  // The size of the decoded image (tests, the viewer's benchmark).
  Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY decodedSizeChanged)

 public:
  enum FillMode { Fit, Cover };
  Q_ENUM(FillMode)
  enum Status { Null, Loading, Ready, Error };
  Q_ENUM(Status)

  explicit MediaImageView(QQuickItem* parent = nullptr);
  ~MediaImageView() override;

  QUrl source() const { return source_; }
  void setSource(const QUrl& source);
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  qreal detail() const { return detail_; }
  void setDetail(qreal detail);
  Status status() const { return status_; }
  QString errorText() const { return errorText_; }
  QSize sourceSize() const { return sourceSize_; }
  qreal aspectRatio() const;
  QRectF paintedRect() const;
  QSize decodedSize() const { return decodedSize_; }

  // The width over height of a measured size: 1 without height.
  static qreal ratioOf(QSize size);
  // A data URL longer than this is refused unread.
  static constexpr qsizetype kMaxDataUrlBytes = 8 * 1024 * 1024;

 Q_SIGNALS:
  void sourceChanged();
  void fillModeChanged();
  void radiusChanged();
  void detailChanged();
  void statusChanged();
  void sourceSizeChanged();
  void paintedRectChanged();
  void decodedSizeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void releaseResources() override;

 private:
  QCoro::Task<> load(QUrl source, quint64 generation, CancelToken cancel);
  QCoro::Task<> loadData(QUrl source, quint64 generation);
  QCoro::Task<> decode(quint64 generation, QSize target);
  // Asks for a sharper decode when the picture is shown larger than decoded.
  void decodeIfNeeded();
  QSize wantedPixels() const;
  void setStatus(Status status, const QString& error = {});
  void setMeasured(QSize size);

  QUrl source_;
  FillMode fillMode_ = Fit;
  qreal radius_ = 0;
  qreal detail_ = 1;
  Status status_ = Null;
  QString errorText_;
  QSize sourceSize_;
  QSize decodedSize_;
  QString localPath_;     // the resolved file, once known ("data:" for dataBytes_)
  QByteArray dataBytes_;  // a data URL's picture
  QImage image_;          // waiting for the scene graph
  bool imageChanged_ = false;
  bool decoding_ = false;
  quint64 generation_ = 0;
  CancelToken cancel_;
};

}  // namespace nolu
