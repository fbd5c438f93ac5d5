#include "core/views/PopupToolTips.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace nolu {
namespace {

bool isToolTip(const QObject* popup) { return popup && popup->inherits("QQuickToolTip"); }

// What a tooltip tells about: the control it is shown for.
QQuickItem* controlOf(const QObject* tip) { return tip ? tip->property("parent").value<QQuickItem*>() : nullptr; }

bool holds(const QQuickItem* outer, const QQuickItem* item) {
  return item && (outer == item || outer->isAncestorOf(item));
}

// A shown popup's item is a child of its window's popup layer; the popup is
// its owner.
QObject* popupOf(const QQuickItem* item) {
  return item && item->isVisible() && item->inherits("QQuickPopupItem") ? item->parent() : nullptr;
}

void close(QObject* tip) { QMetaObject::invokeMethod(tip, "close", Qt::DirectConnection); }

}  // namespace

PopupToolTips::PopupToolTips(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) watchWindow(quick);
}

PopupToolTips& PopupToolTips::instance() {
  static QPointer<PopupToolTips> made;
  if (!made) made = new PopupToolTips(QCoreApplication::instance());
  return *made;
}

bool PopupToolTips::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWindowType())
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) watchWindow(window);
  return QObject::eventFilter(watched, event);
}

void PopupToolTips::watchWindow(QQuickWindow* window) {
  windows_.removeIf([](const QPointer<QQuickWindow>& w) { return !w; });
  if (windows_.contains(window) || !window->contentItem()) return;
  windows_ << window;
  // The layer is made with the window's first popup; it joins the window
  // while it is still being made, so it is known by its type a moment later.
  connect(window->contentItem(), &QQuickItem::childrenChanged, this, [this, window = QPointer(window)] {
    QTimer::singleShot(0, this, [this, window] {
      if (window) findOverlay(window);
    });
  });
  findOverlay(window);
}

void PopupToolTips::findOverlay(QQuickWindow* window) {
  for (QQuickItem* child : window->contentItem()->childItems())
    if (child->inherits("QQuickOverlay")) watchOverlay(child);
}

void PopupToolTips::watchOverlay(QQuickItem* overlay) {
  overlays_.removeIf([](const QPointer<QQuickItem>& o) { return !o; });
  if (overlays_.contains(overlay)) return;
  overlays_ << overlay;
  // A popup's item joins the layer as the popup opens the first time, and
  // shows with each opening.
  connect(overlay, &QQuickItem::childrenChanged, this, [this, overlay] { watchPopupItems(overlay); });
  watchPopupItems(overlay);
}

void PopupToolTips::watchPopupItems(QQuickItem* overlay) {
  popupItems_.removeIf([](const QPointer<QQuickItem>& item) { return !item; });
  for (QQuickItem* child : overlay->childItems()) {
    if (!child->inherits("QQuickPopupItem") || popupItems_.contains(child)) continue;
    popupItems_ << child;
    connect(child, &QQuickItem::visibleChanged, this, [this, overlay, child] {
      if (child->isVisible()) popupItemShown(overlay, child);
    });
    // Shown before the layer was known (opened as it was made).
    if (child->isVisible()) popupItemShown(overlay, child);
  }
}

void PopupToolTips::popupItemShown(QQuickItem* overlay, QQuickItem* item) {
  QObject* popup = popupOf(item);
  if (!popup) return;
  if (isToolTip(popup)) {
    if (!tips_.contains(popup)) tips_ << popup;
    // Over a popup that does not hold its control, the tip stays closed.
    QQuickItem* control = controlOf(popup);
    for (QQuickItem* other : overlay->childItems()) {
      QObject* shown = other == item ? nullptr : popupOf(other);
      if (shown && !isToolTip(shown) && !holds(other, control)) {
        close(popup);
        return;
      }
    }
    return;
  }
  tips_.removeIf([](const QPointer<QObject>& tip) { return !tip; });
  for (const QPointer<QObject>& tip : std::as_const(tips_)) {
    QQuickItem* control = controlOf(tip);
    if (control && control->window() == item->window() && !holds(item, control)) close(tip);
  }
}

}  // namespace nolu
