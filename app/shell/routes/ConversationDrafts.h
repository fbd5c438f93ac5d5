#pragma once

#include "chat/composer/ChatDraftIndex.h"

#include <QString>
#include <memory>

namespace nolu {

class Container;
class ConversationListController;
class ConversationDraftSource;

// The drafts of the program's chats, held by its container for the life of
// the process (sign-out keeps them: they are kept by user): what a chat
// restores without reading the store, and the index behind the list's
// draft chips. One program, one set: a second program in the same process
// (a test) starts with none.
struct ChatDrafts {
  ChatDraftMemory memory;
  ChatDraftIndex index;
};
ChatDrafts& chatDraftsOf(Container& container);

// The conversation list's draft chips read the chat's draft index: loaded
// for the signed-in user when the list starts, followed as it changes.
std::shared_ptr<const ConversationDraftSource> conversationListDrafts(Container& container);
void followConversationDrafts(ConversationListController& list, const QString& userId, Container& container);

}  // namespace nolu
