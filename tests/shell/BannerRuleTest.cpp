/*
 * Checks when the connection banner shows, which text it carries and where the overlays go. The
 * stage rule and the layout are plain functions, so tables of inputs and expected values drive
 * them without a window. The last test feeds the same kind of inputs to RootOverlayState through
 * its setters and moves a manual clock, which shows that the state applies the rule as time
 * passes. Times are in milliseconds on one clock, and positions are in window coordinates.
 */
#include "core/Clock.h"
#include "shell/banner/ConnectionBannerRule.h"
#include "shell/banner/RootOverlayState.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;
using Stage = ImConnectionStage;

namespace {
// Well above zero, so a notice window left at 0 has long ended and hides nothing.
constexpr qint64 kNow = 1'000'000;
}

TEST(BannerRuleTest, ConnectionBannerFollowsStageAndNoticeWindows) {
  struct Case {
    const char* name;
    Stage stage;
    // End times on the same clock as kNow, not durations. Going by the cases, they stand in this
    // order: first connection, resume, dropped link.
    LinkNoticeWindows windows;
    bool shown;
  };
  // The end of a window is exclusive: an end at kNow + 1 still hides the banner, an end at exactly
  // kNow shows it. Connected and kicked show no banner even with no window open.
  const Case cases[] = {
      {"disconnected", Stage::disconnected, {}, true},
      {"connecting", Stage::connecting, {}, true},
      {"authenticating", Stage::authenticating, {}, true},
      {"reconnecting", Stage::reconnecting, {}, true},
      {"connected", Stage::connected, {}, false},
      {"kicked", Stage::kicked, {}, false},
      {"first connection within 6 s", Stage::connecting, {kNow + 1, 0, 0}, false},
      {"first connection window ended", Stage::connecting, {kNow, 0, 0}, true},
      {"just resumed", Stage::disconnected, {0, kNow + 5'000, 0}, false},
      {"dropped link within 5 s", Stage::reconnecting, {0, 0, kNow + 4'999}, false},
      {"dropped link after 5 s", Stage::reconnecting, {0, 0, kNow - 1}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldShowConnectionBanner(c.stage, c.windows, kNow), c.shown) << c.name;
  }
}

TEST(BannerRuleTest, TextKeyByStage) {
  EXPECT_EQ(connectionBannerTextKey(Stage::disconnected), QStringLiteral("connection_disconnected"));
  EXPECT_EQ(connectionBannerTextKey(Stage::connecting), QStringLiteral("connection_connecting"));
  EXPECT_EQ(connectionBannerTextKey(Stage::authenticating), QStringLiteral("connection_authenticating"));
  // These three share one text. For connected and kicked it is only a fallback, since the rule
  // above shows no banner in those stages.
  for (Stage s : {Stage::reconnecting, Stage::connected, Stage::kicked}) {
    EXPECT_EQ(connectionBannerTextKey(s), QStringLiteral("chat_connection_lost"));
  }
}

TEST(BannerRuleTest, OverlayLayoutPlacesCallLayerAndBanners) {
  using Layer = OverlayLayout::CallLayer;
  struct Case {
    const char* name;
    // Filled by position in the table below, so the order of the fields in OverlayInputs matters.
    // The two content insets are left out there and keep their defaults.
    OverlayInputs in;
    Layer layer;
    QRectF card;
    bool bar;
    bool connection;
    double connectionY;
    bool banner;
    double bannerY;
  };
  // The first banner sits 8 below the top inset and the next one 52 further down, at 60. A
  // minimised call puts its bar first and takes 56: with an inset of 10 the bar is at 18, the
  // connection banner at 74 and the other at 126. A live call that is not minimised hides both
  // banners. Its 420 by 640 card is centred, so 1280 by 720 gives x = (1280 - 420) / 2 = 430 and y
  // = 40. A width of 720 still gets the card, 719 the full window.
  const Case cases[] = {
      {"services missing",
       {false, true, true, true, false, false, 1280, 720, 0},
       Layer::None,
       {},
       false,
       false,
       0,
       false,
       0},
      {"signed out", {true, false, true, true, false, false, 1280, 720, 0}, Layer::None, {}, false, false, 0, false, 0},
      {"both banners", {true, true, true, true, false, false, 1280, 720, 0}, Layer::None, {}, false, true, 8, true, 60},
      {"banner alone",
       {true, true, false, true, false, false, 1280, 720, 0},
       Layer::None,
       {},
       false,
       false,
       0,
       true,
       8},
      {"minimised call pushes banners down",
       {true, true, true, true, true, true, 1280, 720, 10},
       Layer::None,
       {},
       true,
       true,
       74,
       true,
       126},
      {"live call on a wide window",
       {true, true, true, true, true, false, 1280, 720, 0},
       Layer::Card,
       QRectF(430, 40, 420, 640),
       false,
       false,
       0,
       false,
       0},
      {"live call on a tall window",
       {true, true, false, false, true, false, 720, 1000, 0},
       Layer::Card,
       QRectF(150, 180, 420, 640),
       false,
       false,
       0,
       false,
       0},
      {"live call on a narrow window",
       {true, true, true, true, true, false, 719, 720, 0},
       Layer::FullWindow,
       QRectF(0, 0, 719, 720),
       false,
       false,
       0,
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OverlayLayout out = layoutOverlays(c.in);
    EXPECT_EQ(out.callLayer, c.layer);
    EXPECT_EQ(out.callCard, c.card);
    EXPECT_EQ(out.showCallBar, c.bar);
    EXPECT_EQ(out.showConnection, c.connection);
    EXPECT_EQ(out.connectionY, c.connectionY);
    EXPECT_EQ(out.showInAppBanner, c.banner);
    EXPECT_EQ(out.inAppBannerY, c.bannerY);
  }
  // The panel inside the card is never shorter than 560.
  EXPECT_EQ(layoutOverlays({true, true, false, false, true, false, 1280, 500, 0}).callPanelHeight, 560);
}

// The banners stay inside the page's content: right of the home shell's rail
// and below the page's header, so navigation and header actions stay visible
// and usable while a banner shows.
TEST(BannerRuleTest, BannersKeepClearOfThePagesNavigationAndHeader) {
  struct Case {
    const char* name;
    double width, topInset, contentLeft, contentTop;
    bool callBar;
    double x, bannerWidth, callBarY, connectionY, inAppY;
  };
  // Banners start 12 right of the content and end 12 before the window's right edge: with a rail
  // of 64, x is 76 and the width 1280 - 64 - 24 = 1192. The header adds to the top inset, so 20 +
  // 44 + 8 = 72. A rail of 64 in a window of 40 would give -48, which is held at 0.
  const Case cases[] = {
      {"a page without navigation or header", 1280, 0, 0, 0, false, 12, 1256, 0, 8, 60},
      {"the home shell with its rail", 1280, 0, 64, 0, false, 76, 1192, 0, 8, 60},
      {"a rail and a 44 px page header", 1280, 0, 64, 44, false, 76, 1192, 0, 52, 104},
      {"a narrow shell with a header and a safe area", 700, 20, 0, 44, false, 12, 676, 0, 72, 124},
      {"a minimised call under the header", 1280, 0, 64, 44, true, 76, 1192, 52, 108, 160},
      {"a rail wider than the window", 40, 0, 64, 0, false, 76, 0, 0, 8, 60},
      {"negative insets count as none", 800, 0, -5, -5, false, 12, 776, 0, 8, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayInputs in;
    in.servicesRegistered = true;
    in.signedIn = true;
    in.connectionBannerWanted = true;
    in.inAppBannerSet = true;
    // Both flags are set together because the bar stands for a call that is live and minimised; a
    // live call alone would take the banners away.
    in.callLive = c.callBar;
    in.callMinimized = c.callBar;
    in.windowWidth = c.width;
    in.windowHeight = 720;
    in.topInset = c.topInset;
    in.contentLeft = c.contentLeft;
    in.contentTop = c.contentTop;
    const OverlayLayout out = layoutOverlays(in);
    EXPECT_EQ(out.bannerX, c.x);
    EXPECT_EQ(out.bannerWidth, c.bannerWidth);
    EXPECT_EQ(out.showCallBar, c.callBar);
    EXPECT_EQ(out.callBarY, c.callBarY);
    EXPECT_EQ(out.connectionY, c.connectionY);
    EXPECT_EQ(out.inAppBannerY, c.inAppY);
  }
}

TEST(BannerRuleTest, OverlayStateShowsTheBannerWhenTheNoticeWindowRunsOut) {
  ManualClock clock(kNow);
  RootOverlayState state(clock);
  state.setServicesRegistered(true);
  // Services and sign-in are set before the link, as the banner needs both; otherwise the first
  // check below would pass for the wrong reason.
  state.setSignedIn(true);
  state.setWindowWidth(1280);
  state.setWindowHeight(720);
  // The link dropped: 5 s of grace before the banner shows, with no other
  // change of the stage.
  state.setLink(Stage::reconnecting, {0, 0, kNow + 5'000});
  EXPECT_FALSE(state.showConnectionBanner());
  // One millisecond short of the end, then exactly on it: 4'999 + 1 = 5'000. No setter is called
  // in between, so only the clock can bring the banner up.
  clock.advance(4'999);
  EXPECT_FALSE(state.showConnectionBanner());
  clock.advance(1);
  EXPECT_TRUE(state.showConnectionBanner());
  EXPECT_EQ(state.connectionTextKey(), QStringLiteral("chat_connection_lost"));
  EXPECT_EQ(state.connectionBannerY(), 8);

  // Back within the window: never shown.
  state.setLink(Stage::connected, {});
  EXPECT_FALSE(state.showConnectionBanner());
  // Signing out comes before the link drops. A disconnected stage with no window open would show
  // the banner for a signed-in user, so it is the sign-out that keeps it hidden.
  state.setSignedIn(false);
  state.setLink(Stage::disconnected, {});
  EXPECT_FALSE(state.showConnectionBanner());

  int retries = 0;
  state.setRetryAction([&retries] { ++retries; });
  // The action has to run during this call, and once, since the counter is read straight
  // afterwards.
  state.retryConnection();
  EXPECT_EQ(retries, 1);
}
