/*
 * Maps a message to the notification event it stands for, by its sender type first and then by the
 * card parsed from its content.
 */
#include "agent_chat/cards/AgentNotificationEvent.h"

#include "agent_chat/cards/ChatCard.h"

namespace nolu {

QString agentNotificationEventOf(const MessageModel& message) {
  if (message.sender_type != 2) return {};
  const std::optional<ChatMessageCard> card = parseChatMessageCard(message.content);
  // Agent text that holds no card is an ordinary reply, which counts as a finished task.
  if (!card) return QStringLiteral("task_completed");
  switch (card->type) {
    case ChatMessageCardType::execApproval:
      return QStringLiteral("approval_requested");
    case ChatMessageCardType::agentQuestion:
      return QStringLiteral("agent_question");
    case ChatMessageCardType::agentStatus: {
      const QString status = card->text("status");
      if (status == QLatin1String("success")) return QStringLiteral("task_completed");
      if (status == QLatin1String("error")) return QStringLiteral("task_failed");
      // Any other status, such as "pending", raises no event.
      return {};
    }
    default:
      return {};
  }
}

}  // namespace nolu
