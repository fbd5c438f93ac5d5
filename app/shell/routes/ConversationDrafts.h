#pragma once

#include <QString>

namespace nolu {

class ConversationListController;
struct ConversationListDeps;

// The conversation list's draft chips read the chat's draft index: loaded
// for the signed-in user when the list starts, followed as it changes.
void giveConversationListDrafts(ConversationListDeps& deps);
void followConversationDrafts(ConversationListController& list, const QString& userId);

}  // namespace nolu
