#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QUrl>

namespace nolu {

class CachedImageSource;

// The avatar beside a message from a person or an agent, as one item: the
// initials face (the app's avatar look, drawn once per sender, colour and
// pixel size and shared by every row showing it) at the top centre, and the
// sender's picture resolved through the image cache for an image item laid
// over it. A chat page makes one per sender row; the shared avatar view made
// a dozen objects and as many bindings for each.
class ChatSenderAvatarItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // Its initial is the face's letter.
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  // The key the face's colour comes from (the sender's avatar seed).
  Q_PROPERTY(QString colourKey READ colourKey WRITE setColourKey NOTIFY colourKeyChanged)
  Q_PROPERTY(QColor textColour READ textColour WRITE setTextColour NOTIFY textColourChanged)
  // The picture's address; a blank one starts no load.
  Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY avatarUrlChanged)
  // The cached file of the picture once it is there, else empty.
  Q_PROPERTY(QUrl pictureUrl READ pictureUrl NOTIFY pictureChanged)
  // The pixel size to decode the picture at.
  Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureSizeChanged)
  // Off while the picture covers the face.
  Q_PROPERTY(bool faceShown READ faceShown WRITE setFaceShown NOTIFY faceShownChanged)

 public:
  static constexpr double kSide = 32;

  explicit ChatSenderAvatarItem(QQuickItem* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  QString colourKey() const { return colourKey_; }
  void setColourKey(const QString& key);
  QColor textColour() const { return textColour_; }
  void setTextColour(const QColor& colour);
  QString avatarUrl() const { return avatarUrl_; }
  void setAvatarUrl(const QString& url);
  QUrl pictureUrl() const;
  QSize pictureSize() const;
  bool faceShown() const { return faceShown_; }
  void setFaceShown(bool shown);

 Q_SIGNALS:
  void nameChanged();
  void colourKeyChanged();
  void textColourChanged();
  void avatarUrlChanged();
  void pictureChanged();
  void pictureSizeChanged();
  void faceShownChanged();

 protected:
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  double pixelRatio() const;
  void faceChanged();

  QString name_;
  QString colourKey_;
  QColor textColour_ = Qt::white;
  QString avatarUrl_;
  bool faceShown_ = true;
  CachedImageSource* picture_ = nullptr;  // a child
  QImage face_;                           // what the node shows; drawn at polish
  bool faceDirty_ = true;
  bool textureDirty_ = true;
};

}  // namespace nolu
