#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;

namespace nolu {

// A row of tabs as one Tab stop: Tab reaches the tab holding the keyboard,
// else the open one, and leaves the row from any tab; the arrows along the
// row (Left and Right, Up and Down for a vertical one) move the keyboard to
// the neighbouring tab and Home and End to the first and the last, as if
// Tab had reached it (the keyboard's ring shows), without opening it.
// Opening stays the tabs' own (Return, Space). `tabs` is what holds them: a
// Repeater or a tab bar (anything with a `count` and an `itemAt(index)`).
class KeyboardTabRow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* tabs READ tabs WRITE setTabs NOTIFY tabsChanged)
  Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
  Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation NOTIFY orientationChanged)
  Q_PROPERTY(int tabStop READ tabStop NOTIFY tabStopChanged)

 public:
  explicit KeyboardTabRow(QObject* parent = nullptr);

  QObject* tabs() const { return tabs_; }
  void setTabs(QObject* tabs);
  // The open tab (-1 or out of range: none).
  int current() const { return current_; }
  void setCurrent(int index);
  Qt::Orientation orientation() const { return orientation_; }
  void setOrientation(Qt::Orientation orientation);
  // The tab on the Tab chain: the one holding the keyboard, else the open
  // one, else the first.
  int tabStop() const;

 signals:
  void tabsChanged();
  void currentChanged();
  void orientationChanged();
  void tabStopChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  // Takes up the tabs the holder has now (made, replaced or gone).
  void collect();

 private:
  void focusChanged(QQuickItem* tab, bool focused);
  void focusTab(int index);
  // Puts exactly the stop on the Tab chain.
  void applyStop();

  QPointer<QObject> tabs_;
  QList<QPointer<QQuickItem>> items_;
  int current_ = -1;
  int keyboardTab_ = -1;
  int lastStop_ = -1;
  Qt::Orientation orientation_ = Qt::Horizontal;
};

}  // namespace nolu
