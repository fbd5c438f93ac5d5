// The typing dots light one dot after another through their pulse.
#include "core/views/CoreViews.h"

#include <gtest/gtest.h>
#include <limits>

namespace nolu {
namespace {

TEST(TypingDotsIndicator, TheLitDotFollowsThePulse) {
  struct Case {
    double pulse;
    int lit;
  };
  const Case cases[] = {{0.0, 0},  {0.33, 0}, {0.34, 1},
                        {0.66, 1}, {0.67, 2}, {0.99, 2},
                        {1.0, 0},  {-0.1, 2}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(CoreViews::pendingDotIndex(c.pulse), c.lit) << c.pulse;
}

}  // namespace
}  // namespace nolu
