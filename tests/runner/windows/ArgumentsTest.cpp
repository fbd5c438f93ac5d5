// The command line as the module receives it: split by the system's rules,
// the program dropped, each argument UTF-8 or, when it is no valid UTF-16,
// empty in its place.
#include "WideArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolu::win {
namespace {

using Arguments = std::vector<std::string>;

TEST(Arguments, CommandLinesSplitAsTheSystemSplitsThem) {
  struct Case {
    const char* label;
    const wchar_t* line;
    Arguments expected;
  };
  // Each literal is escaped once for C++, so the row with two backslashes then a quote passes
  // a\\"b c" to the splitter: the pair gives one backslash and the quote opens, which keeps the
  // blank inside a\b c. The non-ASCII expectations match only when narrow literals are compiled as
  // UTF-8.
  const Case cases[] = {
      {"profile and one more word", L"C:\\nolu\\nolu.exe --profile=x extra", {"--profile=x", "extra"}},
      {"program only", L"nolu.exe", {}},
      {"quoted program path with a blank", L"\"C:\\Program Files\\nolu\\nolu.exe\" a", {"a"}},
      {"one empty quoted argument", L"nolu.exe \"\"", {""}},
      {"empty arguments keep their places", L"nolu.exe a \"\" b \"\"", {"a", "", "b", ""}},
      {"quotes group blanks", L"nolu.exe \"two words\" x\"y z\"", {"two words", "xy z"}},
      {"backslashes without a quote stay", L"nolu.exe C:\\dir\\ \\\\server\\share", {"C:\\dir\\", "\\\\server\\share"}},
      {"escaped quote", L"nolu.exe a\\\"b", {"a\"b"}},
      {"two backslashes then a quote: one backslash, quote opens", L"nolu.exe a\\\\\"b c\"", {"a\\b c"}},
      {"non-ASCII", L"nolu.exe \u4F60\u597D \u00E9t\u00E9 \U0001F600", {"你好", "été", "😀"}},
      {"link", L"nolu.exe nolu://auth/qr?code=a%20b", {"nolu://auth/qr?code=a%20b"}},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not stop the loop, so the label tells which row failed.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(splitCommandLineUtf8(c.line), c.expected);
  }
}

TEST(Arguments, TextThatIsNoValidUtf16BecomesEmptyInItsPlace) {
  // A high surrogate followed by b instead of a low one; the closing 0 ends the text.
  const wchar_t unpaired[] = {L'a', 0xD800, L'b', 0};
  EXPECT_EQ(toUtf8(unpaired), "");
  const wchar_t line[] = {L'n', L'.', L'e', L'x', L'e', L' ', L'x', L' ', 0xDC00, L' ', L'y', 0};
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(splitCommandLineUtf8(line), (Arguments{"x", "", "y"}));
  EXPECT_EQ(toUtf8(nullptr), "");
  EXPECT_EQ(toUtf8(L""), "");
  // A proper surrogate pair still converts, to four bytes.
  EXPECT_EQ(toUtf8(L"\U0001F600"), "😀");
}

}  // namespace
}  // namespace nolu::win
