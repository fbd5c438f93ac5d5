/*
 * Takes a picture of the window when AppThemeState announces a change, before the new colours are
 * drawn, and paints it over the item's area until release() drops it.
 */
#include "core/theme/ThemeSwitchCover.h"

#include "core/theme/AppTheme.h"

#include <QPainter>
#include <QQuickWindow>

namespace nolu {

ThemeSwitchCover::ThemeSwitchCover(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(&AppThemeState::instance(), &AppThemeState::aboutToChange, this, &ThemeSwitchCover::takePicture);
}

void ThemeSwitchCover::takePicture() {
  QQuickWindow* window = this->window();
  if (!window || !window->isExposed() || width() <= 0 || height() <= 0) return;
  const bool was = covering();
  // What the window shows now (a fade under way included).
  picture_ = window->grabWindow();
  update();
  // When one picture replaces another during a fade, covering stays true and is not signalled, but
  // pictureTaken still is.
  if (covering() != was) Q_EMIT coveringChanged();
  if (covering()) Q_EMIT pictureTaken();
}

void ThemeSwitchCover::release() {
  if (!covering()) return;
  picture_ = {};
  update();
  Q_EMIT coveringChanged();
}

void ThemeSwitchCover::paint(QPainter* painter) {
  if (picture_.isNull()) return;
  painter->drawImage(QRectF(0, 0, width(), height()), picture_);
}

}  // namespace nolu
