/*
 * Reads the app theme from the registry and passes the resulting dark or light choice to DWM for
 * one window's title bar.
 */
#include "TitleBarTheme.h"

#include <dwmapi.h>

namespace nolu::win {

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;
}  // namespace

std::optional<DWORD> readAppsUseLightTheme(HKEY root, const wchar_t* subKey) {
  DWORD value = 0;
  // RegGetValueW takes the buffer's capacity in bytes from this variable and writes the stored
  // size back, so it must be set first.
  DWORD size = sizeof(value);
  if (RegGetValueW(root, subKey, kAppsUseLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::optional<bool> updateTitleBarTheme(HWND window, HKEY root, const wchar_t* subKey) {
  const std::optional<DWORD> value = readAppsUseLightTheme(root, subKey);
  if (!value) return std::nullopt;
  const BOOL dark = darkTitleBarFor(*value) ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
  return dark == TRUE;
}

}  // namespace nolu::win
