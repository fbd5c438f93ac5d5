/*
 * Holds what one route's binding registered and undoes it once: exposed keys first, then the
 * removers in reverse, then the RouteScope.
 */
#include "core/routes/BindingScope.h"

namespace nolu {

BindingScope::BindingScope(Container& container, RouteArguments route)
    : container_(container), route_(std::move(route)), scope_(container) {}

QObject* BindingScope::exposed(const QString& key) const {
  if (closed_) return nullptr;
  auto it = exposed_.find(key);
  return it == exposed_.end() ? nullptr : it->second();
}

QStringList BindingScope::exposedKeys() const {
  QStringList keys;
  for (const auto& [key, find] : exposed_) keys << key;
  return keys;
}

void BindingScope::close() {
  if (closed_) return;
  // Set before the removers run, so a nested close() or exposed() from one of them returns at
  // once.
  closed_ = true;
  exposed_.clear();
  for (auto it = removers_.rbegin(); it != removers_.rend(); ++it) (*it)();
  removers_.clear();
  scope_.close();
}

}  // namespace nolu
