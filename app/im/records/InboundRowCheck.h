#pragma once

#include "core/json/Json.h"
#include "im/records/MessageModel.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <vector>

// Checks of message maps from the server before they reach the store. A
// batch is stored whole or not at all, so one map the store refuses would
// fail every good row with it, and the same page would be asked for again
// and again; a map that is refused here costs only itself.
namespace nolu {

// The largest inbound frame (and message) the IM link reads; a larger one
// closes the link before its payload is read.
inline constexpr quint64 kMaxInboundFrameBytes = 8 * 1024 * 1024;

// Inbox sequences are counted per user; one beyond what a JSON number holds
// exactly, or far beyond where the cursor stands, is a fault, and taken as a
// cursor it would stop every later offline fetch.
inline constexpr qint64 kMaxPlausibleInboxSeq = (qint64(1) << 53) - 1;
inline constexpr qint64 kMaxInboxSeqJump = 1'000'000'000;

// The longest text a sender can write (the composer's limit, in code points);
// a longer content is cut there before it is stored.
inline constexpr int kMaxMessageContentCodePoints = 100'000;
// The most attachments a message keeps. Far more than any sender attaches;
// the rest of a longer list is dropped at the edge, so that no later step
// (the store, the open chat's rows, previews) pays for a hostile list.
inline constexpr size_t kMaxMessageAttachments = 100;
// Ids are short server or client tokens; a longer one is refused.
inline constexpr int kMaxMessageIdBytes = 256;

// Whether a session id from the server can name a session: a text (or a
// number's text form) that is not empty once trimmed, holds no control
// character anywhere (a trailing line break or a NUL included: such an id
// would become a second session beside the real one) and is not path-like
// (no slash or backslash, not "." or ".."). Surrounding spaces are allowed:
// readers trim them.
bool isWellFormedSessionId(QStringView id);
// A session id value of a packet that names something no session can be:
// a text or number that is not well formed, a list, a map or a boolean. A
// missing or null value, or one that is blank, names no session and is left
// to its reader.
bool isRefusedSessionIdValue(const Json& value);

// Why the store would refuse this message map or could not read it back
// (not a map, an integer column that is not an integer, an over-long id, a
// session id that cannot name a session, a visible_to text that does not
// decode); none when it can be stored.
std::optional<QString> messageRowProblem(const Json& row);

// Whether a cursor standing at `cursor` may move to `seq` (a cursor of 0
// has no reference: only the absolute bound holds).
bool isPlausibleInboxSeq(qint64 seq, qint64 cursor);

// Cuts a content longer than kMaxMessageContentCodePoints at that many code
// points; true when it cut.
bool capMessageContent(Json& row);

// The same for a record's content.
bool capMessageContent(MessageModel& message);

// Keeps the first kMaxMessageAttachments of the record's extra.attachments;
// true when it dropped some.
bool capMessageAttachments(MessageModel& message);

// The message id of a record for a log line: at most 64 characters.
QString messageIdForLog(const MessageModel& message);

// The message id of a map for a log line: its text form, at most 64
// characters.
QString rowIdForLog(const Json& row);

struct ScreenedRows {
  size_t dropped = 0;
  // The largest plausible inbox_seq of the dropped rows: the cursor moves
  // past them, so the page is not fetched again for their sake.
  qint64 droppedMaxSeq = 0;
};

// Screens a page of rows in place: removes the maps messageRowProblem
// refuses, clears an implausible inbox_seq (the message is kept, the cursor
// is not moved by it) and caps contents. Each dropped or changed row is
// logged with its id and why, never with its content.
ScreenedRows screenInboundRows(std::vector<Json>& rows, qint64 cursor, QStringView what);

}  // namespace nolu
