#include "core/views/KeyboardFocus.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <memory>

namespace nolu {
namespace {

// Keys that move the keyboard from one control or row to the next.
bool movesFocus(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

// A modifier held alone is no use of the keyboard (Ctrl with a click).
bool modifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyboardFocus& KeyboardFocus::instance() {
  static QPointer<KeyboardFocus> made;
  if (!made) made = new KeyboardFocus(QCoreApplication::instance());
  return *made;
}

KeyboardFocus* KeyboardFocus::create(QQmlEngine*, QJSEngine*) {
  KeyboardFocus* focus = &instance();
  QQmlEngine::setObjectOwnership(focus, QQmlEngine::CppOwnership);
  return focus;
}

void KeyboardFocus::setRingsShown(bool shown) {
  if (ringsShown_ == shown) return;
  ringsShown_ = shown;
  emit ringsShownChanged();
}

bool KeyboardFocus::inPopup(const QQuickItem* item) {
  // Popups (menus, sheets, pickers) live on the window's overlay; a closing
  // one's item may have left it already.
  for (const QQuickItem* p = item; p; p = p->parentItem())
    if (p->inherits("QQuickPopupItem") || p->inherits("QQuickOverlay")) return true;
  return false;
}

bool KeyboardFocus::onPage(const QQuickItem* item) {
  if (!item || !item->window() || item == item->window()->contentItem()) return false;
  if (inPopup(item)) return false;
  // The app's dialogs are in a layer that says so.
  for (const QQuickItem* p = item; p; p = p->parentItem())
    if (p->property("keyboardLayer").toBool()) return false;
  return true;
}

bool KeyboardFocus::tabWithin(QQuickWindow* window, bool backwards) {
  QQuickItem* from = window->activeFocusItem();
  QQuickItem* trap = from;
  while (trap && !trap->property("keyboardTrap").toBool()) trap = trap->parentItem();
  if (!trap) return false;
  auto inside = [trap](const QQuickItem* item) {
    for (; item; item = item->parentItem())
      if (item == trap) return true;
    return false;
  };
  // Qt steps from the focused item or the nearest tab stop holding it (a
  // list holding its row), and from the window's root when the dialog holds
  // none. Its own step is kept when it stays inside; from the last control
  // it would pass through the page under the dialog first.
  QQuickItem* stop = from;
  while (stop != trap && !stop->activeFocusOnTab()) stop = stop->parentItem();
  if (stop != trap) {
    QQuickItem* next = stop->nextItemInFocusChain(!backwards);
    if (next && next != stop && inside(next)) return false;
  }
  QQuickItem* first = trap->nextItemInFocusChain(true);
  if (!first || first == trap || !inside(first)) return false;
  QQuickItem* target = first;
  if (backwards) {
    QQuickItem* step = first->nextItemInFocusChain(true);
    for (int n = 0; step && step != first && inside(step) && n < 1000; ++n, step = step->nextItemInFocusChain(true))
      target = step;
  }
  target->forceActiveFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

bool KeyboardFocus::tabOutOfText(QQuickWindow* window, bool backwards) {
  QQuickItem* from = window->activeFocusItem();
  if (!from || !from->inherits("QQuickTextEdit")) return false;
  QQuickItem* next = from->nextItemInFocusChain(!backwards);
  if (!next || next == from) return false;
  next->forceActiveFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

QQuickItem* KeyboardFocus::lastPageFocus(QQuickItem* inScene) const {
  if (!lastPage_ || !inScene || lastPage_->window() != inScene->window()) return nullptr;
  return lastPage_;
}

QQuickItem* KeyboardFocus::returnTarget(QQuickItem* focused, QQuickItem* host) const {
  // A dialog asked for from a menu entry finds the keyboard in the menu (or,
  // once the menu has closed, on the window itself): it goes back to the
  // page's control the menu was opened from.
  const auto fits = [host](QQuickItem* item) {
    if (!onPage(item)) return false;
    return !host || (item != host && !item->isAncestorOf(host) && !host->isAncestorOf(item));
  };
  if (fits(focused)) return focused;
  QQuickItem* last = lastPageFocus(host);
  return fits(last) ? last : nullptr;
}

QPointF KeyboardFocus::lastPressIn(QQuickItem* item) const {
  if (!item || !pressWindow_ || item->window() != pressWindow_) return {-1, -1};
  return item->mapFromScene(pressAt_);
}

void KeyboardFocus::giveBack(QQuickItem* item, bool ringed) {
  if (!item) return;
  // Given the keyboard already (by the code the closing answered): only
  // its ring comes back.
  if (item->hasActiveFocus()) {
    if (ringed) setRingsShown(true);
    return;
  }
  // As if Tab had reached it, so that the style's own marks agree.
  item->forceActiveFocus(ringed || lastInputWasKey_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardFocus::dismissActiveInput(QQuickItem* field, QQuickItem* next) {
  QQuickWindow* window = field ? field->window() : nullptr;
  if (!window) return;
  QPointer<QQuickItem> input(field);
  QPointer<QQuickItem> target(next);
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(window, &QQuickWindow::frameSwapped, this, [this, input, target, once] {
    QObject::disconnect(*once);
    if (!input || !input->hasActiveFocus()) return;
    if (target && target->isVisible() && target->isEnabled()) {
      target->forceActiveFocus(lastInputWasKey_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
    } else {
      input->setFocus(false);
    }
  });
  window->update();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Once per key, as the window gets it (its items get it again).
      if (!watched->isWindowType()) break;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (modifierOnly(key)) break;
      lastInputWasKey_ = true;
      if (movesFocus(key)) setRingsShown(true);
      const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers();
      if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        const bool backwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        if (window && (tabWithin(window, backwards) || tabOutOfText(window, backwards))) return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      if (!watched->isWindowType()) break;
      lastInputWasKey_ = false;
      if (auto* window = qobject_cast<QQuickWindow*>(watched); window && event->isPointerEvent()) {
        auto* pointer = static_cast<QPointerEvent*>(event);
        if (pointer->pointCount() > 0) {
          pressWindow_ = window;
          pressAt_ = pointer->point(0).scenePosition();
        }
      }
      setRingsShown(false);
      break;
    case QEvent::FocusIn: {
      auto* item = qobject_cast<QQuickItem*>(watched);
      if (!item) break;
      switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
          setRingsShown(true);
          break;
        case Qt::MouseFocusReason:
          setRingsShown(false);
          break;
        case Qt::ActiveWindowFocusReason:
          break;  // the window came back: as it was
        default:
          // Handed over by the program: after a key, as if by the keyboard.
          setRingsShown(lastInputWasKey_);
          break;
      }
      if (onPage(item)) {
        lastPage_ = item;
        lastPageRinged_ = ringsShown_;
      } else if (focusLeftPopup_ && item->window() && item == item->window()->contentItem() &&
                 static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // A closing popup leaves the keyboard on the window itself, where
        // no key does anything: it goes back to the page's control that had
        // it (once the popup's own focus handling is over). Focus a page
        // drops on purpose stays dropped.
        QTimer::singleShot(0, this, [this, window = QPointer<QQuickWindow>(item->window())] {
          if (!window || window->activeFocusItem() != window->contentItem()) return;
          if (lastPage_ && lastPage_->window() == window && lastPage_->isVisible() && lastPage_->isEnabled())
            giveBack(lastPage_, lastPageRinged_);
        });
      }
      break;
    }
    case QEvent::FocusOut: {
      // What it showed as it gave the keyboard up (a key or a click that
      // moves it comes first).
      if (watched == lastPage_) lastPageRinged_ = ringsShown_;
      auto* item = qobject_cast<QQuickItem*>(watched);
      focusLeftPopup_ = item && inPopup(item);
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace nolu
