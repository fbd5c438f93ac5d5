#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace nolu {

// Tooltips give way to popups: a menu, sheet or picker opening in a window
// closes the tooltips shown there and those about to show (the button it
// came from still has the pointer on it, so its tip stayed over the menu),
// and a tooltip opening over such a popup stays closed unless its control is
// in that popup. A tooltip closed so comes back when the pointer or the
// keyboard comes back to its control. One per process: it watches each
// window's popup layer.
class PopupToolTips : public QObject {
  Q_OBJECT

 public:
  // The process's instance, made (and watching) on first use.
  static PopupToolTips& instance();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit PopupToolTips(QObject* parent = nullptr);
  void watchWindow(QQuickWindow* window);
  // Finds the window's popup layer once it is made.
  void findOverlay(QQuickWindow* window);
  void watchOverlay(QQuickItem* overlay);
  void watchPopupItems(QQuickItem* overlay);
  void popupItemShown(QQuickItem* overlay, QQuickItem* item);

  QList<QPointer<QQuickWindow>> windows_;
  QList<QPointer<QQuickItem>> overlays_;
  QList<QPointer<QQuickItem>> popupItems_;
  // Tooltips seen: one waiting out its delay has no item shown yet.
  QList<QPointer<QObject>> tips_;
};

}  // namespace nolu
