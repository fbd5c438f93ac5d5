/*
 * Holds the fixed table of home tabs and the stateless rules that turn indexes, routes, window
 * widths and counts into what the shell shows. Route lookup walks the same table that describes
 * the tabs, so a route changed there changes what is matched.
 */
#include "core/home/HomeTabs.h"

#include "core/i18n/Translations.h"

#include <QUrl>
#include <algorithm>

namespace nolu {

const std::array<HomeTabInfo, kHomeTabCount>& homeTabs() {
  static const std::array<HomeTabInfo, kHomeTabCount> tabs = {{
      {0, "/home", "qrc:/assets/icons/nav_messages.svg", textKey("nav_messages"), "ConversationsPage"},
      {1, "/home/agents", "qrc:/assets/icons/nav_ai.svg", textKey("nav_ai"), "AgentsTabPage"},
      {2, "/home/eggs-pond", "qrc:/assets/icons/nav_shrimp.svg", textKey("nav_pond"), "EggsPondPage"},
      {3, "/home/contacts", "qrc:/assets/icons/nav_contacts.svg", textKey("nav_contacts"), "ContactsPage"},
      {4, "/home/settings", "qrc:/assets/icons/nav_me.svg", textKey("nav_settings"), "SettingsTabPage"},
      {5, "/home/system", "qrc:/assets/icons/nav_system.svg", textKey("nav_system"), "SystemTabPage"},
  }};
  return tabs;
}

int normalizedHomeTabIndex(int index) { return index >= 0 && index < kHomeTabCount ? index : 0; }

std::optional<int> homeTabIndexOfRoute(const QString& route) {
  const QString trimmed = route.trimmed();
  QString path = trimmed;
  if (!trimmed.isEmpty()) {
    // Only the path is compared, and exactly: "/home/agents?x=1" selects tab 1, while
    // "/home/agents/7" matches none. Text that is no valid URL is compared as it stands.
    const QUrl url(trimmed);
    if (url.isValid()) path = url.path();
  }
  for (const HomeTabInfo& tab : homeTabs())
    if (path == QLatin1String(tab.route)) return tab.index;
  return std::nullopt;
}

bool useSideRail(double width) { return width >= kSideRailMinWidth; }

// Unlike normalizedHomeTabIndex(), an index that is too large goes to the last item: 9 gives 5
// here, but 0 there.
int bottomBarHighlightIndex(int currentTab) { return std::clamp(currentTab, 0, kBottomBarItemCount - 1); }

QString countBadgeText(int count) {
  if (count < 1) return {};
  if (count >= 100) return QStringLiteral("99+");
  return QString::number(count);
}

}  // namespace nolu
