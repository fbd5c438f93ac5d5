// The text rules of mentions and of the composer's input: whole tokens,
// the "@" that opens the picker, the rewrite to ids, code point counting,
// clamping, and which "@<digits>" of a sent text the IM core lists.
#include "chat/composer/ComposerEditing.h"
#include "chat/composer/MentionText.h"
#include "im/send/SendRoad.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

// Runs small tables of texts through the mention and editing functions and compares the results.
// The functions are called directly on values, so no fixture or set-up is needed. The tables hold
// UTF-8 bytes, while positions and sizes are in QString units, where an emoji takes two.
TEST(MentionRulesTest, AWholeTokenEndsTheTextOrMeetsATerminator) {
  struct Case {
    const char* text;
    const char* name;
    // One whole token is enough, so "@Bob @Bobby" holds Bob, but in "@Bobby @Bob(" the first name
    // runs on and "(" is no terminator. Spaces around the name are ignored, and an empty name is
    // not found even in a bare "@".
    bool token;
  } cases[] = {
      {"hi @Bob", "Bob", true},
      {"@Bob, there", "Bob", true},
      {"@Bob\xEF\xBC\x8C", "Bob", true},   // fullwidth comma
      {"@Bob\xEF\xBC\x89", "Bob", false},  // fullwidth closing parenthesis
      {"@Bob\xE3\x80\x82", "Bob", false},  // ideographic full stop
      {"@Bobby", "Bob", false},
      {"@Bob @Bobby", "Bob", true},
      {"@Bobby @Bob(", "Bob", false},
      {"  @Bob  ", " Bob ", true},
      {"", "Bob", false},
      {"@", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textContainsMentionToken(QString::fromUtf8(c.text), QString::fromUtf8(c.name)), c.token)
        << c.text << " / " << c.name;
  }
}

TEST(MentionRulesTest, OnlyWholeTokensAreRewrittenToIds) {
  EXPECT_EQ(replaceMentionToken(QStringLiteral("@Li and @Lin, @Lix"), QStringLiteral("Li"), QStringLiteral("7")),
            QStringLiteral("@7 and @Lin, @Lix"));
  EXPECT_EQ(replaceMentionToken(QStringLiteral("@Lin!"), QStringLiteral("Lin"), QStringLiteral("8")),
            QStringLiteral("@8!"));
  EXPECT_EQ(replaceMentionToken(QStringLiteral("no mention"), QStringLiteral("Li"), QStringLiteral("7")),
            QStringLiteral("no mention"));
}

TEST(MentionRulesTest, ThePickerOpensOnlyForAnAtAtAWordStart) {
  struct Case {
    const char* before;
    // Index of the "@", or -1 when the picker stays shut: "hi @ca" gives 3. A space or line break
    // after the "@" shuts it, as does a Latin letter, ".", "_" or "+" right before it, while "("
    // or a Chinese character does not.
    int trigger;
  } cases[] = {
      {"@", 0},     {"hi @", 3},       {"hi @ca", 3},    {"a@", -1},  {"mail a@123", -1},   {"x.@y", -1},  {"x_@y", -1},
      {"x+@y", -1}, {"hi @ca rl", -1}, {"hi @ca\n", -1}, {"(@bo", 1}, {"\xE4\xBD\xA0@", 1}, {"no at", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(findMentionTrigger(QString::fromUtf8(c.before)), c.trigger) << c.before;
}

TEST(MentionRulesTest, LengthsCountCodePointsSoAnEmojiCountsOnce) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.size(), 2);
  EXPECT_EQ(codePointCount(emoji), 1);
  EXPECT_EQ(codePointCount(QStringLiteral("ab") + emoji + QStringLiteral("c")), 4);
  // 100000 emoji are 200000 QString units but sit exactly at the limit, which is still allowed;
  // one more code point is too many.
  EXPECT_FALSE(exceedsCodePoints(emoji.repeated(100000), kComposerMaxCodePoints));
  EXPECT_TRUE(exceedsCodePoints(emoji.repeated(100000) + QStringLiteral("x"), kComposerMaxCodePoints));
  EXPECT_FALSE(exceedsCodePoints(QString(100000, QLatin1Char('a')), kComposerMaxCodePoints));
  EXPECT_TRUE(exceedsCodePoints(QString(100001, QLatin1Char('a')), kComposerMaxCodePoints));
}

TEST(MentionRulesTest, ClampingPutsANegativeSelectionAtTheEndAndLimitsTheRest) {
  // A negative first end sends both ends to 3, though the 2 was in range. In the next case 9
  // becomes 3 and 1 stays, so a selection may run backwards.
  EXPECT_EQ(clampEditingValue({QStringLiteral("abc"), -1, 2}), (EditingValue{QStringLiteral("abc"), 3, 3}));
  EXPECT_EQ(clampEditingValue({QStringLiteral("abc"), 9, 1}), (EditingValue{QStringLiteral("abc"), 3, 1}));
  EXPECT_EQ(replaceSelection({QStringLiteral("hi there"), 2, 3}, QStringLiteral("\n")),
            (EditingValue{QStringLiteral("hi\nthere"), 3, 3}));
}

TEST(MentionRulesTest, TheImCoreListsOnlyAtDigitsAtAWordStart) {
  struct Case {
    const char* content;
    std::vector<qint64> ids;
  } cases[] = {
      {"@123 hi", {123}},         {"hi @123, @45", {123, 45}}, {"mail a@123.com", {}},
      {"x.@9 y-@8 z+@7 _@6", {}}, {"x_@5 @12_", {12}},         {"(@77)", {77}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collectMentionUserIds(Json(), QString::fromUtf8(c.content)), c.ids) << c.content;
  }
  // The caller's list comes first and is kept as given.
  EXPECT_EQ(collectMentionUserIds(Json::array({5, "6"}), QStringLiteral("@5 a@9")), (std::vector<qint64>{5, 6}));
}

}  // namespace
}  // namespace nolu
