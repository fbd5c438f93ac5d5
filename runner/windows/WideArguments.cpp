/*
 * Turns the UTF-16 command line into UTF-8 arguments: the system splits it, then each entry is
 * converted on its own, so an invalid one becomes empty without shifting the others.
 */
#include "WideArguments.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace nolu::win {

std::string toUtf8(const wchar_t* text) {
  if (!text) return {};
  // The measured count holds the terminating NUL; zero means the text is not
  // valid UTF-16.
  const int measured = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  // For "ab" the count is 3 and the length 2; an empty text gives 0, an invalid one -1.
  const int length = measured - 1;
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                                            out.data(), length, nullptr, nullptr);
  if (converted == 0) return {};
  return out;
}

std::vector<std::string> splitCommandLineUtf8(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(commandLine, &count);
  if (!entries) return {};
  std::vector<std::string> arguments;
  arguments.reserve(count > 1 ? static_cast<size_t>(count - 1) : 0);
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(entries[i]));
  // The array and its strings are one block, so a single call frees both.
  LocalFree(entries);
  return arguments;
}

std::vector<std::string> readCommandLineUtf8() { return splitCommandLineUtf8(GetCommandLineW()); }

}  // namespace nolu::win
