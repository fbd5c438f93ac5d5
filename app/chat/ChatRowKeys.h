#pragma once

#include "im/records/MessageModel.h"

#include <QString>

namespace nolu {

// The row key of a message: "c:" + client id, else "m:" + message id, else
// "f:" + sender type, sender id, creation time and the content's first 24
// characters. Rows, anchors, selection and the view model use it.
QString messageRowKey(const MessageModel& message);

// The message is the signed-in user's own (sender "me", or the own id).
bool isOwnMessage(const MessageModel& message, const QString& ownUserId);

// "self" for the user's own messages, else the sender type, ":" and the
// trimmed sender id; empty for an empty sender id.
QString senderKey(bool isOwn, const QString& senderId, qint64 senderType);

// Texts that never show as rows: approval answers and commands, open-session
// links, card links of no known kind.
bool isHiddenChatText(const QString& text);

// An open-session submission ("nolu://open/session?cwd=...").
struct OpenSessionSubmission {
  QString cwd;
  QString cardInstanceId;
};
std::optional<OpenSessionSubmission> parseOpenSessionSubmission(const MessageModel& message);

}  // namespace nolu
