/*
 * Works out, as pure functions of their arguments, whether the link-down banner is wanted, which
 * text key it carries and where the call layer, call bar and banners sit. The banner rule's answer
 * reaches the layout only as an input field, so callers evaluate the rule first and the layout
 * needs no clock. Nothing is kept between calls.
 */
#include "shell/banner/ConnectionBannerRule.h"

#include "core/i18n/Translations.h"

#include <algorithm>

namespace nolu {

bool shouldShowConnectionBanner(ImConnectionStage stage, const LinkNoticeWindows& windows, qint64 nowMs) {
  // A pending notice window outranks the stage: even disconnected shows nothing until all three
  // have ended.
  if (isNoticePending(windows.offlineUntilMs, nowMs) || isNoticePending(windows.resumeUntilMs, nowMs) ||
      isNoticePending(windows.connectingUntilMs, nowMs)) {
    return false;
  }
  switch (stage) {
    case ImConnectionStage::disconnected:
    case ImConnectionStage::connecting:
    case ImConnectionStage::authenticating:
    case ImConnectionStage::reconnecting:
      return true;
    case ImConnectionStage::connected:
    case ImConnectionStage::kicked:
      break;
  }
  return false;
}

QString connectionBannerTextKey(ImConnectionStage stage) {
  switch (stage) {
    case ImConnectionStage::disconnected:
      return QString::fromLatin1(textKey("connection_disconnected"));
    case ImConnectionStage::connecting:
      return QString::fromLatin1(textKey("connection_connecting"));
    case ImConnectionStage::authenticating:
      return QString::fromLatin1(textKey("connection_authenticating"));
    default:
      break;
  }
  return QString::fromLatin1(textKey("chat_connection_lost"));
}

OverlayLayout layoutOverlays(const OverlayInputs& in) {
  OverlayLayout out;
  if (!in.servicesRegistered) return out;

  if (in.callLive && !in.callMinimized) {
    // The call panel covers the page; no banner shows over it.
    if (in.windowWidth >= 720) {
      // A window of 800 by 600 gets a card 540 high at (190, 30), while the panel inside it takes
      // 560 and so scrolls.
      const double height = std::min(in.windowHeight * 0.9, 640.0);
      out.callLayer = OverlayLayout::CallLayer::Card;
      out.callCard = QRectF((in.windowWidth - 420) / 2, (in.windowHeight - height) / 2, 420, height);
      out.callPanelHeight = std::max(height, 560.0);
    } else {
      out.callLayer = OverlayLayout::CallLayer::FullWindow;
      out.callCard = QRectF(0, 0, in.windowWidth, in.windowHeight);
    }
    return out;
  }

  out.showConnection = in.signedIn && in.connectionBannerWanted;
  out.showInAppBanner = in.signedIn && in.inAppBannerSet;
  const double left = std::max(0.0, in.contentLeft);
  out.bannerX = left + OverlayLayout::kSideMargin;
  out.bannerWidth = std::max(0.0, in.windowWidth - left - 2 * OverlayLayout::kSideMargin);
  const double top = in.topInset + std::max(0.0, in.contentTop);
  if (in.callLive) {
    out.showCallBar = true;
    out.callBarY = top + 8;
  }
  // With top at 48, a minimized call and both banners, the call bar sits at 56, the connection
  // banner at 112 and the in-app banner at 164. Whatever is absent gives up its slot.
  const double y = top + 8 + (in.callLive ? 56 : 0);
  if (out.showConnection) out.connectionY = y;
  if (out.showInAppBanner) out.inAppBannerY = y + (out.showConnection ? 52 : 0);
  return out;
}

}  // namespace nolu
