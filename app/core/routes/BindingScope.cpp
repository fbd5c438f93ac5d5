#include "core/routes/BindingScope.h"

namespace nolu {

BindingScope::BindingScope(Container& container, RouteArguments route)
    : container_(container), route_(std::move(route)), scope_(container) {}

QObject* BindingScope::exposed(const QString& key) const {
  if (closed_) return nullptr;
  auto it = exposed_.find(key);
  return it == exposed_.end() ? nullptr : it->second();
}

BindingScope::~BindingScope() {
  close();
  for (std::shared_ptr<void>& instance : kept_) instance.reset();
}

void BindingScope::close(bool keepInstances) {
  if (closed_) return;
  closed_ = true;
  exposed_.clear();
  std::vector<std::shared_ptr<void>>* kept = keepInstances ? &kept_ : nullptr;
  for (auto it = removers_.rbegin(); it != removers_.rend(); ++it) (*it)(kept);
  removers_.clear();
  scope_.close(kept);
}

}  // namespace nolu
