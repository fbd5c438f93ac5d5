/*
 * Builds the chat's card states on first request and keeps them fed with the cards on show. The
 * first function gives the states callbacks into the chat's other controllers, then wires
 * approval, echo and translation signals to them. The second walks the view model's messages,
 * picks the card to show for each and passes the list on. It runs whenever the view model is
 * announced and does nothing until the states exist.
 */
#include "chat/ChatCtrl.h"

#include "agent_chat/cardviews/ChatCardStates.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatScrollSurface.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/view/ChatRowRules.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "im/send/SendRoad.h"

#include <QQuickItem>

namespace nolu {

// The cards of the chat's window and their states, made on first use. The
// card views reach the chat only through the host below: its card actions,
// the approvals it answered, the folder picker of the message's agent, the
// card link opener and, for inputs inside cards, the viewport's managed
// inputs (so a focused card input stays in view).
ChatCardStates& ChatCtrl::cardStates() {
  if (cardStates_) return *cardStates_;
  const ChatServices& s = services_;
  ChatCardHost host{
      .clock = clock(),
      .runAction = [this](ChatMessageCardAction action) { return actions().runCardActionFor(std::move(action)); },
      .openCard = [this](const QString& msgId) { actions().openCard(msgId); },
      .isApprovalPending = [this](const QString& id) { return actions().isApprovalPending(id); },
      .canBrowse = [this](const QString& msgId) { return !actions().cardBrowseAgentId(msgId).isEmpty(); },
      .browseDirectory =
          [this](QString msgId) { return actions().pickRemoteOutputDirectory(actions().cardBrowseAgentId(msgId)); },
      .openUrl = [links = s.links](QString url) { return links->openCardUrl(std::move(url)); },
      .confirm =
          [](QString title, QString message, QString confirm, QString cancel, bool destructive) {
            // The host passes title, message, confirm, cancel, while the dialog takes message,
            // title, cancel, confirm. All four are strings, so the compiler does not catch a
            // swapped pair.
            return showConfirmDialog(std::move(message), std::move(title), std::move(cancel), std::move(confirm),
                                     destructive);
          },
      .clipboard = s.clipboard,
      .thinking = s.thinkingCollapse,
      .drafts = s.openSessionDrafts,
      .inputBinding =
          [this](const QString& msgId) {
            // Each callback holds the target by value, as the binding is used after this call
            // returns. The message id identifies the input throughout, while its key may change
            // through updateTargetKey.
            const ChatManagedInputTarget target{ChatManagedInputKind::messageCard, msgId};
            CardInputBinding b{
                .registerKey = [this, target](const QString& key) { lifecycle().registerManagedInput(target, key); },
                .unregister = [this, target] { lifecycle().unregisterManagedInput(target); },
                .updateTargetKey = [this,
                                    target](const QString& key) { lifecycle().updateManagedInputKey(target, key); },
                .setFocused =
                    [this, target](bool focused) {
                      // A card's input takes over from the composer.
                      if (focused) composer().closeAttachmentPanel();
                      lifecycle().onManagedInputFocusChanged(target, focused);
                    },
                .placeItem =
                    [this](const QString& key, QQuickItem* item) {
                      // Without a surface the request is dropped.
                      if (surface_) surface_->placeInput(key, item);
                    },
                .removeItem =
                    [this](const QString& key) {
                      if (surface_) surface_->removeInput(key);
                    },
            };
            return b;
          },
      .agentName = [this](const QString& agentId) { return agentNameOf(agentId); },
  };
  cardStates_ = new ChatCardStates(std::move(host), this);
  connect(&actions(), &ChatActionsCtrl::approvalsChanged, cardStates_, &ChatCardStates::approvalsChanged);
  // One handler makes both calls, so their order does not hang on the order of two connections.
  connect(&messaging().sendRoad, &SendRoad::echoSettled, cardStates_, [this](const QString& id, bool accepted) {
    // The chat frees a refused approval first, so its card sees it open.
    actions().answerSettled(id, accepted);
    cardStates_->answerSettled(id, accepted);
  });
  connect(&s.translations.get(), &Translations::changed, cardStates_, &ChatCardStates::refreshTexts);
  // Cards already in the window get their states now. This must follow the assignment of
  // cardStates_, since the sync returns at once while that is null.
  syncCardStates();
  return *cardStates_;
}

void ChatCtrl::syncCardStates() {
  if (!cardStates_) return;
  const ChatViewModel& vm = viewModel();
  const QSet<QString> agents = sessionAgentIds();
  std::vector<ChatCardStates::Shown> shown;
  for (std::size_t i = 0; i < vm.messages.size(); ++i) {
    const MessageModel& m = vm.messages[i];
    if (vm.displayGroups.hiddenIndexes.contains(int(i)) || isHiddenChatMessage(m, agents)) continue;
    const auto replaced = vm.displayGroups.replacementCards.find(int(i));
    // A replacement card goes before the message's own. The size test covers a cards list shorter
    // than the messages: with 5 messages and 3 cards, index 4 has a card only if it is replaced.
    const ChatMessageCard* card = replaced != vm.displayGroups.replacementCards.end() ? &replaced->second
                                  : i < vm.cards.size() && vm.cards[i]                ? &*vm.cards[i]
                                                                                      : nullptr;
    if (card) shown.push_back({m.msg_id, *card, isOwnMessage(m, ownId())});
  }
  cardStates_->sync(shown);
}

}  // namespace nolu
