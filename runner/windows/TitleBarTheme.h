#pragma once

#include <windows.h>

#include <optional>

namespace nolu::win {

// Where the system keeps the app theme: "AppsUseLightTheme" is 0 when apps
// use the dark theme.
inline constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightThemeValue = L"AppsUseLightTheme";

// The value as a DWORD; none when it is missing or of another type.
std::optional<DWORD> readAppsUseLightTheme(HKEY root = HKEY_CURRENT_USER, const wchar_t* subKey = kPersonalizeKey);

// The title bar follows the app theme: dark exactly when the value is 0.
constexpr bool darkTitleBarFor(DWORD appsUseLightTheme) { return appsUseLightTheme == 0; }

// Reads the theme and sets the window's title bar to it; without a readable
// value the title bar keeps the system's default. Returns the choice made.
std::optional<bool> updateTitleBarTheme(HWND window, HKEY root = HKEY_CURRENT_USER,
                                        const wchar_t* subKey = kPersonalizeKey);

}  // namespace nolu::win
