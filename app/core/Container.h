#pragma once

#include "core/Lifecycle.h"
#include "core/wiring/Callback.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace nolu {

class FrameScheduler;

// The dependency container: one instance per (type, tag), found by type.
// Registering runs the instance's init hook at once and its ready hook after
// the next frame; removing runs its close hook and destroys it. Lazy entries
// are built on their first lookup. reset() (sign-out) removes everything that
// is not permanent, newest first.
class Container : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString tag;
    bool permanent = false;
  };

  explicit Container(FrameScheduler& frames, QObject* parent = nullptr);
  ~Container() override;

  // The process-wide container that composition code (bootstrap, bindings) uses.
  static Container& app();
  static void setApp(Container* container);  // nullptr restores the default

  template <class T>
  T* put(std::unique_ptr<T> instance, Options options = {}) {
    T* raw = instance.release();
    insert(Key{typeid(T), options.tag}, makeEntry(raw, options.permanent));
    return raw;
  }

  template <class T>
  void lazyPut(std::function<std::unique_ptr<T>()> factory, Options options = {}) {
    Entry e;
    e.permanent = options.permanent;
    e.factory = [factory = std::move(factory), this, permanent = options.permanent]() {
      return makeEntry(factory().release(), permanent);
    };
    insertLazy(Key{typeid(T), options.tag}, std::move(e));
  }

  template <class T>
  T* find(const QString& tag = {}) {
    return static_cast<T*>(lookup(Key{typeid(T), tag}));
  }

  // What the composition cannot build a screen without: ends the process
  // naming the type when it is not registered (a lazy entry is built).
  template <class T>
  T& need(const QString& tag = {}, std::source_location where = std::source_location::current()) {
    T* found = find<T>(tag);
    if (!found) missingNeighbour(typeid(T).name(), where);
    return *found;
  }

  template <class T>
  bool isRegistered(const QString& tag = {}) const {
    return contains(Key{typeid(T), tag});
  }

  // Removes and destroys the instance (close hook first). Permanent entries
  // stay unless force is set. Returns whether something was removed.
  template <class T>
  bool remove(const QString& tag = {}, bool force = false) {
    return removeKey(Key{typeid(T), tag}, force);
  }

  void reset();
  int size() const { return int(entries_.size()); }

 Q_SIGNALS:
  void changed();

 private:
  friend class RouteScope;
  struct Key {
    std::type_index type;
    QString tag;
    bool operator<(const Key& o) const { return type != o.type ? type < o.type : tag < o.tag; }
  };
  struct Entry {
    std::shared_ptr<void> instance;
    Lifecycle* lifecycle = nullptr;
    bool permanent = false;
    quint64 order = 0;
    std::function<Entry()> factory;  // set while lazy and not yet built
  };

  template <class T>
  static Entry makeEntry(T* raw, bool permanent) {
    Entry e;
    e.permanent = permanent;
    e.instance = std::shared_ptr<void>(raw, [](void* p) { delete static_cast<T*>(p); });
    if constexpr (std::is_base_of_v<Lifecycle, T>) e.lifecycle = raw;
    return e;
  }

  void insert(const Key& key, Entry entry);
  void insertLazy(const Key& key, Entry entry);
  void* lookup(const Key& key);
  bool contains(const Key& key) const;
  bool removeKey(const Key& key, bool force);
  void started(const Key& key, Entry& entry);

  FrameScheduler& frames_;
  std::map<Key, Entry> entries_;
  quint64 nextOrder_ = 0;
};

// A route's lifetime: what the route's bindings put is removed (close hook,
// destroy) when the scope ends with the page.
class RouteScope {
 public:
  explicit RouteScope(Container& container) : container_(container) {}
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;
  ~RouteScope() { close(); }

  template <class T>
  T* put(std::unique_ptr<T> instance, const QString& tag = {}) {
    // An instance that outlives the route (registered elsewhere) is reused.
    if (T* existing = container_.find<T>(tag)) return existing;
    T* raw = container_.put<T>(std::move(instance), {tag, false});
    keys_.push_back(Container::Key{typeid(T), tag});
    return raw;
  }

  void close();

 private:
  Container& container_;
  std::vector<Container::Key> keys_;
};

}  // namespace nolu
