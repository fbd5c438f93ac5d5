#pragma once

#include <string>
#include <vector>

namespace nolu::win {

// One NUL-terminated UTF-16 text as UTF-8. Empty for a null pointer and for
// text that is not valid UTF-16 (an unpaired surrogate): such an argument is
// handed on empty rather than with replacement characters.
std::string toUtf8(const wchar_t* text);

// A command line split by the system's rules (quotes, backslashes before
// quotes), converted entry by entry; the first entry, the program, is
// dropped. Empty when the line cannot be split.
std::vector<std::string> splitCommandLineUtf8(const wchar_t* commandLine);

// This process's arguments after the program name, exactly as typed.
std::vector<std::string> readCommandLineUtf8();

}  // namespace nolu::win
