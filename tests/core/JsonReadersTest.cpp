/*
 * Pins down, table by table, how loosely typed JSON values become integers, booleans, timestamps,
 * texts and maps, and what comes back when a value can't be read. Cases are parsed by j() and
 * given to a reader, often to several that must agree on the same rows. jsonField picks out
 * members and gives null for an absent one, so the null rows also tell what a reader makes of a
 * missing member. The last test leaves JSON and looks records up by id.
 */
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <limits>

using namespace nolu;

namespace {

// Cases are written as JSON text so that each value has the type the wire
// gives it (42 an integer, 42.9 a real, "42" a text).
Json j(const char* text) { return Json::parse(text); }

// The rows around these two ends check that a value just outside the range counts as unreadable,
// and neither wraps round nor stops at the nearest end.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Shared by two tests that expect different things of a failed read: 0 in the first, the fallback
// 50001 in the second.
struct IntCase {
  const char* json;
  qint64 expected;
};

}  // namespace

// Reals are cut toward zero, so -42.9 gives -42. A text must be an integer as a whole, which is
// why "4.0" gives 0 although the number 42.9 is read. Hexadecimal texts are bounded by value, not
// by bit pattern: 0x8000000000000000 is 2^63, one past the largest value, and fails, but with a
// minus sign it is exactly kMin.
TEST(JsonReadersTest, ReadJsonIntAcceptsIntegersRealsAndIntegerTextsAndGivesZeroOtherwise) {
  // For reals the upper bound must be exclusive. kMax has no exact double and rounds up to 2^63,
  // so a check with <= against it would let 9223372036854775808.0 through to a cast that C++
  // leaves undefined. The lower end, -2^63, is exact and is accepted.
  const IntCase cases[] = {
      {"42", 42},
      {"42.9", 42},
      {"-42.9", -42},
      {"-0.5", 0},
      {"1e3", 1000},  // a JSON number, not a text
      {"\" 42 \"", 42},
      {"\"\\t42\\n\"", 42},
      {"\"\\u00a012\\u3000\"", 12},  // Unicode blanks are trimmed too
      {"\"+7\"", 7},
      {"\"-7\"", -7},
      {"\"007\"", 7},
      {"\"0x1F\"", 31},
      {"\"0X1f\"", 31},
      {"\"-0x1F\"", -31},
      {"\"1e3\"", 0},
      {"\"4.0\"", 0},
      {"\"\"", 0},
      {"\"   \"", 0},
      {"\"1 2\"", 0},
      {"\"0x\"", 0},
      {"\"+\"", 0},
      {"\"--1\"", 0},
      {"\"+-1\"", 0},
      {"\"12abc\"", 0},
      {"\"\\u0663\"", 0},  // an Arabic-Indic digit is not a decimal digit here
      {"null", 0},
      {"true", 0},
      {"false", 0},
      {"[1]", 0},
      {"{\"a\":1}", 0},
      // The signed 64-bit range, as integers, texts and reals.
      {"\"9223372036854775807\"", kMax},
      {"\"-9223372036854775808\"", kMin},
      {"\"9223372036854775808\"", 0},
      {"\"-9223372036854775809\"", 0},
      {"\"99999999999999999999999\"", 0},
      {"\"0x7FFFFFFFFFFFFFFF\"", kMax},
      {"\"0x8000000000000000\"", 0},
      {"\"-0x8000000000000000\"", kMin},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", 0},  // stored unsigned by the parser
      {"18446744073709551615", 0},
      {"9.2e18", 9200000000000000000LL},
      {"-9223372036854775808.0", kMin},
      {"9223372036854775808.0", 0},
      {"1e300", 0},
      {"-1e300", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readJsonInt(j(c.json)), c.expected) << c.json;
    EXPECT_EQ(readJsonIntOf(j(c.json)), c.expected) << c.json;
    EXPECT_EQ(parseIntOrZero(j(c.json)), c.expected) << c.json;
  }
}

// A zero that was read is not a failure: "0" must give 0 and not 50001. The fallback can therefore
// not be chosen by looking for a zero from readJsonInt.
TEST(JsonReadersTest, ReadJsonIntOrGivesTheFallbackOnlyWhenReadingFails) {
  const IntCase cases[] = {
      {"\"abc\"", 50001}, {"\"0\"", 0},       {"0", 0},   {"null", 50001},
      {"true", 50001},    {"\"1e3\"", 50001}, {"7.9", 7}, {"\" -3 \"", -3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readJsonIntOr(j(c.json), 50001), c.expected) << c.json;
    EXPECT_EQ(parseIntOr(j(c.json), 50001), c.expected) << c.json;
    EXPECT_EQ(parseIntOrFallback(j(c.json), 50001), c.expected) << c.json;
  }
  EXPECT_EQ(readJsonIntOr(j("\"x\"")), 0);  // the default fallback
  EXPECT_EQ(readJsonIntOr(jsonField(j("{\"code\":0}"), "missing"), 50001), 50001);
  // The optional form keeps apart what a fallback of 0 would merge: "x" has no value, "0" has the
  // value 0.
  EXPECT_EQ(readJsonIntValue(j("\"x\"")), std::nullopt);
  EXPECT_EQ(readJsonIntValue(j("\"0\"")), std::optional<qint64>(0));
}

// The lenient reader trims a text, reads it as a real and cuts it, so " -2.7 " gives -2 where the
// other gives 0. It still fails on "1e19", which is beyond 2^63 (about 9.22e18). Skipping the trim
// matters for texts only; the number 42.9 gives 42 in both.
TEST(JsonReadersTest, NoTrimAndLenientVariantsDifferOnlyWhereTheirNamesSay) {
  struct Case {
    const char* json;
    qint64 noTrim;
    qint64 lenient;
  };
  const Case cases[] = {
      {"\"42\"", 42, 42},     {"\" 42 \"", 0, 42}, {"42.9", 42, 42},    {"\"4.0\"", 0, 4},    {"\"1e3\"", 0, 1000},
      {"\" -2.7 \"", 0, -2},  {"\"+1.5\"", 0, 1},  {"\".5\"", 0, 0},    {"\"0x1F\"", 31, 31}, {"\"abc\"", 0, 0},
      {"\"Infinity\"", 0, 0}, {"\"NaN\"", 0, 0},   {"\"1e400\"", 0, 0}, {"\"1e19\"", 0, 0},   {"true", 0, 0},
      {"null", 0, 0},         {"\"+-1.5\"", 0, 0}, {"\"1.5x\"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readJsonIntNoTrim(j(c.json)), c.noTrim) << c.json;
    EXPECT_EQ(readIntLenient(j(c.json)), c.lenient) << c.json;
  }
}

// The two columns differ only for the word yes. Numbers can't go through the integer reader first:
// 0.5 would be cut to 0 and 18446744073709551615 would fail as 0, yet both must be true. The text
// "2" is false although a number 2 would count as non-zero.
TEST(JsonReadersTest, BooleanReadingTakesTrueWordsAndNonZeroNumbers) {
  struct Case {
    const char* json;
    bool strict;
    bool loose;
  };
  const Case cases[] = {
      {"true", true, true},
      {"false", false, false},
      {"1", true, true},
      {"0", false, false},
      {"-1", true, true},
      {"2.5", true, true},
      {"0.5", true, true},
      {"0.0", false, false},
      {"18446744073709551615", true, true},
      {"\"TRUE\"", true, true},
      {"\"True\"", true, true},
      {"\" 1 \"", true, true},
      {"\"\\u00a0true\\n\"", true, true},
      {"\"yes\"", false, true},
      {"\"Yes\"", false, true},
      {"\" YES \"", false, true},
      {"\"false\"", false, false},
      {"\"0\"", false, false},
      {"\"2\"", false, false},
      {"\"no\"", false, false},
      {"\"\"", false, false},
      {"\"true!\"", false, false},
      {"\"t rue\"", false, false},
      {"null", false, false},
      {"[true]", false, false},
      {"{\"a\":true}", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readJsonBool(j(c.json)), c.strict) << c.json;
    EXPECT_EQ(readJsonBoolOf(j(c.json)), c.strict) << c.json;
    EXPECT_EQ(parseJsonBool(j(c.json)), c.strict) << c.json;
    EXPECT_EQ(parseBoolLoose(j(c.json)), c.loose) << c.json;
  }
}

// Size alone decides: 1 to 9999999999 is taken as seconds and multiplied by 1000, while zero,
// negative values and anything from 10000000000 up stay as they are. A second call is harmless
// only if the first result has reached that limit; 1 would become 1000 and then 1000000.
TEST(JsonReadersTest, NormalizeEpochMillisTurnsTenDigitSecondsIntoMilliseconds) {
  const std::pair<qint64, qint64> cases[] = {
      {1700000000, 1700000000000}, {1700000000000, 1700000000000}, {0, 0},       {-5, -5},     {1, 1000},
      {9999999999, 9999999999000}, {10000000000, 10000000000},     {kMax, kMax}, {kMin, kMin},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeEpochMillis(in), out) << in;
  // As the session parsers use it: read leniently, then normalise.
  EXPECT_EQ(normalizeEpochMillis(readJsonInt(j("\"1700000000\""))), 1700000000000);
  // Checked while compiling, so the function has to stay constexpr.
  static_assert(normalizeEpochMillis(2) == 2000);
}

TEST(JsonReadersTest, TextFormKeepsWhatTheWireWrote) {
  const std::pair<const char*, const char*> cases[] = {
      {"7", "7"},
      {"7.0", "7.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"1e3", "1000.0"},
      {"1e21", "1e+21"},
      {"18446744073709551615", "18446744073709551615"},
      {"null", "null"},
      {"true", "true"},
      {"\" a b \"", " a b "},
      {"\"\\u4e2d\"", "中"},
      {"[1, 2.0, \"x\"]", "[1,2.0,\"x\"]"},
      {"{\"b\":1,\"a\":null}", "{\"b\":1,\"a\":null}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(jsonTextForm(j(in)), QString::fromUtf8(out)) << in;
}

// Unlike jsonTextForm, these readers turn JSON null into an empty text, while the text "null"
// stays as it is.
TEST(JsonReadersTest, TrimmedTextIsEmptyForNullAndKeepsInnerBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},
      {"12", "12"},
      {"12.0", "12.0"},
      {"\"  a  b  \"", "a  b"},
      {"\"\\u3000x\\u00a0\"", "x"},
      {"false", "false"},
      {"\"null\"", "null"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(trimmedText(j(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(readJsonString(j(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(readJsonStringOf(j(in)), QString::fromUtf8(out)) << in;
  }
  EXPECT_EQ(trimmedText(jsonField(j("{}"), "absent")), QString());
  // Blanks alone count as no text, just like null, so a caller who gets a value need not check it
  // for being empty.
  EXPECT_EQ(trimmedTextOrNone(j("\"  \"")), std::nullopt);
  EXPECT_EQ(trimmedTextOrNone(j("null")), std::nullopt);
  EXPECT_EQ(trimmedTextOrNone(j("\" id \"")), std::optional<QString>(QStringLiteral("id")));
}

TEST(JsonReadersTest, ObjectReadersGiveMapsAndNothingElse) {
  for (const char* notAMap : {"[1]", "\"text\"", "null", "3", "true"}) {
    EXPECT_EQ(asJsonObject(j(notAMap)), std::nullopt) << notAMap;
  }
  EXPECT_EQ(asJsonObject(j("{\"a\":1}")), std::optional<Json>(j("{\"a\":1}")));
  // Covers the call with an rvalue. The expected map is parsed afresh because movable may have
  // been emptied by the move.
  Json movable = j("{\"big\":[1,2,3]}");
  EXPECT_EQ(asJsonObject(std::move(movable)), std::optional<Json>(j("{\"big\":[1,2,3]}")));

  // The lenient map reader also decodes a text holding the JSON of a map.
  EXPECT_EQ(readJsonMapLenient(j("{\"a\":1}")), std::optional<Json>(j("{\"a\":1}")));
  // Without its two layers of escapes this is a JSON text whose content is itself a map, so it
  // takes a second parse to reach the list.
  EXPECT_EQ(readJsonMapLenient(j("\"{\\\"mention_user_ids\\\":[\\\"u1\\\"]}\"")),
            std::optional<Json>(j("{\"mention_user_ids\":[\"u1\"]}")));
  // Decoding is not enough: "[1]" is valid JSON inside a text but holds a list, so it is refused
  // like the texts that don't parse.
  for (const char* notAMap : {"\"[1]\"", "\"nope\"", "\"{\"", "\"\"", "5", "null", "[{}]"}) {
    EXPECT_EQ(readJsonMapLenient(j(notAMap)), std::nullopt) << notAMap;
  }
}

TEST(JsonReadersTest, JsonFieldReadsMissingMembersAndNonObjectsAsNull) {
  const Json packet = j(R"({"cmd":"push_msg","payload":{"seq":"12"}})");
  EXPECT_EQ(jsonField(packet, "cmd"), Json("push_msg"));
  EXPECT_EQ(readJsonInt(jsonField(jsonField(packet, "payload"), "seq")), 12);
  EXPECT_TRUE(jsonField(packet, "absent").is_null());
  EXPECT_TRUE(jsonField(jsonField(packet, "cmd"), "x").is_null());  // a text has no members
  // The key is a member name and not an index, so the list's second element is no answer, nor is
  // its first.
  EXPECT_TRUE(jsonField(j("[1,2]"), "0").is_null());

  // Keys of one length that differ in their first, a middle or the last byte,
  // a key that begins another, the empty key, a NUL and non-ASCII bytes.
  const Json map =
      j(R"({"session_id":1,"created_at":2,"sender_id":3,"inbox_seq":4,"":5,"ab":6,"a\u0000b":7,"\u00e9t\u00e9":8})");
  const struct {
    // Holds its length, which the keys with a NUL need: {"a\0b", 3} keeps three bytes, while the
    // bare literal would end at the NUL and look up "a", a key that has its own row and expects
    // null.
    std::string key;
    Json value;
  } cases[] = {
      {"session_id", 1},
      {"created_at", 2},
      {"sender_id", 3},
      {"inbox_seq", 4},
      {"", 5},
      {"ab", 6},
      {{"a\0b", 3}, 7},
      {"\xc3\xa9t\xc3\xa9", 8},
      {"session_ie", nullptr},
      {"session_i", nullptr},
      {"sessionXid", nullptr},
      {"a", nullptr},
      {"abc", nullptr},
      {{"a\0c", 3}, nullptr},
      {"\xc3\xa9t\xc3", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonField(map, c.key), c.value) << c.key;
}

namespace {
// Has its id as a public member, while AccessorRecord gives it through id(); sameIdPredicate must
// compile for both shapes.
struct FieldRecord {
  QString id;
  int version = 0;
};
class AccessorRecord {
 public:
  AccessorRecord(qint64 id, QString name) : id_(id), name_(std::move(name)) {}
  qint64 id() const { return id_; }

 private:
  qint64 id_;
  QString name_;
};
}  // namespace

TEST(JsonReadersTest, SameIdPredicateFindsTheElementWithTheCapturedId) {
  const std::vector<FieldRecord> friends = {{"a", 1}, {"b", 1}, {"c", 1}};
  const FieldRecord updated{"b", 2};
  // The records named "b" differ in version, 1 in the list and 2 in updated, so a match at index 1
  // shows that only the id is compared.
  const auto it = std::find_if(friends.begin(), friends.end(), sameIdPredicate(updated));
  ASSERT_NE(it, friends.end());
  EXPECT_EQ(it - friends.begin(), 1);
  EXPECT_FALSE(sameIdPredicate(FieldRecord{"z", 0})(friends[0]));

  const std::vector<AccessorRecord> agents = {{7, "x"}, {8, "y"}};
  // Here the names differ, "y" against "other name", and the element with id 8 must still be the
  // single match.
  EXPECT_EQ(std::count_if(agents.begin(), agents.end(), sameIdPredicate(AccessorRecord{8, "other name"})), 1);
}
