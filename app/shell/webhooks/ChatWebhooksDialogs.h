#pragma once

#include "settings/webhooks/WebhookControllers.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace nolu {

class Container;
class HttpClient;

// A REST client of a settings page or dialog: the API base URL, 10 s to
// connect and to receive, the sign-in's headers.
std::unique_ptr<HttpClient> signedInPageClient(Container& container);

// The app's clipboard, toast and confirmation dialog, for the pages' deps.
void copyTextToClipboard(const QString& text);
void showPageToast(const QString& text, bool error);
QCoro::Task<bool> confirmPageAction(QString title, QString message, QString confirm);

// Opens a chat from a webhook view (the shell's chat page opener).
using WebhookOpenChat = Callback<void(const QString& sessionId, const QString& title, const QString& type)>;

// The webhook views' deps: the app's clock, clipboard, toast and dialogs.
WebhookViewDeps baseWebhookViewDeps(WebhookOpenChat openChat);

// The webhooks of a chat's session (the chat menu's "chat_webhook_manage").
void showChatWebhooksDialog(Container& container, const QString& sessionId, WebhookOpenChat openChat);

}  // namespace nolu
