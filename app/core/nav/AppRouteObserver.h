#pragma once

#include <QObject>
#include <map>
#include <vector>

namespace nolu {

class RootRouteNavigator;
class RoutePage;

// A page state that wants to know when its route shows or hides.
class RouteAware {
 public:
  virtual ~RouteAware() = default;
  virtual void didPush() {}      // its route was pushed (or it just subscribed)
  virtual void didPop() {}       // its route was popped
  virtual void didPushNext() {}  // another route now covers it
  virtual void didPopNext() {}   // the route above it left: it shows again
};

// One observer of the app's navigator for the whole process: it passes each
// push and pop to the states subscribed to the routes concerned.
class AppRouteObserver : public QObject {
  Q_OBJECT
 public:
  static AppRouteObserver& app();

  // The root app registers the observer with its navigator.
  void observe(RootRouteNavigator* navigator);
  // Subscribes a state to a route; the state hears didPush at once.
  void subscribe(RouteAware* state, RoutePage* route);
  // From every route it was subscribed to.
  void unsubscribe(RouteAware* state);
  bool isSubscribed(RouteAware* state, RoutePage* route) const;

  void didPush(RoutePage* route, RoutePage* previous);
  void didPop(RoutePage* route, RoutePage* previous);

 private:
  std::vector<RouteAware*> subscribersOf(RoutePage* route) const;
  std::map<RoutePage*, std::vector<RouteAware*>> subscribers_;
  QMetaObject::Connection pushed_;
  QMetaObject::Connection popped_;
};

// The route a page state is subscribed with: it moves only when the state's
// enclosing route changes, and ends with the state.
class RouteSubscription {
 public:
  RouteSubscription(RouteAware* owner, AppRouteObserver& observer) : owner_(owner), observer_(observer) {}
  ~RouteSubscription();
  RouteSubscription(const RouteSubscription&) = delete;
  RouteSubscription& operator=(const RouteSubscription&) = delete;

  // The state's dependencies changed; `enclosing` is its route (null: none).
  void update(RoutePage* enclosing);
  RoutePage* route() const { return route_; }

 private:
  RouteAware* owner_;
  AppRouteObserver& observer_;
  RoutePage* route_ = nullptr;
};

}  // namespace nolu
