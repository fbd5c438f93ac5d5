/*
 * Shows an in-app banner for an approval request, using the card parsed from the message and the
 * session it belongs to.
 */
#include "agent_chat/cards/ApprovalBanner.h"

#include "agent_chat/cards/ChatCard.h"
#include "core/banner_inapp/InAppNotificationService.h"
#include "core/i18n/Translations.h"

namespace nolu {

bool showApprovalRequestBanner(const QString& content, const QString& sessionId, const QString& sessionType,
                               InAppNotificationService* banners) {
  if (!banners) return false;
  const auto card = parseCardFromMessageLink(content);
  const auto* approval = card ? card->as<ExecApprovalCard>() : nullptr;
  // Covers both text that is no card and a card of another type.
  if (!approval) return false;
  // A blank session type is shown as "private", so the banner always gets a type.
  const QString type = sessionType.trimmed().isEmpty() ? QStringLiteral("private") : sessionType.trimmed();
  banners->show(sessionId, type, approval->command, i18n("notification_approval_request"));
  return true;
}

}  // namespace nolu
