/*
 * Keeps instances in a map by key and drives their hooks. Registering an instance, or first
 * looking up a lazy entry, leads to started(), which calls onInit at once and queues onReady with
 * the frame scheduler; removeKey() calls onClose before it drops the instance. A rising order
 * number given at registration decides the closing order.
 */
#include "core/Container.h"

#include "core/FrameScheduler.h"

#include <QPointer>
#include <algorithm>

namespace nolu {
namespace {
Container* g_appContainer = nullptr;
}

Container::Container(FrameScheduler& frames, QObject* parent) : QObject(parent), frames_(frames) {}

Container::~Container() {
  // Close newest first, permanent ones included.
  while (!entries_.empty()) {
    // Searched again on each pass because a close hook may add or remove entries.
    auto newest = std::max_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    removeKey(newest->first, true);
  }
}

Container& Container::app() {
  if (g_appContainer) return *g_appContainer;
  static Container* fallback = new Container(FrameScheduler::app());
  return *fallback;
}

void Container::setApp(Container* container) { g_appContainer = container; }

void Container::insert(const Key& key, Entry entry) {
  // A second registration of the same key replaces the first.
  removeKey(key, true);
  entry.order = nextOrder_++;
  auto& stored = entries_[key] = std::move(entry);
  // The map reference stays valid even if onInit registers other keys.
  started(key, stored);
  Q_EMIT changed();
}

void Container::insertLazy(const Key& key, Entry entry) {
  removeKey(key, true);
  entry.order = nextOrder_++;
  entries_[key] = std::move(entry);
  Q_EMIT changed();
}

void Container::started(const Key& key, Entry& entry) {
  if (!entry.lifecycle) return;
  entry.lifecycle->onInit();
  std::weak_ptr<void> weak = entry.instance;
  Lifecycle* lifecycle = entry.lifecycle;
  QPointer<Container> self(this);
  frames_.afterNextFrame([self, weak, lifecycle, key] {
    // Only when the same instance is still registered.
    if (!self) return;
    auto it = self->entries_.find(key);
    if (it == self->entries_.end() || it->second.instance != weak.lock()) return;
    lifecycle->onReady();
  });
}

void* Container::lookup(const Key& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  if (it->second.factory) {
    auto factory = std::move(it->second.factory);
    Entry built = factory();
    // The place from registration is kept: an entry registered as 3 but built after 7 still closes
    // after 7.
    built.order = it->second.order;
    it->second = std::move(built);
    started(key, it->second);
  }
  return it->second.instance.get();
}

bool Container::contains(const Key& key) const { return entries_.count(key) > 0; }

bool Container::removeKey(const Key& key, bool force) {
  auto it = entries_.find(key);
  if (it == entries_.end() || (it->second.permanent && !force)) return false;
  // Taken out of the map before onClose, so a hook that looks up this key no longer finds the
  // closing instance. The key may refer to the erased node itself, so it must not be read after
  // the erase.
  Entry entry = std::move(it->second);
  entries_.erase(it);
  if (entry.lifecycle) entry.lifecycle->onClose();
  entry.instance.reset();
  Q_EMIT changed();
  return true;
}

void Container::reset() {
  std::vector<std::pair<Key, quint64>> doomed;
  // Keys are collected first because removeKey() erases from the map being walked; one that
  // another entry's hook has already removed is skipped.
  for (const auto& [key, entry] : entries_) {
    if (!entry.permanent) doomed.emplace_back(key, entry.order);
  }
  std::sort(doomed.begin(), doomed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [key, order] : doomed) removeKey(key, false);
}

void RouteScope::close() {
  // Newest first, as the page's own objects were created.
  for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) container_.removeKey(*it, true);
  // Emptied so that the destructor's call after an explicit close() removes nothing more.
  keys_.clear();
}

}  // namespace nolu
