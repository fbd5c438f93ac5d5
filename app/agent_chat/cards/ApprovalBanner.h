#pragma once

#include <QString>

namespace nolu {

class InAppNotificationService;

// An agent's approval request pushed into a session not on screen raises the
// in-app banner: the request's title and the command it asks to run. The
// caller has checked the sender and the session; the text must be an exec
// approval card. False when nothing was shown (no banner service, no card).
bool showApprovalRequestBanner(const QString& content, const QString& sessionId, const QString& sessionType,
                               InAppNotificationService* banners);

}  // namespace nolu
