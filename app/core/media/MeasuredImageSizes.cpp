/*
 * Pairs a hash for lookup with a list for age; remember() moves a URL to the front and drops the
 * oldest past the cap, while find() leaves the order alone.
 */
#include "core/media/MeasuredImageSizes.h"

namespace nolu {

MeasuredImageSizes& MeasuredImageSizes::app() {
  static MeasuredImageSizes sizes;
  return sizes;
}

std::optional<QSize> MeasuredImageSizes::find(const QString& url) const {
  auto it = sizes_.constFind(url);
  if (it == sizes_.constEnd()) return std::nullopt;
  return it->first;
}

void MeasuredImageSizes::remember(const QString& url, QSize size) {
  if (url.isEmpty() || size.isEmpty()) return;
  auto it = sizes_.find(url);
  if (it != sizes_.end()) {
    order_.erase(it->second);
    sizes_.erase(it);
  }
  order_.push_front(url);
  // A list iterator stays valid while other nodes come and go, so it can erase this node later
  // without a search.
  sizes_.insert(url, {size, order_.begin()});
  while (int(order_.size()) > kCapacity) {
    sizes_.remove(order_.back());
    order_.pop_back();
  }
}

void MeasuredImageSizes::clear() {
  sizes_.clear();
  order_.clear();
}

}  // namespace nolu
