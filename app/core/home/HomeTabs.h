#pragma once

#include <QString>
#include <array>
#include <optional>

namespace nolu {

// The six tabs of the home shell in index order (conversations, agents, eggs
// pond, contacts, settings, system).
struct HomeTabInfo {
  int index;
  const char* route;     // the home route that selects the tab
  const char* icon;      // qrc path of the navigation icon
  const char* labelKey;  // text key of the label
  const char* pageType;  // QML page shown in the tab; the placeholder while it is not written
};

inline constexpr int kHomeTabCount = 6;
// The bottom bar has an item for every tab (a narrow window keeps the system tab).
inline constexpr int kBottomBarItemCount = 6;
// Windows at least this wide get the side rail, narrower ones the bottom bar.
inline constexpr double kSideRailMinWidth = 768;

const std::array<HomeTabInfo, kHomeTabCount>& homeTabs();

// Any index outside 0..5 (also negative) means the conversations tab.
int normalizedHomeTabIndex(int index);

// The tab of a home route by its path (the query does not count), or none.
std::optional<int> homeTabIndexOfRoute(const QString& route);

bool useSideRail(double width);

// The bottom bar's item of the current tab (any index outside its items
// clamps to them).
int bottomBarHighlightIndex(int currentTab);

// Text of a count badge: empty (hidden) below 1, "99+" from 100.
QString countBadgeText(int count);

}  // namespace nolu
