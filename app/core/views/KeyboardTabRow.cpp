/*
 * Keeps one tab of a row on the Tab chain and moves the keyboard along the row. When the holder
 * reports a change, collect() lists its tabs anew and hooks the new ones. A key press taken in
 * eventFilter() goes to focusTab(), and the focus change that follows comes back through
 * focusChanged(), which updates the stop. Positions in items_ are the holder's own indexes, which
 * current_ and keyboardTab_ share.
 */
#include "core/views/KeyboardTabRow.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>
#include <algorithm>

namespace nolu {

KeyboardTabRow::KeyboardTabRow(QObject* parent) : QObject(parent) {}

void KeyboardTabRow::setTabs(QObject* tabs) {
  if (tabs_ == tabs) return;
  if (tabs_) disconnect(tabs_, nullptr, this, nullptr);
  tabs_ = tabs;
  if (tabs_) {
    // A Repeater says when each of its items is made (before its count);
    // a tab bar changes its count as each tab joins it.
    const QMetaObject* meta = tabs_->metaObject();
    // The holder's class is known only at run time, so its signals are looked up by signature; one
    // it lacks gives -1 and is skipped.
    const QMetaMethod collectSlot = staticMetaObject.method(staticMetaObject.indexOfMethod("collect()"));
    for (const char* signal : {"countChanged()", "itemAdded(int,QQuickItem*)", "itemRemoved(int,QQuickItem*)"}) {
      const int index = meta->indexOfSignal(signal);
      if (index >= 0) connect(tabs_, meta->method(index), this, collectSlot);
    }
  }
  collect();
  emit tabsChanged();
}

void KeyboardTabRow::setCurrent(int index) {
  if (current_ == index) return;
  current_ = index;
  applyStop();
  emit currentChanged();
}

void KeyboardTabRow::setOrientation(Qt::Orientation orientation) {
  if (orientation_ == orientation) return;
  orientation_ = orientation;
  emit orientationChanged();
}

int KeyboardTabRow::tabStop() const { return keyboardTab_ >= 0 ? keyboardTab_ : std::max(0, current_); }

void KeyboardTabRow::collect() {
  QList<QPointer<QQuickItem>> now;
  const int count = tabs_ ? tabs_->property("count").toInt() : 0;
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = nullptr;
    // A call that yields no tab still adds a null entry, so the tabs after it keep their index.
    QMetaObject::invokeMethod(tabs_, "itemAt", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    now << item;
  }
  for (const QPointer<QQuickItem>& gone : std::as_const(items_)) {
    if (!gone || now.contains(gone)) continue;
    gone->removeEventFilter(this);
    disconnect(gone, nullptr, this, nullptr);
  }
  // A tab listed before is still hooked; connecting it again would run focusChanged() twice for
  // each change.
  for (const QPointer<QQuickItem>& item : std::as_const(now)) {
    if (!item || items_.contains(item)) continue;
    item->installEventFilter(this);
    connect(item, &QQuickItem::activeFocusChanged, this,
            [this, tab = item.data()](bool focused) { focusChanged(tab, focused); });
  }
  items_ = now;
  // Indexes may have shifted: with the keyboard on tab 1 and a tab inserted before it, this finds
  // 2.
  keyboardTab_ = -1;
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i] && items_[i]->hasActiveFocus()) keyboardTab_ = i;
  applyStop();
}

void KeyboardTabRow::focusChanged(QQuickItem* tab, bool focused) {
  const int index = static_cast<int>(items_.indexOf(tab));
  if (index < 0) return;
  // Works for either order of gain and loss: moving from 1 to 2, a late loss of 1 finds
  // keyboardTab_ at 2 and leaves it.
  if (focused)
    keyboardTab_ = index;
  else if (keyboardTab_ == index)
    keyboardTab_ = -1;
  applyStop();
}

void KeyboardTabRow::focusTab(int index) {
  if (index < 0 || index >= items_.size() || !items_[index]) return;
  items_[index]->forceActiveFocus(Qt::TabFocusReason);
}

void KeyboardTabRow::applyStop() {
  const int stop = tabStop();
  // Set even when the stop is unchanged, since collect() may have brought in new tabs.
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i]) items_[i]->setActiveFocusOnTab(i == stop);
  if (stop == lastStop_) return;
  lastStop_ = stop;
  emit tabStopChanged();
}

bool KeyboardTabRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const int index = static_cast<int>(items_.indexOf(qobject_cast<QQuickItem*>(watched)));
  if (index < 0) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool vertical = orientation_ == Qt::Vertical;
  // -2 marks a key that is not for the row, as -1 is a real result: Left on tab 0 gives -1, which
  // focusTab() ignores while the key is still taken.
  int target = -2;
  switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!vertical) target = index + (key->key() == Qt::Key_Right ? 1 : -1);
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (vertical) target = index + (key->key() == Qt::Key_Down ? 1 : -1);
      break;
    case Qt::Key_Home:
      if (key->modifiers() == Qt::NoModifier) target = 0;
      break;
    case Qt::Key_End:
      if (key->modifiers() == Qt::NoModifier) target = static_cast<int>(items_.size()) - 1;
      break;
    default:
      break;
  }
  if (target == -2) return QObject::eventFilter(watched, event);
  // Taken at the ends too: the keyboard stays on the row.
  focusTab(target);
  event->accept();
  return true;
}

}  // namespace nolu
