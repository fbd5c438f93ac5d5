#include "social/groups/GroupSheets.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"

#include <QUrl>
#include <memory>

namespace nolu {
namespace {

QUrl groupSheetUrl(const char* file) { return QUrl(QStringLiteral("qrc:/Nolu/Social/qml/") + QLatin1String(file)); }

// Shows a sheet over its controller; the controller hears when it went away
// and goes after the dialog's content.
template <class Controller>
QCoro::Task<std::optional<QVariant>> showGroupSheet(const char* file, Controller* controller) {
  QVariantMap properties;
  properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller));
  QPointer<Controller> held(controller);
  const std::optional<QVariant> result = co_await showAppDialog(groupSheetUrl(file), std::move(properties));
  if (held) {
    held->sheetClosed();
    held->deleteLater();
  }
  co_return result;
}

}  // namespace

QCoro::Task<> showGroupMembersSheet(QPointer<ChatCtrl> chat, GroupSheetDeps deps) {
  if (!chat) co_return;
  chat->group().refreshSessionDetail();
  // Made before the await, not inside it: GCC 12 destroys temporaries of a
  // co_await's expression twice, and the lambda's reference to the chat went
  // twice with them (its reference block was freed while still in use).
  auto* controller = new GroupMembersController(chat, deps, [chat, deps] { showInviteMembersSheet(chat, deps); });
  co_await showGroupSheet("GroupMembersSheet.qml", controller);
}

QCoro::Task<> showInviteMembersSheet(QPointer<ChatCtrl> chat, GroupSheetDeps deps) {
  if (!chat || !chat->group().canInviteMembers()) co_return;
  auto* controller = new InviteMembersController(chat, std::move(deps));
  co_await showGroupSheet("InviteMembersSheet.qml", controller);
}

QCoro::Task<> openGroupRuntimeSettings(QPointer<ChatCtrl> chat, GroupSheetDeps deps) {
  if (!chat) co_return;
  co_await chat->group().refreshSessionDetail();
  if (!chat) co_return;
  auto* controller = new GroupRuntimeSettingsController(chat, std::move(deps));
  co_await showGroupSheet("GroupRuntimeSettingsDialog.qml", controller);
}

QCoro::Task<> promptGroupNickname(QPointer<ChatCtrl> chat, GroupSheetDeps deps) {
  if (!chat) co_return;
  QString shown = chat->group().myGroupNickname();
  // A nickname the server refused is offered again as typed.
  for (;;) {
    QVariantMap properties;
    properties.insert(QStringLiteral("initialText"), shown);
    auto asking = showAppDialog(groupSheetUrl("GroupNicknameDialog.qml"), std::move(properties));
    const std::optional<QVariant> typed = co_await std::move(asking);
    if (!typed || !chat) co_return;
    // As typed: an empty nickname clears it.
    auto setting = chat->group().setMyGroupNickname(typed->toString());
    const bool ok = co_await std::move(setting);
    deps.toast(ok ? i18n("chat_group_nickname_set_success") : i18n("chat_group_nickname_set_failed"), !ok);
    if (ok || !chat) co_return;
    shown = typed->toString();
  }
}

}  // namespace nolu
