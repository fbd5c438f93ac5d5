#pragma once

#include "chat/ChatCtrl.h"
#include "chat/ChatScrollSurface.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QQuickItem>

class QPropertyAnimation;

namespace nolu {

class ChatCtrl;
class QuickChatListAnchorKeeper;

// The chat's scroll surface over a Qt Quick ListView whose model is the
// message window (row i of the view is message i, after `leadingRows`
// header rows). ListView guesses the heights of rows it has not laid out
// and moves originY when rows are prepended; this class measures offsets
// from originY (offset 0 is the first row) and finds boxes only of rows that
// are laid out, by row identity, so the viewport rules never see a guess.
//
// It also keeps the row the user reads still: the first row whose top is in
// view is held at its place when the rows above it change size or are
// inserted, within the same frame's layout (ListView lays rows out from its
// first item down, so a row above that sizes itself late would push the
// view's content for a frame or more). Moves of the list itself (the user,
// the viewport rules) pick a new row to hold; a row put back after a page
// came in stays held, though rows laid out above it now show in view.
class QuickChatListSurface : public ChatScrollSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* listView READ listView WRITE setListView NOTIFY listViewChanged)
  Q_PROPERTY(nolu::ChatCtrl* chat READ chat WRITE setChat NOTIFY chatChanged)
  Q_PROPERTY(int leadingRows READ leadingRows WRITE setLeadingRows NOTIFY leadingRowsChanged)
  Q_PROPERTY(QQuickItem* scrollBar READ scrollBar WRITE setScrollBar NOTIFY scrollBarChanged)

 public:
  explicit QuickChatListSurface(QObject* parent = nullptr);
  ~QuickChatListSurface() override;

  QQuickItem* listView() const { return view_; }
  void setListView(QQuickItem* view);
  ChatCtrl* chat() const { return chat_; }
  void setChat(ChatCtrl* chat);
  int leadingRows() const { return leadingRows_; }
  void setLeadingRows(int rows);
  // The list's scroll bar: where its handle is let go is read off the hand.
  QQuickItem* scrollBar() const { return bar_; }
  void setScrollBar(QQuickItem* bar);

  // A managed input (a card's text field) under its layout key.
  Q_INVOKABLE void registerInput(const QString& layoutKey, QQuickItem* item);
  Q_INVOKABLE void unregisterInput(const QString& layoutKey);
  // The keyboard stepped the list (Up/Down): the rules take it as a wheel,
  // before the step moves the list.
  Q_INVOKABLE void reportKeyStep() { Q_EMIT wheelScrolled(); }
  // The scroll bar's handle is held (true) or let go (false): the list
  // moves under the user's hand as in a drag.
  Q_INVOKABLE void reportBarDrag(bool active);
  // The hand let the scroll bar's handle go at the bottom of its track: the
  // bar's own position can stand a little above it by then, when the list
  // measured the rows it had estimated after the hand's last move.
  Q_INVOKABLE bool barLetGoAtEnd() const { return barLetGoAtEnd_; }
  // A row delegate changed its height.
  Q_INVOKABLE void reportRowResized() { Q_EMIT rowResized(); }
  // A row, header or footer item was made: its short texts stop watching
  // the viewport, so that moving the list does not walk every item of every
  // row (stopShortTextsWatchingViewport).
  Q_INVOKABLE void releaseViewportWatch(QQuickItem* item);

  bool hasPosition() const override;
  double offset() const override;
  double minExtent() const override { return 0; }
  double maxExtent() const override;
  std::optional<double> viewportHeight() const override;
  std::optional<ChatRowBox> rowBox(const QString& rowKey) const override;
  std::optional<ChatRowBox> inputBox(const QString& layoutKey) const override;
  void placeInput(const QString& layoutKey, QObject* item) override;
  void removeInput(const QString& layoutKey) override { unregisterInput(layoutKey); }
  bool userMoving() const override;
  bool jumpTo(double offset) override;
  bool jumpToEnd() override;
  bool placeRow(const QString& rowKey, double top) override;
  QString heldMessageId() const override;
  bool animateTo(double offset, std::function<void(bool finished)> done) override;

 Q_SIGNALS:
  void listViewChanged();
  void chatChanged();
  void leadingRowsChanged();
  void scrollBarChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void onGeometry();
  void onDraggingChanged();
  void onContentY();
  void onModelChanged();

 private:
  double prop(const char* name) const;
  // ListView takes in model changes at its next layout; until then its
  // items stand at their old indices. Boxes are read after it caught up.
  void catchUpWithModel() const;
  void stopAnimation(bool finished);
  void watchBarHand(QEvent* event);
  // A jump to the end that landed on the list's wrong estimate of itself.
  bool landedShort() const;
  // A replaced window the chat shows from its end: the list makes no rows
  // in its reset and is built from its last row up.
  void holdRowsForEnd();
  void buildFromEnd();
  friend class QuickChatListAnchorKeeper;
  // Picks the row to hold: the first laid-out row whose top is in view.
  void captureHeldRow();
  void holdRow(QQuickItem* row, const QString& key, double top);
  void holdRowMoved();
  // Runs after the list's layout in the frame's polish pass.
  void restoreHeldRow();
  // Following the end, with the offset past it (the list measured rows it
  // had guessed and its extent came back under the offset).
  bool pastEndWhileFollowing() const;
  // Puts such a view back at the end, in the same polish pass.
  void keepAtEnd();
  // Puts the row read before a page came in above back at its place.
  bool restorePrependAnchor();
  // Puts the row at list index `index` (showing message `key`) with its top
  // at `top`, bringing it into view first when the list has not laid it out.
  bool placeIndex(int index, const QString& key, double top);

  QPointer<QQuickItem> view_;
  QPointer<ChatCtrl> chat_;
  int leadingRows_ = 0;
  double lastMax_ = -1;
  bool dragging_ = false;
  bool barDragging_ = false;
  QPointer<QQuickItem> bar_;
  // Where the hand holds the handle (from the handle's top) and the handle's
  // length, at the press.
  double barGrab_ = 0;
  double barHandleLength_ = 0;
  bool barLetGoAtEnd_ = false;
  QPropertyAnimation* animation_ = nullptr;
  std::function<void(bool)> animationDone_;
  QHash<QString, QPointer<QQuickItem>> inputs_;
  QPointer<QAbstractItemModel> model_;
  mutable bool modelChangePending_ = false;
  QPointer<QQuickItem> heldRow_;
  // The held row's message: the list reuses row items, so the same item may
  // come back showing another message.
  QString heldKey_;
  double heldTop_ = 0;
  QMetaObject::Connection heldRowMoved_;
  bool holding_ = false;  // our own correction is moving the list
  // The read row (key, top) when a page is inserted above it.
  std::optional<std::pair<QString, double>> prependAnchor_;
  QPointer<QuickChatListAnchorKeeper> keeper_;
  // The list's end margin while a reset makes no rows.
  std::optional<QVariant> heldForEnd_;
};

}  // namespace nolu
