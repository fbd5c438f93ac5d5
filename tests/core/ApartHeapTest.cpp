#include "core/memory/ApartHeap.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nolu {
namespace {

#if defined(__GLIBC__)
// glibc marks a chunk that belongs to a thread's arena, not the main heap, in
// its size word (the bit NON_MAIN_ARENA).
bool fromAThreadArena(const void* p) { return (static_cast<const std::size_t*>(p)[-1] & 0x4) != 0; }
#endif

// What the work makes comes from a heap apart from the caller's, is the
// caller's to use and free once run returns, and a failure reaches the caller.
TEST(ApartHeap, WorkRunsApartBeforeRunReturnsAndItsFailureReachesTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<void*> made;
  std::thread::id ranOn;
  ApartHeap::run([&] {
    ranOn = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) made.push_back(std::malloc(48));
  });
  EXPECT_NE(ranOn, caller);
  ASSERT_EQ(made.size(), 100u);
#if defined(__GLIBC__)
  for (void* p : made) EXPECT_TRUE(fromAThreadArena(p));
  void* here = std::malloc(48);
  EXPECT_FALSE(fromAThreadArena(here));  // the test's main thread: the main heap
  std::free(here);
#endif
  for (void* p : made) {
    std::memset(p, 1, 48);
    std::free(p);
  }

  EXPECT_THROW(ApartHeap::run([] { throw std::runtime_error("refused"); }), std::runtime_error);
  int after = 0;
  ApartHeap::run([&] { after = 1; });  // still serves after a failure
  EXPECT_EQ(after, 1);

  // Callers from several threads each get their own work done, one at a time.
  std::vector<std::thread> callers;
  std::vector<int> results(8, 0);
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) ApartHeap::run([&] { results[std::size_t(t)] += 1; });
    });
  for (std::thread& c : callers) c.join();
  for (int r : results) EXPECT_EQ(r, 50);
}

}  // namespace
}  // namespace nolu
