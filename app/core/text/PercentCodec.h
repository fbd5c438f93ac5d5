#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The percent codecs that links, keys and headers of the client name. Each
// works on the UTF-8 bytes of the text and writes upper-case hex digits.
// QUrl/QUrlQuery are not used here: their defaults keep other characters.
namespace nolu {

// URI component encoding: A-Z a-z 0-9 and - _ . ! ~ * ' ( ) stay, every other
// byte becomes %XX (a blank is %20, "/" is %2F). A lone surrogate, which has
// no UTF-8 form, is written as U+FFFD.
QString encodeUriComponent(QStringView text);

// Form (query component) encoding: A-Z a-z 0-9 and - . _ ~ stay, a blank
// becomes "+", every other byte %XX.
QString encodeFormComponent(QStringView text);

// URI component decoding: every %XX is decoded and each run of escapes must be
// valid UTF-8; other characters (a "+" too) stay. None when an escape is
// malformed ("%", "%4", "%ZZ") or the bytes are not UTF-8.
std::optional<QString> decodeUriComponent(QStringView text);

// Form decoding: "+" is a blank, then as decodeUriComponent.
std::optional<QString> decodeFormComponent(QStringView text);

// Lenient decoding that never fails: "+" becomes a blank (unless
// plusAsSpace is false), each run of valid %XX escapes is decoded as UTF-8
// with malformed bytes replaced by U+FFFD, and every other character,
// a malformed escape included, stays as it is.
QString decodePercentLenient(QStringView text, bool plusAsSpace = true);

// "" for ""; the URI component decoding; when that fails, the lenient decoding.
QString decodeComponentOrRaw(QStringView text);

// The URI component decoding, or the text unchanged when it is empty or does
// not decode.
QString decodeUriOrSame(QStringView text);

}  // namespace nolu
