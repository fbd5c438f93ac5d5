#include "core/home/HomeController.h"

#include "core/home/HomeTabs.h"

namespace nolu {

HomeController::HomeController(HomeControllerDeps deps, PreferenceStore* preferences, QObject* parent)
    : QObject(parent), collab_(std::move(deps)), layout_(preferences) {
  refreshBadges();
}

void HomeController::onTabTapped(int index) {
  const int tab = normalizedHomeTabIndex(index);
  // A re-tap of the shown conversations tab asks the list to scroll to the
  // next unread conversation; muted sessions count here, unlike the badge.
  if (tab == currentTab_ && tab == 0 && collab_.totalUnread(true) > 0) {
    ++scrollToUnreadTrigger_;
    Q_EMIT scrollToUnreadTriggerChanged();
  }
  selectTabByIndex(index);
}

void HomeController::selectTabByIndex(int index) { setCurrentTab(normalizedHomeTabIndex(index)); }

void HomeController::setCurrentTab(int index) {
  if (index == currentTab_) return;
  currentTab_ = index;
  // A tab's page is built on its first visit and kept alive from then on.
  if (!isVisited(index)) {
    visited_ |= 1u << index;
    Q_EMIT visitedTabsChanged();
  }
  Q_EMIT currentTabChanged();
}

void HomeController::setShowAgentToolbar(bool on) {
  if (showAgentToolbar_ == on) return;
  showAgentToolbar_ = on;
  Q_EMIT showAgentToolbarChanged();
}

QVariantList HomeController::visitedTabList() const {
  QVariantList out;
  for (int i = 0; i < kHomeTabCount; ++i)
    if (isVisited(i)) out << i;
  return out;
}

void HomeController::onRouteChanged(const QString& route) {
  const QString name = route.trimmed().isEmpty() ? QStringLiteral("/home") : route;
  const auto tab = homeTabIndexOfRoute(name);
  if (!tab) return;
  // Back on the home route a page was pushed from: the tab the user had
  // chosen stays (the route names only the tab the shell was opened with).
  if (name == lastHomeRoute_) return;
  lastHomeRoute_ = name;
  setCurrentTab(*tab);
}

void HomeController::refreshBadges() {
  const int unread = std::max(0, collab_.totalUnread(false));
  const int requests = std::max(0, collab_.pendingFriendRequests());
  if (unread == unreadCount_ && requests == pendingRequests_) return;
  unreadCount_ = unread;
  pendingRequests_ = requests;
  Q_EMIT badgesChanged();
}

void HomeController::onInit() {
  onRouteChanged(collab_.currentRoute());
  // The link is asked for once the page has shown (onReady); until then the
  // page's first frames read it as coming, not as down.
  if (loggedIn() && !imConnected()) collab_.announceReconnect();
}

void HomeController::onReady() {
  if (!loggedIn()) {
    collab_.navigateToLogin();
    return;
  }
  // The bootstrap never opens the IM link: the home page does once it shows.
  if (!imConnected()) collab_.reconnectIm();
  // The shell is still there (a removed controller is never made ready).
  collab_.promptPhoneBind();
}

}  // namespace nolu
