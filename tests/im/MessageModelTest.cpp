/*
 * Checks how chat messages in JSON become typed values and how those values go back out and are
 * ordered. Most tests start from a small valid message, change one member and pass it through
 * fromJson, comparing either the resulting field or the exact error text. Others follow the way
 * back, from model to map to stored row, where some members are dropped and nested values become
 * JSON text. The rest pin down the id comparison, the message order, the number and time readers
 * and the sorting of raw rows. Each test builds its own data, so they can run in any order.
 */
#include "core/json/MessageValueReaders.h"
#include "im/records/MessageModel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <limits>

using nolu::Json;
using nolu::MessageModel;

namespace {

// Holds no optional member, so a test that adds none sees the defaults. The time is already in
// milliseconds and large enough to come through unscaled.
Json baseMessage() {
  return Json{
      {"msg_id", "100"}, {"session_id", "s1"}, {"sender_id", "u1"}, {"content", "hi"}, {"created_at", 1700000000000}};
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed parse the caller
// therefore goes on with a default model, and its field checks may fail as well; the first failure
// carries the parse error.
MessageModel read(const Json& map) {
  auto parsed = MessageModel::fromJson(map);
  EXPECT_TRUE(parsed.ok()) << parsed.error().toStdString();
  return parsed.ok() ? *parsed : MessageModel{};
}

// The counterpart of read for maps that must be refused. If the map parses after all, the failure
// is recorded and an empty text returned, so error() is not called on a good result.
QString readError(const Json& map) {
  auto parsed = MessageModel::fromJson(map);
  EXPECT_FALSE(parsed.ok());
  return parsed.ok() ? QString() : parsed.error();
}

}  // namespace

TEST(MessageModelTest, CreatedAtIsReadAsMillisecondsOrFailsWithItsFixedText) {
  struct Case {
    Json value;
    qint64 expected;  // -1: failure expected
    const char* error;
  };
  // The unit is chosen by size: 12 and 9999999999 are taken as seconds and multiplied by 1000,
  // while 10000000000 is already milliseconds and stays. Zero and -5 are not scaled. A double
  // passes if it has no fraction (12.0), and text passes if it is a plain integer once trimmed, so
  // "12.5" and "1e3" fail.
  const Case cases[] = {
      {12, 12000, ""},
      {9999999999LL, 9999999999000LL, ""},
      {10000000000LL, 10000000000LL, ""},
      {0, 0, ""},
      {-5, -5, ""},
      {"12", 12000, ""},
      {" 1700000000000 ", 1700000000000LL, ""},
      {12.0, 12000, ""},
      {"12.5", -1, "MessageModel.created_at expects integer number, got String"},
      {"1e3", -1, "MessageModel.created_at expects integer number, got String"},
      {"", -1, "MessageModel.created_at expects integer number, got String"},
      {true, -1, "MessageModel.created_at expects integer number, got bool"},
      {12.5, -1, "MessageModel.created_at expects integer number, got double"},
      {nullptr, -1, "MessageModel.created_at is required and must be int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Json map = baseMessage();
    map["created_at"] = c.value;
    // Compares with exactly -1 and not with any negative number, because -5 is a valid expected
    // result.
    if (c.expected == -1) {
      EXPECT_EQ(readError(map), QString::fromLatin1(c.error));
    } else {
      EXPECT_EQ(read(map).created_at, c.expected);
    }
  }
  // A missing member gives the same text as a null one, not the "expects integer number" text.
  Json absent = baseMessage();
  absent.erase("created_at");
  EXPECT_EQ(readError(absent), QStringLiteral("MessageModel.created_at is required and must be int"));
}

TEST(MessageModelTest, IntegerFieldsDefaultToOneAndRejectText) {
  // The base message has no sender_type, so the first check covers the missing member and the next
  // one an explicit null; both give 1.
  Json map = baseMessage();
  EXPECT_EQ(read(map).sender_type, 1);
  map["sender_type"] = nullptr;
  EXPECT_EQ(read(map).sender_type, 1);
  // Text holding an integer is accepted here; what fails below is "x4", which is not a number.
  // That one bad member fails the whole message although sender_type is still readable.
  map["sender_type"] = "2";
  map["msg_type"] = 4;
  EXPECT_EQ(read(map).sender_type, 2);
  EXPECT_EQ(read(map).msg_type, 4);
  map["msg_type"] = "x4";
  EXPECT_EQ(readError(map), QStringLiteral("MessageModel.msg_type expects integer number, got String"));
}

TEST(MessageModelTest, FlagsAreTrueOnlyForTheBooleanTrue) {
  // A number, a text or a null in a flag is no error: the message still parses and the flag is
  // false. So a sender writing 1 for true does not revoke or delete anything.
  for (const Json& v : {Json(1), Json("true"), Json(nullptr)}) {
    Json map = baseMessage();
    map["is_revoked"] = v;
    map["is_deleted"] = v;
    EXPECT_FALSE(read(map).is_revoked) << v.dump();
    EXPECT_FALSE(read(map).is_deleted) << v.dump();
  }
  Json map = baseMessage();
  map["is_revoked"] = true;
  EXPECT_TRUE(read(map).is_revoked);
}

// Every field comes from its own member: names of the same length (several
// differing only late) and near misses placed first are not read for it.
TEST(MessageModelTest, EachFieldIsReadFromItsOwnMemberName) {
  // The two flag names have equal length and get opposite values, so swapping them shows. Two
  // rounds let each flag be both true and false, which also catches one stuck at a fixed value.
  for (const bool deleted : {true, false}) {
    Json map = Json::object();
    for (const char* nearMiss :
         {"msg_iD", "Status", "is_deletex", "session_iX", "created_aT", "visible_tO", "sender_iD", "msg_typE",
          "contenT", "extrA", "sender_typE", "client_msg_iD", "quoted_message_iD", "agent_delivery_statuS"}) {
      // A near miss taken for a text field would show up as "wrong"; taken for an integer field it
      // would fail the parse.
      map[nearMiss] = "wrong";
    }
    // The real members are added in a different order from the base message, so reading must not
    // depend on position.
    map["visible_to"] = Json::array({"u2"});
    map["agent_delivery_status"] = "read";
    map["status"] = "sent";
    map["quoted_message_id"] = "q1";
    map["client_msg_id"] = "c9";
    map["created_at"] = 1700000000000;
    map["is_revoked"] = !deleted;
    map["is_deleted"] = deleted;
    map["extra"] = Json{{"k", 1}};
    map["content"] = "c1";
    map["msg_type"] = 3;
    map["sender_type"] = 2;
    map["sender_id"] = "u1";
    map["session_id"] = "s1";
    map["msg_id"] = "m1";
    const MessageModel m = read(map);
    EXPECT_EQ(m.msg_id, QStringLiteral("m1"));
    EXPECT_EQ(m.session_id, QStringLiteral("s1"));
    EXPECT_EQ(m.sender_id, QStringLiteral("u1"));
    EXPECT_EQ(m.sender_type, 2);
    EXPECT_EQ(m.msg_type, 3);
    EXPECT_EQ(m.content, QStringLiteral("c1"));
    EXPECT_EQ(m.extra, (Json{{"k", 1}}));
    EXPECT_EQ(m.is_deleted, deleted);
    EXPECT_EQ(m.is_revoked, !deleted);
    EXPECT_EQ(m.created_at, 1700000000000);
    EXPECT_EQ(m.client_msg_id, QStringLiteral("c9"));
    EXPECT_EQ(m.quoted_message_id, QStringLiteral("q1"));
    EXPECT_EQ(m.status, QStringLiteral("sent"));
    EXPECT_EQ(m.agent_delivery_status, QStringLiteral("read"));
    EXPECT_EQ(m.visible_to, QStringList{QStringLiteral("u2")});
  }
}

TEST(MessageModelTest, IdsAreTextsTrimmedWhileSessionIdKeepsItsBlanks) {
  // A whole double gives "123" and not "123.0", so an id sent as number or as text ends up as the
  // same key.
  for (const Json& id : {Json(123), Json(123.0), Json(" 123 ")}) {
    Json map = baseMessage();
    map["msg_id"] = id;
    map["quoted_message_id"] = id;
    EXPECT_EQ(read(map).msg_id, QStringLiteral("123")) << id.dump();
    EXPECT_EQ(read(map).quoted_message_id, QStringLiteral("123")) << id.dump();
  }
  Json map = baseMessage();
  map["session_id"] = " s1 ";
  // A message without msg_id still parses, unlike one without created_at. QString compares null
  // and empty as equal, so the check below accepts either, whereas the optional texts must have no
  // value at all.
  map.erase("msg_id");
  const MessageModel m = read(map);
  EXPECT_EQ(m.session_id, QStringLiteral(" s1 "));
  EXPECT_EQ(m.msg_id, QString());
  EXPECT_FALSE(m.client_msg_id.has_value());
  EXPECT_FALSE(m.status.has_value());
}

TEST(MessageModelTest, BlankContentFallsBackToOtherTextKeysAndExtra) {
  Json map = baseMessage();
  map["content"] = "  hi  ";
  EXPECT_EQ(read(map).content, QStringLiteral("  hi  "));

  // Blank means only whitespace. The replacement text is taken as it is, with its outer blanks,
  // just as non-blank content is.
  map["content"] = "   ";
  map["extra"] = Json{{"final_content", " from extra "}};
  EXPECT_EQ(read(map).content, QStringLiteral(" from extra "));

  map["summary"] = "from map";  // keys of the message win over extra
  EXPECT_EQ(read(map).content, QStringLiteral("from map"));

  map.erase("summary");
  map["extra"] = R"({"text":"from extra text"})";  // extra given as JSON text
  EXPECT_EQ(read(map).content, QStringLiteral("from extra text"));

  // With no other text to fall back to, the blank content is kept unchanged, not emptied.
  map["extra"] = Json::object();
  EXPECT_EQ(read(map).content, QStringLiteral("   "));
}

TEST(MessageModelTest, ExtraIsAlwaysAMap) {
  struct Case {
    Json value;
    Json expected;
  };
  // Extra that is no object, whether given directly or as JSON text, becomes an empty object. It
  // does not fail the message, since read expects each of these maps to parse.
  const Case cases[] = {
      {R"({"a":1})", Json{{"a", 1}}}, {Json{{"b", "x"}}, Json{{"b", "x"}}},
      {"[1,2]", Json::object()},      {"not json", Json::object()},
      {"  ", Json::object()},         {42, Json::object()},
      {nullptr, Json::object()},
  };
  for (const Case& c : cases) {
    Json map = baseMessage();
    map["extra"] = c.value;
    EXPECT_EQ(read(map).extra, c.expected) << c.value.dump();
  }
}

TEST(MessageModelTest, VisibleToDropsEmptiesAndIsNeverAnEmptyList) {
  struct Case {
    Json value;
    std::optional<QStringList> expected;
  };
  // Nulls and empty texts are dropped and the number 7 becomes "7". If nothing remains, the result
  // is no value instead of an empty list, so the two cannot be told apart later.
  const Case cases[] = {
      {Json::array({"u1", nullptr, "", 7}), QStringList{"u1", "7"}},
      {Json::array(), std::nullopt},
      {Json::array({nullptr}), std::nullopt},
      {R"(["a","b"])", QStringList{"a", "b"}},
      {R"({"a":1})", std::nullopt},
      {5, std::nullopt},
  };
  for (const Case& c : cases) {
    Json map = baseMessage();
    map["visible_to"] = c.value;
    EXPECT_EQ(read(map).visible_to, c.expected) << c.value.dump();
  }
  // Text that opens a list but cannot be parsed fails the whole message, whereas the number 5 or
  // the text of an object above merely gives no value.
  Json bad = baseMessage();
  bad["visible_to"] = "[not json";
  EXPECT_FALSE(MessageModel::fromJson(bad).ok());
}

TEST(MessageModelTest, ModelMapLeavesOutNullsAndRowFormKeepsOnlyColumns) {
  Json map = baseMessage();
  map["visible_to"] = Json::array();
  map["is_thinking"] = true;
  map["extra"] = Json{{"k", "v"}};
  const Json model = read(map).toMap();
  EXPECT_FALSE(model.contains("visible_to"));
  EXPECT_FALSE(model.contains("status"));
  EXPECT_FALSE(model.contains("is_thinking"));
  // False is a value and not a null, so the flag is written even though the input did not have it.
  EXPECT_EQ(model["is_deleted"], false);

  auto row = nolu::toMessageRow(model);
  ASSERT_TRUE(row.ok());
  for (const char* gone : {"is_deleted", "is_revoked", "client_msg_id", "is_thinking"})
    EXPECT_FALSE(row->contains(gone));
  // The row holds extra as compact JSON text, while the model map holds it as an object.
  EXPECT_EQ((*row)["extra"], R"({"k":"v"})");
  // The map's key order is kept.
  std::vector<std::string> keys;
  for (const auto& [k, v] : row->items()) keys.push_back(k);
  // sender_type and msg_type were not in the input; they appear because their defaults are written
  // out.
  EXPECT_EQ(keys, (std::vector<std::string>{"msg_id", "session_id", "sender_id", "sender_type", "msg_type", "content",
                                            "extra", "created_at"}));
}

TEST(MessageModelTest, RowFormConvertsValuesAndChecksIntegerColumns) {
  // A partial map is enough, as no column is required here. Seconds become milliseconds (12 to
  // 12000), true becomes 1, a list becomes JSON text, null stays null, and the unknown "foo" is
  // dropped.
  auto row = nolu::toMessageRow(Json{{"created_at", 12},
                                     {"status", true},
                                     {"visible_to", Json::array({"a"})},
                                     {"inbox_seq", nullptr},
                                     {"local_seq", "c-1"},
                                     {"foo", 1}});
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(*row, (Json{{"created_at", 12000},
                        {"status", 1},
                        {"visible_to", R"(["a"])"},
                        {"inbox_seq", nullptr},
                        {"local_seq", "c-1"}}));

  auto bad = nolu::toMessageRow(Json{{"sender_type", "abc"}});
  ASSERT_FALSE(bad.ok());
  // The error names the table column, "messages.", where fromJson names the model field,
  // "MessageModel.".
  EXPECT_EQ(bad.error(), QStringLiteral("messages.sender_type expects integer number, got String"));
}

// The key uses the client id if there is one ("c:"), then the server id ("m:"), and without either
// a key starting with "s:", the sender type and the sender id.
TEST(MessageModelTest, IdentityKeyAndOrder) {
  Json map = baseMessage();
  map["client_msg_id"] = "b-client";
  const MessageModel withClient = read(map);
  EXPECT_EQ(withClient.identityKey(), QStringLiteral("c:b-client"));
  map.erase("client_msg_id");
  EXPECT_EQ(read(map).identityKey(), QStringLiteral("m:100"));
  map.erase("msg_id");
  map["sender_type"] = 2;
  EXPECT_TRUE(read(map).identityKey().startsWith(QStringLiteral("s:2:u1:")));
  // Two separate reads of the same map must give the same key, so it may not depend on the model
  // instance.
  EXPECT_EQ(read(map).identityKey(), read(map).identityKey());

  // Equal times: server ids first, as numbers, whatever client id a server
  // copy keeps (the store pages in that order); then the rest by identity key.
  auto at = [&](const char* key, const char* value) {
    Json m = baseMessage();
    m.erase("msg_id");
    m[key] = value;
    return read(m);
  };
  std::vector<MessageModel> list = {at("msg_id", "10"), at("client_msg_id", "z"), at("msg_id", "9"),
                                    at("client_msg_id", "a")};
  Json later = baseMessage();
  later["created_at"] = 1700000000001;
  later["msg_id"] = "1";
  // Put first although it belongs last: its id 1 is the smallest, but it is one millisecond later,
  // and time is compared before ids.
  list.insert(list.begin(), read(later));
  Json ownCopy = baseMessage();
  ownCopy["msg_id"] = "11";
  ownCopy["client_msg_id"] = "0-first-as-text";
  list.push_back(read(ownCopy));
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return nolu::compareMessageOrder(a, b) < 0; });
  QStringList order;
  for (const auto& m : list) order.append(m.identityKey());
  // At the shared time the server ids run 9, 10, 11; the third is listed by its client id but
  // placed by msg_id 11. Then come the messages with only a client id, a before z, and last the
  // later message.
  EXPECT_EQ(order, (QStringList{"m:9", "m:10", "c:0-first-as-text", "c:a", "c:z", "m:1"}));
}

TEST(MessageModelTest, CopyWithReplacesGivenFieldsOnly) {
  Json map = baseMessage();
  map["status"] = "sending";
  map["visible_to"] = Json::array({"u2"});
  MessageModel m = read(map);
  // Set on the model directly, to show that copying carries the flag over even though toMap leaves
  // it out.
  m.is_thinking = true;
  // Members left out of the initializer keep the values of m. Designated initializers must follow
  // the declaration order of the members, or this does not compile.
  const MessageModel copy =
      m.copyWith({.msg_id = QStringLiteral("200"), .status = QStringLiteral("success"), .visible_to = QStringList{}});
  EXPECT_EQ(copy.msg_id, QStringLiteral("200"));
  EXPECT_EQ(copy.status, QStringLiteral("success"));
  EXPECT_EQ(copy.visible_to, QStringList{"u2"});  // an empty list never clears it
  EXPECT_EQ(copy.content, m.content);
  EXPECT_TRUE(copy.is_thinking);
}

TEST(MessageIdsTest, ServerIdsAreDecimalNumbersComparedAsBigIntegers) {
  for (const char* id : {"temp_abc", "0", "", "  ", "-3", "12a", "1.5"})
    EXPECT_FALSE(nolu::isServerMsgId(QString::fromLatin1(id))) << id;
  // The last id has 30 digits and does not fit in 64 bits, so ids may not be converted to qint64
  // to test or compare them.
  for (const char* id : {"1", " 12 ", "123456789012345678901234567890"})
    EXPECT_TRUE(nolu::isServerMsgId(QString::fromLatin1(id))) << id;

  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Ids that are not server ids tie with each other ("temp_a" and "0") and come before server ids
  // ("temp_a" before "1"). Leading zeros and outer blanks make no difference.
  const Case cases[] = {
      {"10", "9", 1},      {"9", "10", -1},   {"123456789012345678901234567890", "99999999999999999999", 1},
      {"007", "7", 0},     {" 7", "7 ", 0},   {"temp_a", "0", 0},
      {"temp_a", "1", -1}, {"", "temp_b", 0}, {"-5", "3", -1},
  };
  for (const Case& c : cases) {
    const int r = nolu::compareMsgIds(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    // Reduces the result to -1, 0 or 1, because only its sign matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // The total order used for sorting and the SQL collation never ties two different texts.
  EXPECT_LT(nolu::compareMsgIdsTotal(std::string_view("temp_a"), std::string_view("temp_b")), 0);
  // Numbers still compare by value here; as plain text "10" would come before "9".
  EXPECT_LT(nolu::compareMsgIdsTotal(std::string_view("9"), std::string_view("10")), 0);
}

TEST(MessageValueReadersTest, IntegerReadingAndCreatedAtReading) {
  struct IntCase {
    Json value;
    std::optional<qint64> expected;
  };
  // Too large a value is handled by its kind: an unsigned JSON number is capped at the qint64
  // maximum, while text with too many digits gives no value. Text may have a minus sign but no
  // plus sign.
  const IntCase ints[] = {
      {7, 7},
      {Json(18446744073709551615ULL), std::numeric_limits<qint64>::max()},
      {4.0, 4},
      {4.5, std::nullopt},
      {" -12 ", -12},
      {"+12", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const IntCase& c : ints) EXPECT_EQ(nolu::toIntOrNull(c.value), c.expected) << c.value.dump();
  // This reader reports null as a wrong type, "got Null", unlike the "is required" text fromJson
  // gives for created_at.
  EXPECT_EQ(nolu::parseRequiredInt(nullptr, QStringLiteral("x")).error(),
            QStringLiteral("x expects integer number, got Null"));

  const qint64 isoMs =
      QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.678Z"), Qt::ISODateWithMs).toMSecsSinceEpoch();
  struct TimeCase {
    Json value;
    qint64 expected;
  };
  // This reader has no error result: null, empty or unreadable text and booleans give 0. A
  // fraction is cut off before scaling, so 12.9 becomes 12 and then 12000, not 12900. ISO date
  // text is read with its milliseconds.
  const TimeCase times[] = {
      {nullptr, 0},     {12, 12000},
      {12.9, 12000},    {" 12 ", 12000},
      {"", 0},          {"2024-01-02T03:04:05.678Z", isoMs},
      {"yesterday", 0}, {1700000000000LL, 1700000000000LL},
      {true, 0},
  };
  for (const TimeCase& c : times) EXPECT_EQ(nolu::readCreatedAtMillis(c.value), c.expected) << c.value.dump();
}

TEST(MessageRowsTest, SortedRowsComeInTimeThenNumericIdOrderWithMilliseconds) {
  // The ids 10 and 9 share a time and arrive in the wrong order, so they can only be put right by
  // comparing them as numbers. A null or missing msg_type is accepted.
  std::vector<Json> rows = {
      Json{{"msg_id", "10"}, {"created_at", 1700000000000}, {"msg_type", 1}},
      Json{{"msg_id", "9"}, {"created_at", 1700000000000}, {"msg_type", nullptr}},
      Json{{"msg_id", "1"}, {"created_at", 1600000000}},  // seconds
  };
  auto sorted = nolu::sortedMessageRows(rows);
  ASSERT_TRUE(sorted.ok());
  ASSERT_EQ(sorted->size(), 3u);
  EXPECT_EQ((*sorted)[0]["msg_id"], "1");
  // The position alone would not prove the conversion, since 1600000000 is smaller than the other
  // times even unscaled; the value has to be checked too.
  EXPECT_EQ((*sorted)[0]["created_at"], 1600000000000LL);
  EXPECT_EQ((*sorted)[1]["msg_id"], "9");
  EXPECT_EQ((*sorted)[2]["msg_id"], "10");

  // One unreadable row fails the whole call; it is not skipped.
  rows.push_back(Json{{"msg_id", "2"}, {"created_at", nullptr}});
  EXPECT_EQ(nolu::sortedMessageRows(rows).error(),
            QStringLiteral("messages.created_at expects integer number, got Null"));
  // Replaces the previous bad row with one whose time is valid, so the msg_type text is the only
  // cause of failure left.
  rows.back() = Json{{"msg_id", "2"}, {"created_at", 1}, {"msg_type", "tool"}};
  EXPECT_FALSE(nolu::sortedMessageRows(rows).ok());
}
