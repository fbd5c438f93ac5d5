#pragma once

#include "core/AppEnums.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace nolu {

// A text file's content and the encoding it was read in: what the viewer
// shows and the snapshot of what was last saved. Line endings stay exactly
// as in the file.
struct DecodedTextDocument {
  QString text;
  TextDocumentEncoding encoding = TextDocumentEncoding::utf8;
  friend bool operator==(const DecodedTextDocument&, const DecodedTextDocument&) = default;
};

// Either the decoded document or the key of why the bytes cannot be shown.
struct TextDocumentDecodeResult {
  std::optional<DecodedTextDocument> document;
  QString error;
  bool ok() const { return document.has_value(); }
};

namespace textdoc {
inline constexpr qint64 kMaxDecodedBytes = 10 * 1024 * 1024;
inline constexpr int kBinarySampleUnits = 4096;
inline constexpr const char* kTooLarge = "text_document_too_large";
inline constexpr const char* kBinary = "text_document_binary";
inline constexpr const char* kInvalidUtf16 = "text_document_invalid_utf16";
inline constexpr const char* kInvalidUtf8 = "text_document_invalid_utf8";
}  // namespace textdoc

// UTF-8 with or without its mark, UTF-16 by its mark in either byte order.
// Refuses more than 10 MiB (before decoding), a 0 byte in unmarked bytes,
// text that looks binary, odd-length UTF-16 and malformed UTF-8.
TextDocumentDecodeResult decodeTextDocument(const QByteArray& bytes);
// The bytes of a text in an encoding, mark included: a decoded document
// encoded again gives its bytes back.
QByteArray encodeTextDocument(const QString& text, TextDocumentEncoding encoding);
// NUL among the first 4096 units, or more than 8 control units (other than
// tab, LF and CR) at a ratio above 0.02 of the sample.
bool looksBinary(const QString& text);
// The lower-cased extension of a name or of a URL's last path segment; ""
// when there is none. A lone leading dot counts (".md" gives "md").
QString documentExtension(const QString& nameOrUrl);
bool isMarkdownDocument(const QString& name);
// The shown name of an encoding ("utf8", "utf8Bom", ...).
QString textDocumentEncodingName(TextDocumentEncoding encoding);

}  // namespace nolu
