#pragma once

#include "agent_chat/cards/ChatCard.h"

#include <QString>

namespace nolu {

// The one-line preview of a card (also its link title when the client
// writes one) and what "copy" puts on the clipboard for a card message.
QString cardPreviewLine(const ChatMessageCard& card);
QString cardCopyText(const ChatMessageCard& card);
QString conversationCardTitle(const ChatMessageCard& card);
QString userProfileCardName(const ChatMessageCard& card);

}  // namespace nolu
