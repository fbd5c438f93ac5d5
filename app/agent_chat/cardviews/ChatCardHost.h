#pragma once

#include "agent_chat/cards/ChatCard.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QQuickItem;

namespace nolu {

class ChatThinkingCollapseService;
class Clipboard;
class Clock;
class OpenSessionDrafts;

// The chat's handle on a card's text inputs (one per message): the chat
// keeps a focused input in view and takes the focus off its composer.
struct CardInputBinding {
  // The card's element that stands for it while no input has the focus.
  Callback<void(const QString& layoutKey)> registerKey;
  Callback<void()> unregister;
  Callback<void(const QString& layoutKey)> updateTargetKey;
  Callback<void(bool focused)> setFocused;
  // The items the keys name, so the chat can find them on screen.
  Callback<void(const QString& layoutKey, QQuickItem* item)> placeItem;
  Callback<void(const QString& layoutKey)> removeItem;
};

// What the cards of one chat use of it.
struct ChatCardHost {
  Clock& clock;
  // The chat's card-action entry.
  Callback<QCoro::Task<ChatMessageCardActionResult>(ChatMessageCardAction action)> runAction;
  // Opens what a profile or conversation card shows.
  Callback<void(const QString& msgId)> openCard;
  // An approval this chat already answered and whose outcome has not come.
  Callback<bool(const QString& approvalId)> isApprovalPending;
  // The folder picker on the host of the message's agent; false when the
  // chat can name no agent for the message.
  Callback<bool(const QString& msgId)> canBrowse;
  Callback<QCoro::Task<std::optional<QString>>(QString msgId)> browseDirectory;
  // Opens a card's web address after the link check; true when it opened.
  Callback<QCoro::Task<bool>(QString url)> openUrl;
  // A modal question; true only when confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirm, QString cancel, bool destructive)>
      confirm;
  Ref<Clipboard> clipboard;
  // The shared fold of thinking cards.
  Ref<ChatThinkingCollapseService> thinking;
  // The drafts of open-session cards (process-wide).
  Ref<OpenSessionDrafts> drafts;
  Callback<CardInputBinding(const QString& msgId)> inputBinding;
  // The name the chat knows an agent by; empty when it knows none.
  Callback<QString(const QString& agentId)> agentName;
};

}  // namespace nolu
