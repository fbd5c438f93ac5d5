#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>

namespace nolu {

// A picture of the window in the colours before a theme switch, laid over
// everything while the window draws itself in the new ones; the window's
// root fades it out (the switch then changes over 200 ms with one rebuild of
// the scene, where fading every colour would lay out every text each frame).
// Takes no input.
class ThemeSwitchCover : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // A picture is shown (from the switch until `release`).
  Q_PROPERTY(bool covering READ covering NOTIFY coveringChanged)

 public:
  explicit ThemeSwitchCover(QQuickItem* parent = nullptr);

  bool covering() const { return !picture_.isNull(); }
  Q_INVOKABLE void release();
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void coveringChanged();
  // A new picture to fade from (also during a fade).
  void pictureTaken();

 private:
  void takePicture();

  QImage picture_;
};

}  // namespace nolu
