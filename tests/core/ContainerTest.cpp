/*
 * Pins down how Container owns what is put into it: lookup by type and tag, order of lifecycle
 * calls, lazy building, replacement, reset and route scopes. Each test makes its own container on
 * a manually pumped FrameScheduler, so the ready step waits until the test pumps a frame. Probes
 * write their lifecycle steps to the fixture's Journal, and the order of that list is what several
 * tests compare.
 */
#include "core/Container.h"
#include "core/FrameScheduler.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

struct Journal {
  std::vector<std::string> events;
};

// Keeps only a reference to the journal, and its destructor still writes there, so the journal
// must outlive the container. It does: the fixture owns it, and the containers are locals of the
// test bodies.
class Probe : public Lifecycle {
 public:
  Probe(Journal& j, std::string name) : j_(j), name_(std::move(name)) {}
  ~Probe() override { j_.events.push_back(name_ + ":destroyed"); }
  void onInit() override { j_.events.push_back(name_ + ":init"); }
  void onReady() override { j_.events.push_back(name_ + ":ready"); }
  void onClose() override { j_.events.push_back(name_ + ":close"); }

 private:
  Journal& j_;
  std::string name_;
};

// A type of its own gives an untagged entry beside an untagged Probe; a lookup of Probe does not
// return it.
struct OtherProbe : Probe {
  using Probe::Probe;
};

struct Plain {
  int value = 7;
};

class ContainerTest : public ::testing::Test {
 protected:
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Journal journal;
};

}  // namespace

TEST_F(ContainerTest, FindsByTypeAndTagAndRunsInitAtOnceReadyAfterFrame) {
  Container c(frames);
  auto* a = c.put(std::make_unique<Probe>(journal, "a"));
  auto* chat = c.put(std::make_unique<Probe>(journal, "chat"), {"chat:s1"});
  EXPECT_EQ(c.find<Probe>(), a);
  EXPECT_EQ(c.find<Probe>("chat:s1"), chat);
  EXPECT_EQ(c.find<Probe>("chat:s2"), nullptr);
  EXPECT_EQ(c.find<Plain>(), nullptr);
  EXPECT_EQ(journal.events, (std::vector<std::string>{"a:init", "chat:init"}));
  frames.pumpFrame();
  EXPECT_EQ(journal.events, (std::vector<std::string>{"a:init", "chat:init", "a:ready", "chat:ready"}));
}

TEST_F(ContainerTest, ReadyIsSkippedWhenRemovedBeforeTheFrame) {
  Container c(frames);
  c.put(std::make_unique<Probe>(journal, "a"));
  EXPECT_TRUE(c.remove<Probe>());
  frames.pumpFrame();
  // No "a:ready": the pending ready call must not reach a destroyed object.
  EXPECT_EQ(journal.events, (std::vector<std::string>{"a:init", "a:close", "a:destroyed"}));
}

TEST_F(ContainerTest, LazyEntryIsBuiltOnFirstLookupOnly) {
  Container c(frames);
  int built = 0;
  c.lazyPut<Plain>([&] {
    ++built;
    return std::make_unique<Plain>();
  });
  EXPECT_TRUE(c.isRegistered<Plain>());
  EXPECT_EQ(built, 0);
  EXPECT_EQ(c.find<Plain>()->value, 7);
  EXPECT_EQ(c.find<Plain>(), c.find<Plain>());
  EXPECT_EQ(built, 1);
}

TEST_F(ContainerTest, ResetClosesNonPermanentNewestFirstAndKeepsPermanent) {
  Container c(frames);
  c.put(std::make_unique<Probe>(journal, "old"));
  c.put(std::make_unique<OtherProbe>(journal, "perm"), {{}, true});
  c.put(std::make_unique<Probe>(journal, "new"), {"tag"});
  // Drops the init events, so that only what reset() does is compared.
  journal.events.clear();
  c.reset();
  EXPECT_EQ(journal.events, (std::vector<std::string>{"new:close", "new:destroyed", "old:close", "old:destroyed"}));
  EXPECT_NE(c.find<OtherProbe>(), nullptr);
  EXPECT_FALSE(c.remove<OtherProbe>());
  EXPECT_TRUE(c.remove<OtherProbe>({}, true));
}

TEST_F(ContainerTest, SecondPutOfSameKeyReplacesAndClosesTheFirst) {
  Container c(frames);
  c.put(std::make_unique<Probe>(journal, "first"));
  auto* second = c.put(std::make_unique<Probe>(journal, "second"));
  EXPECT_EQ(c.find<Probe>(), second);
  // The first is closed and destroyed before the second's init, so two holders of one key are
  // never active together.
  EXPECT_EQ(journal.events, (std::vector<std::string>{"first:init", "first:close", "first:destroyed", "second:init"}));
}

TEST_F(ContainerTest, RouteScopeRemovesWhatItPutAndReusesWhatOutlivesIt) {
  Container c(frames);
  auto* global = c.put(std::make_unique<OtherProbe>(journal, "global"));
  {
    RouteScope scope(c);
    scope.put(std::make_unique<Probe>(journal, "page"));
    // The existing entry comes back instead of "dup". The scope did not put it, so it survives the
    // scope's end.
    EXPECT_EQ(scope.put(std::make_unique<OtherProbe>(journal, "dup")), global);
    EXPECT_NE(c.find<Probe>(), nullptr);
  }
  EXPECT_EQ(c.find<Probe>(), nullptr);
  EXPECT_EQ(c.find<OtherProbe>(), global);
}
