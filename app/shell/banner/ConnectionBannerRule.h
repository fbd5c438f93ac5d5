#pragma once

#include "core/AppEnums.h"
#include "im/link/LinkNoticeWindows.h"

#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace nolu {

// Whether the link-down banner shows. A pure reading: the IM service arms and
// clears its windows when its stage changes, never this rule.
bool shouldShowConnectionBanner(ImConnectionStage stage, const LinkNoticeWindows& windows, qint64 nowMs);

// "connection_disconnected", "connection_connecting",
// "connection_authenticating", or "chat_connection_lost" for the rest.
QString connectionBannerTextKey(ImConnectionStage stage);

// What the layer over every page shows, and where.
struct OverlayInputs {
  bool servicesRegistered = false;  // AuthService and ImService both registered
  bool signedIn = false;
  bool connectionBannerWanted = false;  // shouldShowConnectionBanner
  bool inAppBannerSet = false;          // InAppNotificationService registered with a banner
  bool callLive = false;
  bool callMinimized = false;
  double windowWidth = 0;
  double windowHeight = 0;
  double topInset = 0;
  // The part of the window the current page keeps clear of the layer: its
  // navigation on the left (the home shell's rail) and its header on top.
  // The banners go inside the rest, so they never hide navigation or a
  // page's header actions.
  double contentLeft = 0;
  double contentTop = 0;
};

struct OverlayLayout {
  enum class CallLayer { None, Card, FullWindow };
  static constexpr double kSideMargin = 12;

  CallLayer callLayer = CallLayer::None;
  QRectF callCard;             // Card: 420 wide, centred
  double callPanelHeight = 0;  // Card: the height the panel is given inside its scroll view
  bool showCallBar = false;
  double callBarY = 0;
  bool showConnection = false;
  double connectionY = 0;
  bool showInAppBanner = false;
  double inAppBannerY = 0;
  // Where the banners and the compact call bar go across: 12 inside the
  // page's content on both sides.
  double bannerX = kSideMargin;
  double bannerWidth = 0;
};

OverlayLayout layoutOverlays(const OverlayInputs& in);

}  // namespace nolu
