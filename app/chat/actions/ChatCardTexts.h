#pragma once

#include "agent_chat/cards/ChatCard.h"

#include <QString>
#include <optional>

namespace nolu {

// URI component encoding: UTF-8, everything but letters, digits and
// - _ . ! ~ * ' ( ) percent-encoded.
QString encodeUriComponent(const QString& text);

// The one-line preview of a card (also its link title) and what "copy"
// puts on the clipboard for a card message.
QString cardPreviewLine(const ChatMessageCard& card);
QString cardCopyText(const ChatMessageCard& card);
QString conversationCardTitle(const ChatMessageCard& card);
QString userProfileCardName(const ChatMessageCard& card);

// The message text that shares a conversation as a card: "[" + its preview
// line + "](" + its card link + ")". Inputs are trimmed; none when the id or
// title is empty or the type is neither "group" nor "private".
std::optional<QString> conversationCardText(const QString& sessionId, const QString& sessionType, const QString& title,
                                            const QString& peerId, const QString& peerNickname,
                                            const QString& avatarUrl);

// Exec approval cards.
bool isKnownApprovalDecision(const QString& decision);
// The trimmed decision is one the card lists (and a decision we know).
bool approvalAllowsDecision(const ChatMessageCard& card, const QString& decision);
QString approvalCommandIdOrFallback(const ChatMessageCard& card);
// The text a decision is sent as. Built only from the approval's ids and the
// decision: a card's own command texts are never sent, since a card is only
// a link in someone's message. None when the decision is not allowed or the
// identifiers are empty.
std::optional<QString> approvalResolutionText(const ChatMessageCard& card, const QString& decision);

}  // namespace nolu
