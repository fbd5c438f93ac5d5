#pragma once

#include "im/send/SessionActivities.h"
#include "im/sessionargs/ChatSessionArguments.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace nolu {

// The app-wide entry that opens the chat page of a session. Completes when
// the page it pushed is closed (with its result), or at once with nothing
// when nothing was opened: a blank id, the same chat already on top, or a
// navigator that declined. The chat left behind has its draft flushed; one
// that is not a chat page's (opened from another route) is closed first,
// and a chat under a pushed chat becomes the open session again when the
// pushed one closes.
// With `focusMsgId` the chat opens at that message (a search result).
QCoro::Task<QVariant> openChatPage(QString sessionId, QString title, QString type = QStringLiteral("private"),
                                   QList<MentionMember> initialGroupAvatarMembers = {}, QString focusMsgId = {});

// The same, for openers that hold the chat's arguments; nothing waits for
// the page.
void openChatFromArguments(const ChatSessionArguments& args);

}  // namespace nolu
