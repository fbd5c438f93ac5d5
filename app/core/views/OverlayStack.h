#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <vector>

class QJSEngine;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace nolu {

// The one stack of everything shown over the pages of a window: dialogs,
// sheets, menus, pickers and other popups in the order they opened, and the
// tooltips beside them. Every popup of the window's popup layer is on it
// (the app's dialogs are such popups too), found as it opens. Its rules:
// - the topmost takes the keyboard: focus moved under a modal one (by a
//   closing menu, a timer, a page's own code) goes back into it;
// - a press outside the topmost never closes one below it: the close
//   policies of the others are held back while something is over them
//   (a modal one also keeps the press from what is under it);
// - Escape closes the topmost, where the keyboard is not in it;
// - a tooltip shows only for a control in the topmost overlay (or, with none
//   open, on a page shown now), and an overlay opening closes the others';
// - the page hosts (the root stack, the home's tabs) say which of their
//   pages show: each change closes every tooltip, and the overlays opened
//   from a page no longer shown (those kept across pages stay);
// - when the topmost closes, the keyboard goes back to the control that had
//   it as it opened, or to the overlay now on top.
// One per process, watching each window's popup layer.
class OverlayStack : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Overlays)
  QML_SINGLETON

 public:
  // The process's instance, made (and watching) on first use.
  static OverlayStack& instance();
  static OverlayStack* create(QQmlEngine*, QJSEngine*);
  ~OverlayStack() override;

  // `host` (an item whose pages are its descendants) shows `pages` now.
  // A host that goes forgets its pages.
  Q_INVOKABLE void showPages(QQuickItem* host, const QVariantList& pages);
  void showPages(QQuickItem* host, const QList<QQuickItem*>& pages);
  // Whether `item` lies on a page every host above it shows.
  Q_INVOKABLE bool onShownPage(QQuickItem* item) const;
  // Closes the tooltips shown (or waiting to show) in `inWindow`'s window.
  Q_INVOKABLE void closeTips(QQuickItem* inWindow);

  // The open overlays of `inScene`'s window, bottom first (popups; the
  // app's dialogs are their host's popups). Closing ones are left out.
  QList<QObject*> overlays(const QQuickWindow* window) const;
  Q_INVOKABLE int depth(QQuickItem* inScene) const;
  // The topmost open overlay of the window, or null.
  Q_INVOKABLE QObject* topmost(QQuickItem* inScene) const;
  QObject* topmost(const QQuickWindow* window) const;
  // Whether `item` is inside an open overlay of its window.
  Q_INVOKABLE bool inOverlay(QQuickItem* item) const;

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry;
  struct Window;
  struct FocusReturn;
  class PopupWatch;
  friend class PopupWatch;

  explicit OverlayStack(QObject* parent = nullptr);
  Window* windowOf(const QQuickWindow* window) const;
  Window& watchWindow(QQuickWindow* window);
  void findOverlay(QQuickWindow* window);
  void watchOverlay(Window& w, QQuickItem* overlay);
  void watchPopupItems(Window& w);
  void popupShown(QObject* popup);
  void popupHidden(QObject* popup);
  void policyChanged(QObject* popup);
  void tipShown(Window& w, QObject* tip, QQuickItem* item);
  bool tipAllowed(const Window& w, QObject* tip) const;
  void push(Window& w, QObject* popup, QQuickItem* item);
  void applyPolicies(Window& w);
  void focusChanged(Window& w);
  void returnFocus(Window& w, const FocusReturn& back);
  void closePagesLeft(Window& w);
  bool escape(Window& w);
  const Entry* entryHolding(const Window& w, const QQuickItem* item) const;
  const Entry* top(const Window& w) const;
  QQuickItem* fallbackOwner(const QQuickWindow* window) const;

  std::vector<std::unique_ptr<Window>> windows_;
  QHash<QQuickItem*, QList<QPointer<QQuickItem>>> hosts_;
  QList<QPointer<QQuickItem>> hostOrder_;
};

}  // namespace nolu
