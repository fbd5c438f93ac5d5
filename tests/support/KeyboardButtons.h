#pragma once
// What a keyboard user sees of a scene's buttons and popups: the focus ring
// of the button holding the keyboard, and the veils that modal popups lay
// over the page.
#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QTest>

namespace nolu::test {

// True when a FocusRing inside `button` is shown.
inline bool focusRingShown(const QQuickItem* button) {
  if (!button) return false;
  for (QQuickItem* child : button->childItems()) {
    if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("FocusRing")) &&
        child->isVisible())
      return true;
    if (focusRingShown(child)) return true;
  }
  return false;
}

// Where the focus ring of `button` (a FocusRing among its own children) is
// drawn in the window, or an empty rectangle while none is shown.
inline QRectF shownFocusRingInScene(const QQuickItem* button) {
  if (!button) return {};
  for (QQuickItem* child : button->childItems())
    if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("FocusRing")) &&
        child->isVisible())
      return child->mapRectToScene(child->boundingRect());
  return {};
}

// Gives `item` the keyboard as Tab would and presses `key` on the window.
inline void pressOnFocused(QQuickWindow* window, QQuickItem* item, Qt::Key key,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  item->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, key, modifiers);
}

// The colours of the veils the window's popup layer shows behind its modal
// or dimming popups (the layer's items that are not a popup's own).
inline QList<QColor> popupVeilColours(QQuickWindow* window) {
  QList<QColor> out;
  for (QQuickItem* layer : window->contentItem()->childItems()) {
    if (QString::fromLatin1(layer->metaObject()->className()) != QLatin1String("QQuickOverlay")) continue;
    for (QQuickItem* item : layer->childItems())
      if (item->isVisible() && item->property("color").isValid() &&
          !QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickPopupItem")))
        out << item->property("color").value<QColor>();
  }
  return out;
}

}  // namespace nolu::test
