#pragma once

#include "core/Container.h"
#include "core/routes/RouteArguments.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace nolu {

// What a route's binding registers lives here for as long as the route is on
// the navigation stack. Instances registered "now" go through the route's
// RouteScope; lazy builders are registered in the container and removed again
// (with the instance they built, close hook first) when the route goes.
// Objects a page needs from QML are exposed by key and looked up only when the
// page asks, so a lazy controller is built by its page's first lookup.
class BindingScope {
 public:
  BindingScope(Container& container, RouteArguments route);
  BindingScope(const BindingScope&) = delete;
  BindingScope& operator=(const BindingScope&) = delete;
  ~BindingScope() { close(); }

  Container& container() { return container_; }
  const RouteArguments& route() const { return route_; }

  // Registered during the binding step (an instance that outlives the route
  // is reused, as RouteScope does).
  template <class T>
  T* now(std::unique_ptr<T> instance, const QString& tag = {}) {
    return scope_.put(std::move(instance), tag);
  }

  // Built by the first lookup. Ignored when the type and tag are registered
  // already: the instance then belongs to whoever registered it.
  template <class T>
  void lazy(std::function<std::unique_ptr<T>()> builder, const QString& tag = {}) {
    if (container_.isRegistered<T>(tag)) return;
    container_.lazyPut<T>(std::move(builder), {tag, false});
    Container* c = &container_;
    removers_.push_back([c, tag] { c->remove<T>(tag, true); });
  }

  // Created and registered for the life of the process unless the type is
  // registered already.
  template <class T>
  T* permanentWhenAbsent(std::function<std::unique_ptr<T>()> builder, const QString& tag = {}) {
    if (T* existing = container_.find<T>(tag)) return existing;
    return container_.put<T>(builder(), {tag, true});
  }

  // Makes a registered QObject reachable from the page under a key.
  template <class T>
  void expose(const QString& key, const QString& tag = {}) {
    Container* c = &container_;
    exposed_[key] = [c, tag]() -> QObject* { return c->find<T>(tag); };
  }
  QObject* exposed(const QString& key) const;
  // Every key the binding exposed, in order (empty once closed).
  QStringList exposedKeys() const;

  // Ends the route: lazy registrations newest first, then the instances
  // registered now. Runs once; later calls do nothing.
  void close();
  bool isClosed() const { return closed_; }

 private:
  Container& container_;
  RouteArguments route_;
  RouteScope scope_;
  std::vector<std::function<void()>> removers_;
  std::map<QString, std::function<QObject*()>> exposed_;
  bool closed_ = false;
};

}  // namespace nolu
