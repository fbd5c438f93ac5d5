// The home's list column on a wide window: its width fitted to the window
// and kept per profile.
#include "core/home/HomeLayout.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <limits>

namespace nolu {
namespace {

TEST(HomeLayout, TheColumnIsFittedToTheWindowAndTheLayoutIsWideFromAThousandPixels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double wanted, body, width;
  } cases[] = {
      {380, 1216, 380},  // 1280 less the rail
      {200, 1216, 300},  // never narrower than 300
      {900, 1216, 736},  // the page beside keeps 480
      {900, 700, 300},   // too narrow for both: the minimum
      {nan, 1216, 380}, {380, nan, 380},
  };
  for (const Case& c : cases) EXPECT_EQ(HomeLayout::fit(c.wanted, c.body), c.width) << c.wanted << " in " << c.body;
  EXPECT_FALSE(HomeLayout::isWide(999));
  EXPECT_TRUE(HomeLayout::isWide(1000));
  EXPECT_FALSE(HomeLayout::isWide(nan));
}

TEST(HomeLayout, ADraggedOrSteppedWidthIsKeptForTheProfileAndABadStoredOneIsTheDefault) {
  test::FakePreferenceStore store;
  {
    HomeLayout layout(&store);
    layout.setBodyWidth(1216);
    EXPECT_EQ(layout.columnWidth(), 380);
    layout.dragTo(452.4);
    EXPECT_FALSE(store.getString(HomeLayout::kKey).has_value()) << "kept only once the drag ends";
    layout.keep();
    layout.step(-2);
    EXPECT_EQ(layout.listWidth(), 452 - 48);
    layout.setBodyWidth(800);
    EXPECT_EQ(layout.columnWidth(), 320) << "the page beside keeps its room";
    EXPECT_EQ(layout.listWidth(), 404) << "the width asked for stays";
  }
  EXPECT_EQ(HomeLayout(&store).listWidth(), 404);
  for (const char* bad : {"wide", "-5", "1e9", "nan", ""}) {
    store.setString(HomeLayout::kKey, QString::fromLatin1(bad));
    EXPECT_EQ(HomeLayout(&store).listWidth(), 380) << bad;
  }
  EXPECT_EQ(HomeLayout(nullptr).listWidth(), 380);
}

}  // namespace
}  // namespace nolu
