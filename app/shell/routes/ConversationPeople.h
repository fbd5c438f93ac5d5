#pragma once

#include <memory>

namespace nolu {

class ConversationDirectory;
class Container;
class LocalSearchPeople;

// The conversation list's view of the friend and agent directories, over
// those the container holds; null when it holds neither.
std::shared_ptr<ConversationDirectory> makeConversationDirectory(Container& container);
// The search page's people: the signed-in user, then the friends, profiles
// and agents those directories know.
std::unique_ptr<LocalSearchPeople> makeLocalSearchPeople(Container& container);

}  // namespace nolu
