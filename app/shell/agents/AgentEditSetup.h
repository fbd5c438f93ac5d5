#pragma once

#include <QVariant>
#include <memory>

namespace nolu {

class AgentEditController;
class Container;

// The agent edit page's controller over the program's services: categories,
// feature flags, friends for the "@" references, the avatar picker and
// cropper, the clipboard, links through the app's link check.
std::unique_ptr<AgentEditController> makeAgentEditController(Container& container, const QVariant& arguments);

}  // namespace nolu
