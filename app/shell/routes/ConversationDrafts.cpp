/*
 * Keeps one permanent set of chat drafts in the container and lets the conversation list read its
 * index. Both list functions reach the set through chatDraftsOf, so the list reads the very index
 * that the chats are given.
 */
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

namespace {

class IndexDrafts final : public ConversationDraftSource {
 public:
  explicit IndexDrafts(const ChatDraftIndex& index) : index_(index) {}
  bool hasDraft(const QString& sessionId) const override { return index_.hasDraft(sessionId); }
  QString draftText(const QString& sessionId) const override { return index_.draftText(sessionId); }

 private:
  const ChatDraftIndex& index_;
};

}  // namespace

std::shared_ptr<const ConversationDraftSource> conversationListDrafts(Container& container) {
  return std::make_shared<IndexDrafts>(chatDraftsOf(container).index);
}

void followConversationDrafts(ConversationListController& list, const QString& userId, Container& container) {
  ChatDraftIndex& index = chatDraftsOf(container).index;
  // A blank user id or a missing store skips only the load; the list still follows later changes.
  if (!userId.trimmed().isEmpty()) {
    if (PreferenceStore* prefs = Platform::app().get<PreferenceStore>()) index.ensureLoadedForUser(prefs, userId);
  }
  // The list is the context object, so the connection ends with it. Each call adds another
  // connection, so follow a list once.
  QObject::connect(&index, &ChatDraftIndex::revisionChanged, &list, [&list] { list.draftsChanged(); });
}

}  // namespace nolu
