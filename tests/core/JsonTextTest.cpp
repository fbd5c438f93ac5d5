#include "core/json/JsonLimits.h"
#include "core/json/JsonText.h"
#include "core/json/JsonVariant.h"

#include "LogCapture.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QJSEngine>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace nolu;

TEST(JsonTextTest, ParseFailuresAreLoggedWithoutTheTextAndGiveNone) {
  test::LogCapture log;
  EXPECT_EQ(parseJson(std::string_view(R"({"access_token":"tok_secret_123",)"), u"auth_reply"), std::nullopt);
  EXPECT_EQ(log.categories(), QStringList{QStringLiteral("nolu.core")});
  EXPECT_FALSE(log.contains(QStringLiteral("tok_secret"))) << "a parse failure must not leak the payload";

  log.clear();
  EXPECT_EQ(parseJson(QByteArray()), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1);

  // Invalid UTF-8 inside a text is refused rather than carried along.
  EXPECT_EQ(parseJson(QByteArray("\"\xff\xfe\"")), std::nullopt);
}

TEST(JsonTextTest, ParsesTextsBytesAndByteOrderMarks) {
  EXPECT_EQ(parseJson(QStringLiteral("{\"t\":\"中\"}")), std::optional<Json>(Json{{"t", "中"}}));
  EXPECT_EQ(parseJson(QByteArray("\xEF\xBB\xBF[1]")), std::optional<Json>(Json::array({1})));
  EXPECT_EQ(parseJson(std::string_view(" 7.0 ")), std::optional<Json>(Json(7.0)));
}

TEST(JsonTextTest, ObjectParsersRefuseOtherValuesWithALogLine) {
  test::LogCapture log;
  EXPECT_EQ(parseJsonObject(QByteArray("[1,2]"), u"frame"), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_EQ(parseJsonObject(QStringLiteral("{\"cmd\":\"pong\"}")), std::optional<Json>(Json{{"cmd", "pong"}}));
  EXPECT_EQ(parseJsonObject(std::string_view("")), std::nullopt);
}

TEST(JsonTextTest, TryParseIsSilent) {
  test::LogCapture log;
  EXPECT_EQ(tryParseJson("not json"), std::nullopt);
  EXPECT_EQ(tryParseJson("{\"a\":[true]}"), std::optional<Json>(Json{{"a", {true}}}));
  EXPECT_TRUE(log.lines().isEmpty());
}

// tryParseJson builds its values itself (each map and list allocated once at
// its size); they must equal the library's parse member for member, in the
// same key order and with the same number kinds, and fail where it fails.
TEST(JsonTextTest, TryParseBuildsWhatTheLibraryParses) {
  const std::vector<std::string> texts = {
      R"({"cmd":"push_msg","seq":7,"payload":{"msg_id":"2000001","session_id":"g1","sender_type":1,)"
      R"("content":"hello \"quoted\" \u4e2d","extra":{},"created_at":1760000000000,"visible_to":[],)"
      R"("is_revoked":false,"quoted_message_id":null}})",
      R"({"b":1,"a":2,"b":3})",  // a repeated key keeps its first place and takes the last value
      R"([1,-2,18446744073709551615,7.0,1e3,-0.5,"x",true,null,[],{},[[{"k":[{}]}]]])",
      R"({"z":{"y":{"x":[1,{"w":"v"}]}},"a":[]})",
      "\xEF\xBB\xBF{\"bom\":1}",
      " 42 ",
      "\"text\"",
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
  };
  for (const std::string& text : texts) {
    const Json expected = Json::parse(text);
    const std::optional<Json> parsed = tryParseJson(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, expected) << text;
    EXPECT_EQ(parsed->dump(), expected.dump()) << text;
  }
  for (const std::string& bad : {std::string(R"({"a":1,)"), std::string("[1] [2]"), std::string(R"({"a" 1})"),
                                 std::string("\"\xff\""), std::string(), std::string(R"([1,{"a":[2,)")}) {
    EXPECT_EQ(tryParseJson(bad), std::nullopt) << bad;
  }
  // A failed parse leaves nothing behind for the next one.
  EXPECT_EQ(tryParseJson(R"({"after":[1,2]})"), std::optional<Json>(Json{{"after", {1, 2}}}));
}

namespace {

// Same value and the same kind at every level (the library's == takes 7 and
// 7.0, or a signed and an unsigned 7, for equal).
bool sameKinds(const Json& a, const Json& b) {
  if (a.type() != b.type() || a != b) return false;
  if (a.is_object()) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !sameKinds(*ia, *ib)) return false;
    }
  } else if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameKinds(a[i], b[i])) return false;
    }
  }
  return true;
}

std::optional<Json> libraryParse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Random texts close to what the link carries: maps and lists, texts with
// escapes and characters beyond ASCII, numbers of every kind and size.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : state_(seed) {}

  unsigned next(unsigned n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % n;
  }

  std::string value(int depth) {
    switch (next(depth > 4 ? 6 : 8)) {
      case 0:
        return number();
      case 1:
        return text();
      case 2:
        return next(2) ? "true" : "false";
      case 3:
        return "null";
      case 4:
        return number();
      case 5:
        return text();
      case 6: {
        std::string out = "[";
        const unsigned n = next(4);
        for (unsigned i = 0; i < n; ++i) out += (i ? "," : "") + blank() + value(depth + 1) + blank();
        return out + "]";
      }
      default: {
        std::string out = "{";
        const unsigned n = next(5);
        for (unsigned i = 0; i < n; ++i) out += (i ? "," : "") + blank() + text() + blank() + ":" + value(depth + 1);
        return out + blank() + "}";
      }
    }
  }

  // One byte changed, removed or added.
  std::string mutate(std::string text) {
    static const std::string bytes =
        "{}[]\",:\\u0123456789-+.eE \tnulltruefalse\x01\x7f\xc3\xa9\xed\xa0\x80\xf4\x90\xff";
    const size_t at = text.empty() ? 0 : next(unsigned(text.size()));
    const char b = bytes[next(unsigned(bytes.size()))];
    switch (next(3)) {
      case 0:
        if (!text.empty()) text[at] = b;
        break;
      case 1:
        if (!text.empty()) text.erase(at, 1);
        break;
      default:
        text.insert(at, 1, b);
        break;
    }
    return text;
  }

 private:
  std::string blank() {
    static const char* blanks[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
    return blanks[next(7)];
  }

  std::string number() {
    static const char* numbers[] = {"0",
                                    "-0",
                                    "7",
                                    "-7",
                                    "1760000000000",
                                    "9223372036854775807",
                                    "9223372036854775808",
                                    "-9223372036854775808",
                                    "-9223372036854775809",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "123456789012345678901234567890",
                                    "7.0",
                                    "-0.0",
                                    "0.1",
                                    "3.14159265358979323846",
                                    "1e3",
                                    "1E+3",
                                    "2.5e-3",
                                    "-1.7976931348623157e308",
                                    "1e309",
                                    "4.9e-324",
                                    "1e-400",
                                    "0.30000000000000004"};
    return numbers[next(sizeof(numbers) / sizeof(*numbers))];
  }

  std::string text() {
    static const char* pieces[] = {"a",
                                   "msg_id",
                                   "content",
                                   "hello world",
                                   "\\\"",
                                   "\\\\",
                                   "\\/",
                                   "\\b\\f",
                                   "\\n",
                                   "\\r\\t",
                                   "\\u0000",
                                   "\\u00e9",
                                   "\\u4e2d",
                                   "\\ud83d\\ude00",
                                   "\xc3\xa9",
                                   "中文",
                                   "\xf0\x9f\x98\x80",
                                   "\x7f",
                                   "[{",
                                   "long text with some ordinary words"};
    std::string out = "\"";
    const unsigned n = next(4);
    for (unsigned i = 0; i < n; ++i) out += pieces[next(sizeof(pieces) / sizeof(*pieces))];
    return out + "\"";
  }

  unsigned state_;
};

}  // namespace

// Thousands of texts, whole and with a byte changed: tryParseJson gives what
// the library's parser gives (value, key order, number kinds), or fails where
// it fails.
TEST(JsonTextTest, TryParseAgreesWithTheLibraryOnWholeAndDamagedTexts) {
  TextMaker maker(20260101u);
  int valid = 0;
  int invalid = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string whole = maker.value(0);
    for (const std::string& text : {whole, maker.mutate(whole), maker.mutate(maker.mutate(whole))}) {
      const std::optional<Json> expected = libraryParse(text);
      const std::optional<Json> parsed = tryParseJson(text);
      ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
      if (expected) {
        ++valid;
        EXPECT_TRUE(sameKinds(*parsed, *expected)) << text << "\n" << parsed->dump() << "\n" << expected->dump();
      } else {
        ++invalid;
      }
    }
  }
  EXPECT_GT(valid, 6000);
  EXPECT_GT(invalid, 2000);
  // Texts the library takes with a step of its own: a NUL after the value
  // ends the text, a number beyond a double fails, a tiny one becomes zero.
  for (const std::string& text : {std::string("{\"a\":1}\0trailing", 16),
                                  std::string("[1e400]"),
                                  std::string("[1e-400, -1e-400]"),
                                  std::string("\xEF\xBB\xBF\"bom\""),
                                  std::string("\xEF\xBB"),
                                  std::string(" [ ] "),
                                  std::string("[\"\\ud800\"]"),
                                  std::string("[\"\\udc00\"]"),
                                  std::string("[\"\\ud800\\u0041\"]"),
                                  std::string("01"),
                                  std::string("-"),
                                  std::string("1."),
                                  std::string(".5"),
                                  std::string("+1"),
                                  std::string("[1,]"),
                                  std::string("{\"a\":1,}"),
                                  std::string("\"\xed\xa0\x80\""),
                                  std::string("\"\xf4\x90\x80\x80\""),
                                  std::string("\"\xc0\xaf\""),
                                  std::string("\"tab\there\""),
                                  std::string("NaN"),
                                  std::string("[true false]")}) {
    const std::optional<Json> expected = libraryParse(text);
    const std::optional<Json> parsed = tryParseJson(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_TRUE(sameKinds(*parsed, *expected)) << text;
    }
  }
}

TEST(JsonTextTest, NestingBeyondTheLimitIsRefusedBeforeAnythingRecursesOverIt) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  test::LogCapture log;
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(parseJson(nested(kMaxJsonDepth + 1), u"frame"), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_EQ(tryParseJson(nested(100000)), std::nullopt);
  // Brackets inside texts are not nesting.
  const std::string inText = "{\"t\":\"" + std::string(5000, '[') + "\\\"\"}";
  EXPECT_TRUE(parseJson(inText).has_value());
}

// Large maps are built in linear time (repeated keys found by hash) with
// the library's result, and a map beyond the member cap is refused.
TEST(JsonTextTest, LargeMapsMatchTheLibraryAndMapsBeyondTheMemberCapAreRefused) {
  auto map = [](int members, int distinct) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
      if (i) text += ',';
      text += "\"k" + std::to_string(i % distinct) + "\":" + std::to_string(i);
    }
    return text + "}";
  };
  for (const auto& [members, distinct] : {std::pair{kMaxJsonObjectMembers, kMaxJsonObjectMembers},
                                          std::pair{kMaxJsonObjectMembers, 37}, std::pair{40, 3}}) {
    SCOPED_TRACE(members);
    const std::string text = map(members, distinct);
    const std::optional<Json> built = tryParseJson(text);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->size(), size_t(distinct));
    EXPECT_EQ(built->dump(), Json::parse(text).dump());  // same order, first place, last value
  }
  test::LogCapture log;
  const std::string over = map(kMaxJsonObjectMembers + 1, kMaxJsonObjectMembers + 1);
  EXPECT_EQ(tryParseJson(over), std::nullopt);
  EXPECT_EQ(tryParseJson(map(200000, 200000)), std::nullopt);
  EXPECT_EQ(parseJson(over, u"frame"), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_FALSE(log.contains(QStringLiteral("k1000"))) << "the text stays out of the log";
  // The cap is per map: two maps of the cap's size side by side are fine.
  const std::string two = "[" + map(kMaxJsonObjectMembers, kMaxJsonObjectMembers) + "," +
                          map(kMaxJsonObjectMembers, kMaxJsonObjectMembers) + "]";
  EXPECT_TRUE(tryParseJson(two).has_value());
}

TEST(JsonTextTest, WritingKeepsOrderRealsAndNonAsciiAndNeverThrows) {
  Json payload = Json::object();
  payload["session_id"] = "s1";
  payload["content"] = "你好 😀";
  payload["ratio"] = 7.0;
  payload["count"] = 7;
  EXPECT_EQ(jsonText(payload), QStringLiteral(R"({"session_id":"s1","content":"你好 😀","ratio":7.0,"count":7})"));
  EXPECT_EQ(jsonBytes(Json::array({1})), QByteArray("[1]"));
  EXPECT_EQ(jsonText(Json{{"a", 1}}, 2), QStringLiteral("{\n  \"a\": 1\n}"));

  // A text with broken UTF-8 (from a careless caller) is written with U+FFFD.
  const Json broken = std::string("a\xff");
  EXPECT_EQ(jsonString(broken), std::string("\"a\xEF\xBF\xBD\""));
}

// The compact writer gives the library's bytes for every value: escapes,
// controls, non-ASCII, broken UTF-8 (replaced), numbers of every kind, keys
// that need escapes, nesting; and for random byte strings.
TEST(JsonTextTest, CompactWritingIsByteForByteTheLibrarysDump) {
  const auto library = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and \\ backslash",
      "\b\f\n\r\t",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",
      "你好 😀",
      "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
      // broken: overlong, surrogate, above U+10FFFF, cut short, lone continuation
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "ab\xE4\xBD",
      "\x80x",
      "a\xff",
  };
  std::vector<Json> values{Json(nullptr),
                           Json(true),
                           Json(false),
                           Json(0),
                           Json(-1),
                           Json(INT64_MIN),
                           Json(INT64_MAX),
                           Json(UINT64_MAX),
                           Json(7.0),
                           Json(-0.0),
                           Json(0.1),
                           Json(1e300),
                           Json(std::numeric_limits<double>::quiet_NaN()),
                           Json::object(),
                           Json::array(),
                           Json::array({Json::object(), Json::array({Json::array()})})};
  for (const std::string& t : texts) {
    values.emplace_back(t);
    values.push_back(Json{{t, t}, {"n", Json::array({t, 1, 2.5})}});
  }
  for (const Json& v : values) EXPECT_EQ(jsonString(v), library(v)) << library(v);

  std::mt19937 random(7);
  const char alphabet[] = {'a',    '"',    '\\',   '\n',   '\x01', '\x7f', '\xc3', '\xa9', '\xe2', '\x82',
                           '\xac', '\xf0', '\x9f', '\x98', '\x80', '\xff', '\xed', '\xa0', '\xc0'};
  for (int i = 0; i < 2000; ++i) {
    std::string t(random() % 40, ' ');  // past one eight-byte word
    for (char& c : t) c = alphabet[random() % sizeof alphabet];
    const Json v{{"k" + t, t}};
    ASSERT_EQ(jsonString(v), library(v)) << i;
  }
}

TEST(JsonTextTest, JsonToVariantGivesQmlReadyValues) {
  const Json value = Json::parse(R"({"n":null,"i":7,"r":7.5,"t":"x","b":true,"l":[1,"y"],"m":{"k":2},
                                     "big":18446744073709551615})");
  const QVariantMap map = jsonToVariant(value).toMap();
  EXPECT_EQ(map.value("i").typeId(), QMetaType::LongLong);
  EXPECT_EQ(map.value("i").toLongLong(), 7);
  EXPECT_EQ(map.value("r").toDouble(), 7.5);
  EXPECT_EQ(map.value("t").toString(), QStringLiteral("x"));
  EXPECT_EQ(map.value("b").typeId(), QMetaType::Bool);
  EXPECT_EQ(map.value("l").toList(), (QVariantList{qlonglong(1), QStringLiteral("y")}));
  EXPECT_EQ(map.value("m").toMap().value("k").toLongLong(), 2);
  EXPECT_EQ(map.value("big").toULongLong(), 18446744073709551615ULL);

  // QML must see JSON null as null, not as undefined.
  QJSEngine engine;
  EXPECT_TRUE(engine.toScriptValue(map.value("n")).isNull());
  EXPECT_TRUE(engine.toScriptValue(jsonToVariant(value)).property("n").isNull());
}

TEST(JsonTextTest, VariantToJsonWritesJavaScriptNumbersAsJsonStringifyWould) {
  struct Case {
    QVariant in;
    Json out;
  };
  const Case cases[] = {
      {QVariant(12.0), Json(12)},
      {QVariant(12.5), Json(12.5)},
      {QVariant(-0.0), Json(0)},
      {QVariant(9007199254740993.0), Json(9007199254740993.0)},  // beyond 2^53 stays a real
      {QVariant(std::nan("")), Json()},
      {QVariant(INFINITY), Json()},
      {QVariant(3), Json(3)},
      {QVariant(qulonglong(18446744073709551615ULL)), Json(18446744073709551615ULL)},
      {QVariant(true), Json(true)},
      {QVariant(QStringLiteral("中")), Json("中")},
      {QVariant(QString()), Json("")},
      {QVariant(), Json()},
      {QVariant::fromValue(nullptr), Json()},
      {QVariant(QStringList{"a", "b"}), Json::array({"a", "b"})},
      {QVariant(QJsonObject{{"k", 1}}), Json{{"k", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(variantToJson(c.in), c.out) << c.in.typeName();
}

TEST(JsonTextTest, ValuesFromQmlComeBackAsTheSameJson) {
  QJSEngine engine;
  const QJSValue fromScript = engine.evaluate(QStringLiteral("({a: [1, 2.5, null, 'x'], b: {c: true}})"));
  ASSERT_FALSE(fromScript.isError());
  EXPECT_EQ(variantToJson(QVariant::fromValue(fromScript)), Json::parse(R"({"a":[1,2.5,null,"x"],"b":{"c":true}})"));

  // Keys in alphabetical order: QVariantMap sorts them on the way.
  const Json original = Json::parse(R"({"l":[1,[2]],"m":{"x":false},"n":null,"r":0.25,"s":"t"})");
  EXPECT_EQ(variantToJson(jsonToVariant(original)), original);
}

// A reader with bounds of its own gets every list cut to its bound while the
// text is read: what is past the bound is checked as JSON but never built,
// and a damaged or too deeply nested tail still refuses the whole text.
TEST(JsonTextTest, ListsKeptToABoundAreCutWhileReadAndTheirTailIsStillChecked) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const struct {
    std::string text;
    const char* kept;  // the value kept with two elements a list, or "" when refused
  } cases[] = {
      {"[1,2,3,4]", "[1,2]"},
      {"[[1,2,3],[4],[5,[6]],7]", "[[1,2],[4]]"},
      {R"({"a":[{"x":[1,2,3]},{"y":"\u00e9"},{"z":[[1],[2]]}],"b":"c"})", R"({"a":[{"x":[1,2]},{"y":"é"}],"b":"c"})"},
      {R"({"items":[{"id":"x0"},{"id":"x1"},{"id":"x2","k":{"deep":[1,2,3]}}],"n":1.5e3})",
       R"({"items":[{"id":"x0"},{"id":"x1"}],"n":1500.0})"},
      {"[1,2,3,", ""},
      {R"([1,2,{"a":]])", ""},
      {"[1,2," + nested(kMaxJsonDepth + 1) + "]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Json> kept = tryParseJsonKeepingLists(c.text, 2);
    if (!*c.kept) {
      EXPECT_EQ(kept, std::nullopt);
      continue;
    }
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->dump(), Json::parse(c.kept).dump());
  }
  // A frame's 200,000 items give the bound's few; the next plain parse on
  // the thread is unbounded again.
  std::string many = R"({"items":[)";
  for (int i = 0; i < 200'000; ++i) many += (i ? "," : "") + std::string(R"({"id":"x","label":"Item"})");
  many += "]}";
  const std::optional<Json> few = tryParseJsonKeepingLists(many, 64);
  ASSERT_TRUE(few.has_value());
  EXPECT_EQ((*few)["items"].size(), 64u);
  EXPECT_EQ(tryParseJson("[1,2,3,4]")->size(), 4u);
}
