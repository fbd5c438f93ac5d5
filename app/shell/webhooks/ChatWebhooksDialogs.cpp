/*
 * Connects the webhook views to the app's HTTP client, clipboard, toast and dialogs.
 * baseWebhookViewDeps bundles the small free functions with a help dialog and the caller's chat
 * opener. showChatWebhooksDialog gives that bundle and a signed-in client to a new controller,
 * starts its load, and tells it when the dialog has closed.
 */
#include "shell/webhooks/ChatWebhooksDialogs.h"

#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/platform/Clipboard.h"
#include "core/platform/Platform.h"
#include "core/toast/ToastService.h"
#include "settings/webhooks/SessionWebhooks.h"

namespace nolu {

// The caller owns the client; the sign-in service is handed a plain pointer to it. With no
// AuthService registered the client is returned all the same, without the sign-in attached.
std::unique_ptr<HttpClient> signedInPageClient(Container& c) {
  std::unique_ptr<HttpClient> client = createApiHttpClient(Clock::app());
  if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(client.get());
  return client;
}

void copyTextToClipboard(const QString& text) {
  if (Clipboard* clipboard = Platform::app().get<Clipboard>()) clipboard->setText(text);
}

void showPageToast(const QString& text, bool error) { showToast(text, error); }

// showConfirmDialog takes the message before the title, the reverse of this signature. Both are
// QString, so a mix-up would compile. The texts are taken by value because the coroutine may
// outlive the caller's strings.
QCoro::Task<bool> confirmPageAction(QString title, QString message, QString confirm) {
  co_return co_await showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirm), true);
}

WebhookViewDeps baseWebhookViewDeps(WebhookOpenChat openChat) {
  // Designated initializers have to follow the order in which WebhookViewDeps declares its fields.
  // The helpers carry no state of their own; openChat is the one part that comes from the caller.
  WebhookViewDeps deps{
      .clock = Clock::app(),
      .copyText = &copyTextToClipboard,
      .confirmDelete = &confirmPageAction,
      .toast = &showPageToast,
      .showHelp = [](QString document) -> QCoro::Task<bool> {
        const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/WebhookHelpContent.qml"));
        QVariantMap properties;
        properties.insert(QStringLiteral("document"), document);
        const QVariantList actions{
            QVariantMap{{QStringLiteral("text"), i18n("chat_webhook_help_copy_doc")}, {QStringLiteral("value"), true}},
            QVariantMap{{QStringLiteral("text"), i18n("chat_webhook_close")}, {QStringLiteral("value"), false}}};
        const std::optional<QVariant> chosen = co_await showSizedAppDialog(i18n("chat_webhook_help_title"), content,
                                                                           actions, AppDialogSize::wide, properties);
        // True means the copy button was chosen. The close button carries false, and a dialog that
        // ends without a value gives false too.
        co_return chosen && chosen->toBool();
      },
      .openChat = std::move(openChat),
  };
  return deps;
}

void showChatWebhooksDialog(Container& c, const QString& sessionId, WebhookOpenChat openChat) {
  auto* controller =
      new ChatWebhooksDialogController(sessionId, std::make_unique<SessionWebhooksClient>(signedInPageClient(c)),
                                       baseWebhookViewDeps(std::move(openChat)));
  // The load is started before the dialog is shown, so the content opens on a controller that is
  // already fetching.
  controller->reload();
  // The controller is a parameter, not a capture: the closure is a temporary that dies at the end
  // of this statement, while a parameter is copied into the coroutine's frame and survives the
  // wait. The pointer must stay valid until dialogClosed(), so nothing may delete the controller
  // earlier.
  [](ChatWebhooksDialogController* owned) -> QCoro::Task<> {
    const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/ChatWebhooksDialog.qml"));
    QVariantMap properties;
    properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(owned));
    co_await showAppDialog(content, properties);
    owned->dialogClosed();
  }(controller);
}

}  // namespace nolu
