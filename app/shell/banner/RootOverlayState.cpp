/*
 * Holds the overlay's inputs and turns what is pushed in into a layout that QML reads through
 * properties. Apart from the call view, which has its own signal and no part in the layout, a
 * setter stores its value and calls recompute. That evaluates the banner rule, lays the overlay
 * out, re-arms the notice timer and emits changed.
 */
#include "shell/banner/RootOverlayState.h"

#include "calls/screens/CallView.h"

namespace nolu {

RootOverlayState::RootOverlayState(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  // The in-app banner's host knows whether its service holds a banner; this
  // state answers where it may go.
  in_.inAppBannerSet = true;
  recompute();
}

RootOverlayState::~RootOverlayState() = default;

void RootOverlayState::setServicesRegistered(bool registered) {
  in_.servicesRegistered = registered;
  recompute();
}

void RootOverlayState::setSignedIn(bool signedIn) {
  in_.signedIn = signedIn;
  recompute();
}

void RootOverlayState::setLink(ImConnectionStage stage, const LinkNoticeWindows& windows) {
  stage_ = stage;
  windows_ = windows;
  recompute();
}

void RootOverlayState::setCallView(CallView* view) {
  if (callView_ == view) return;
  callView_ = view;
  Q_EMIT callViewChanged();
}

void RootOverlayState::setCall(bool live, bool minimized) {
  in_.callLive = live;
  in_.callMinimized = minimized;
  recompute();
}

void RootOverlayState::setWindowWidth(double w) {
  // changed notifies nearly every property at once, so writing the same size again must not reach
  // recompute.
  if (w == in_.windowWidth) return;
  in_.windowWidth = w;
  recompute();
}

void RootOverlayState::setWindowHeight(double h) {
  if (h == in_.windowHeight) return;
  in_.windowHeight = h;
  recompute();
}

void RootOverlayState::setTopInset(double top) {
  if (top == in_.topInset) return;
  in_.topInset = top;
  recompute();
}

void RootOverlayState::setContentLeft(double left) {
  if (left == in_.contentLeft) return;
  in_.contentLeft = left;
  recompute();
}

void RootOverlayState::setContentTop(double top) {
  if (top == in_.contentTop) return;
  in_.contentTop = top;
  recompute();
}

QString RootOverlayState::callLayer() const {
  switch (layout_.callLayer) {
    case OverlayLayout::CallLayer::Card:
      return QStringLiteral("card");
    case OverlayLayout::CallLayer::FullWindow:
      return QStringLiteral("full");
    case OverlayLayout::CallLayer::None:
      break;
  }
  return QStringLiteral("none");
}

void RootOverlayState::retryConnection() {
  if (retry_) retry_();
}

void RootOverlayState::recompute() {
  // One reading serves both the rule and the deadline below. With two, a window ending in between
  // could hold the banner back and yet get no timer.
  const qint64 now = clock_.nowMs();
  in_.connectionBannerWanted = shouldShowConnectionBanner(stage_, windows_, now);
  layout_ = layoutOverlays(in_);

  // Look again when the next notice window ends.
  if (noticeTimer_) {
    // This may run inside that timer's own signal: let it go later.
    noticeTimer_->stop();
    noticeTimer_.release()->deleteLater();
  }
  // Zero means no window is left to wait for. With a deadline of 5000 and now at 4200 the delay is
  // 800, and the recompute it triggers arms the timer for the following window.
  if (const qint64 next = nextNoticeDeadline(windows_, now)) {
    noticeTimer_ = clock_.singleShot(next - now, [this] { recompute(); });
  }
  Q_EMIT changed();
}

}  // namespace nolu
