#pragma once

#include "core/Lifecycle.h"
#include "core/home/HomeLayout.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <functional>

namespace nolu {

// What the home shell needs from services that other subsystems own. Each
// hook may be left empty while its service does not exist; the owner of the
// counts calls HomeController::refreshBadges() when they change, and the
// navigator calls onRouteChanged() on every route change.
struct HomeControllerDeps {
  Callback<bool()> isLoggedIn;     // AuthService.isLoggedIn
  Callback<bool()> isImConnected;  // ImService.isConnected
  Callback<void()> reconnectIm;    // ImService.reconnectIfConfigured
  // ImService.announceReconnect: reconnectIm follows after the first frame.
  Callback<void()> announceReconnect;
  Callback<void()> navigateToLogin;
  Callback<int(bool includeMuted)> totalUnread;  // ImService.totalUnread
  Callback<int()> pendingFriendRequests;         // FriendService requests of status 0
  Callback<QString()> currentRoute;              // the root navigator's current route name
  // Offers the phone binding (started after the shell's first frame, not
  // waited for); the prompt decides itself whether to ask.
  Callback<void()> promptPhoneBind;
};

// The home page's controller: the current tab, the tabs built so far, the
// badges and the re-tap signal for the conversation list.
class HomeController : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the home route's binding")
  Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
  Q_PROPERTY(int scrollToUnreadTrigger READ scrollToUnreadTrigger NOTIFY scrollToUnreadTriggerChanged)
  Q_PROPERTY(bool showAgentToolbar READ showAgentToolbar WRITE setShowAgentToolbar NOTIFY showAgentToolbarChanged)
  // A system tab with an agent toolbar runs: the conversations page then
  // offers the switch that shows it beside the tabs.
  Q_PROPERTY(bool agentToolbarAvailable READ agentToolbarAvailable WRITE setAgentToolbarAvailable NOTIFY
                 showAgentToolbarChanged)
  Q_PROPERTY(QVariantList visitedTabs READ visitedTabList NOTIFY visitedTabsChanged)
  // The same as bits (1 << index), for bindings.
  Q_PROPERTY(int visitedMask READ visitedMask NOTIFY visitedTabsChanged)
  Q_PROPERTY(int unreadCount READ unreadCount NOTIFY badgesChanged)
  Q_PROPERTY(int pendingFriendRequestCount READ pendingFriendRequestCount NOTIFY badgesChanged)
  // The list column beside the open page on a wide window.
  Q_PROPERTY(nolu::HomeLayout* layout READ layout CONSTANT)

 public:
  // preferences: the profile's store the list column's width is kept in
  // (none: kept in memory).
  HomeController(HomeControllerDeps deps, PreferenceStore* preferences, QObject* parent = nullptr);

  // The only entry from the rail and the bottom bar.
  Q_INVOKABLE void onTabTapped(int index);
  // Selects a tab from elsewhere; indexes outside 0..5 mean conversations.
  Q_INVOKABLE void selectTabByIndex(int index);
  Q_INVOKABLE void toggleAgentToolbar() { setShowAgentToolbar(!showAgentToolbar_); }

  // A route change: a home route selects its tab; other routes change nothing.
  Q_SLOT void onRouteChanged(const QString& route);
  // The unread or friend request counts changed.
  Q_SLOT void refreshBadges();

  int currentTab() const { return currentTab_; }
  int scrollToUnreadTrigger() const { return scrollToUnreadTrigger_; }
  bool showAgentToolbar() const { return showAgentToolbar_; }
  void setShowAgentToolbar(bool on);
  bool agentToolbarAvailable() const { return agentToolbarAvailable_; }
  void setAgentToolbarAvailable(bool available) {
    if (agentToolbarAvailable_ == available) return;
    agentToolbarAvailable_ = available;
    Q_EMIT showAgentToolbarChanged();
  }
  bool isVisited(int index) const { return index >= 0 && index < 32 && (visited_ & (1u << index)); }
  Q_INVOKABLE bool visited(int index) const { return isVisited(index); }
  QVariantList visitedTabList() const;
  int visitedMask() const { return int(visited_); }

  // Badges: unread messages of unmuted sessions, pending friend requests.
  int unreadCount() const { return unreadCount_; }
  int pendingFriendRequestCount() const { return pendingRequests_; }
  HomeLayout* layout() { return &layout_; }

  void onInit() override;
  void onReady() override;

 Q_SIGNALS:
  void currentTabChanged();
  void scrollToUnreadTriggerChanged();
  void showAgentToolbarChanged();
  void visitedTabsChanged();
  void badgesChanged();

 private:
  void setCurrentTab(int index);
  bool loggedIn() const { return collab_.isLoggedIn(); }
  bool imConnected() const { return collab_.isImConnected(); }

  HomeControllerDeps collab_;
  HomeLayout layout_;
  int currentTab_ = 0;
  int scrollToUnreadTrigger_ = 0;
  bool showAgentToolbar_ = true;  // on until the user hides it
  bool agentToolbarAvailable_ = false;
  quint32 visited_ = 1u;   // tab 0 is built with the shell
  QString lastHomeRoute_;  // the home route last seen on top
  int unreadCount_ = 0;
  int pendingRequests_ = 0;
};

}  // namespace nolu
