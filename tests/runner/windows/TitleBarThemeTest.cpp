// The title bar's theme from the registry value the system keeps, read from
// a key of the test's own under the current user.
#include "TitleBarTheme.h"
#include "Win32Window.h"

#include <gtest/gtest.h>

#include <optional>

namespace nolu::win {
namespace {

constexpr const wchar_t* kTestKey = L"Software\\nolu-tests\\Personalize";

class TitleBarThemeTest : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\nolu-tests"); }

  static void store(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, kAppsUseLightThemeValue, type, data, size), ERROR_SUCCESS);
  }
};

TEST_F(TitleBarThemeTest, DarkExactlyWhenAppsUseTheDarkTheme) {
  Win32Window window;
  ASSERT_TRUE(window.create(L"host", {10, 10}, {300, 200}));
  struct Case {
    const char* label;
    DWORD type;  // REG_NONE: no value stored
    DWORD dword;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"0: dark", REG_DWORD, 0, true},
      {"1: light", REG_DWORD, 1, false},
      {"any other number: light", REG_DWORD, 2, false},
      {"a text: the system's default", REG_SZ, 0, std::nullopt},
      {"missing: the system's default", REG_NONE, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\nolu-tests");
    if (c.type == REG_DWORD) store(REG_DWORD, &c.dword, sizeof(c.dword));
    if (c.type == REG_SZ) store(REG_SZ, L"0", sizeof(L"0"));
    EXPECT_EQ(updateTitleBarTheme(window.windowHandle(), HKEY_CURRENT_USER, kTestKey), c.dark);
  }
}

}  // namespace
}  // namespace nolu::win
