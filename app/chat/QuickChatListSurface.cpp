#include "chat/QuickChatListSurface.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/view/ChatMessageRows.h"
#include "chat/view/ChatViewportWatch.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QWheelEvent>
#include <cmath>
#include <utility>

namespace nolu {

// An empty item on the list whose polish runs after the list's own in the
// same frame: a row that moved during the list's layout is put back before
// the frame is drawn.
class QuickChatListAnchorKeeper : public QQuickItem {
 public:
  QuickChatListAnchorKeeper(QuickChatListSurface* surface, QQuickItem* view) : QQuickItem(view), surface_(surface) {
    setParentItem(view);
    setSize({0, 0});
  }
  void detach() { surface_ = nullptr; }

 protected:
  void updatePolish() override {
    if (!surface_) return;
    surface_->restoreHeldRow();
    surface_->keepAtEnd();
  }

 private:
  QuickChatListSurface* surface_;
};

static QString quickChatListRowKey(const QQuickItem* row);

QuickChatListSurface::QuickChatListSurface(QObject* parent) : ChatScrollSurface(parent) {}

QuickChatListSurface::~QuickChatListSurface() {
  if (keeper_) {
    keeper_->detach();
    keeper_->deleteLater();
  }
  if (chat_ && chat_->scrollSurface() == this) chat_->setScrollSurface(nullptr);
}

void QuickChatListSurface::setListView(QQuickItem* view) {
  if (view_ == view) return;
  stopAnimation(false);
  if (view_) {
    view_->removeEventFilter(this);
    disconnect(view_, nullptr, this, nullptr);
  }
  if (keeper_) {
    keeper_->detach();
    keeper_->deleteLater();
  }
  disconnect(heldRowMoved_);
  heldRow_ = nullptr;
  view_ = view;
  if (view_) {
    keeper_ = new QuickChatListAnchorKeeper(this, view_);
    view_->installEventFilter(this);
    connect(view_, SIGNAL(contentYChanged()), this, SLOT(onContentY()));
    connect(view_, SIGNAL(originYChanged()), this, SLOT(onGeometry()));
    connect(view_, SIGNAL(contentHeightChanged()), this, SLOT(onGeometry()));
    connect(view_, SIGNAL(heightChanged()), this, SLOT(onGeometry()));
    connect(view_, SIGNAL(draggingChanged()), this, SLOT(onDraggingChanged()));
    connect(view_, SIGNAL(movementEnded()), this, SIGNAL(userScrollIdle()));
    connect(view_, SIGNAL(modelChanged()), this, SLOT(onModelChanged()));
  }
  onModelChanged();
  lastMax_ = -1;
  Q_EMIT listViewChanged();
  onGeometry();
}

void QuickChatListSurface::onModelChanged() {
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = view_ ? view_->property("model").value<QAbstractItemModel*>() : nullptr;
  modelChangePending_ = false;
  if (!model_) return;
  const auto pending = [this] { modelChangePending_ = true; };
  connect(model_, &QAbstractItemModel::rowsInserted, this, pending);
  // A page that comes in above: the list may lay it out where the read row
  // stood (when that row's top meets the view's top, ListView pushes the
  // rows in view down instead of growing upwards) and drop the read row.
  // The row is put back at its place after the list's layout.
  connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int) {
    if (first != 0 || offset() <= 1) return;
    // The list moved since the last pick (a jump whose rows were laid out
    // later): pick from the rows as they stand now.
    if (!heldRow_ || !heldRow_->isVisible() || quickChatListRowKey(heldRow_) != heldKey_) captureHeldRow();
    if (!heldRow_ || heldKey_.isEmpty()) return;
    prependAnchor_ = {heldKey_, heldTop_};
    if (keeper_) keeper_->polish();
  });
  if (auto* rows = qobject_cast<ChatMessageRows*>(model_)) {
    connect(rows, &ChatMessageRows::windowAboutToBeReplaced, this, &QuickChatListSurface::holdRowsForEnd);
    connect(rows, &ChatMessageRows::windowReplaced, this, &QuickChatListSurface::buildFromEnd);
  }
  connect(model_, &QAbstractItemModel::rowsRemoved, this, pending);
  connect(model_, &QAbstractItemModel::rowsMoved, this, pending);
  connect(model_, &QAbstractItemModel::modelReset, this, pending);
  connect(model_, &QAbstractItemModel::layoutChanged, this, pending);
}

void QuickChatListSurface::catchUpWithModel() const {
  if (!view_ || !std::exchange(modelChangePending_, false)) return;
  QMetaObject::invokeMethod(view_, "forceLayout");
}

void QuickChatListSurface::setChat(ChatCtrl* chat) {
  if (chat_ == chat) return;
  if (chat_ && chat_->scrollSurface() == this) chat_->setScrollSurface(nullptr);
  chat_ = chat;
  if (chat_) chat_->setScrollSurface(this);
  Q_EMIT chatChanged();
}

void QuickChatListSurface::setLeadingRows(int rows) {
  if (leadingRows_ == rows) return;
  leadingRows_ = rows;
  Q_EMIT leadingRowsChanged();
}

void QuickChatListSurface::setScrollBar(QQuickItem* bar) {
  if (bar_ == bar) return;
  if (bar_) bar_->removeEventFilter(this);
  bar_ = bar;
  if (bar_) bar_->installEventFilter(this);
  Q_EMIT scrollBarChanged();
}

void QuickChatListSurface::releaseViewportWatch(QQuickItem* item) { stopShortTextsWatchingViewport(item); }

void QuickChatListSurface::registerInput(const QString& layoutKey, QQuickItem* item) {
  inputs_.insert(layoutKey, item);
}
void QuickChatListSurface::unregisterInput(const QString& layoutKey) { inputs_.remove(layoutKey); }

void QuickChatListSurface::placeInput(const QString& layoutKey, QObject* item) {
  if (auto* quick = qobject_cast<QQuickItem*>(item)) registerInput(layoutKey, quick);
}

double QuickChatListSurface::prop(const char* name) const { return view_ ? view_->property(name).toDouble() : 0.0; }

// Not while a reset is held for the end: a move then, with no rows made,
// would make every row from the first to where it lands.
bool QuickChatListSurface::hasPosition() const {
  return view_ && view_->window() && view_->height() > 0 && !heldForEnd_;
}

double QuickChatListSurface::offset() const { return prop("contentY") - prop("originY"); }

double QuickChatListSurface::maxExtent() const {
  const double extent = prop("contentHeight") - (view_ ? view_->height() : 0.0);
  return extent > 0 ? extent : 0.0;
}

std::optional<double> QuickChatListSurface::viewportHeight() const {
  if (!view_ || view_->height() <= 0) return std::nullopt;
  return view_->height();
}

std::optional<ChatRowBox> QuickChatListSurface::rowBox(const QString& rowKey) const {
  if (!view_ || !chat_) return std::nullopt;
  const int index = chat_->viewModel().indexByRowKey.value(rowKey, -1);
  if (index < 0) return std::nullopt;
  catchUpWithModel();
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index + leadingRows_));
  if (!item) return std::nullopt;  // not laid out: no guess
  return ChatRowBox{item->y() - prop("contentY"), item->height()};
}

std::optional<ChatRowBox> QuickChatListSurface::inputBox(const QString& layoutKey) const {
  QQuickItem* item = inputs_.value(layoutKey);
  if (!view_ || !item || !item->isVisible()) return std::nullopt;
  const QPointF top = item->mapToItem(view_, QPointF(0, 0));
  return ChatRowBox{top.y(), item->height()};
}

bool QuickChatListSurface::userMoving() const {
  return dragging_ || barDragging_ || (view_ && view_->property("moving").toBool());
}

bool QuickChatListSurface::jumpTo(double target) {
  if (!hasPosition()) return false;
  stopAnimation(false);
  view_->setProperty("contentY", prop("originY") + target);
  return true;
}

// A jump far past the rows the list has made lands where its estimate of the
// rows in between puts the end. With rows of very different heights (one long
// reply among short ones) that can be a view holding only the last rows and
// taking itself for shorter than the view, which the list then lays out
// again from its top: a jump to the new end repeats that frame after frame.
// Only then does the list start again from its first row and go down a
// screen at a time: each step stays within the rows it made (and its cache),
// so it measures them rather than estimating. Any other landing is left to
// the following moves of the end (a walk costs every row of the list).
bool QuickChatListSurface::jumpToEnd() {
  if (!jumpTo(maxExtent())) return false;
  if (!landedShort()) return true;
  QMetaObject::invokeMethod(view_, "positionViewAtBeginning");
  const double step = std::max(100.0, view_->height());
  // Bounded: a list the length of a very long message is a few hundred screens.
  for (int i = 0; i < 2000; ++i) {
    const double end = maxExtent();
    const double at = offset();
    if (end - at < 0.5) break;
    jumpTo(std::min(end, at + step));
  }
  return true;
}

// A reset lays the list out from its first row, and the jump to the end that
// follows makes the rows at the end again from those (a screen of rows made,
// then reused for nothing). When the chat shows the new window from its end,
// the reset makes no row (its fill ends above the first), and the list is
// then put at its end from no rows at all: it makes the last row and those
// above it up to a screen, as a jump would. The chat's own moves wait for
// that (no position meanwhile: a move with no rows made would make every row
// from the first to where it lands), then hear of the new extent.
void QuickChatListSurface::holdRowsForEnd() {
  if (!hasPosition() || !chat_ || !chat_->lifecycle().wantsBottom()) return;
  heldForEnd_ = view_->property("displayMarginEnd");
  const int cache = view_->property("cacheBuffer").toInt();
  view_->setProperty("displayMarginEnd", -int(std::ceil(view_->height())) - cache - 1);
}

void QuickChatListSurface::buildFromEnd() {
  if (!heldForEnd_ || !view_) return;
  view_->setProperty("displayMarginEnd", *heldForEnd_);
  if (view_->property("count").toInt() > 0) QMetaObject::invokeMethod(view_, "positionViewAtEnd");
  heldForEnd_.reset();
  lastMax_ = -1;
  onGeometry();
}

bool QuickChatListSurface::landedShort() const {
  catchUpWithModel();
  const int count = view_->property("count").toInt();
  if (count <= 0) return false;
  const auto made = [this](int index) {
    QQuickItem* found = nullptr;
    QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
    return found && found->isVisible();
  };
  // The last row not made, or a list that takes itself for shorter than its
  // view without having made its first row.
  return !made(count - 1) || (prop("contentHeight") < view_->height() && !made(0));
}

bool QuickChatListSurface::animateTo(double target, std::function<void(bool)> done) {
  if (!hasPosition()) return false;
  stopAnimation(false);
  animation_ = new QPropertyAnimation(view_, "contentY", this);
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  animation_->setEasingCurve(curve);
  animation_->setDuration(180);
  animation_->setEndValue(prop("originY") + target);
  animationDone_ = std::move(done);
  connect(animation_, &QPropertyAnimation::finished, this, [this] { stopAnimation(true); });
  animation_->start();
  return true;
}

void QuickChatListSurface::stopAnimation(bool finished) {
  if (!animation_) return;
  QPropertyAnimation* a = std::exchange(animation_, nullptr);
  a->disconnect(this);
  a->stop();
  a->deleteLater();
  if (auto done = std::exchange(animationDone_, {})) done(finished);
}

bool QuickChatListSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && bar_) watchBarHand(event);
  if (watched == view_ && event->type() == QEvent::Wheel) {
    // Passed on: the list scrolls as usual, the viewport rules hear of it.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT wheelScrolled(); }, Qt::QueuedConnection);
  }
  return ChatScrollSurface::eventFilter(watched, event);
}

// Read before the bar takes the event. The handle stands at the bottom of
// its track when the point the hand holds it by is a handle's length (as at
// the press) above the track's end, or lower.
void QuickChatListSurface::watchBarHand(QEvent* event) {
  const QEvent::Type type = event->type();
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::TouchBegin;
  const bool release = type == QEvent::MouseButtonRelease || type == QEvent::TouchEnd;
  if (!press && !release) return;
  const auto* pointer = static_cast<const QPointerEvent*>(event);
  if (pointer->points().isEmpty()) return;
  const double y = pointer->points().constFirst().position().y();
  auto* handle = bar_->property("contentItem").value<QQuickItem*>();
  if (press) {
    barLetGoAtEnd_ = false;
    barHandleLength_ = handle ? handle->height() : 0;
    const double top = handle ? handle->y() : 0;
    // A press on the track puts the handle's middle under the hand.
    barGrab_ = y >= top && y <= top + barHandleLength_ ? y - top : barHandleLength_ / 2;
    return;
  }
  const double trackEnd = bar_->height() - bar_->property("bottomPadding").toDouble();
  barLetGoAtEnd_ = barHandleLength_ > 0 && y - barGrab_ + barHandleLength_ >= trackEnd - 1;
}

void QuickChatListSurface::onGeometry() {
  if (keeper_ && (animation_ || pastEndWhileFollowing())) keeper_->polish();
  const double max = maxExtent();
  if (std::abs(max - lastMax_) < 0.01) return;
  lastMax_ = max;
  Q_EMIT extentChanged();
}

void QuickChatListSurface::onDraggingChanged() {
  const bool dragging = view_ && view_->property("dragging").toBool();
  if (dragging == dragging_) return;
  dragging_ = dragging;
  if (dragging)
    Q_EMIT dragScrolled();
  else
    Q_EMIT dragEnded();
}

void QuickChatListSurface::reportBarDrag(bool active) {
  if (active) {
    barDragging_ = true;
    Q_EMIT dragScrolled();
    return;
  }
  if (!std::exchange(barDragging_, false)) return;
  Q_EMIT dragEnded();
  Q_EMIT userScrollIdle();
}

void QuickChatListSurface::onContentY() {
  if (!holding_) captureHeldRow();
  if (keeper_ && pastEndWhileFollowing()) keeper_->polish();
  if (dragging_) Q_EMIT dragScrolled();
  Q_EMIT offsetChanged();
}

// The message a row item shows (the list reuses items for other messages).
static QString quickChatListRowKey(const QQuickItem* row) { return row->property("msgId").toString(); }

void QuickChatListSurface::captureHeldRow() {
  disconnect(heldRowMoved_);
  heldRow_ = nullptr;
  heldKey_.clear();
  if (!view_) return;
  // At the very top nothing is held: a page that comes in there shows above
  // and the list keeps its top (the paging rules put it back there).
  if (offset() <= 1) return;
  auto* content = view_->property("contentItem").value<QQuickItem*>();
  if (!content) return;
  const double contentY = prop("contentY");
  const double height = view_->height();
  QQuickItem* best = nullptr;
  for (QQuickItem* row : content->childItems()) {
    // Message rows only (the header and footer carry no index).
    if (!row->isVisible() || row->height() <= 0 || !row->property("index").isValid()) continue;
    const double top = row->y() - contentY;
    if (top < 0 || top >= height) continue;
    if (!best || row->y() < best->y()) best = row;
  }
  if (best) holdRow(best, quickChatListRowKey(best), best->y() - contentY);
}

void QuickChatListSurface::holdRow(QQuickItem* row, const QString& key, double top) {
  disconnect(heldRowMoved_);
  heldRow_ = row;
  heldKey_ = key;
  heldTop_ = top;
  heldRowMoved_ = connect(row, &QQuickItem::yChanged, this, &QuickChatListSurface::holdRowMoved);
}

void QuickChatListSurface::holdRowMoved() {
  if (keeper_) keeper_->polish();
}

QString QuickChatListSurface::heldMessageId() const {
  // A reused item that shows another message, or one set aside, holds nothing.
  if (!heldRow_ || !heldRow_->isVisible() || quickChatListRowKey(heldRow_) != heldKey_) return {};
  return heldKey_;
}

bool QuickChatListSurface::restorePrependAnchor() {
  const auto anchor = std::exchange(prependAnchor_, std::nullopt);
  if (!anchor || !view_ || !chat_) return false;
  catchUpWithModel();
  int index = -1;
  const auto& rows = chat_->windowMessages();
  for (std::size_t i = 0; i < rows.size() && index < 0; ++i)
    if (rows[i].msg_id == anchor->first) index = int(i);
  return index >= 0 && placeIndex(index, anchor->first, anchor->second);
}

bool QuickChatListSurface::placeRow(const QString& rowKey, double top) {
  if (!view_ || !chat_ || !hasPosition()) return false;
  const int index = chat_->viewModel().indexByRowKey.value(rowKey, -1);
  const auto& rows = chat_->windowMessages();
  if (index < 0 || std::size_t(index) >= rows.size()) return false;
  catchUpWithModel();
  return placeIndex(index, rows[std::size_t(index)].msg_id, top);
}

bool QuickChatListSurface::placeIndex(int index, const QString& key, double top) {
  const int row = index + leadingRows_;
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
  if (!item || !item->isVisible() || quickChatListRowKey(item) != key) {
    // Not laid out (or pushed out by the layout): brought into view first,
    // then put in place.
    QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
    QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
  }
  if (!item) return false;
  const double diff = item->y() - prop("contentY") - top;
  if (std::abs(diff) >= 0.5) {
    holding_ = true;
    view_->setProperty("contentY", prop("contentY") + diff);
    holding_ = false;
  }
  // The placed row stays the one held, though a row above it may now show
  // its top in view: it was read, the one above was not.
  holdRow(item, key, top);
  return true;
}

void QuickChatListSurface::restoreHeldRow() {
  if (restorePrependAnchor()) return;
  if (!view_ || !heldRow_) return captureHeldRow();
  // A finger, a flick or our own glide drives the list: they set the offset
  // themselves, a correction in between would make it stutter.
  if (dragging_ || barDragging_ || animation_ || view_->property("moving").toBool()) return captureHeldRow();
  // A row item set aside for reuse, or already showing another message, no
  // longer marks the place of the one that was read.
  if (!heldRow_->isVisible() || quickChatListRowKey(heldRow_) != heldKey_) return captureHeldRow();
  const double diff = heldRow_->y() - prop("contentY") - heldTop_;
  if (std::abs(diff) < 0.5) return;
  holding_ = true;
  view_->setProperty("contentY", prop("contentY") + diff);
  holding_ = false;
}

// A frame drawn there shows none of the last rows (a blank view, the sent
// message gone) until the chat's next move to the end, a frame later.
// A glide to the end aimed at the end the list guessed: it ends there, and
// one still on its way aims at the measured end.
bool QuickChatListSurface::pastEndWhileFollowing() const {
  return hasPosition() && chat_ && chat_->lifecycle().wantsBottom() && !userMoving() && offset() > maxExtent() + 0.5;
}

void QuickChatListSurface::keepAtEnd() {
  if (!hasPosition() || !chat_ || !chat_->lifecycle().wantsBottom() || userMoving()) return;
  const double end = prop("originY") + maxExtent();
  if (animation_ && animation_->endValue().toDouble() > end + 0.5) animation_->setEndValue(end);
  if (!pastEndWhileFollowing()) return;
  stopAnimation(true);
  view_->setProperty("contentY", end);
}

}  // namespace nolu
