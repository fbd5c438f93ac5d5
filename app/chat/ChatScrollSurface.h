#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// A laid-out box, its top relative to the viewport's top edge.
struct ChatRowBox {
  double top = 0;
  double height = 0;
};

// The chat list as the viewport rules see it: an ordinary top-to-bottom list
// with offset 0 at the oldest loaded row and exact boxes for the rows that
// are laid out, found by row key. An implementation over a real list view
// hides how that view estimates rows it has not laid out and moves its
// origin when rows are prepended; a fake lays rows out by hand in tests.
class ChatScrollSurface : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The list is laid out and has a scroll position.
  virtual bool hasPosition() const = 0;
  virtual double offset() const = 0;
  virtual double minExtent() const = 0;
  virtual double maxExtent() const = 0;
  // Height of the scrollable viewport; none while it is not laid out.
  virtual std::optional<double> viewportHeight() const = 0;
  // The box of a message row by its row key; none while not laid out.
  virtual std::optional<ChatRowBox> rowBox(const QString& rowKey) const = 0;
  // The box of a registered input (a managed input's layout key).
  virtual std::optional<ChatRowBox> inputBox(const QString& layoutKey) const = 0;
  // An item of a card (its root, an input) that a managed input's layout
  // key names; a surface without items ignores them.
  virtual void placeInput(const QString& layoutKey, QObject* item) {
    (void)layoutKey;
    (void)item;
  }
  virtual void removeInput(const QString& layoutKey) { (void)layoutKey; }
  // The list glides or is held by the user (a flick after a wheel notch, a
  // drag): no rule moves it meanwhile.
  virtual bool userMoving() const { return false; }
  // Sets the offset at once; false when the position refuses.
  virtual bool jumpTo(double offset) = 0;
  // Sets the offset at its end at once. A list that estimates the rows it
  // has not laid out checks where it landed: an offset counted over those
  // estimates can fall short of the end.
  virtual bool jumpToEnd() { return jumpTo(maxExtent()); }
  // Puts a row of the window with its top at `top` in the viewport, laying
  // it out first when it is not: a place found by measuring, never by the
  // view's estimates of rows it has not laid out. False when the surface
  // cannot (the caller then measures on its own).
  virtual bool placeRow(const QString& rowKey, double top) {
    (void)rowKey;
    (void)top;
    return false;
  }
  // The message whose row the surface itself holds still while rows above
  // it change (empty when it holds none). The rules read that row as the
  // one being read: after a page came in above, a row of the page may show
  // its top in view above it, and two keepers picking different rows would
  // each move the list back to their own.
  virtual QString heldMessageId() const { return {}; }
  // Moves to the offset over 180 ms (ease-out cubic); `done` gets whether the
  // animation ran to its end. False when it cannot start.
  virtual bool animateTo(double offset, std::function<void(bool finished)> done) = 0;

 Q_SIGNALS:
  void offsetChanged();
  // The maximum extent changed (rows added, removed or resized).
  void extentChanged();
  // A user drag started or moved the list.
  void dragScrolled();
  void dragEnded();
  void userScrollIdle();
  void wheelScrolled();
  // A row reported a new size.
  void rowResized();
};

}  // namespace nolu
