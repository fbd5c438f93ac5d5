/*
 * Stateless scroll arithmetic: each function decides from the numbers passed in and leaves the
 * scrolling to its caller.
 */
#include "conversations/view/ConversationScrollRules.h"

#include <algorithm>
#include <cmath>

namespace nolu::conversation_scroll {

int firstUnreadIndex(const QList<int>& unreadCounts) {
  for (int i = 0; i < unreadCounts.size(); ++i)
    if (unreadCounts.at(i) > 0) return i;
  return -1;
}

static double scrollRulesClamp(double value, double minOffset, double maxOffset) {
  // std::clamp requires its low bound not to exceed the high one; an inverted range collapses to
  // minOffset.
  return std::clamp(value, minOffset, std::max(minOffset, maxOffset));
}

double guessedOffsetOf(int index, double minOffset, double maxOffset) {
  // Row 3 is guessed at 3 * 82 + 64 = 310 before clamping.
  return scrollRulesClamp(index * kRowGuess + kListTopGuess, minOffset, maxOffset);
}

double revealOffset(double itemTop, double minOffset, double maxOffset) {
  return scrollRulesClamp(itemTop, minOffset, maxOffset);
}

bool worthScrolling(double from, double to) { return std::isnan(to) || std::abs(to - from) > 1; }

bool shouldLoadMore(const LoadMoreInputs& in) {
  if (in.hasHomeController && in.homeTabIndex != 0) return false;
  if (in.busy || !in.hasPosition) return false;
  // Scrolling past the end counts as 0 remaining, not as a negative distance.
  const double remaining = std::max(0.0, in.maxOffset - in.offset);
  return remaining <= kLoadMoreDistance;
}

}  // namespace nolu::conversation_scroll
