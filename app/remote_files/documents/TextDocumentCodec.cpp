/*
 * Turns a file's bytes into text plus the encoding they were in, and text back into bytes of that
 * encoding. decodeTextDocument() picks the decoder by the leading mark, then puts the text through
 * looksBinary() whichever decoder made it. A refusal comes back as an error key without a
 * document. The extension helpers work on names alone.
 */
#include "remote_files/documents/TextDocumentCodec.h"

#include <QStringDecoder>
#include <QUrl>

namespace nolu {
namespace {

TextDocumentDecodeResult failure(const char* key) { return {std::nullopt, QString::fromLatin1(key)}; }

std::optional<QString> strictUtf8(QByteArrayView bytes) {
  // A mark inside the rest is text, not a second mark to drop.
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  // decode() converts lazily: assigning to a QString is what runs the decoder, so hasError() has
  // an answer only after this line.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// Units are built byte by byte, so the machine's own byte order plays no part: 41 00 read as
// little endian gives 0x0041. Surrogates are not checked for pairing.
TextDocumentDecodeResult utf16(QByteArrayView rest, bool littleEndian, TextDocumentEncoding encoding) {
  if (rest.size() % 2 != 0) return failure(textdoc::kInvalidUtf16);
  QString text(rest.size() / 2, Qt::Uninitialized);
  QChar* out = text.data();
  // Unsigned, because a plain char of 0x80 or more could be negative and spoil the combined unit.
  const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
  for (qsizetype i = 0; i < rest.size(); i += 2) {
    const char16_t unit = littleEndian ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]);
    out[i / 2] = QChar(unit);
  }
  return {DecodedTextDocument{std::move(text), encoding}, {}};
}

}  // namespace

bool looksBinary(const QString& text) {
  if (text.isEmpty()) return false;
  const qsizetype sample = std::min<qsizetype>(text.size(), textdoc::kBinarySampleUnits);
  int control = 0;
  for (qsizetype i = 0; i < sample; ++i) {
    const char16_t u = text.at(i).unicode();
    if (u == 0) return true;
    if (u < 32 && u != 9 && u != 10 && u != 13) ++control;
  }
  // Both limits must be passed. Nine control units in 200 are a ratio of 0.045 and count as
  // binary; nine in a full sample of 4096 are about 0.002 and do not, where it takes 82.
  if (control <= 8) return false;
  return double(control) / double(std::max<qsizetype>(sample, 1)) > 0.02;
}

TextDocumentDecodeResult decodeTextDocument(const QByteArray& bytes) {
  if (bytes.size() > textdoc::kMaxDecodedBytes) return failure(textdoc::kTooLarge);
  TextDocumentDecodeResult result;
  const QByteArrayView view(bytes);
  // The marks are tested before the search for a 0 byte, since UTF-16 holds one in each ASCII
  // character and would be refused as binary.
  if (view.startsWith("\xEF\xBB\xBF")) {
    std::optional<QString> text = strictUtf8(view.sliced(3));
    if (!text) return failure(textdoc::kInvalidUtf8);
    result.document = DecodedTextDocument{std::move(*text), TextDocumentEncoding::utf8Bom};
  } else if (view.startsWith("\xFF\xFE")) {
    result = utf16(view.sliced(2), true, TextDocumentEncoding::utf16LittleEndian);
  } else if (view.startsWith("\xFE\xFF")) {
    result = utf16(view.sliced(2), false, TextDocumentEncoding::utf16BigEndian);
  } else {
    if (view.contains('\0')) return failure(textdoc::kBinary);
    std::optional<QString> text = strictUtf8(view);
    if (!text) return failure(textdoc::kInvalidUtf8);
    result.document = DecodedTextDocument{std::move(*text), TextDocumentEncoding::utf8};
  }
  // Only the UTF-16 branches can arrive here without a document; the others have returned their
  // failure already.
  if (!result.ok()) return result;
  if (looksBinary(result.document->text)) return failure(textdoc::kBinary);
  return result;
}

QByteArray encodeTextDocument(const QString& text, TextDocumentEncoding encoding) {
  switch (encoding) {
    case TextDocumentEncoding::utf8:
      return text.toUtf8();
    case TextDocumentEncoding::utf8Bom:
      return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextDocumentEncoding::utf16LittleEndian:
    case TextDocumentEncoding::utf16BigEndian: {
      const bool little = encoding == TextDocumentEncoding::utf16LittleEndian;
      QByteArray out;
      out.reserve(2 + text.size() * 2);
      // The mark's length is given explicitly, and each unit then follows in the byte order the
      // mark announces.
      out.append(little ? "\xFF\xFE" : "\xFE\xFF", 2);
      for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char lo = char(u & 0xFF);
        const char hi = char(u >> 8);
        out.append(little ? lo : hi);
        out.append(little ? hi : lo);
      }
      return out;
    }
  }
  // Reached only by a value outside the enumerators.
  return text.toUtf8();
}

QString documentExtension(const QString& nameOrUrl) {
  QString name = nameOrUrl;
  // A plain file name usually parses as a relative URL whose path is the name itself. Taking the
  // path drops a query: "dir/b.TXT?x=1" gives "b.TXT" and in the end "txt". If the URL is invalid
  // or has no path, the input is used as it came.
  const QUrl url(nameOrUrl);
  if (url.isValid()) {
    const QString path = url.path();
    if (!path.isEmpty()) {
      const qsizetype slash = path.lastIndexOf(u'/');
      name = slash < 0 ? path : path.sliced(slash + 1);
    }
  }
  const qsizetype dot = name.lastIndexOf(u'.');
  // A name ending in a dot has no extension. With several dots the last one decides, so "a.tar.gz"
  // gives "gz".
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.sliced(dot + 1).toLower();
}

bool isMarkdownDocument(const QString& name) {
  // Already lower-cased, so "README.MD" matches as well.
  const QString ext = documentExtension(name);
  return ext == u"md" || ext == u"markdown" || ext == u"mdx";
}

QString textDocumentEncodingName(TextDocumentEncoding encoding) {
  switch (encoding) {
    case TextDocumentEncoding::utf8:
      return QStringLiteral("utf8");
    case TextDocumentEncoding::utf8Bom:
      return QStringLiteral("utf8Bom");
    case TextDocumentEncoding::utf16LittleEndian:
      return QStringLiteral("utf16LittleEndian");
    case TextDocumentEncoding::utf16BigEndian:
      return QStringLiteral("utf16BigEndian");
  }
  return {};
}

}  // namespace nolu
