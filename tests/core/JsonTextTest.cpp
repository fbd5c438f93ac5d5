#include "core/json/JsonText.h"
#include "core/json/JsonVariant.h"

#include "LogCapture.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QJSEngine>
#include <QJsonObject>
#include <cmath>
#include <string>
#include <vector>

using namespace nolu;

TEST(JsonTextTest, ParseFailuresAreLoggedWithoutTheTextAndGiveNone) {
  test::LogCapture log;
  EXPECT_EQ(parseJson(std::string_view(R"({"access_token":"tok_secret_123",)"), u"auth_reply"), std::nullopt);
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("[Json][parse] failed context=auth_reply error=parse_error.101")))
      << log.lines[0].toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("tok_secret"))) << "a parse failure must not leak the payload";

  log.lines.clear();
  EXPECT_EQ(parseJson(QByteArray()), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("context=-")));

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
  EXPECT_TRUE(log.contains(QStringLiteral("[Json][parse] not an object context=frame type=array")));
  EXPECT_EQ(parseJsonObject(QStringLiteral("{\"cmd\":\"pong\"}")), std::optional<Json>(Json{{"cmd", "pong"}}));
  EXPECT_EQ(parseJsonObject(std::string_view("")), std::nullopt);
}

TEST(JsonTextTest, TryParseIsSilent) {
  test::LogCapture log;
  EXPECT_EQ(tryParseJson("not json"), std::nullopt);
  EXPECT_EQ(tryParseJson("{\"a\":[true]}"), std::optional<Json>(Json{{"a", {true}}}));
  EXPECT_TRUE(log.lines.isEmpty());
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

TEST(JsonTextTest, NestingBeyondTheLimitIsRefusedBeforeAnythingRecursesOverIt) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  test::LogCapture log;
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
  EXPECT_EQ(parseJson(nested(kMaxJsonDepth + 1), u"frame"), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("[Json][parse] failed context=frame error=too_deep")));
  EXPECT_EQ(tryParseJson(nested(100000)), std::nullopt);
  // Brackets inside texts are not nesting.
  const std::string inText = "{\"t\":\"" + std::string(5000, '[') + "\\\"\"}";
  EXPECT_TRUE(parseJson(inText).has_value());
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
