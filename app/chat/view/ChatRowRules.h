#pragma once

#include "chat/ChatViewModel.h"
#include "core/i18n/ChatTimeLabel.h"
#include "core/wiring/Callback.h"
#include "im/records/MessageModel.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class Translations;

// Whether a message can be picked in multi-select: not a system notice, not
// streaming or still sending, and with a text.
bool chatMessageCanBeSelected(const MessageModel& message, const QSet<QString>& streamingIds);

// Whether a row continues the previous sender's group.
QString senderContinuityKey(const MessageModel& message, const QString& ownUserId);

// The label key of an agent delivery status (exact match), none when the
// status shows no label.
std::optional<QString> agentDeliveryLabelKey(const QString& status);

// The mark of an own message whose delivery to its agent goes well: the
// status itself when it is "queued", "received" or "responded" and the
// delivery rules show it (`shown`); "" otherwise, and while the message is
// still sending or failed to send (failures show in the status line).
QString agentDeliveryMark(bool own, const QString& sendStatus, const QString& deliveryStatus, bool shown);
// The text a screen reader and the mark's tooltip give for a mark.
QString agentDeliveryMarkText(const QString& mark);

// What the delivery rules read of the chat besides the message.
struct ChatDeliveryContext {
  bool isGroup = false;
  QSet<QString> agentMemberIds;
  qint64 nowMs = 0;
  // The session's agent output state for a message's run is still active.
  Callback<bool(const MessageModel&)> agentRunActive;
};

bool isAgentDeliveryStatusHeld(const MessageModel& message, const QString& status, const ChatDeliveryContext& ctx);
bool mentionsAgentMember(const MessageModel& message, const ChatDeliveryContext& ctx);
bool showsAgentDeliveryStatus(const MessageModel& message, bool laterNonUserMessage, const ChatDeliveryContext& ctx);
// The mark (clock, ticks) under an own message: where the status shows, and
// in a group also under a message an agent took without being mentioned
// (queued, received, responded; a failure stays unmarked there).
bool showsAgentDeliveryMark(const MessageModel& message, bool laterNonUserMessage, const ChatDeliveryContext& ctx);
bool isDeliveryFailureShown(const MessageModel& message, bool laterNonUserMessage, const ChatDeliveryContext& ctx);
// Whether an agent run state map ("state", "trigger_msg_id") is still
// working on this message.
bool isAgentRunActiveFor(const MessageModel& message, const std::optional<Json>& runState);

// An approval command typed as text ("/approve <id> ...").
bool isApprovalCommandText(const QString& text);
// A row that takes no space: the texts isHiddenChatText names, except that
// an approval command is hidden only when one of the session's own agents
// sent it, so nobody can hide a message of theirs by phrasing it so.
bool isHiddenChatMessage(const MessageModel& message, const QSet<QString>& sessionAgentIds);

// The notice of an open-session link with a working directory, else "".
QString bindDirectoryNoticeOf(const Translations& texts, const QString& text);

// Radii of a bubble: 12 everywhere but the top corner on the sender's side.
struct BubbleCornerRadii {
  int topLeft = 12;
  int topRight = 12;
  int bottomLeft = 12;
  int bottomRight = 12;
};
BubbleCornerRadii bubbleCornerRadii(bool own);

// The status line under an own message.
enum class ChatStatusKind { none, muted, error };
struct ChatStatusLine {
  ChatStatusKind kind = ChatStatusKind::none;
  QString text;
  bool retry = false;
};
ChatStatusLine chatStatusLine(bool own, const QString& status, const std::optional<QString>& deliveryLabel,
                              bool deliveryFailure);

}  // namespace nolu
