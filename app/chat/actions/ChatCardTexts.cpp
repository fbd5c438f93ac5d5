#include "chat/actions/ChatCardTexts.h"

#include "core/text/PercentCodec.h"

namespace nolu {

bool approvalAllowsDecision(const ChatMessageCard& card, const QString& decision) {
  const auto* approval = card.as<ExecApprovalCard>();
  return approval && approval->allowsDecision(decision.trimmed());
}

QString approvalCommandIdOrFallback(const ChatMessageCard& card) {
  for (const char* key : {"approval_command_id", "approval_slug", "approval_id"}) {
    const QString v = card.text(key);
    if (!v.isEmpty()) return v;
  }
  return QString();
}

std::optional<QString> approvalResolutionText(const ChatMessageCard& card, const QString& decision) {
  if (!approvalAllowsDecision(card, decision)) return std::nullopt;
  const QString approvalId = card.text("approval_id");
  const QString commandId = approvalCommandIdOrFallback(card);
  if (approvalId.isEmpty() || commandId.isEmpty()) return std::nullopt;
  return QStringLiteral("[[exec-approval-resolution|approval_id=") + encodeUriComponent(approvalId) +
         QStringLiteral("|approval_command_id=") + encodeUriComponent(commandId) + QStringLiteral("|decision=") +
         encodeUriComponent(decision.trimmed()) + QStringLiteral("]]");
}

}  // namespace nolu
