#pragma once

#include "agent_chat/cards/CardTexts.h"
#include "agent_chat/cards/ChatCard.h"
#include "core/text/PercentCodec.h"

#include <QString>
#include <optional>

namespace nolu {

// Exec approval cards.
// The trimmed decision is one the card lists (and a decision we know).
bool approvalAllowsDecision(const ChatMessageCard& card, const QString& decision);
QString approvalCommandIdOrFallback(const ChatMessageCard& card);
// The text a decision is sent as. Built only from the approval's ids and the
// decision: a card's own command texts are never sent, since a card is only
// a link in someone's message. None when the decision is not allowed or the
// identifiers are empty.
std::optional<QString> approvalResolutionText(const ChatMessageCard& card, const QString& decision);

}  // namespace nolu
