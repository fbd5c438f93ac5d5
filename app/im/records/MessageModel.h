#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace nolu {

// The one in-memory form of a chat message, built from packet payloads, REST
// items and store rows alike. A value: code that shares a message holds it
// const; a change makes a new record (copyWith). There is deliberately no
// equality: messages are matched by identityKey() or by their ids.
struct MessageModel {
  QString msg_id;  // server id (decimal digits), or "temp_" + client id for an unacknowledged echo
  QString session_id;
  QString sender_id;       // "me" in a local echo
  qint64 sender_type = 1;  // 1 a person, 2 an agent
  qint64 msg_type = 1;     // 1 plain text; 4 an agent's streamed output (left out of previews)
  QString content;
  Json extra = Json::object();  // always a map
  bool is_deleted = false;
  bool is_revoked = false;
  qint64 created_at = 0;                 // epoch ms
  std::optional<QString> client_msg_id;  // never set on a record read from the store
  std::optional<QString> status;         // "sending", "success", "failed", "failed_delegate", "error"
  std::optional<QString> agent_delivery_status;
  std::optional<QString> quoted_message_id;
  std::optional<QStringList> visible_to;  // never an empty list
  bool is_thinking = false;               // streamed-reply placeholder only; never stored or mapped

  // Reads a packet payload, REST item or store row. Fails on a missing
  // created_at or an integer field that holds no integer.
  static Parsed<MessageModel> fromJson(const Json& map);

  // The model map (is_thinking never written; null optionals left out).
  Json toMap() const;

  // "c:" + client id, else "m:" + message id, else "s:" + sender type, sender
  // id and a hash of the content.
  QString identityKey() const;

  // created_at ascending; at equal times server-numbered messages first, by
  // id as a number, then the rest by identity key as text.
  int compareTo(const MessageModel& other) const;

  // The fields that copyWith can replace; an unset field keeps its value, so
  // a copy never sets a field to null. is_deleted, is_revoked and
  // is_thinking are always copied as they are.
  struct Changes {
    std::optional<QString> msg_id{};
    std::optional<QString> session_id{};
    std::optional<QString> sender_id{};
    std::optional<qint64> sender_type{};
    std::optional<qint64> msg_type{};
    std::optional<QString> content{};
    std::optional<Json> extra{};
    std::optional<qint64> created_at{};
    std::optional<QString> client_msg_id{};
    std::optional<QString> status{};
    std::optional<QString> agent_delivery_status{};
    std::optional<QString> quoted_message_id{};
    std::optional<QStringList> visible_to{};
  };
  MessageModel copyWith(const Changes& changes) const;
};

// A message as the store writes it: the record, the two columns only a row
// has (the delivery's inbox sequence; an unacknowledged echo's client id as
// local_seq) and which columns the row sets. A message read from a map sets
// only the columns the map carried, so an edit that leaves a field out
// keeps the stored value and a new row gets the column's default.
struct MessageRow {
  // One bit per column, in messageColumns() order.
  enum Column : quint16 {
    kMsgId = 1u << 0,
    kSessionId = 1u << 1,
    kSenderId = 1u << 2,
    kSenderType = 1u << 3,
    kMsgType = 1u << 4,
    kContent = 1u << 5,
    kExtra = 1u << 6,
    kQuotedMessageId = 1u << 7,
    kStatus = 1u << 8,
    kAgentDeliveryStatus = 1u << 9,
    kLocalSeq = 1u << 10,
    kInboxSeq = 1u << 11,
    kCreatedAt = 1u << 12,
    kVisibleTo = 1u << 13,
  };
  static constexpr quint16 kAllColumns = (1u << 14) - 1;

  MessageModel message;
  std::optional<qint64> inbox_seq;
  std::optional<QString> local_seq;
  quint16 columns = kAllColumns;

  // Reads a message map once: the record (MessageModel::fromJson), its
  // inbox_seq and local_seq, and the columns the map carries. Fails as the
  // record does, or on an inbox_seq that holds no integer.
  static Parsed<MessageRow> fromJson(const Json& map);

  bool sets(Column column) const { return (columns & column) != 0; }
  void set(Column column) { columns = quint16(columns | column); }
  void clear(Column column) { columns = quint16(columns & ~quint16(column)); }
};

// The records of rows, moved out of them.
std::vector<MessageModel> messagesOf(std::vector<MessageRow>&& rows);

// How many message maps were read into records in this process (a counter
// tests use to show a message is read once on its way).
quint64 messageRecordReads();

// compareTo as a two-argument comparison.
int compareMessageOrder(const MessageModel& a, const MessageModel& b);

// The extra map of a message from its JSON text: a map as decoded; blank
// text, another value or unreadable JSON give an empty map.
Json messageExtraFromText(std::string_view text);

// The 14 columns of a stored message, in table order.
const QStringList& messageColumns();

// The database row form of a message map: only the column keys, in the
// map's order; booleans as 1/0; extra and visible_to containers as JSON
// text; integer columns checked ("messages.<column> expects integer ...") and
// created_at in seconds turned into milliseconds. An absent column stays absent.
Parsed<Json> toMessageRow(const Json& map);

// Rows read from `messages` in message order (created_at, then msg_id as a
// number), each a copy with created_at in milliseconds. A row whose created_at
// or msg_type is no integer fails the whole read.
Parsed<std::vector<Json>> sortedMessageRows(std::vector<Json> rows);

// The server's copy of one of the user's own messages was sent: a row from
// the server without a status gets "success", so a copy that arrives before
// the send acknowledgement (or a later pull of it) does not lose the state.
void markOwnServerCopySent(Json& row, const QString& ownUserId);
void markOwnServerCopySent(MessageRow& row, const QString& ownUserId);

// The placeholder message (msg_type 4) a reply still streaming shows as,
// made from its first chunk.
MessageModel streamPlaceholderFrom(const Json& chunk, const QString& msgId, const QString& sessionId, qint64 createdAt);

}  // namespace nolu
