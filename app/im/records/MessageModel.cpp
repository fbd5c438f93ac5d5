/*
 * Turns message maps into records and store rows, and puts messages in one order.
 * MessageModel::fromJson reads a map into a record and stops at the first value it cannot accept;
 * toMap writes a record back, and toMessageRow reduces a map to the stored columns with stored
 * value forms. MessageRow::fromJson wraps the record reader and adds a bit for each column the map
 * held, plus the sequences. compareTo and sortedMessageRows both order by time and then by message
 * id. The column lists here must stay in step with each other and with the MessageRow bits.
 */
#include "im/records/MessageModel.h"

#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>

namespace nolu {
namespace {

bool isMissing(const Json& value) { return value.is_null(); }

// Ids: texts trimmed; integers and integral reals as decimal digits.
QString idText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
  if (value.is_number_integer()) return jsonTextForm(value);
  if (value.is_number_float()) {
    // A real such as 12.0 becomes "12" and 1e3 becomes "1000", without an exponent; 1.5 falls
    // through to the general text form.
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d) return QString::number(d, 'f', 0);
  }
  return jsonTextForm(value).trimmed();
}

std::optional<QString> optionalIdText(const Json& value) {
  // Missing and null give no value, while a blank text gives an empty one, so callers such as
  // identityKey test for both.
  if (isMissing(value)) return std::nullopt;
  return idText(value);
}

std::optional<QString> optionalText(const Json& value) {
  if (isMissing(value)) return std::nullopt;
  return jsonTextForm(value);
}

// Text of a value for the content fallbacks: a missing value is empty.
QString plainText(const Json& value) { return isMissing(value) ? QString() : jsonTextForm(value); }

Json readExtra(const Json& value) {
  if (value.is_object()) return value;
  if (value.is_string()) return messageExtraFromText(value.get_ref<const std::string&>());
  // Any other type becomes an empty map, so a record read from a map has an object as its extra.
  return Json::object();
}

QString readContent(const Json& map, const Json& contentValue, const Json& extra) {
  const QString content = plainText(contentValue);
  // Trimming is for the test alone: the text returned keeps its surrounding white space.
  if (!content.trimmed().isEmpty()) return content;
  // A blank content with a summary of "Done" gives "Done". The map's own members are tried before
  // those of extra, and "content" is absent from this list because it was tried above.
  for (const char* key : {"final_content", "content_preview", "summary", "text", "message"}) {
    QString candidate = plainText(jsonField(map, key));
    if (!candidate.trimmed().isEmpty()) return candidate;
  }
  for (const char* key : {"content", "final_content", "content_preview", "summary", "text", "message"}) {
    QString candidate = plainText(jsonField(extra, key));
    if (!candidate.trimmed().isEmpty()) return candidate;
  }
  // Nothing better was found, so the blank content is returned as it came.
  return content;
}

// The members a record reads, found in one pass over the map instead of one
// look-up each: the first member of each name, as jsonField finds it.
enum RecordField {
  kMsgId,
  kSenderId,
  kSessionId,
  kSenderType,
  kMsgType,
  kContent,
  kExtra,
  kIsDeleted,
  kIsRevoked,
  kCreatedAt,
  kClientMsgId,
  kQuotedMessageId,
  kStatus,
  kAgentDeliveryStatus,
  kVisibleTo,
  // Serves both as the size of the pointer table and as the answer for a name that is no field, so
  // it must stay last.
  kRecordFieldCount
};
// Stands for every field the map lacks. Being null, it reads the same as a member sent as null,
// and its address marks a slot as not yet found.
const Json kNoRecordField;

// The field a member's name is, or kRecordFieldCount: by length first, then
// whole names of that length (compared as constants, without a call).
RecordField recordFieldOf(const std::string& name) {
  // Compares wanted.size() bytes without checking the length of name. Each wanted name must
  // therefore stand under the case of its own length: under a smaller one the comparison could
  // read past the end, under a larger one a mere prefix would match.
  const auto is = [&name](std::string_view wanted) {
    return std::memcmp(name.data(), wanted.data(), wanted.size()) == 0;
  };
  switch (name.size()) {
    case 5:
      if (is("extra")) return kExtra;
      break;
    case 6:
      if (is("msg_id")) return kMsgId;
      if (is("status")) return kStatus;
      break;
    case 7:
      if (is("content")) return kContent;
      break;
    case 8:
      if (is("msg_type")) return kMsgType;
      break;
    case 9:
      if (is("sender_id")) return kSenderId;
      break;
    case 10:
      if (is("session_id")) return kSessionId;
      if (is("created_at")) return kCreatedAt;
      if (is("is_deleted")) return kIsDeleted;
      if (is("is_revoked")) return kIsRevoked;
      if (is("visible_to")) return kVisibleTo;
      break;
    case 11:
      if (is("sender_type")) return kSenderType;
      break;
    case 13:
      if (is("client_msg_id")) return kClientMsgId;
      break;
    case 17:
      if (is("quoted_message_id")) return kQuotedMessageId;
      break;
    case 21:
      if (is("agent_delivery_status")) return kAgentDeliveryStatus;
      break;
    default:
      break;
  }
  return kRecordFieldCount;
}

class RecordFields {
 public:
  explicit RecordFields(const Json& map) {
    found_.fill(&kNoRecordField);
    const Json::object_t* members = map.get_ptr<const Json::object_t*>();
    // A value that is not a map leaves every slot null, and fromJson then fails on the missing
    // created_at.
    if (!members) return;
    for (const auto& [name, value] : *members) {
      const RecordField field = recordFieldOf(name);
      if (field != kRecordFieldCount && found_[field] == &kNoRecordField) found_[field] = &value;
    }
  }
  const Json& operator[](RecordField field) const { return *found_[field]; }

 private:
  // Pointers into the map given to the constructor, not copies: the map must outlive this object
  // and keep its members unchanged meanwhile.
  std::array<const Json*, kRecordFieldCount> found_;
};

// The stored columns in table order, as plain bytes: matched for every message.
constexpr std::string_view kColumnNames[] = {
    "msg_id",    "session_id", "sender_id",         "sender_type", "msg_type",
    "content",   "extra",      "quoted_message_id", "status",      "agent_delivery_status",
    "local_seq", "inbox_seq",  "created_at",        "visible_to"};

Json toJsonText(const QString& text) { return Json(text.toStdString()); }

Json toJsonList(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

Json messageExtraFromText(std::string_view text) {
  if (text == "{}") return Json::object();  // the usual stored form: nothing to parse
  // A map's text starts with its brace and is not blank: only other texts
  // are converted for the blank check.
  if ((text.empty() || text.front() != '{') &&
      QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty()) {
    return Json::object();
  }
  // Text that does not parse, or parses to something other than a map, gives an empty map and no
  // error.
  auto decoded = tryParseJson(text);
  if (decoded && decoded->is_object()) return std::move(*decoded);
  return Json::object();
}

namespace {
// Only a running count, with no other data depending on its order, so relaxed access is enough
// across threads.
std::atomic<quint64> g_recordReads{0};
}  // namespace

quint64 messageRecordReads() { return g_recordReads.load(std::memory_order_relaxed); }

Parsed<MessageModel> MessageModel::fromJson(const Json& map) {
  // Counted before anything is checked, so a read that ends in an error counts too.
  g_recordReads.fetch_add(1, std::memory_order_relaxed);
  const RecordFields fields(map);
  MessageModel m;
  // Must come before the content, which may be taken from a member of extra.
  m.extra = readExtra(fields[kExtra]);

  // Here and below, a missing or null value leaves the default the record was built with.
  if (const Json& v = fields[kMsgId]; !isMissing(v)) m.msg_id = idText(v);
  if (const Json& v = fields[kSenderId]; !isMissing(v)) m.sender_id = idText(v);
  // Unlike the two ids above, a session id given as text is not trimmed here.
  if (const Json& v = fields[kSessionId]; !isMissing(v)) m.session_id = jsonTextForm(v);

  for (auto [key, name, field] :
       {std::tuple{kSenderType, "sender_type", &m.sender_type}, std::tuple{kMsgType, "msg_type", &m.msg_type}}) {
    const Json& v = fields[key];
    if (isMissing(v)) continue;
    if (const auto n = toIntOrNull(v)) {  // the usual case: no label to build
      *field = *n;
      continue;
    }
    // Reached when the quick reading failed; this one carries the field's name, such as
    // "MessageModel.sender_type", into the error.
    auto parsed = parseRequiredInt(v, QStringLiteral("MessageModel.") + QLatin1String(name));
    if (!parsed) return parsed.formatError();
    *field = *parsed;
  }

  m.content = readContent(map, fields[kContent], m.extra);
  // Only the boolean true sets these flags: a 1 or the text "true" compares unequal and leaves
  // them false.
  m.is_deleted = fields[kIsDeleted] == Json(true);
  m.is_revoked = fields[kIsRevoked] == Json(true);

  const Json& createdAt = fields[kCreatedAt];
  if (isMissing(createdAt)) return FormatError{QStringLiteral("MessageModel.created_at is required and must be int")};
  auto created = parseRequiredInt(createdAt, QStringLiteral("MessageModel.created_at"));
  if (!created) return created.formatError();
  m.created_at = normalizeEpochMillis(*created);

  m.client_msg_id = optionalIdText(fields[kClientMsgId]);
  m.quoted_message_id = optionalIdText(fields[kQuotedMessageId]);
  m.status = optionalText(fields[kStatus]);
  m.agent_delivery_status = optionalText(fields[kAgentDeliveryStatus]);

  auto visibleTo = parseVisibleTo(fields[kVisibleTo]);
  // An unreadable list fails the whole record, so a limited audience is not silently taken for an
  // open one.
  if (!visibleTo) return visibleTo.formatError();
  m.visible_to = *visibleTo;
  return m;
}

// Optional values are left out when unset instead of written as null. The result holds more than a
// stored row does: is_deleted, is_revoked and client_msg_id are not columns, and toMessageRow
// drops them.
Json MessageModel::toMap() const {
  Json map = Json::object();
  map["msg_id"] = toJsonText(msg_id);
  map["session_id"] = toJsonText(session_id);
  map["sender_id"] = toJsonText(sender_id);
  map["sender_type"] = sender_type;
  map["msg_type"] = msg_type;
  map["content"] = toJsonText(content);
  map["extra"] = extra;
  map["is_deleted"] = is_deleted;
  map["is_revoked"] = is_revoked;
  map["created_at"] = created_at;
  if (client_msg_id) map["client_msg_id"] = toJsonText(*client_msg_id);
  if (status) map["status"] = toJsonText(*status);
  if (agent_delivery_status) map["agent_delivery_status"] = toJsonText(*agent_delivery_status);
  if (quoted_message_id) map["quoted_message_id"] = toJsonText(*quoted_message_id);
  if (visible_to && !visible_to->isEmpty()) map["visible_to"] = toJsonList(*visible_to);
  return map;
}

QString MessageModel::identityKey() const {
  // The prefixes keep a client id and a server id with the same text from giving the same key.
  if (client_msg_id && !client_msg_id->isEmpty()) return QStringLiteral("c:") + *client_msg_id;
  if (!msg_id.isEmpty()) return QStringLiteral("m:") + msg_id;
  // The fixed seed makes equal contents give equal keys on each call; two records without ids from
  // the same sender with the same content therefore share one key.
  return QStringLiteral("s:%1:%2:%3").arg(sender_type).arg(sender_id).arg(qHash(content, 0));
}

int MessageModel::compareTo(const MessageModel& other) const {
  if (created_at != other.created_at) return created_at < other.created_at ? -1 : 1;
  // Equal times: messages the server has numbered go first, in the order of
  // their ids (the order the store pages by, whatever client id they carry);
  // anything not numbered yet (an echo waiting for its acknowledgement, a
  // record without ids) follows, by identity key.
  const bool numbered = isServerMsgId(msg_id);
  const bool otherNumbered = isServerMsgId(other.msg_id);
  if (numbered != otherNumbered) return numbered ? -1 : 1;
  if (numbered) return compareMsgIdsTotal(msg_id, other.msg_id);
  // Both records are unnumbered here. The text comparison may return any negative or positive
  // number, which is reduced to -1, 0 or 1.
  const int c = identityKey().compare(other.identityKey());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

MessageModel MessageModel::copyWith(const Changes& c) const {
  MessageModel m = *this;
  if (c.msg_id) m.msg_id = *c.msg_id;
  if (c.session_id) m.session_id = *c.session_id;
  if (c.sender_id) m.sender_id = *c.sender_id;
  if (c.sender_type) m.sender_type = *c.sender_type;
  if (c.msg_type) m.msg_type = *c.msg_type;
  if (c.content) m.content = *c.content;
  // A change that is not a map is ignored, keeping extra an object if it was one.
  if (c.extra && c.extra->is_object()) m.extra = *c.extra;
  if (c.created_at) m.created_at = *c.created_at;
  // An unset change means "leave as it is", so a copy can replace an optional value, even with an
  // empty text, but cannot unset it.
  if (c.client_msg_id) m.client_msg_id = c.client_msg_id;
  if (c.status) m.status = c.status;
  if (c.agent_delivery_status) m.agent_delivery_status = c.agent_delivery_status;
  if (c.quoted_message_id) m.quoted_message_id = c.quoted_message_id;
  // The field is never an empty list, and a copy never clears it.
  if (c.visible_to && !c.visible_to->isEmpty()) m.visible_to = c.visible_to;
  return m;
}

int compareMessageOrder(const MessageModel& a, const MessageModel& b) { return a.compareTo(b); }

// The same names in the same order as kColumnNames and the list inside toMessageRow; a new column
// has to be added to all three. The list is built on the first call and shared afterwards.
const QStringList& messageColumns() {
  static const QStringList columns = {
      QStringLiteral("msg_id"),     QStringLiteral("session_id"),
      QStringLiteral("sender_id"),  QStringLiteral("sender_type"),
      QStringLiteral("msg_type"),   QStringLiteral("content"),
      QStringLiteral("extra"),      QStringLiteral("quoted_message_id"),
      QStringLiteral("status"),     QStringLiteral("agent_delivery_status"),
      QStringLiteral("local_seq"),  QStringLiteral("inbox_seq"),
      QStringLiteral("created_at"), QStringLiteral("visible_to"),
  };
  return columns;
}

Parsed<Json> toMessageRow(const Json& map) {
  // Plain byte comparisons: this runs for every stored message.
  static constexpr std::string_view kColumns[] = {
      "msg_id",    "session_id", "sender_id",         "sender_type", "msg_type",
      "content",   "extra",      "quoted_message_id", "status",      "agent_delivery_status",
      "local_seq", "inbox_seq",  "created_at",        "visible_to"};
  Json row = Json::object();
  // A value that is not a map gives an empty row, not an error.
  if (!map.is_object()) return row;
  for (const auto& [key, original] : map.items()) {
    // Members that are not columns are dropped without an error.
    if (std::find(std::begin(kColumns), std::end(kColumns), std::string_view(key)) == std::end(kColumns)) continue;
    // Booleans are stored as 1 or 0 in whichever column they appear, which also lets them through
    // the integer check below.
    Json value = original.is_boolean() ? Json(original.get<bool>() ? 1 : 0) : original;
    if ((key == "extra" && value.is_object()) || (key == "visible_to" && value.is_array())) {
      // These two columns hold JSON text; a value that already came as text is stored unchanged.
      value = jsonString(value);
    } else if (key == "sender_type" || key == "msg_type" || key == "inbox_seq" || key == "created_at") {
      if (!value.is_null()) {
        // Signed integers are taken directly. Unsigned ones go through the parser, because a value
        // above the qint64 range would wrap in a plain conversion.
        auto parsed = value.is_number_integer() && !value.is_number_unsigned()
                          ? Parsed<qint64>(value.get<qint64>())
                          : parseRequiredInt(value, QStringLiteral("messages.") + QString::fromStdString(key));
        if (!parsed) return parsed.formatError();
        value = key == "created_at" ? normalizeEpochMillis(*parsed) : *parsed;
      }
    }
    row.emplace(key, std::move(value));
  }
  return row;
}

// Returns the rows oldest first, equal times by message id, with created_at normalised in the rows
// themselves. One unreadable created_at or msg_type fails the whole batch.
Parsed<std::vector<Json>> sortedMessageRows(std::vector<Json> rows) {
  // Keys are read once per row, not once per comparison.
  struct Key {
    qint64 createdAt;
    std::string msgId;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Json& row = rows[i];
    const auto createdField = row.find("created_at");
    const Json& createdValue = createdField == row.end() ? jsonField(row, "created_at") : *createdField;
    const bool plainInteger = createdValue.is_number_integer() && !createdValue.is_number_unsigned();
    auto created = plainInteger ? Parsed<qint64>(createdValue.get<qint64>())
                                : parseRequiredInt(createdValue, QStringLiteral("messages.created_at"));
    if (!created) return created.formatError();
    const qint64 millis = normalizeEpochMillis(*created);
    if (createdField == row.end()) {
      row["created_at"] = millis;
    } else if (!plainInteger || millis != *created) {
      *createdField = millis;
    }
    // Checked but not rewritten: the row keeps the value in the form it came in.
    if (const Json& type = jsonField(row, "msg_type"); !type.is_null()) {
      auto checked = parseRequiredInt(type, QStringLiteral("messages.msg_type"));
      if (!checked) return checked.formatError();
    }
    const Json& id = jsonField(row, "msg_id");
    // The index leads back to the row, so sorting moves these small keys and not whole maps.
    keys.push_back(Key{millis, id.is_string() ? id.get<std::string>() : plainText(id).toStdString(), i});
  }
  const auto before = [](const Key& a, const Key& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return compareMsgIdsTotal(a.msgId, b.msgId) < 0;
  };
  // Reads usually come newest first: reversed, they are in order. Only when
  // every neighbour is strictly before the next is that the stable sort's
  // result (no ties to keep in their order); otherwise sort.
  std::vector<Key> reversed(std::make_move_iterator(keys.rbegin()), std::make_move_iterator(keys.rend()));
  // Looks for a neighbouring pair that is not strictly in order. Times 30, 20, 10 reverse to 10,
  // 20, 30 and none is found; two rows equal in both time and id are a tie and lead to the sort.
  if (std::adjacent_find(reversed.begin(), reversed.end(), [&](const Key& a, const Key& b) { return !before(a, b); }) ==
      reversed.end()) {
    keys = std::move(reversed);
  } else {
    // Restores the order the rows arrived in, which the stable sort needs to keep ties as they
    // came; the keys were moved into reversed, so they are moved back from its end.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = std::move(reversed[keys.size() - 1 - i]);
    std::stable_sort(keys.begin(), keys.end(), before);
  }
  std::vector<Json> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once among the keys, so no row is moved from twice.
  for (const Key& k : keys) sorted.push_back(std::move(rows[k.index]));
  return sorted;
}

Parsed<MessageRow> MessageRow::fromJson(const Json& map) {
  auto record = MessageModel::fromJson(map);
  if (!record) return record.formatError();
  MessageRow row;
  row.message = std::move(record).value();
  row.columns = 0;
  if (const Json::object_t* members = map.get_ptr<const Json::object_t*>()) {
    for (const auto& [name, value] : *members) {
      const auto column = std::find(std::begin(kColumnNames), std::end(kColumnNames), std::string_view(name));
      // The bit is the column's place in kColumnNames: msg_id at 0 gives 1, status at 8 gives 256.
      // It is set even when the value is null, which tells a column sent as null from one not
      // sent.
      if (column != std::end(kColumnNames)) row.set(MessageRow::Column(1u << (column - std::begin(kColumnNames))));
    }
  }
  // Booleans become 1 or 0, matching what toMessageRow stores for them.
  if (const Json& seq = jsonField(map, "inbox_seq"); seq.is_boolean()) {
    row.inbox_seq = seq.get<bool>() ? 1 : 0;
  } else if (!seq.is_null()) {
    auto parsed = parseRequiredInt(seq, QStringLiteral("messages.inbox_seq"));
    if (!parsed) return parsed.formatError();
    row.inbox_seq = *parsed;
  }
  row.local_seq = optionalText(jsonField(map, "local_seq"));
  return row;
}

std::vector<MessageModel> messagesOf(std::vector<MessageRow>&& rows) {
  std::vector<MessageModel> out;
  out.reserve(rows.size());
  // Takes the records out of the rows; the column bits and sequences are not carried over.
  for (MessageRow& row : rows) out.push_back(std::move(row.message));
  return out;
}

void markOwnServerCopySent(MessageRow& row, const QString& ownUserId) {
  if (ownUserId.isEmpty()) return;
  // Only the row's side is trimmed, so ownUserId must come without surrounding spaces.
  if (row.message.sender_id.trimmed() != ownUserId) return;
  // A status that is already there wins; only an unset or empty one is filled in.
  if (row.message.status && !row.message.status->isEmpty()) return;
  row.message.status = QStringLiteral("success");
  // Without the bit, the row would hold a status while its column still counted as not sent.
  row.set(MessageRow::kStatus);
}

void markOwnServerCopySent(Json& row, const QString& ownUserId) {
  if (ownUserId.isEmpty() || !row.is_object()) return;
  // Goes through the text form, so a sender_id sent as the number 42 matches the user id "42".
  if (plainText(jsonField(row, "sender_id")).trimmed() != ownUserId) return;
  const Json& status = jsonField(row, "status");
  if (status.is_string() && !status.get<std::string>().empty()) return;
  row["status"] = "success";
}

MessageModel streamPlaceholderFrom(const Json& chunk, const QString& msgId, const QString& sessionId,
                                   qint64 createdAt) {
  MessageModel m;
  m.msg_id = msgId;
  m.session_id = sessionId;
  const Json& sender = jsonField(chunk, "sender_id");
  m.sender_id = sender.is_null() ? QString() : jsonTextForm(sender);
  // A missing, zero or negative type becomes 1, and an agent's 2 stays 2.
  m.sender_type = std::max<qint64>(1, readJsonInt(jsonField(chunk, "sender_type")));
  // The type for which previewTextOf gives an empty preview.
  m.msg_type = 4;
  m.created_at = createdAt;
  const QString quoted = trimmedText(jsonField(chunk, "quoted_message_id"));
  // An id of "0" means that nothing is quoted, just as a blank one does.
  if (!quoted.isEmpty() && quoted != QLatin1String("0")) m.quoted_message_id = quoted;
  auto visible = parseVisibleTo(jsonField(chunk, "visible_to"));
  // Unlike in fromJson, an unreadable list does not fail the record: the field is left unset and
  // the placeholder is still returned.
  if (visible) m.visible_to = *visible;
  m.is_thinking = parseJsonBool(jsonField(chunk, "is_thinking"));
  return m;
}

}  // namespace nolu
