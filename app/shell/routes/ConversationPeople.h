#pragma once

#include <memory>

namespace nolu {

class ConversationDirectory;
class Container;

// The conversation list's view of the friend and agent directories, over
// those the container holds; null when it holds neither.
std::shared_ptr<ConversationDirectory> makeConversationDirectory(Container& container);

}  // namespace nolu
