/*
 * Keeps a chat list's scroll position sensible while rows arrive, change size or are paged in,
 * while the input inset moves and while the user scrolls. Surface signals connected in attach feed
 * the gesture and extent handlers, which decide between following the end and holding a saved row
 * in place. The move itself is mostly deferred to the next frame, and generation counters drop
 * deferred work that a newer request or a user gesture has overtaken. Focused inputs add a second
 * source of intent through viewport_, which the sync pass applies again frame by frame until the
 * extent stops changing. Paging runs as coroutines that measure before the load and put the view
 * back afterwards.
 */
#include "chat/ChatLifecycleCtrl.h"

#include "chat/ChatFrames.h"
#include "chat/ChatRowKeys.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "im/ImService.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/sessionlist/SessionList.h"
#include "im/window/MessageWindow.h"

#include <QTimer>
#include <cmath>
#include <utility>

namespace nolu {

// The target stays set, so the input remains active; userCancelled makes its later deactivation
// restore nothing and leave the view where the user put it.
void ChatViewportState::cancelForUserScroll() {
  if (target || forceStick || restoreAnchor) {
    userCancelled = true;
    forceStick = false;
    restoreAnchor.reset();
  }
}

// One viewport sync pass over the frames until the layout settles.
struct SyncPass {
  // Set by the first step rather than at scheduling, so the time limits count from the first frame
  // that ran.
  std::optional<qint64> startMs;
  std::optional<double> lastExtent;
  int stableFrames = 0;
};

bool ChatLifecycleCtrl::closed() const { return d_.page.isClosed(); }

bool ChatLifecycleCtrl::surfaceReady() const { return surface_ && surface_->hasPosition(); }

// ---------------------------------------------------------------- life

void ChatLifecycleCtrl::onReady() {
  if (closed()) return;
  // The zero timer puts entry off until control is back in the event loop; the closed check is
  // repeated there because the page may close in between.
  QTimer::singleShot(0, this, [this] { enterSessionAfterFirstFrame(); });
}

void ChatLifecycleCtrl::enterSessionAfterFirstFrame() {
  if (closed()) return;
  // Every entry starts out following the end with no gesture in progress. While
  // initialLoadPending_ is set, updateFollowBottom and storeAnchor do nothing, so layout of the
  // first rows cannot switch following off or save an anchor.
  followBottom_ = true;
  userDragging_ = false;
  wheelScrolling_ = false;
  lastUserScrollEndAt_.reset();
  initialLoadPending_ = true;
  initialEndJumps_ = 0;
  hasLastMaxExtent_ = false;
  lastMaxExtent_ = 0;
  Q_EMIT loadingOlderChanged(false);
  Q_EMIT windowPaged();

  const QString sid = d_.page.sessionId();
  SessionList& list = d_.sessions;
  Q_EMIT sessionTypeResolved(list.resolveSessionType(sid, d_.page.sessionType()));
  // Read before ensureLocalSession below, so the flag sent with sessionEntered tells whether the
  // session was known before this entry.
  const bool known = list.sessionTypeCache().contains(sid) || list.findSession(sid).has_value();
  const QString title = d_.page.routeTitle();
  if (!title.isEmpty() && !list.hasSessionTitled(sid)) list.ensureLocalSession(sid, title, d_.page.sessionType());
  d_.window.enterSession(sid, d_.enterDelayMs);

  ImService& im = d_.im;
  if (im.isConnected()) {
    sendDelegateList(im);
  } else {
    im.reconnectIfConfigured();
  }
  Q_EMIT sessionEntered(known);
  scheduleChatScrollToBottom(false);
}

void ChatLifecycleCtrl::dispose() {
  // Makes an already queued scroll to the bottom and a wheel follow-up return without acting,
  // since both compare the generation they captured.
  ++generation_;
  d_.window.leaveSession(d_.page.sessionId());
  // The timer's callback captures this without a page guard, so it must not be left running after
  // dispose.
  cancelTimer(insetSettleTimer_);
  detach();
}

void ChatLifecycleCtrl::attach(ChatScrollSurface* surface) {
  // Dropping the old connections first means that attaching the same surface twice does not
  // deliver each signal twice. A null surface leaves the controller detached.
  detach();
  surface_ = surface;
  if (!surface_) return;
  QObject::connect(surface_, &ChatScrollSurface::offsetChanged, this, [this] { onScrollOffsetChanged(); });
  QObject::connect(surface_, &ChatScrollSurface::extentChanged, this, [this] { onContentExtentChanged(); });
  QObject::connect(surface_, &ChatScrollSurface::dragScrolled, this, [this] { onDragScroll(); });
  QObject::connect(surface_, &ChatScrollSurface::dragEnded, this, [this] { onDragEnd(); });
  QObject::connect(surface_, &ChatScrollSurface::userScrollIdle, this, [this] { onUserScrollIdle(); });
  QObject::connect(surface_, &ChatScrollSurface::wheelScrolled, this, [this] { onWheelScroll(); });
  QObject::connect(surface_, &ChatScrollSurface::rowResized, this, [this] { restoreAnchorAfterContentChange(); });
  // Clears the pointer when the surface goes away first, so surfaceReady turns false instead of
  // reading a dead object.
  QObject::connect(surface_, &QObject::destroyed, this, [this] { surface_ = nullptr; });
}

void ChatLifecycleCtrl::detach() {
  if (surface_) QObject::disconnect(surface_, nullptr, this, nullptr);
  surface_ = nullptr;
}

// ---------------------------------------------------------------- predicates

double ChatLifecycleCtrl::distanceFromEnd() const {
  if (!surfaceReady()) return 0;
  const double d = surface_->maxExtent() - surface_->offset();
  // A negative or non-finite difference counts as 0, and so does a surface that is not ready:
  // callers then see a view that stands at its end.
  return std::isfinite(d) && d > 0 ? d : 0;
}

bool ChatLifecycleCtrl::isNearBottom() const {
  if (!wantsBottom()) return false;
  // The distance matters only while the user is scrolling. Otherwise wanting the bottom is enough,
  // because new rows can push the end far away before the view has caught up.
  if (!surfaceReady() || !userScrolling()) return true;
  return distanceFromEnd() <= kMinMovePx;
}

bool ChatLifecycleCtrl::recentUserScroll() const {
  if (!lastUserScrollEndAt_) return false;
  const qint64 age = d_.clock.nowMs() - *lastUserScrollEndAt_;
  // A user who stopped far from the end is probably reading, so the pause lasts longer. Stopping
  // 500 px away still counts as recent after 1500 ms; stopping 100 px away ends the pause at 400
  // ms. An unknown distance counts as 0.
  const bool far = lastUserScrollEndDistance_.value_or(0) > 300;
  return age < (far ? 2000 : 400);
}

// Lets shouldWaitToApply skip the pause after a user scroll: a focused or active input on a
// followed list has to stay at the end.
bool ChatLifecycleCtrl::bottomHeld() const {
  return followBottom_ && (inputFocused_ || viewport_.target.has_value() || viewport_.forceStick);
}

void ChatLifecycleCtrl::updateFollowBottom(bool fromUser, double distance) {
  // Being close to the end turns following on whoever moved the view, but only a user's move turns
  // it off. Growing content also increases the distance, and that must not count as the user
  // leaving.
  if (initialLoadPending_) return;
  if (distance <= kFollowDistancePx)
    followBottom_ = true;
  else if (fromUser)
    followBottom_ = false;
}

void ChatLifecycleCtrl::clearInitialLoadPending() {
  // Needs rows in the window: an empty list already stands at its end, and clearing the flag then
  // would end the initial phase before the first page arrives.
  if (initialLoadPending_ && !d_.page.windowMessages().empty()) initialLoadPending_ = false;
}

bool ChatLifecycleCtrl::jump(double target) {
  if (!surfaceReady()) return false;
  // The inner max keeps the upper bound from falling below the lower one, for which std::clamp is
  // undefined. A target already within kMinMovePx of the offset returns true without a move.
  const double clamped =
      std::clamp(target, surface_->minExtent(), std::max(surface_->minExtent(), surface_->maxExtent()));
  if (std::abs(clamped - surface_->offset()) < kMinMovePx) return true;
  return surface_->jumpTo(clamped);
}

void ChatLifecycleCtrl::jumpToEndOnLoad() {
  // The first two calls after an entry see 0 and 1 and jump directly; from the third on the list
  // is walked to its end a screen at a time.
  if (initialEndJumps_++ < 2) {
    surface_->jumpToEnd();
    return;
  }
  walkToEnd();
}

void ChatLifecycleCtrl::walkToEnd() {
  // A jump can lay out rows and report a new extent, which may lead back here, so walkingToEnd_
  // stops a nested walk. onContentExtentChanged also reads it and merely records the extent.
  if (walkingToEnd_ || !surfaceReady()) return;
  walkingToEnd_ = true;
  const double step = std::max(100.0, surface_->viewportHeight().value_or(400.0));
  // Bounded: a list the length of a very long message is a few hundred screens.
  for (int i = 0; i < 2000; ++i) {
    // Both values are read again on each turn because laying out rows can move the end. With an
    // offset of 0, an end of 1000 and a 400 px view, the stops are 400, 800 and 1000.
    const double end = surface_->maxExtent();
    const double at = surface_->offset();
    if (end - at < kMinMovePx || !surface_->jumpTo(std::min(end, at + step))) break;
  }
  walkingToEnd_ = false;
}

// ---------------------------------------------------------------- intents

ChatViewportIntent ChatLifecycleCtrl::currentViewportIntent() const {
  // Order is priority: an input that only wants to be revealed comes before the bottom, and a
  // pending anchor before plain following. An active input of another mode on a list that does not
  // want the bottom falls through to the checks below.
  if (viewport_.target && viewport_.request) {
    if (viewport_.request->reveal == ChatManagedInputRevealMode::revealOnly)
      return {ChatViewportIntentType::revealActiveInput, viewport_.target, std::nullopt};
    if (wantsBottom()) return {ChatViewportIntentType::stickBottom, std::nullopt, std::nullopt};
  }
  if (viewport_.restoreAnchor) return {ChatViewportIntentType::restoreAnchor, std::nullopt, viewport_.restoreAnchor};
  if (viewport_.forceStick || wantsBottom()) return {ChatViewportIntentType::stickBottom, std::nullopt, std::nullopt};
  return {};
}

void ChatLifecycleCtrl::applyIntent(const ChatViewportIntent& intent) {
  switch (intent.type) {
    case ChatViewportIntentType::stickBottom:
      scrollToBottom(false, true);
      break;
    case ChatViewportIntentType::revealActiveInput:
      if (intent.target) revealInput(*intent.target);
      break;
    case ChatViewportIntentType::restoreAnchor:
      if (intent.anchor) restoreAnchor(*intent.anchor);
      break;
    case ChatViewportIntentType::noop:
      break;
  }
}

bool ChatLifecycleCtrl::shouldWaitToApply(const ChatViewportIntent& intent) const {
  // No intent is applied against a gesture in progress. After it ends only sticking to the bottom
  // holds back, since that is the move that would pull the user away from what they scrolled to.
  if (userScrolling()) return true;
  if (intent.type != ChatViewportIntentType::stickBottom) return false;
  return recentUserScroll() && !bottomHeld() && !viewport_.forceStick;
}

void ChatLifecycleCtrl::scheduleViewportSync(std::optional<int> revision) {
  if (currentViewportIntent().type == ChatViewportIntentType::noop) return;
  if (revision) {
    // A revision already applied or waiting needs no second pass. Calls without a revision are not
    // filtered.
    if (*revision == handledLayoutRevision_ || *revision == pendingLayoutRevision_) return;
    pendingLayoutRevision_ = *revision;
  }
  // The new number ends any older pass at its next step, so two passes never move the view against
  // each other.
  const int gen = ++viewportSyncGeneration_;
  auto pass = std::make_shared<SyncPass>();
  d_.frames.afterNextFrame([this, alive = d_.page.guard(), gen, revision, pass] {
    if (alive) syncStep(gen, revision, pass);
  });
}

void ChatLifecycleCtrl::syncStep(int gen, std::optional<int> revision, std::shared_ptr<SyncPass> pass) {
  if (closed() || gen != viewportSyncGeneration_) return;
  // Worked out afresh on every frame, so a pass follows focus changes and user cancellation that
  // happen while it runs.
  const ChatViewportIntent intent = currentViewportIntent();
  if (intent.type == ChatViewportIntentType::noop) return;
  const qint64 now = d_.clock.nowMs();
  if (!pass->startMs) pass->startMs = now;
  const qint64 elapsed = now - *pass->startMs;
  auto again = [this, gen, revision, pass] {
    d_.frames.afterNextFrame([this, alive = d_.page.guard(), gen, revision, pass] {
      if (alive) syncStep(gen, revision, pass);
    });
  };
  // Waiting uses up the same kSyncMaxMs budget as settling. When it runs out the intent is
  // dropped, and the pending revision is released so that the same number can be scheduled again.
  if (shouldWaitToApply(intent)) {
    if (elapsed < kSyncMaxMs) {
      again();
    } else if (revision && *revision == pendingLayoutRevision_) {
      pendingLayoutRevision_ = -1;
    }
    return;
  }
  // Applied again on each frame of the pass, because rows laid out after the previous frame may
  // have moved the end or the anchor row.
  applyIntent(intent);
  if (revision) handledLayoutRevision_ = *revision;
  if (surfaceReady()) {
    const double extent = surface_->maxExtent();
    // Counts consecutive frames whose extent did not change; the first sample has nothing to
    // compare with. Extents of 900, 950, 950 and 950 give 0, 0, 1 and 2, so the fourth frame may
    // end the pass once kSyncSettleMs has gone by.
    if (!pass->lastExtent)
      pass->stableFrames = 0;
    else if (std::abs(extent - *pass->lastExtent) >= kMinMovePx)
      pass->stableFrames = 0;
    else
      ++pass->stableFrames;
    pass->lastExtent = extent;
    if ((elapsed >= kSyncSettleMs && pass->stableFrames >= 2) || elapsed >= kSyncMaxMs) {
      if (revision && *revision == pendingLayoutRevision_) pendingLayoutRevision_ = -1;
      // These two intents are meant for one settled layout. Left set, they would be applied again
      // by every later sync.
      if (intent.type == ChatViewportIntentType::restoreAnchor || viewport_.forceStick) {
        viewport_.forceStick = false;
        viewport_.restoreAnchor.reset();
      }
      return;
    }
    again();
  } else if (elapsed < kSyncMaxMs) {
    again();
  }
}

// ---------------------------------------------------------------- scrolling

void ChatLifecycleCtrl::scrollToBottom(bool animate, bool force) {
  // A user gesture wins even over force, which only skips the check that the list is following.
  if (!surfaceReady() || userScrolling() || (!force && !isNearBottom())) return;
  const double end = surface_->maxExtent();
  // Within a pixel counts as arrived, which also ends the initial phase if the rows are there.
  if (std::abs(surface_->offset() - end) <= 1) {
    clearInitialLoadPending();
    return;
  }
  const bool ok = animate ? surface_->animateTo(end, {}) : surface_->jumpToEnd();
  if (!ok) {
    diagnosticLog(QStringLiteral("⚠️ scrollToBottom ignored: ScrollPosition is not ready. refused"));
    return;
  }
  clearInitialLoadPending();
}

void ChatLifecycleCtrl::scheduleChatScrollToBottom(bool force, bool animate, bool stick) {
  // Set before the checks that may return, so the wish to follow is kept even when no scroll is
  // queued now.
  if (stick) followBottom_ = true;
  if (userScrolling()) return;
  if (!force && !isNearBottom()) return;
  // One request per frame: a later one is dropped together with its animate and force values, and
  // those of the first are used.
  if (scrollToBottomQueued_) return;
  scrollToBottomQueued_ = true;
  d_.frames.afterNextFrame([this, alive = d_.page.guard(), gen = generation_, animate, force] {
    if (!alive) return;
    // Done with, run or not: a request the user's move dropped must not
    // keep out the ones after it.
    scrollToBottomQueued_ = false;
    if (closed() || gen != generation_) return;
    scrollToBottom(animate, force);
  });
}

void ChatLifecycleCtrl::goToEnd() {
  if (!surfaceReady()) return;
  // With the initial phase over and the restore generation raised, neither the loading rules nor a
  // queued anchor restore can pull the view back. The walk lays out rows on the way, so the final
  // scroll works with a measured end.
  initialLoadPending_ = false;
  ++restoreGeneration_;
  walkToEnd();
  followBottom_ = true;
  scrollToBottom(false, true);
}

void ChatLifecycleCtrl::requestChatScrollToBottom() {
  if (wantsBottom()) scheduleChatScrollToBottom();
}

bool ChatLifecycleCtrl::revealMessage(const QString& msgId) {
  if (!surfaceReady() || !surface_->viewportHeight()) return false;
  const auto& rows = d_.page.windowMessages();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const MessageModel& m) { return m.msg_id == msgId; });
  if (it == rows.end()) return false;
  const QString key = messageRowKey(*it);
  // The row is placed a third of the way down, which leaves some earlier messages in sight.
  const double top = std::max(0.0, *surface_->viewportHeight() / 3);
  if (!surface_->placeRow(key, top)) {
    // Fallback when the surface cannot place the row: with 900 px of rows above it and a wanted
    // top of 200, the offset becomes 700. It fails if a row above has no box yet.
    const std::optional<double> above = heightAbove(key);
    if (!above) return false;
    jump(*above - top);
  }
  initialLoadPending_ = false;
  // Following must be off, or the next growth would scroll back to the end. Saving the row as a
  // fresh anchor lets later size changes put it back at the same height, and the raised
  // generations void restores queued for the old position.
  followBottom_ = false;
  ++restoreGeneration_;
  savedAnchor_ = ChatScrollAnchor{key, top};
  savedAnchorAt_ = d_.clock.nowMs();
  ++anchorGeneration_;
  return true;
}

void ChatLifecycleCtrl::scrollToLoadedTop() {
  if (!surfaceReady()) return;
  initialLoadPending_ = false;
  followBottom_ = false;
  // Already at the top: like a wheel there, the key asks for older rows.
  if (std::abs(surface_->offset() - surface_->minExtent()) <= 1) {
    onUserPushedList();
    return;
  }
  // A glide to the top is under way: a repeated Home (a held key) ends it
  // at the top at once rather than starting it again from where it stands.
  if (loadedTopScrollActive_) {
    surface_->jumpTo(surface_->minExtent());
    return;
  }
  // A completion call from an earlier glide carries an old number and cannot clear the flag of a
  // newer one. loadOlderMessages compares the same number to see whether a glide began while it
  // was loading.
  const int gen = ++loadedTopScrollGeneration_;
  loadedTopScrollActive_ = true;
  const bool started = surface_->animateTo(surface_->minExtent(), [this, alive = d_.page.guard(), gen](bool) {
    if (alive && gen == loadedTopScrollGeneration_) loadedTopScrollActive_ = false;
  });
  if (!started) {
    loadedTopScrollActive_ = false;
    diagnosticLog(QStringLiteral("⚠️ scrollToLoadedTop ignored: ScrollPosition is not ready. refused"));
  }
}

// ---------------------------------------------------------------- anchors

std::optional<ChatScrollAnchor> ChatLifecycleCtrl::captureAnchor() const {
  if (!surfaceReady()) return std::nullopt;
  const auto height = surface_->viewportHeight();
  if (!height || *height <= 0) return std::nullopt;
  // The row the surface holds still is the one being read, while it is in
  // view (see heldMessageId).
  if (const QString held = surface_->heldMessageId(); !held.isEmpty()) {
    for (const MessageModel& m : d_.page.windowMessages()) {
      if (m.msg_id != held) continue;
      const QString key = messageRowKey(m);
      const auto box = surface_->rowBox(key);
      if (box && box->height > 0 && box->top + box->height > 0 && box->top < *height)
        return ChatScrollAnchor{key, box->top};
      break;
    }
  }
  // Otherwise the first row that starts in view is the one being read: a row
  // cut off at the top that changes size grows or shrinks upwards, out of
  // sight. A row taller than the view is held by its top.
  std::optional<ChatScrollAnchor> best;
  std::optional<ChatScrollAnchor> cut;
  for (const MessageModel& m : d_.page.windowMessages()) {
    const QString key = messageRowKey(m);
    const auto box = surface_->rowBox(key);
    if (!box || box->height <= 0) continue;
    if (box->top + box->height <= 0 || box->top >= *height) continue;
    // Rows that start in view and rows cut off at the top compete separately, each for the
    // smallest top. Tops of -300, 200 and 450 in a 600 px view choose the row at 200; a single
    // tall row starting at -300 is chosen through cut.
    std::optional<ChatScrollAnchor>& slot = box->top >= 0 ? best : cut;
    if (!slot || box->top < slot->top) slot = ChatScrollAnchor{key, box->top};
  }
  return best ? best : cut;
}

void ChatLifecycleCtrl::storeAnchor() {
  // While the list follows its end there is no reading position to keep, and an anchor saved
  // earlier is left as it was.
  if (!surfaceReady() || initialLoadPending_ || followBottom_) return;
  if (auto anchor = captureAnchor()) {
    savedAnchor_ = anchor;
    savedAnchorAt_ = d_.clock.nowMs();
    ++anchorGeneration_;
  }
}

bool ChatLifecycleCtrl::restoreAnchor(const ChatScrollAnchor& anchor) {
  if (!surfaceReady() || !surface_->viewportHeight()) return false;
  const auto box = surface_->rowBox(anchor.rowKey);
  if (!box) return false;
  // A row saved at 120 and now found at 420 gives 300; raising the offset by 300 brings it back to
  // 120. False means the row has no box, which lets callers try another way.
  const double diff = box->top - anchor.top;
  if (std::abs(diff) < kMinMovePx) return true;
  jump(surface_->offset() + diff);
  return true;
}

std::optional<double> ChatLifecycleCtrl::heightAbove(const QString& rowKey) const {
  if (!surfaceReady()) return std::nullopt;
  double sum = 0;
  for (const MessageModel& m : d_.page.windowMessages()) {
    const QString key = messageRowKey(m);
    if (key == rowKey) return sum;
    const auto box = surface_->rowBox(key);
    // One row without a box makes the sum meaningless, so the result is none rather than a height
    // that is too small.
    if (!box) return std::nullopt;
    sum += box->height;
  }
  return std::nullopt;
}

bool ChatLifecycleCtrl::restoreAnchorAfterContentChange() {
  // The result tells the caller whether a restore was queued; onContentExtentChanged falls back to
  // shifting the offset when it was not.
  if (!surfaceReady() || userScrolling() || recentUserScroll() || wantsBottom()) return false;
  if (!savedAnchor_ || !savedAnchorAt_) return false;
  if (d_.clock.nowMs() - *savedAnchorAt_ > kAnchorMaxAgeMs) return false;
  const int anchorGen = anchorGeneration_;
  const int restoreGen = ++restoreGeneration_;
  d_.frames.afterNextFrame([this, alive = d_.page.guard(), anchorGen, restoreGen] {
    if (!alive || closed() || !surfaceReady()) return;
    // A newer anchor, a newer restore request or a user move since queuing makes this one stale.
    // The scroll checks are repeated because a gesture may have begun before the frame came.
    if (anchorGen != anchorGeneration_ || restoreGen != restoreGeneration_) return;
    if (userScrolling() || recentUserScroll()) return;
    // Storing again after a successful restore renews the anchor's time, so a run of size changes
    // does not age it past kAnchorMaxAgeMs.
    if (!wantsBottom() && savedAnchor_ && restoreAnchor(*savedAnchor_)) storeAnchor();
  });
  return true;
}

bool ChatLifecycleCtrl::revealInput(const ChatManagedInputTarget& target) {
  if (!surfaceReady()) return false;
  auto it = managedInputs_.constFind(managedKey(target));
  if (it == managedInputs_.cend()) return false;
  const auto box = surface_->inputBox(it->layoutKey);
  const auto v = surface_->viewportHeight();
  if (!box || !v || *v <= 0) return false;
  // The bottom inset covers part of the view. With a height of 600 and an inset of 200, an input
  // at 350 that is 80 tall ends at 430, so the list moves by 30 to bring its lower edge to 400.
  const double b = pendingBottomInset();
  double shift = 0;
  if (box->top + box->height > *v - b)
    shift = box->top + box->height - (*v - b);
  else if (box->top < 0)
    shift = box->top;
  if (std::abs(shift) >= kMinMovePx) jump(surface_->offset() + shift);
  return true;
}

// ---------------------------------------------------------------- gestures

void ChatLifecycleCtrl::onDragScroll() {
  userDragging_ = true;
  // Must come before the two calls below, which do nothing while the initial load is pending.
  // Following is updated before the anchor is stored, because storeAnchor skips a list that
  // follows.
  initialLoadPending_ = false;
  ++restoreGeneration_;
  viewport_.cancelForUserScroll();
  updateFollowBottom(true, distanceFromEnd());
  storeAnchor();
  onUserPushedList();
}

void ChatLifecycleCtrl::onDragEnd() {
  userDragging_ = false;
  initialLoadPending_ = false;
  // Starts the pause read by recentUserScroll, whose length depends on the distance recorded next.
  lastUserScrollEndAt_ = d_.clock.nowMs();
  if (surfaceReady()) lastUserScrollEndDistance_ = distanceFromEnd();
  updateFollowBottom(true, distanceFromEnd());
  storeAnchor();
}

void ChatLifecycleCtrl::onUserScrollIdle() {
  userDragging_ = false;
  wheelScrolling_ = false;
  // Where a glide came to rest is what the user reads now.
  if (surfaceReady() && !initialLoadPending_) {
    updateFollowBottom(true, distanceFromEnd());
    storeAnchor();
  }
}

void ChatLifecycleCtrl::onWheelScroll() {
  if (!surfaceReady()) return;
  wheelScrolling_ = true;
  initialLoadPending_ = false;
  ++restoreGeneration_;
  viewport_.cancelForUserScroll();
  updateFollowBottom(true, distanceFromEnd());
  storeAnchor();
  onUserPushedList();
  // Each wheel step makes the previous step's frame callback stale, so wheelScrolling_ lasts until
  // the frame after the last one. It also drops a scroll to the bottom queued before the wheel
  // moved.
  const int gen = ++generation_;
  d_.frames.afterNextFrame([this, alive = d_.page.guard(), gen] {
    if (!alive || closed() || gen != generation_) return;
    wheelScrolling_ = false;
    if (surfaceReady()) {
      initialLoadPending_ = false;
      updateFollowBottom(true, distanceFromEnd());
      storeAnchor();
    }
  });
}

void ChatLifecycleCtrl::onScrollOffsetChanged() {
  if (!surfaceReady() || initialLoadPending_) return;
  const qint64 now = d_.clock.nowMs();
  if (!lastScrollSampleAt_ || now - *lastScrollSampleAt_ > kSampleIntervalMs) {
    lastScrollSampleAt_ = now;
    // Sampled at most once per kSampleIntervalMs, whereas paging below is checked on every change.
    // Without a drag the move does not count as the user's, so it can turn following on but not
    // off.
    updateFollowBottom(userDragging_, distanceFromEnd());
  }
  triggerPaging();
}

void ChatLifecycleCtrl::triggerPaging() {
  if (pagingBusy_ || !surfaceReady()) return;
  MessageWindow* window = &d_.window;
  // The older side is tried first, so a short list with both ends within reach pages upwards
  // before it pages downwards.
  if (surface_->offset() - surface_->minExtent() <= kPagingTriggerPx && d_.page.hasMoreOlder()) {
    runOlderTrigger();
  } else if (window->windowHasNewer() && distanceFromEnd() <= kPagingTriggerPx) {
    runNewerTrigger();
  }
}

// A wheel or drag at the top (or end) of the list moves no offset, so the
// offset listener never hears it: the gesture itself asks for the next page.
// One made while a page loads is kept for when that load has brought rows.
// The check waits for the frame: the gesture arrives before the offset it
// moves, and a push down from the top must not page older and snap back.
void ChatLifecycleCtrl::onUserPushedList() {
  if (pagingBusy_) {
    pagingWanted_ = true;
    return;
  }
  schedulePagingCheck();
}

// Deferred to a frame so that a page never starts from inside the layout of
// the previous one.
void ChatLifecycleCtrl::schedulePagingCheck() {
  // Several gestures before the next frame share one check.
  if (pagingCheckQueued_) return;
  pagingCheckQueued_ = true;
  d_.frames.afterNextFrame([this, alive = d_.page.guard()] {
    if (!alive) return;
    pagingCheckQueued_ = false;
    if (closed() || initialLoadPending_) return;
    triggerPaging();
  });
}

QCoro::Task<> ChatLifecycleCtrl::runOlderTrigger() {
  auto alive = d_.page.guard();
  // Set before the wait, so offset changes during the load cannot start a second page in either
  // direction.
  pagingBusy_ = true;
  pagingWanted_ = false;
  Q_EMIT loadingOlderChanged(true);
  const auto& rows = d_.page.windowMessages();
  // The key of the first row is copied before the load; a different first key afterwards shows
  // that older rows really arrived.
  const QString firstBefore = rows.empty() ? QString() : messageRowKey(rows.front());
  co_await loadOlderMessages();
  // The page may be gone after the wait, so no member is touched before this check.
  if (!alive) co_return;
  Q_EMIT loadingOlderChanged(false);
  Q_EMIT windowPaged();
  pagingBusy_ = false;
  // A load that brought nothing (its server backfill still runs) is not
  // retried at once: that would spin a frame at a time.
  const auto& after = d_.page.windowMessages();
  if (std::exchange(pagingWanted_, false) && !after.empty() && messageRowKey(after.front()) != firstBefore)
    schedulePagingCheck();
}

// The same steps for the lower end of the window, with the last row's key showing whether newer
// rows arrived.
QCoro::Task<> ChatLifecycleCtrl::runNewerTrigger() {
  auto alive = d_.page.guard();
  pagingBusy_ = true;
  pagingWanted_ = false;
  const auto& rows = d_.page.windowMessages();
  const QString lastBefore = rows.empty() ? QString() : messageRowKey(rows.back());
  co_await loadNewerMessages();
  if (!alive) co_return;
  Q_EMIT windowPaged();
  pagingBusy_ = false;
  const auto& after = d_.page.windowMessages();
  if (std::exchange(pagingWanted_, false) && !after.empty() && messageRowKey(after.back()) != lastBefore)
    schedulePagingCheck();
}

void ChatLifecycleCtrl::onContentExtentChanged() {
  if (!surfaceReady()) return;
  // While the inset is still moving, the sync pass does all the positioning. lastMaxExtent_ is not
  // updated meanwhile, so the next comparison uses the extent from before.
  if (insetSettling_) {
    scheduleViewportSync();
    return;
  }
  const double extent = surface_->maxExtent();
  if (walkingToEnd_) {
    hasLastMaxExtent_ = true;
    lastMaxExtent_ = extent;
    return;
  }
  // The extent is exact once the rows are laid out: the first loaded page
  // goes to its end before its first frame (no frame at the top); the
  // post-frame scroll below still runs.
  if (initialLoadPending_ && extent > 0 && !d_.page.windowMessages().empty() && !userScrolling()) jumpToEndOnLoad();
  // The first extent after an entry has no predecessor to compare with and is only recorded.
  if (!hasLastMaxExtent_) {
    hasLastMaxExtent_ = true;
    lastMaxExtent_ = extent;
    return;
  }
  const double previous = lastMaxExtent_;
  lastMaxExtent_ = extent;
  // A change of up to a pixel either way is ignored as layout noise.
  if (extent > previous + 1) {
    // How far the view stood above the old end. Past it counts as at it:
    // after a jump to the end the list re-measures the rows it guessed, its
    // extent dips and comes back while the offset moves with the laid-out
    // rows, so the offset may stand below the last extent heard.
    const double gap = previous - surface_->offset();
    // The gap is taken against the old end, since the new rows have already increased the real
    // distance. An old end of 1000 gives 10 at offset 990 and -10 at offset 1010, and a negative
    // gap always passes.
    if (initialLoadPending_ || (followBottom_ && gap <= kFollowGapPx)) {
      if (userScrolling()) {
        restoreAnchorAfterContentChange();
      } else {
        scheduleChatScrollToBottom(false);
      }
    } else {
      restoreAnchorAfterContentChange();
    }
  } else if (extent < previous - 1 && !followBottom_ && !initialLoadPending_) {
    if (userScrolling()) {
      restoreAnchorAfterContentChange();
    } else if (!restoreAnchorAfterContentChange() && surface_->offset() > 0) {
      // Without a usable anchor the offset moves up by as much as the list shrank: from 5000 to
      // 4700, an offset of 2000 becomes 1700. The clamp keeps it inside the new extent.
      const double target = std::clamp(surface_->offset() - (previous - extent), 0.0, std::max(0.0, extent));
      if (std::abs(target - surface_->offset()) > kMinMovePx) surface_->jumpTo(target);
    }
  }
}

void ChatLifecycleCtrl::onMetricsChanged(double bottomInset) {
  // Taken before the new inset is stored, so that an inset going away still starts the settling
  // below.
  const bool shownBefore = pendingBottomInset() > 0;
  if (std::abs(bottomInset - bottomInset_) < kMinMovePx) return;
  bottomInset_ = bottomInset;
  viewInsetBottom_ = bottomInset;
  const bool shownNow = pendingBottomInset() > 0;
  if (inputFocused_ || shownBefore || shownNow) {
    insetSettling_ = true;
    // Each further change restarts the wait, so an animated inset leads to one sync after its last
    // step. The increasing count serves as the layout revision, so a new settling is not mistaken
    // for one already handled.
    cancelTimer(insetSettleTimer_);
    insetSettleTimer_ = d_.clock.singleShot(kInsetSettleMs, [this] {
      insetSettling_ = false;
      scheduleViewportSync(++insetChangeCount_);
    });
  }
}

// ---------------------------------------------------------------- inputs

QString ChatLifecycleCtrl::managedKey(const ChatManagedInputTarget& target) const {
  // The kind is part of the key so that equal ids of different kinds stay apart: kind 1 with id
  // abc gives 1:abc.
  return QString::number(int(target.kind)) + QLatin1Char(':') + target.id;
}

void ChatLifecycleCtrl::registerManagedInput(const ChatManagedInputTarget& target, const QString& layoutKey) {
  // Registering a target again replaces its entry, layout key included.
  managedInputs_.insert(managedKey(target), ManagedInput{target, ChatManagedInputRequest::card(), layoutKey});
}

void ChatLifecycleCtrl::updateManagedInputKey(const ChatManagedInputTarget& target, const QString& layoutKey) {
  auto it = managedInputs_.find(managedKey(target));
  if (it != managedInputs_.end() && it->layoutKey != layoutKey) it->layoutKey = layoutKey;
}

void ChatLifecycleCtrl::unregisterManagedInput(const ChatManagedInputTarget& target) {
  managedInputs_.remove(managedKey(target));
  // Does nothing unless this target is the active one. The restore mode comes from viewport_, so
  // removing the map entry first loses nothing.
  deactivateManagedInput(target);
}

void ChatLifecycleCtrl::activateManagedInput(const ChatManagedInputTarget& target,
                                             const ChatManagedInputRequest& request) {
  // The anchor and the following state are taken at activation, before any sync moves the view for
  // the input; deactivation returns to them.
  viewport_.activationAnchor = request.restore == ChatManagedInputRestoreMode::restoreAnchor
                                   ? captureAnchor()
                                   : std::optional<ChatScrollAnchor>();
  viewport_.target = target;
  viewport_.request = request;
  viewport_.wasFollowing = wantsBottom();
  viewport_.userCancelled = false;
  viewport_.restoreAnchor.reset();
  viewport_.forceStick = false;
}

void ChatLifecycleCtrl::deactivateManagedInput(const ChatManagedInputTarget& target) {
  // When focus goes from one input to another, the new one may activate first. The old one's late
  // blur then finds a different target and leaves the new state alone.
  if (!viewport_.target || !(*viewport_.target == target)) return;
  if (viewport_.userCancelled) {
    viewport_.forceStick = false;
    viewport_.restoreAnchor.reset();
  } else {
    const auto mode = viewport_.request ? viewport_.request->restore : ChatManagedInputRestoreMode::none;
    switch (mode) {
      case ChatManagedInputRestoreMode::keepBottom:
        // Sticks to the end afterwards only if the list was following when the input became
        // active; otherwise the view stays put.
        viewport_.forceStick = viewport_.wasFollowing;
        viewport_.restoreAnchor.reset();
        break;
      case ChatManagedInputRestoreMode::restoreAnchor:
        viewport_.restoreAnchor = viewport_.activationAnchor;
        viewport_.forceStick = false;
        break;
      case ChatManagedInputRestoreMode::none:
        viewport_.forceStick = false;
        viewport_.restoreAnchor.reset();
        break;
    }
  }
  // What remains for the next sync is forceStick or restoreAnchor; everything tied to the finished
  // input is cleared.
  viewport_.target.reset();
  viewport_.request.reset();
  viewport_.activationAnchor.reset();
  viewport_.wasFollowing = false;
  viewport_.userCancelled = false;
}

void ChatLifecycleCtrl::onComposerFocusChanged(bool focused) {
  inputFocused_ = focused;
  if (focused)
    activateManagedInput(ChatManagedInputTarget::composerMain(), ChatManagedInputRequest::composer());
  else
    deactivateManagedInput(ChatManagedInputTarget::composerMain());
  // Must follow the activation or deactivation, because scheduling returns at once when the
  // current state yields no intent.
  scheduleViewportSync();
}

void ChatLifecycleCtrl::onManagedInputFocusChanged(const ChatManagedInputTarget& target, bool focused) {
  ChatManagedInputRequest request = target == ChatManagedInputTarget::composerMain()
                                        ? ChatManagedInputRequest::composer()
                                        : ChatManagedInputRequest::card();
  auto it = managedInputs_.constFind(managedKey(target));
  // The request stored at registration takes precedence over the default chosen by target above.
  if (it != managedInputs_.cend()) request = it->request;
  if (focused) {
    // Focus has moved to another input, so the composer must stop counting as focused, or
    // bottomHeld would go on holding the end for it.
    if (!(target == ChatManagedInputTarget::composerMain()) && inputFocused_) inputFocused_ = false;
    activateManagedInput(target, request);
  } else {
    deactivateManagedInput(target);
  }
  scheduleViewportSync();
}

// ---------------------------------------------------------------- paging

QCoro::Task<> ChatLifecycleCtrl::loadOlderMessages() {
  auto alive = d_.page.guard();
  MessageWindow* window = &d_.window;
  const bool hadPosition = surfaceReady();
  double oldOffset = 0, oldMax = 0;
  // Measured before the wait, since the load changes both values and the fallbacks below need the
  // old ones.
  if (hadPosition) {
    oldOffset = surface_->offset();
    oldMax = surface_->maxExtent();
  }
  const int topGen = loadedTopScrollGeneration_;
  const bool topActive = loadedTopScrollActive_;
  const auto& before = d_.page.windowMessages();
  const QString firstKey = before.empty() ? QString() : messageRowKey(before.front());
  const bool atTop = hadPosition && oldOffset <= surface_->minExtent() + 1;
  std::optional<ChatScrollAnchor> anchor;
  if (!atTop) anchor = captureAnchor();

  co_await window->loadOlderPage();
  if (!alive) co_return;
  FrameScheduler& frames = d_.frames;
  // The new rows are measured only after a frame has laid them out; positions read earlier would
  // still describe the old list.
  co_await waitForNextFrame(frames);
  if (!alive || closed()) co_return;

  if (!hadPosition || !surfaceReady()) co_return;
  // A reader at the top, or on the way there by a glide begun before or during the load, stays at
  // the top and sees the new rows instead of being put back on the old first one.
  if (atTop || topActive || topGen != loadedTopScrollGeneration_) {
    if (std::abs(surface_->offset() - surface_->minExtent()) > 1) surface_->jumpTo(surface_->minExtent());
    co_return;
  }
  // The row read before the load goes back where it stood. When the list has
  // not laid it out (the page came in above it), the surface places it: the
  // measures below add up estimated rows and may land far away.
  if (anchor && (restoreAnchor(*anchor) || surface_->placeRow(anchor->rowKey, anchor->top))) {
    co_return;
  }
  if (!firstKey.isEmpty()) {
    const auto measure = heightAbove(firstKey);
    if (measure && *measure > 0) {
      // The height now above the former first row is what was added: an old offset of 50 with 1200
      // px of new rows gives 1250.
      jump(oldOffset + *measure);
      co_return;
    }
  }
  // Last resort when rows above are not laid out: the growth of the whole extent stands in for the
  // height added above.
  const double growth = surface_->maxExtent() - oldMax;
  if (growth > 0) jump(oldOffset + growth);
}

QCoro::Task<> ChatLifecycleCtrl::loadNewerMessages() {
  auto alive = d_.page.guard();
  MessageWindow* window = &d_.window;
  const bool hadPosition = surfaceReady();
  const double distance = hadPosition ? distanceFromEnd() : 0;
  co_await window->loadNewerPage();
  if (!alive) co_return;
  FrameScheduler& frames = d_.frames;
  co_await waitForNextFrame(frames);
  if (!alive || closed() || !hadPosition || !surfaceReady()) co_return;
  const double end = surface_->maxExtent();
  // Within the paging distance the view goes to the new end. From farther away it keeps its old
  // distance: 900 px from an end that is now 5000 gives 4100.
  jump(distance <= kPagingTriggerPx ? end : end - distance);
}

}  // namespace nolu
