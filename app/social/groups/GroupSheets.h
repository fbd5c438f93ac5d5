#pragma once

#include "social/groups/GroupSheetControllers.h"

#include <QCoroTask>
#include <QPointer>

namespace nolu {

class ChatCtrl;

// The group sheets of an open chat, each shown as an app dialog over the
// chat page for as long as the user keeps it.

// The members sheet: a refresh of the group starts, the sheet opens at once
// and follows it.
QCoro::Task<> showGroupMembersSheet(QPointer<ChatCtrl> chat, GroupSheetDeps deps);
// The invite sheet; nothing when I may not invite.
QCoro::Task<> showInviteMembersSheet(QPointer<ChatCtrl> chat, GroupSheetDeps deps);
// The runtime settings, after a refresh of the group (the switches start
// from what the server says now).
QCoro::Task<> openGroupRuntimeSettings(QPointer<ChatCtrl> chat, GroupSheetDeps deps);
// My group nickname: the prompt, then the request and its toast.
QCoro::Task<> promptGroupNickname(QPointer<ChatCtrl> chat, GroupSheetDeps deps);

}  // namespace nolu
