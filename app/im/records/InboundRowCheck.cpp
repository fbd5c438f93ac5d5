/*
 * Decides which message maps from the server may go on to the store, and cuts down the ones that
 * do. screenInboundRows drives the pass over a page: it judges each row's inbox_seq against the
 * cursor, asks messageRowProblem for a reason to drop the row, then clears a bad sequence, cuts a
 * long content and closes the gaps. The cursor is passed in and not changed here; droppedMaxSeq
 * reports how far the dropped rows reached. The caps on MessageModel do similar work for records
 * that have already been read.
 */
#include "im/records/InboundRowCheck.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace nolu {
namespace {

constexpr std::string_view kIntegerColumns[] = {"sender_type", "msg_type", "inbox_seq", "created_at"};
constexpr std::string_view kIdColumns[] = {"msg_id", "session_id", "sender_id", "quoted_message_id", "client_msg_id"};

QString columnName(std::string_view key) { return QString::fromLatin1(key.data(), qsizetype(key.size())); }

// Null and booleans pass because toMessageRow leaves a null alone and turns a boolean into 1 or 0.
bool readsAsInteger(const Json& value) { return value.is_null() || value.is_boolean() || toIntOrNull(value); }

// The byte where the code point after the first `limit` ones starts, or npos
// when the text holds no more than `limit`.
size_t cutAfterCodePoints(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return std::string_view::npos;  // each code point takes at least a byte
  size_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    // With a limit of 2, "aéb" is the bytes a, C3, A9, b: a and C3 are counted, A9 is skipped, and
    // b at index 3 finds seen == 2, so the cut is 3 and "aé" stays whole.
    if (seen == limit) return i;
    ++seen;
  }
  return std::string_view::npos;
}

}  // namespace

bool isWellFormedSessionId(QStringView id) {
  if (id.trimmed().isEmpty()) return false;
  // The untrimmed id is walked, so a line break at either end is caught here although trimming
  // would hide it.
  for (const QChar c : id) {
    // Line and paragraph separators break lines as a newline does.
    if (c.category() == QChar::Other_Control || c == u'\u2028' || c == u'\u2029') return false;
    if (c == u'/' || c == u'\\') return false;
  }
  // The dot names are compared trimmed, so " .. " is refused like "..".
  const QStringView trimmed = id.trimmed();
  return trimmed != u"." && trimmed != u"..";
}

bool isRefusedSessionIdValue(const Json& value) {
  if (value.is_null()) return false;
  if (!value.is_string() && !value.is_number()) return true;
  const QString text = jsonTextForm(value);
  // The blank test comes first: a lone line break is not well formed either, but it names no
  // session and so is not refused.
  return !text.trimmed().isEmpty() && !isWellFormedSessionId(text);
}

std::optional<QString> messageRowProblem(const Json& row) {
  if (!row.is_object()) return QStringLiteral("not a map");
  for (const std::string_view key : kIntegerColumns) {
    if (!readsAsInteger(jsonField(row, key))) return QStringLiteral("%1 is not an integer").arg(columnName(key));
  }
  for (const std::string_view key : kIdColumns) {
    const Json& id = jsonField(row, key);
    // The size is in UTF-8 bytes, so an id of 256 bytes passes and one of 257 does not, however
    // few characters it has.
    if (id.is_string() && id.get_ref<const std::string&>().size() > size_t(kMaxMessageIdBytes)) {
      return QStringLiteral("%1 is longer than %2 bytes").arg(columnName(key)).arg(kMaxMessageIdBytes);
    }
    if (id.is_array() || id.is_object()) return QStringLiteral("%1 is not a text").arg(columnName(key));
  }
  // A row without a session is left to its reader (it is never listed); one
  // that names a session must name one that can exist.
  if (isRefusedSessionIdValue(jsonField(row, "session_id"))) {
    return QStringLiteral("session_id cannot name a session");
  }
  if (const Json& visible = jsonField(row, "visible_to"); visible.is_string() && !parseVisibleTo(visible)) {
    return QStringLiteral("visible_to is not a readable list");
  }
  return std::nullopt;
}

bool isPlausibleInboxSeq(qint64 seq, qint64 cursor) {
  if (seq < 0 || seq > kMaxPlausibleInboxSeq) return false;
  // With the cursor at 500, 1,000,000,500 passes and 1,000,000,501 does not. A seq at or behind
  // the cursor passes too, and the subtraction cannot overflow because both values are positive by
  // then.
  return cursor <= 0 || seq <= cursor || seq - cursor <= kMaxInboxSeqJump;
}

bool capMessageContent(Json& row) {
  if (!row.is_object()) return false;
  const auto content = row.find("content");
  if (content == row.end() || !content->is_string()) return false;
  std::string& text = content->get_ref<std::string&>();
  const size_t cut = cutAfterCodePoints(text, size_t(kMaxMessageContentCodePoints));
  if (cut == std::string_view::npos) return false;
  // The cut falls on the first byte of a code point, so the remaining text is still whole UTF-8.
  text.resize(cut);
  return true;
}

bool capMessageContent(MessageModel& message) {
  QString& text = message.content;
  if (text.size() <= kMaxMessageContentCodePoints) return false;  // each code point takes at least one unit
  qsizetype seen = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The second half of a surrogate pair was counted with its first half, so a cut cannot split
    // the pair; a surrogate without its partner counts as one code point.
    if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
    if (seen == kMaxMessageContentCodePoints) {
      text.truncate(i);
      return true;
    }
    ++seen;
  }
  return false;
}

bool capMessageAttachments(MessageModel& message) {
  if (!message.extra.is_object()) return false;
  const auto list = message.extra.find("attachments");
  if (list == message.extra.end() || !list->is_array() || list->size() <= kMaxMessageAttachments) return false;
  list->erase(list->begin() + std::ptrdiff_t(kMaxMessageAttachments), list->end());
  return true;
}

QString messageIdForLog(const MessageModel& message) {
  const QString& id = message.msg_id;
  return id.size() > 64 ? id.left(64) + QStringLiteral("…") : id;
}

QString rowIdForLog(const Json& row) {
  const QString id = jsonTextOrEmpty(jsonField(row, "msg_id"));
  return id.size() > 64 ? id.left(64) + QStringLiteral("…") : id;
}

ScreenedRows screenInboundRows(std::vector<Json>& rows, qint64 cursor, QStringView what) {
  ScreenedRows screened;
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    Json& row = rows[i];
    // Read before the row is judged, since a dropped row must still report its sequence.
    const std::optional<qint64> seq = toIntOrNull(jsonField(row, "inbox_seq"));
    const bool plausible = !seq || isPlausibleInboxSeq(*seq, cursor);
    if (const std::optional<QString> problem = messageRowProblem(row)) {
      diagnosticLog(QStringLiteral("⚠️ %1 row dropped: msg_id=%2 reason=%3")
                        .arg(what.toString(), rowIdForLog(row), *problem));
      ++screened.dropped;
      if (seq && plausible) screened.droppedMaxSeq = std::max(screened.droppedMaxSeq, *seq);
      continue;
    }
    // Being implausible implies that seq holds a value, so it can be dereferenced below.
    if (!plausible) {
      diagnosticLog(QStringLiteral("⚠️ %1 implausible inbox_seq=%2 cursor=%3 msg_id=%4: kept without it")
                        .arg(what.toString())
                        .arg(*seq)
                        .arg(cursor)
                        .arg(rowIdForLog(row)));
      row["inbox_seq"] = nullptr;
    }
    if (capMessageContent(row)) {
      diagnosticLog(QStringLiteral("⚠️ %1 content cut to %2 code points: msg_id=%3")
                        .arg(what.toString())
                        .arg(kMaxMessageContentCodePoints)
                        .arg(rowIdForLog(row)));
    }
    // Kept rows slide down over dropped ones: with the second of three dropped, the third moves to
    // index 1, kept ends at 2 and the resize removes the leftover slot.
    if (kept != i) rows[kept] = std::move(row);
    ++kept;
  }
  rows.resize(kept);
  return screened;
}

}  // namespace nolu
