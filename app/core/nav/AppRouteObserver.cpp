/*
 * Relays the root navigator's pushes and pops to page states. observe() ties it to one navigator's
 * signals; didPush and didPop look up the routes concerned in the subscriber map and call the
 * states found there. RouteSubscription keeps one state's entry in that map in step with its
 * enclosing route.
 */
#include "core/nav/AppRouteObserver.h"

#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"

#include <algorithm>

namespace nolu {

AppRouteObserver& AppRouteObserver::app() {
  static AppRouteObserver* observer = new AppRouteObserver();
  return *observer;
}

void AppRouteObserver::observe(RootRouteNavigator* navigator) {
  disconnect(pushed_);
  disconnect(popped_);
  if (!navigator) return;
  // The signal comes after the stack has grown, so the covered page is second from the end: with
  // [home, chat] it is home. A first page covers nothing.
  pushed_ = connect(navigator, &RootRouteNavigator::pushed, this, [this, navigator](RoutePage* page) {
    const auto& pages = navigator->pages();
    didPush(page, pages.size() >= 2 ? pages[pages.size() - 2] : nullptr);
  });
  popped_ = connect(navigator, &RootRouteNavigator::popped, this,
                    [this, navigator](RoutePage* page) { didPop(page, navigator->top()); });
}

void AppRouteObserver::subscribe(RouteAware* state, RoutePage* route) {
  if (!state || !route) return;
  auto& list = subscribers_[route];
  if (std::find(list.begin(), list.end(), state) != list.end()) return;
  // Connected only for the first subscriber, so a route has one such connection however many
  // states share it.
  if (list.empty()) {
    // A page that goes takes its subscriptions with it.
    connect(route, &QObject::destroyed, this, [this, route] { subscribers_.erase(route); });
  }
  list.push_back(state);
  state->didPush();
}

void AppRouteObserver::unsubscribe(RouteAware* state) {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), state), list.end());
    if (list.empty()) {
      // Without this, subscribing to the route again would add a second connection.
      disconnect(it->first, &QObject::destroyed, this, nullptr);
      it = subscribers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool AppRouteObserver::isSubscribed(RouteAware* state, RoutePage* route) const {
  const auto it = subscribers_.find(route);
  return it != subscribers_.end() && std::find(it->second.begin(), it->second.end(), state) != it->second.end();
}

std::vector<RouteAware*> AppRouteObserver::subscribersOf(RoutePage* route) const {
  const auto it = subscribers_.find(route);
  // A copy: a subscriber may unsubscribe while it is told.
  return it == subscribers_.end() ? std::vector<RouteAware*>() : it->second;
}

void AppRouteObserver::didPush(RoutePage* route, RoutePage* previous) {
  if (previous) {
    for (RouteAware* s : subscribersOf(previous)) s->didPushNext();
  }
}

void AppRouteObserver::didPop(RoutePage* route, RoutePage* previous) {
  for (RouteAware* s : subscribersOf(route)) s->didPop();
  if (previous) {
    for (RouteAware* s : subscribersOf(previous)) s->didPopNext();
  }
}

RouteSubscription::~RouteSubscription() {
  if (route_) observer_.unsubscribe(owner_);
}

void RouteSubscription::update(RoutePage* enclosing) {
  if (!enclosing || enclosing == route_) return;
  // Must come before subscribe: unsubscribe takes the state off every route, which would include
  // the new one.
  if (route_) observer_.unsubscribe(owner_);
  route_ = enclosing;
  observer_.subscribe(owner_, route_);
}

}  // namespace nolu
