#pragma once

#include "agent_chat/cards/ChatCard.h"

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
// keeps a focused input in view and takes the focus off its composer. Empty
// functions: the card stands outside a chat.
struct CardInputBinding {
  // The card's element that stands for it while no input has the focus.
  std::function<void(const QString& layoutKey)> registerKey{};
  std::function<void()> unregister{};
  std::function<void(const QString& layoutKey)> updateTargetKey{};
  std::function<void(bool focused)> setFocused{};
  // The items the keys name, so the chat can find them on screen.
  std::function<void(const QString& layoutKey, QQuickItem* item)> placeItem{};
  std::function<void(const QString& layoutKey)> removeItem{};
  explicit operator bool() const { return bool(registerKey); }
};

// What the cards of one chat use of it. Every function may be empty: a card
// shown without a chat keeps its content and has no working actions.
struct ChatCardHost {
  Clock& clock;
  // The chat's card-action entry.
  std::function<QCoro::Task<ChatMessageCardActionResult>(ChatMessageCardAction action)> runAction{};
  // Opens what a profile or conversation card shows.
  std::function<void(const QString& msgId)> openCard{};
  // An approval this chat already answered and whose outcome has not come.
  std::function<bool(const QString& approvalId)> isApprovalPending{};
  // The folder picker on the host of the message's agent; none when the
  // chat can name no agent for the message.
  std::function<bool(const QString& msgId)> canBrowse{};
  std::function<QCoro::Task<std::optional<QString>>(QString msgId)> browseDirectory{};
  // Opens a card's web address after the link check; true when it opened.
  std::function<QCoro::Task<bool>(QString url)> openUrl{};
  // A modal question; true only when confirmed.
  std::function<QCoro::Task<bool>(QString title, QString message, QString confirm, QString cancel, bool destructive)>
      confirm{};
  Clipboard* clipboard = nullptr;
  // The shared fold of thinking cards; none: each card folds on its own.
  ChatThinkingCollapseService* thinking = nullptr;
  // The drafts of open-session cards (process-wide); none: no drafts.
  OpenSessionDrafts* drafts = nullptr;
  std::function<CardInputBinding(const QString& msgId)> inputBinding{};
};

}  // namespace nolu
