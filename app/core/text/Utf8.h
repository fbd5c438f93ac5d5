#pragma once

#include <QByteArrayView>
#include <QString>

// UTF-8 checks and decoding for text read straight from received bytes.
namespace nolu {

// Whether the bytes are well-formed UTF-8: no overlong form, surrogate, code
// point above U+10FFFF or sequence cut at the end. Runs of ASCII are checked
// eight bytes at a time.
bool isWellFormedUtf8(QByteArrayView bytes);

// Appends the bytes, well-formed UTF-8, decoded (a leading U+FEFF kept, as
// any other character).
void appendUtf8(QString& out, QByteArrayView bytes);

// The same as a new text.
QString decodeUtf8(QByteArrayView bytes);

}  // namespace nolu
