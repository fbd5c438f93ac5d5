/*
 * Checks an in-app banner service on a hand-driven clock, first by itself and then through the QML
 * host that draws it. Time passes for a banner only through advance(), so its limit can be tested
 * to the millisecond. In the scene test the service sits in a container handed to both scenes;
 * show(), the allowed property and a mouse click go in, and the state of the card item is read
 * back.
 */
#include "CommonViewsTestScene.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/banner_inapp/InAppNotificationService.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace nolu;

namespace {

TEST(InAppBanner, NewBannerReplacesTheShownOneAndStaysSixSecondsAfterItsOwnShow) {
  ManualClock clock;
  InAppNotificationService banners(clock);
  banners.show("s1", "private", "rm -rf build", "Approval needed");
  clock.advance(4000);
  banners.show("g7", "group", "", "Second");
  EXPECT_EQ(banners.sessionId(), "g7");
  EXPECT_EQ(banners.sessionType(), "group");
  EXPECT_EQ(banners.title(), "Second");
  EXPECT_EQ(banners.body(), "");
  clock.advance(2000);  // the first banner's 6 s are over
  EXPECT_TRUE(banners.hasBanner());
  // The second banner came at 4000 and so ends at 10000. The clock stands at 6000 here; 3999 more
  // makes 9999, still shown, and one further millisecond hides it.
  clock.advance(3999);
  EXPECT_TRUE(banners.hasBanner());
  clock.advance(1);
  EXPECT_FALSE(banners.hasBanner());
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(InAppBanner, TapHidesTheBannerBeforeItsChatOpensAndTheLaterTimerChangesNothing) {
  ManualClock clock;
  InAppNotificationService banners(clock);
  banners.show("s1", "private", "body", "Title");
  // Starts as true so that the check below also fails if the signal never arrives.
  bool shownWhenOpened = true;
  QStringList opened;
  QObject::connect(&banners, &InAppNotificationService::openChatRequested,
                   [&](const QString& id, const QString& title, const QString& type) {
                     shownWhenOpened = banners.hasBanner();
                     opened = {id, title, type};
                   });
  // Made after show(), so the one change it may count is that of activate(); the expired time and
  // the extra hide() must add none.
  QSignalSpy changes(&banners, &InAppNotificationService::currentChanged);
  banners.activate();
  EXPECT_FALSE(shownWhenOpened);
  EXPECT_EQ(opened, (QStringList{"s1", "Title", "private"}));
  clock.advance(InAppNotificationService::kVisibleMs);
  EXPECT_EQ(changes.count(), 1);
  banners.hide();  // hiding with nothing shown is fine
  EXPECT_EQ(changes.count(), 1);
}

TEST(InAppBannerScene, ShowsTitleAloneWithoutBodyAndOnlyWhileAllowed) {
  ManualClock clock;
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  // The container owns the service and outlives both scenes, which keeps this pointer good. The
  // clock is declared earlier and so is destroyed later than the service built on it.
  auto* banners = container.put(std::make_unique<InAppNotificationService>(clock));
  {
    test::ViewScene scene("Item { property alias allowed: host.allowed; InAppBannerHost { id: host } }",
                          QSize(900, 600), {}, &container);
    // Without a banner the card is made after the first frame, hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("inAppBanner") != nullptr; }));
    auto* card = scene.find("inAppBanner");
    EXPECT_FALSE(card->isVisible());
    banners->show("s1", "private", "", "Agent asks for approval");
    QTest::qWait(0);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->mapToScene({0, 0}), QPointF(12, 8));
    // The card starts at 12, so a width of 876 in a 900 wide scene leaves 12 free on the right
    // too.
    EXPECT_EQ(card->width(), 900 - 24);
    EXPECT_FALSE(scene.find("bannerBody")->isVisible());
    EXPECT_EQ(scene.find("bannerTitle")->property("text").toString(), "Agent asks for approval");

    scene.root()->setProperty("allowed", false);  // for example a call panel covers the page
    QTest::qWait(0);
    // Only the card goes away. The banner stays set, so allowing it again brings the card back
    // without another show().
    EXPECT_FALSE(card->isVisible());
    scene.root()->setProperty("allowed", true);
    QTest::qWait(0);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(card));
    EXPECT_FALSE(banners->hasBanner());
  }
  // A banner already set when the host is made shows with its first frame.
  banners->show("s2", "private", "", "Build finished");
  {
    test::ViewScene scene("InAppBannerHost { }", QSize(900, 600), {}, &container);
    auto* card = scene.find("inAppBanner");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(scene.find("bannerTitle")->property("text").toString(), "Build finished");
  }
}

}  // namespace
