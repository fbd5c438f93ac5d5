#include "shell/routes/ConversationDrafts.h"

#include "conversations/ConversationListController.h"
#include "core/Container.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {

ChatDrafts& chatDraftsOf(Container& container) {
  if (!container.isRegistered<ChatDrafts>())
    container.put(std::make_unique<ChatDrafts>(), {.tag = {}, .permanent = true});
  return *container.find<ChatDrafts>();
}

void giveConversationListDrafts(ConversationListDeps& deps, Container& container) {
  ChatDraftIndex* index = &chatDraftsOf(container).index;
  deps.hasDraft = [index](const QString& sessionId) { return index->hasDraft(sessionId); };
  deps.draftText = [index](const QString& sessionId) { return index->draftText(sessionId); };
}

void followConversationDrafts(ConversationListController& list, const QString& userId, Container& container) {
  ChatDraftIndex& index = chatDraftsOf(container).index;
  if (!userId.trimmed().isEmpty()) {
    if (PreferenceStore* prefs = Platform::app().get<PreferenceStore>()) index.ensureLoadedForUser(prefs, userId);
  }
  QObject::connect(&index, &ChatDraftIndex::revisionChanged, &list, [&list] { list.draftsChanged(); });
}

}  // namespace nolu
