#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QJSEngine;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace nolu {

// Whether the keyboard is in use, for focus marks: a ring shows for focus
// that Tab, Backtab or an arrow key moved, and for focus handed over after a
// key press (a sheet's first field after Return, its opener after Escape),
// never for focus a click gave. Also remembers the control on the page (not
// in a popup) that last held the keyboard, so that a dialog asked for from a
// menu entry can give the keyboard back to the control the menu came from,
// and gives it back there when a closing popup leaves it on the window.
// One per process: it watches every window's input from the application.
class KeyboardFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool ringsShown READ ringsShown NOTIFY ringsShownChanged)

 public:
  // The process's instance, made (and watching) on first use.
  static KeyboardFocus& instance();
  static KeyboardFocus* create(QQmlEngine*, QJSEngine*);

  bool ringsShown() const { return ringsShown_; }

  // The item on the page that last held the keyboard in `inScene`'s window
  // (outside popups and layers whose `keyboardLayer` property is true, and
  // not the window's own root item), or null.
  Q_INVOKABLE QQuickItem* lastPageFocus(QQuickItem* inScene) const;
  // Whether that item's ring showed when it gave the keyboard up.
  Q_INVOKABLE bool lastPageFocusRinged() const { return lastPageRinged_; }
  // Where the keyboard goes back to once something shown in `host` (a
  // layer over the page) closes: `focused` when it is a control on the page,
  // else the page's control that last held the keyboard; never the host,
  // what it holds or what holds it. Null when there is none.
  Q_INVOKABLE QQuickItem* returnTarget(QQuickItem* focused, QQuickItem* host) const;
  // Gives `item` the keyboard back after something it opened closed: with
  // its ring when `ringed` (it had it before) or when a key closed it.
  Q_INVOKABLE void giveBack(QQuickItem* item, bool ringed);
  // A search submitted: after the next frame (its results laid out) the
  // text field that still holds the keyboard gives it up, to `next` (the
  // results) when that is shown and enabled, else to the field's scope.
  Q_INVOKABLE void dismissActiveInput(QQuickItem* field, QQuickItem* next);
  // Whether the last input was a key (else a press of the pointer).
  Q_INVOKABLE bool lastInputWasKey() const { return lastInputWasKey_; }
  // Where the pointer last went down in `item`'s window, in `item`'s
  // coordinates; (-1, -1) when it never did there.
  Q_INVOKABLE QPointF lastPressIn(QQuickItem* item) const;

 signals:
  void ringsShownChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit KeyboardFocus(QObject* parent = nullptr);
  void setRingsShown(bool shown);
  static bool onPage(const QQuickItem* item);
  static bool inPopup(const QQuickItem* item);
  // Tab or Backtab inside an item whose `keyboardTrap` property is true
  // (the top dialog) goes round its controls; false when Qt's own step does.
  static bool tabWithin(QQuickWindow* window, bool backwards);
  // Tab or Backtab in a multi-line text field moves on, as from any other
  // control: the field would type it into its text, and Tab never left it.
  static bool tabOutOfText(QQuickWindow* window, bool backwards);

  bool ringsShown_ = false;
  bool lastInputWasKey_ = false;
  QPointer<QQuickItem> lastPage_;
  bool lastPageRinged_ = false;
  bool focusLeftPopup_ = false;
  QPointer<QQuickWindow> pressWindow_;
  QPointF pressAt_;
};

}  // namespace nolu
