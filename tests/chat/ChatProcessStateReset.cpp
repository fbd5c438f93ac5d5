// Every test of this executable starts from a fresh process as far as the
// chat's process-wide state goes: drafts kept in memory and the draft index
// would otherwise carry one test's draft into the next test that opens the
// same user and session, and the outcome would depend on the test order.
#include "chat/composer/ChatDraftIndex.h"

#include <gtest/gtest.h>

namespace nolu::test {
namespace {

class ChatProcessStateReset : public ::testing::EmptyTestEventListener {
 public:
  // Runs before the fixture is constructed, so no fixture can see old state.
  void OnTestStart(const ::testing::TestInfo&) override {
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
  }
};

// Registered before main runs; the listener list owns it.
[[maybe_unused]] const bool chatProcessStateResetInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChatProcessStateReset);
  return true;
}();

}  // namespace
}  // namespace nolu::test
