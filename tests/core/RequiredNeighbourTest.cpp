// A required callback cannot be left out or handed in empty; an optional
// neighbour says so in its type.
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"

#include <gtest/gtest.h>
#include <functional>
#include <type_traits>

namespace nolu {
namespace {

struct NeighbourDeps {
  Callback<int(int)> twice;
  Maybe<int> extra;
};

// Leaving a field out, or naming no neighbour, does not compile.
static_assert(!std::is_default_constructible_v<Callback<void()>>);
static_assert(!std::is_constructible_v<Callback<void()>, std::nullptr_t>);
static_assert(!std::is_default_constructible_v<Maybe<int>>);
static_assert(!std::is_default_constructible_v<NeighbourDeps>);

TEST(RequiredNeighbourTest, ACallbackCallsWhatItWasMadeFrom) {
  int extra = 3;
  const NeighbourDeps deps{.twice = [](int v) { return 2 * v; }, .extra = extra};
  EXPECT_EQ(deps.twice(21), 42);
  ASSERT_TRUE(deps.extra);
  EXPECT_EQ(*deps.extra, 3);
  const NeighbourDeps without{.twice = [](int v) { return v; }, .extra = std::nullopt};
  EXPECT_FALSE(without.extra);
  EXPECT_EQ(Maybe<int>::fromPointer(nullptr).get(), nullptr);
}

TEST(RequiredNeighbourDeathTest, AnEmptyCallbackOrAnUnregisteredServiceEndsTheProcessWhereItWasHandedIn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto emptyCallback = [] {
    std::function<int(int)> none;
    const NeighbourDeps deps{.twice = none, .extra = std::nullopt};
    (void)deps;
  };
  EXPECT_DEATH(emptyCallback(), "required");
  const auto unregistered = [] {
    FrameScheduler frames;
    Container container(frames);
    (void)container.need<FrameScheduler>();
  };
  EXPECT_DEATH(unregistered(), "required");
}

}  // namespace
}  // namespace nolu
