// Text files decoded by their mark and encoded back byte for byte, and the
// host document channel's two calls.
#include "QtPrinters.h"
#include "RecordingDocumentHost.h"
#include "core/platform/NativeChannels.h"
#include "remote_files/documents/TextDocumentChannel.h"
#include "remote_files/documents/TextDocumentCodec.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>
#include <optional>
#include <vector>

namespace nolu {
namespace {

// Checks the text codec as plain calls from bytes to text and back, and the document channel
// against a host that records what it is sent. Decoding takes the encoding from the leading mark,
// or UTF-8 without one, and gives either a document or an error; encoding writes the mark again,
// so the two undo each other. This helper builds inputs that hold zero bytes, where a QByteArray
// made from a plain string literal would stop. Channel calls are coroutines, so awaitResult runs
// the event loop until each has its result.
QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(char(v));
  return out;
}

TEST(TextDocumentCodecTest, DecodesByTheMarkAndRefusesWhatIsNotText) {
  struct Case {
    const char* what;
    QByteArray bytes;
    std::optional<QString> text;  // none: refused with `error`
    TextDocumentEncoding encoding = TextDocumentEncoding::utf8;
    const char* error = "";
  };
  QByteArray controls(100, 'a');
  // Nine controls in 100 units, 9 percent, are refused, while the case of 8 controls and nothing
  // else passes: up to eight are tolerated whatever their share.
  for (int i = 0; i < 9; ++i) controls[i * 10] = '\x01';
  QByteArray sparseControls(4096, 'a');
  // Sixty is well over eight but only about 1.5 percent of 4096, so the number alone does not
  // refuse a file; the share counts too.
  for (int i = 0; i < 60; ++i) sparseControls[i * 60] = '\x02';
  QByteArray lateControls(4096, 'a');
  // These 500 would be almost 11 percent of the whole, more than the refused 9, yet the file
  // passes because they lie behind the first 4096 units, which are all that is sampled.
  lateControls.append(QByteArray(500, '\x03'));
  // In the UTF-16 rows the mark sets the byte order: after FF FE the bytes 2D 4E are the unit
  // 4E2D, and after FE FF the bytes D8 3D DE 00 are the pair D83D DE00, one emoji. Zero bytes are
  // valid UTF-8, so the unmarked UTF-16 row is refused by the binary check, not by the decoder.
  const std::vector<Case> cases = {
      {"empty", {}, QString(), TextDocumentEncoding::utf8},
      {"utf8 without mark", "caf\xC3\xA9\r\n", QStringLiteral("café\r\n"), TextDocumentEncoding::utf8},
      {"utf8 with mark keeps CR LF", bytesOf({0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b'}), QStringLiteral("a\r\nb"),
       TextDocumentEncoding::utf8Bom},
      {"a second mark is text", bytesOf({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'x'}), QStringLiteral("\uFEFFx"),
       TextDocumentEncoding::utf8Bom},
      {"utf16 little endian", bytesOf({0xFF, 0xFE, 'h', 0, 0x2D, 0x4E, '\n', 0}), QStringLiteral("h中\n"),
       TextDocumentEncoding::utf16LittleEndian},
      {"utf16 big endian", bytesOf({0xFE, 0xFF, 0, 0x41}), QStringLiteral("A"), TextDocumentEncoding::utf16BigEndian},
      {"utf16 surrogate pair", bytesOf({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), QStringLiteral("😀"),
       TextDocumentEncoding::utf16BigEndian},
      {"odd utf16 LE", bytesOf({0xFF, 0xFE, 'a', 0, 'b'}), std::nullopt, {}, textdoc::kInvalidUtf16},
      {"odd utf16 BE", bytesOf({0xFE, 0xFF, 0}), std::nullopt, {}, textdoc::kInvalidUtf16},
      {"unmarked utf16 has 0 bytes", bytesOf({'a', 0, 'b', 0}), std::nullopt, {}, textdoc::kBinary},
      {"marked utf16 with a NUL unit", bytesOf({0xFF, 0xFE, 'a', 0, 0, 0}), std::nullopt, {}, textdoc::kBinary},
      {"9 controls in 100 units", controls, std::nullopt, {}, textdoc::kBinary},
      {"60 controls in 4096 units", sparseControls, QString::fromLatin1(sparseControls), TextDocumentEncoding::utf8},
      {"controls after the sample", lateControls, QString::fromLatin1(lateControls), TextDocumentEncoding::utf8},
      {"8 controls are few", QByteArray(8, '\x07'), QString(8, QChar(7)), TextDocumentEncoding::utf8},
      {"malformed utf8", "ab\xC3(", std::nullopt, {}, textdoc::kInvalidUtf8},
      {"truncated utf8 at the end", "ab\xE4\xB8", std::nullopt, {}, textdoc::kInvalidUtf8},
      {"malformed utf8 after the mark", bytesOf({0xEF, 0xBB, 0xBF, 0xFF}), std::nullopt, {}, textdoc::kInvalidUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextDocumentDecodeResult r = decodeTextDocument(c.bytes);
    // Tests whether a text is expected, not whether it is empty: the empty file expects an empty
    // text and must still succeed.
    if (c.text) {
      ASSERT_TRUE(r.ok()) << r.error.toStdString();
      EXPECT_EQ(r.document->text, *c.text);
      EXPECT_EQ(r.document->encoding, c.encoding);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.error, QString::fromLatin1(c.error));
    }
  }
}

TEST(TextDocumentCodecTest, TheSizeLimitHoldsAtExactlyTenMebibytes) {
  const QByteArray atLimit(textdoc::kMaxDecodedBytes, 'x');
  const TextDocumentDecodeResult ok = decodeTextDocument(atLimit);
  ASSERT_TRUE(ok.ok());
  // Each 'x' is one byte and one UTF-16 unit, so the text is as long as the input.
  EXPECT_EQ(ok.document->text.size(), textdoc::kMaxDecodedBytes);
  // One byte more is refused before decoding: even malformed bytes say "too large".
  QByteArray over = atLimit + '\xFF';
  // The bytes now start with a NUL and end in malformed UTF-8. Either would give its own error, so
  // "too large" shows that the size is checked first.
  over[0] = '\0';
  EXPECT_EQ(decodeTextDocument(over).error, QString::fromLatin1(textdoc::kTooLarge));
}

TEST(TextDocumentCodecTest, ARoundTripGivesTheSameBytes) {
  const std::vector<QByteArray> files = {
      {},
      "plain\nunix\n",
      bytesOf({0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b'}),
      QByteArray("\xEF\xBB\xBF# \xE6\xA0\x87\xE9\xA2\x98\r\nmixed\nendings\rhere"),
      bytesOf({0xFF, 0xFE, 'h', 0, 0x2D, 0x4E, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE}),
      bytesOf({0xFE, 0xFF, 0, 0x41, 0, '\r', 0, '\n', 0x4E, 0x2D}),
      bytesOf({0xFF, 0xFE}),
  };
  for (const QByteArray& file : files) {
    SCOPED_TRACE(file.toHex().toStdString());
    const TextDocumentDecodeResult r = decodeTextDocument(file);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // Equal bytes mean that mixed line breaks stay as they were and the mark is written again,
    // even for the file that holds only FF FE and decodes to no text.
    EXPECT_EQ(encodeTextDocument(r.document->text, r.document->encoding), file);
  }
  EXPECT_EQ(encodeTextDocument(QStringLiteral("A"), TextDocumentEncoding::utf16LittleEndian),
            bytesOf({0xFF, 0xFE, 0x41, 0}));
  EXPECT_EQ(encodeTextDocument(QString(), TextDocumentEncoding::utf8Bom), bytesOf({0xEF, 0xBB, 0xBF}));
}

TEST(TextDocumentCodecTest, ExtensionsAndMarkdownNames) {
  // Only the part after the last dot of the last path segment counts, in lower case: dir.d/file
  // has none and archive.tar.gz gives gz. A leading dot is enough, so .md gives md, and a URL
  // loses its query first.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"README", ""},          {"notes.MD", "md"},  {"archive.tar.gz", "gz"},
      {"ends.", ""},           {".md", "md"},       {"https://h.example/files/a%20b.Markdown?x=1", "markdown"},
      {"/srv/dir.d/file", ""}, {"报告.txt", "txt"},
  };
  for (const auto& [value, ext] : cases) {
    EXPECT_EQ(documentExtension(QString::fromUtf8(value)), QString::fromUtf8(ext)) << value;
  }
  EXPECT_TRUE(isMarkdownDocument(QStringLiteral("a.mdx")));
  EXPECT_TRUE(isMarkdownDocument(QStringLiteral("A.MARKDOWN")));
  // Without a dot the name has no extension, even though it spells one.
  EXPECT_FALSE(isMarkdownDocument(QStringLiteral("md")));
  EXPECT_FALSE(isMarkdownDocument(QStringLiteral("notes.txt")));
}

template <typename T>
T awaitResult(QCoro::Task<T> task) {
  std::optional<T> out;
  // The task and the target go in as parameters, which live in the coroutine's frame; captures
  // would live in the lambda object instead. The target is a local of awaitResult, so the wait
  // below has to happen before it returns.
  auto run = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<> { o->emplace(co_await std::move(t)); };
  auto runner = run(std::move(task), &out);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
  return *out;
}

TEST(TextDocumentChannelTest, WritesAndClosesThroughTheHostAndClosingWithoutAHostIsQuiet) {
  test::RecordingDocumentHost host;
  TextDocumentChannel channel(host);

  // Nothing on this platform answers: a write fails, a close ends quietly,
  // and an empty handle sends nothing.
  EXPECT_TRUE(awaitResult(channel.writeDocument("abc", QStringLiteral("h1"))).isNoHandler());
  EXPECT_TRUE(awaitResult(channel.closeDocument(QStringLiteral("remote:42"))).ok());
  EXPECT_TRUE(awaitResult(channel.closeDocument(QString())).ok());
  // Three calls were made and two arrived: the close with an empty handle never reached the host.
  // The assertion also guards the indexing below.
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].channel, QString::fromLatin1(NativeChannels::kTextDocument));
  EXPECT_EQ(host.calls[0].method, u"writeDocument");
  EXPECT_EQ(host.calls[0].args.value("handle").toString(), u"h1");
  EXPECT_EQ(host.calls[0].args.value("bytes").toByteArray(), QByteArray("abc"));
  EXPECT_EQ(host.calls[1].method, u"closeDocument");
  EXPECT_EQ(host.calls[1].args.value("handle").toString(), u"remote:42");

  // A host that refuses passes its error on, for both calls.
  host.answer = PlatformError::failed(QStringLiteral("disk full"));
  const PlatformResult<> refused = awaitResult(channel.writeDocument({}, QStringLiteral("h1")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, u"disk full");
  EXPECT_FALSE(awaitResult(channel.closeDocument(QStringLiteral("h1"))).ok());
  // The refusal set above is still in place, so this relies on accepts taking precedence over
  // answer in the recording host.
  host.accepts = true;
  EXPECT_TRUE(awaitResult(channel.writeDocument("x", QStringLiteral("h1"))).ok());
}

}  // namespace
}  // namespace nolu
