/*
 * Checks percent-encoding in two dialects, URI component and HTML form, and decoding at several
 * levels of tolerance. The strict decoders return an empty optional for malformed input, the
 * lenient one always gives text, and two fallback decoders choose what to do when strict decoding
 * fails. Round trips tie each encoder to its own decoder; mixing the pairs would confuse "+" with
 * a blank.
 */
#include "core/text/PercentCodec.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {
QString u8(const char* s) { return QString::fromUtf8(s); }
// Half of a surrogate pair has no UTF-8 form, so the encoder has to write something in its place.
const QString kLoneHighSurrogate = QString(QChar(0xD83D));
}  // namespace

// Expected values are what the JavaScript functions give (encodeURIComponent,
// decodeURIComponent) and what an HTML form submission writes.
TEST(TextPercentCodecTest, ComponentEncodingMatchesEncodeUriComponent) {
  // Each UTF-8 byte outside the kept set becomes one escape with upper-case digits: é is two bytes
  // and gives two escapes, the emoji is four and gives four.
  const std::pair<QString, const char*> cases[] = {
      {u8("50% done"), "50%25%20done"},
      {u8("/srv/my app"), "%2Fsrv%2Fmy%20app"},
      {u8("-_.!~*'()"), "-_.!~*'()"},
      {u8("AZaz09"), "AZaz09"},
      {u8("a+b=c&d"), "a%2Bb%3Dc%26d"},
      {u8("#?[]@:;,$"), "%23%3F%5B%5D%40%3A%3B%2C%24"},
      {u8("é"), "%C3%A9"},
      {u8("中"), "%E4%B8%AD"},
      {u8("😀"), "%F0%9F%98%80"},
      {u8("\n\t"), "%0A%09"},
      {u8(""), ""},
      {kLoneHighSurrogate, "%EF%BF%BD"},  // JavaScript throws; we write U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encodeUriComponent(in), QLatin1String(out)) << in.toStdString();
}

TEST(TextPercentCodecTest, FormEncodingWritesBlanksAsPlusAndKeepsOnlyTheUnreservedSet) {
  // Since "+" stands for a blank, a real plus must be written as %2B. The marks !*'() are escaped
  // here, though the component encoder keeps them.
  const std::pair<QString, const char*> cases[] = {
      {u8("50% done"), "50%25+done"},
      {u8("/srv/my app"), "%2Fsrv%2Fmy+app"},
      {u8("-._~"), "-._~"},
      {u8("!*'()"), "%21%2A%27%28%29"},
      {u8("a+b"), "a%2Bb"},
      {u8("中 文"), "%E4%B8%AD+%E6%96%87"},
      {u8("{\"request_id\":\"r 1\"}"), "%7B%22request_id%22%3A%22r+1%22%7D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encodeFormComponent(in), QLatin1String(out)) << in.toStdString();
}

TEST(TextPercentCodecTest, ComponentDecodingIsStrictLikeDecodeUriComponent) {
  // Valid hex digits are not enough; the bytes must also be well-formed UTF-8. %C0%AF would spell
  // 0x2F in two bytes instead of one, %ED%A0%80 is the surrogate U+D800, and %F4%90%80%80 would be
  // 0x110000, one past the last code point. An empty input is a success with empty text, not a
  // failure.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"%E4%B8%AD", u8("中")},
      {"%e4%b8%ad", u8("中")},
      {"%F0%9F%98%80", u8("😀")},
      {"a+b", u8("a+b")},  // "+" is not a blank here
      {"%2Fsrv%2Fmy%20app", u8("/srv/my app")},
      {"中%20", u8("中 ")},
      {"%41%42C", u8("ABC")},
      {"", u8("")},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"a%ZZ", std::nullopt},
      {"%E4%B8", std::nullopt},        // cut sequence
      {"%E4%B8x%AD", std::nullopt},    // interrupted sequence
      {"%C0%AF", std::nullopt},        // overlong "/"
      {"%ED%A0%80", std::nullopt},     // encoded surrogate
      {"%F4%90%80%80", std::nullopt},  // above U+10FFFF
      {"%FF", std::nullopt},
      {"%80", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeUriComponent(u8(in)), out) << in;
}

TEST(TextPercentCodecTest, FormDecodingTurnsPlusIntoBlank) {
  EXPECT_EQ(decodeFormComponent(u8("50%25+done")), u8("50% done"));
  // The plus signs must be replaced before the escapes are decoded; in the other order %2B would
  // end up as a blank.
  EXPECT_EQ(decodeFormComponent(u8("a%2Bb")), u8("a+b"));
  EXPECT_EQ(decodeFormComponent(u8("%")), std::nullopt);
}

TEST(TextPercentCodecTest, EncodingThenDecodingGivesTheTextBack) {
  const QString texts[] = {u8("plain"), u8("a b+c&d=e/f?g#h%i"), u8("中文 😀 ünïcödé"), u8("-_.!~*'()"), u8("\t\n\r"),
                           QString()};
  for (const QString& t : texts) {
    // The null string passes too, because QString compares null and empty as equal.
    EXPECT_EQ(decodeUriComponent(encodeUriComponent(t)), t) << t.toStdString();
    EXPECT_EQ(decodeFormComponent(encodeFormComponent(t)), t) << t.toStdString();
  }
}

TEST(TextPercentCodecTest, LenientDecodingKeepsMalformedEscapesAndReplacesBrokenBytes) {
  // Bad escapes stay as typed, while good escapes with broken bytes give U+FFFD. In "%C3%A9%%20"
  // the first two decode to é, the next "%" is kept since no two hex digits follow it, and %20
  // still becomes a blank.
  const std::pair<const char*, QString> cases[] = {
      {"50%+done%ZZ", u8("50% done%ZZ")}, {"%E4%B8%AD%", u8("中%")},
      {"%E4%B8x", u8("\uFFFDx")},         {"%41%E4", u8("A\uFFFD")},
      {"%FF%41", u8("\uFFFDA")},          {"%F0%9F%98", u8("\uFFFD")},  // one replacement for one cut sequence
      {"%C3%A9%%20", u8("é% ")},          {"", u8("")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodePercentLenient(u8(in)), out) << in;
  EXPECT_EQ(decodePercentLenient(u8("a+b"), /*plusAsSpace=*/false), u8("a+b"));
}

TEST(TextPercentCodecTest, FallbackDecodersForLinksAndFileNames) {
  // A well-formed component decodes strictly, so "+" survives; a broken one
  // falls back to the lenient decoding, where "+" is a blank.
  const std::pair<const char*, const char*> orRaw[] = {
      {"", ""}, {"a+b%20c", "a+b c"}, {"a+b%ZZ", "a b%ZZ"}, {"100%", "100%"}, {"%E4%B8%AD", "中"}};
  // "100%" fails the strict decoding, and the lenient one then keeps its lone "%", so the text
  // comes back unchanged.
  for (const auto& [in, out] : orRaw) EXPECT_EQ(decodeComponentOrRaw(u8(in)), u8(out)) << in;

  const std::pair<const char*, const char*> orSame[] = {
      {"%E4%B8%AD.jpg", "中.jpg"}, {"100%", "100%"}, {"", ""}, {"a+b", "a+b"}, {"%E4%B8.png", "%E4%B8.png"}};
  // Here a failure returns the whole input untouched, so "%E4%B8.png" keeps its escapes and gets
  // no replacement character.
  for (const auto& [in, out] : orSame) EXPECT_EQ(decodeUriOrSame(u8(in)), u8(out)) << in;
}
