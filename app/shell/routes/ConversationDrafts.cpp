#include "shell/routes/ConversationDrafts.h"

#include "chat/composer/ChatDraftIndex.h"
#include "conversations/ConversationListController.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {

void giveConversationListDrafts(ConversationListDeps& deps) {
  deps.hasDraft = [](const QString& sessionId) { return ChatDraftIndex::app().hasDraft(sessionId); };
}

void followConversationDrafts(ConversationListController& list, const QString& userId) {
  ChatDraftIndex& index = ChatDraftIndex::app();
  if (!userId.trimmed().isEmpty()) {
    if (PreferenceStore* prefs = Platform::app().get<PreferenceStore>()) index.ensureLoadedForUser(prefs, userId);
  }
  QObject::connect(&index, &ChatDraftIndex::revisionChanged, &list, [&list] { list.draftsChanged(); });
}

}  // namespace nolu
