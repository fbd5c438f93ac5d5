#pragma once

#include <QList>

namespace nolu {

// The page's two scroll behaviours: bringing the first conversation with
// unread messages into view, and asking for more conversations near the end.
namespace conversation_scroll {

// A row never laid out counts this high; the search field above the rows
// adds the rest of the first guess at a row's place.
inline constexpr double kRowGuess = 82;
inline constexpr double kListTopGuess = 64;
inline constexpr int kJumpMs = 260;
// Closer to the end than this asks for more.
inline constexpr double kLoadMoreDistance = 360;

// The first row whose unread count (muted sessions included) is above 0, or -1.
int firstUnreadIndex(const QList<int>& unreadCounts);

// Where to scroll first when the row's item is not built yet: the guess at
// its place, clamped to the scroll range.
double guessedOffsetOf(int index, double minOffset, double maxOffset);

// The offset that shows an item at the top of the view, clamped.
double revealOffset(double itemTop, double minOffset, double maxOffset);

// A scroll is started only when it moves more than 1 px (or the target is
// not a number).
bool worthScrolling(double from, double to);

struct LoadMoreInputs {
  bool hasHomeController = false;
  int homeTabIndex = 0;
  bool busy = false;
  bool hasPosition = true;
  double maxOffset = 0;
  double offset = 0;
};

// Whether a scroll change asks for more conversations.
bool shouldLoadMore(const LoadMoreInputs& in);

}  // namespace conversation_scroll
}  // namespace nolu
