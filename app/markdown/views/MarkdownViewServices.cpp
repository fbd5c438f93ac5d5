/*
 * Keeps the dependencies it is given and creates the layout cache only when layouts() is first
 * called.
 */
#include "markdown/views/MarkdownViewServices.h"

#include "markdown/views/MarkdownLayoutCache.h"

namespace nolu {

MarkdownViewServices::MarkdownViewServices(Deps deps, QObject* parent) : QObject(parent), deps_(deps) {}

// Defined here because the unique_ptr needs the complete MarkdownLayoutCache to delete it.
MarkdownViewServices::~MarkdownViewServices() = default;

MarkdownLayoutCache& MarkdownViewServices::layouts() {
  if (!layouts_) layouts_ = std::make_unique<MarkdownLayoutCache>();
  return *layouts_;
}

}  // namespace nolu
