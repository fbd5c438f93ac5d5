/*
 * Checks the reader of stored render payloads against ChatMarkdownRenderResult::fromJson, which
 * serves as the reference for each text tried. One test renders a corpus, writes each result as
 * JSON and demands that the fast form alone reads it back. The other feeds hand-made payloads,
 * many of them malformed, to the full reader, which may leave the fast form but must still give
 * what fromJson gives. Both send their pairs of results through expectSameRead, where two empty
 * results count as equal.
 */
#include <gtest/gtest.h>
#include "support/paths/BuildPaths.h"

#include <QDir>
#include <QFile>

#include "markdown/cache/StoredRenderReader.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"

namespace nolu {
namespace {

// Equal as far as anything reads them: the texts, the flag, and the tree
// and features written out again.
void expectSameRead(const std::optional<ChatMarkdownRenderResult>& got,
                    const std::optional<ChatMarkdownRenderResult>& want, const QString& payload) {
  // A failed ASSERT leaves only this helper, so the calling test goes on to its next payload. Once
  // it passes, both sides are filled or both are empty, which makes the single check of want
  // enough before got is dereferenced below.
  ASSERT_EQ(got.has_value(), want.has_value()) << payload.toStdString();
  if (!want) return;
  EXPECT_EQ(got->originalText, want->originalText) << payload.toStdString();
  EXPECT_EQ(got->normalizedText, want->normalizedText) << payload.toStdString();
  EXPECT_EQ(got->shouldUseMarkdown, want->shouldUseMarkdown) << payload.toStdString();
  EXPECT_EQ(got->document.has_value(), want->document.has_value()) << payload.toStdString();
  EXPECT_EQ(got->semantics.has_value(), want->semantics.has_value()) << payload.toStdString();
  EXPECT_EQ(got->toJsonUtf8(), want->toJsonUtf8()) << payload.toStdString();
}

// Gives the golden texts in name order, then two texts written here. A file that can't be opened
// is skipped without a failure, and a missing folder gives an empty listing, so the caller has to
// check how many texts came back.
QStringList corpusTexts() {
  QStringList texts;
  const QDir dir(test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
  for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) texts << QString::fromUtf8(file.readAll());
  }
  texts << QStringLiteral("emoji 😀 and é, a tab\there, quotes \" and \\ and a \x01 control")
        << QStringLiteral("- [x] done\n- [ ] open\n\n$$\\frac{1}{2}$$\n\n![pic](https://example.com/a.png)");
  return texts;
}

// Calls the fast form directly rather than readStoredRender, because a payload that quietly took
// the slower way would still compare equal there. A null result therefore fails the test even
// where fromJson reads the payload well.
TEST(StoredRenderReader, EveryWrittenRenderIsReadInTheFastFormAsFromJsonReadsIt) {
  const QStringList texts = corpusTexts();
  // Guards against a golden folder that wasn't found: the two built-in texts alone would give a
  // size of 2, and the loop would pass having tested almost nothing.
  ASSERT_GT(texts.size(), 50);
  for (const QString& text : texts) {
    const QString payload = ChatMarkdownPipeline::shared().render(text).toJson();
    const auto fast = readStoredRenderFastForm(payload);
    ASSERT_TRUE(fast.has_value()) << text.toStdString();
    expectSameRead(fast, ChatMarkdownRenderResult::fromJson(payload), payload);
    // Agreement with fromJson doesn't show that nothing was lost, since both readers could drop
    // the same field. Writing the result out again and matching the whole payload closes that gap.
    EXPECT_EQ(QString::fromStdString(fast->toJsonUtf8()), payload);
  }
}

// Payloads the writer never gives: whatever the fast form leaves, the
// result is fromJson's, including none.
TEST(StoredRenderReader, OtherPayloadsReadAsFromJsonReadsThem) {
  const QString base = ChatMarkdownPipeline::shared()
                           .render(QStringLiteral("# Title\n\nSome **bold** [link](https://a.example/x)\n\n"
                                                  "| a | b |\n| --- | --- |\n| 1 | 2 |"))
                           .toJson();
  // The places vary two different nodes: %1 and %2 are the attrs and source_range of the inner
  // text, while %3 and %4 are the normalized flag and fallback_reason of the paragraph around it.
  const QString node = QStringLiteral(
      R"({"type":"paragraph","children":[{"type":"text","children":[],"attrs":%1,"source_range":%2,"normalized":true,"fallback_reason":null}],"attrs":{},"source_range":null,"normalized":%3,"fallback_reason":%4})");
  // Puts one node into an otherwise complete payload, so a difference between the readers points
  // to that node.
  auto withNode = [](const QString& n) {
    return QStringLiteral(
               R"({"version":1,"original_text":"a","normalized_text":"a","should_use_markdown":true,"document":{"type":"document","children":[%1],"attrs":{},"source_range":null,"normalized":true,"fallback_reason":null},"semantics":{"features":["heading"]}})")
        .arg(n);
  };
  // Each argument is raw JSON, not a string value: text needs its own quotes, as in "too deep"
  // with them, and the defaults are the bare words null and true.
  auto textNode = [&](const QString& attrs, const QString& range = QStringLiteral("null"),
                      const QString& normalized = QStringLiteral("true"),
                      const QString& fallback = QStringLiteral("null")) {
    return withNode(node.arg(attrs, range, normalized, fallback));
  };
  QString loneSurrogate = QStringLiteral(R"({"normalized_text":"a)");
  loneSurrogate += QChar(0xD800);
  loneSurrogate += QStringLiteral(R"("})");
  // Each pass wraps the tree so far in one more blockquote, so the text ends up beneath 200 of
  // them. This tries the readers on nesting far deeper than the other payloads have.
  QString deep = QStringLiteral(R"({"type":"text","children":[]})");
  for (int i = 0; i < 200; ++i) deep = QStringLiteral(R"({"type":"blockquote","children":[%1]})").arg(deep);
  // The checks at the end pick entries 1 and 2 by index, so new payloads belong after those. Among
  // the numbers, 123456789012345678 fits a signed 64-bit integer, 12345678901234567890 is above
  // its maximum, and -9223372036854775808 is exactly its minimum.
  const QList<QString> payloads = {
      base,
      QString::fromStdString(MarkdownJson::parse(base.toStdString()).dump(2)),                    // blanks everywhere
      QStringLiteral(R"({"semantics":null,"document":null,"normalized_text":"x","version":1})"),  // order, missing
      QStringLiteral(R"({"normalized_text":"x","original_text":null})"),
      QStringLiteral(R"({"normalized_text":""})"),
      QStringLiteral(R"({"original_text":"x"})"),
      QStringLiteral(R"({"normalized_text":5})"),
      QStringLiteral(R"({"normalized_text":"x","extra":[1,{"a":2}]})"),
      QStringLiteral(R"({"normalized_text":"x","normalized_text":"y"})"),
      QStringLiteral(R"({"normalized_text":"x"} trailing)"),
      QStringLiteral(R"({"normalized_text":"x")"),
      QStringLiteral(R"(["normalized_text"])"),
      QStringLiteral(""),
      QChar(0xFEFF) + QStringLiteral(R"({"normalized_text":"x"})"),
      QStringLiteral(R"({"normalized_text":"\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t\u0000"})"),
      QStringLiteral(R"({"normalized_text":"\ud800"})"),
      QStringLiteral(R"({"normalized_text":"\udc00x"})"),
      QStringLiteral(R"({"normalized_text":"\ud83d\u0041"})"),
      QStringLiteral(R"({"normalized_text":"\x"})"),
      QStringLiteral("{\"normalized_text\":\"a\nb\"}"),
      loneSurrogate,
      QStringLiteral(R"({"normalized_text":"x","should_use_markdown":1})"),
      QStringLiteral(R"({"normalized_text":"x","version":1.5})"),
      QStringLiteral(R"({"normalized_text":"x","semantics":{}})"),
      QStringLiteral(R"({"normalized_text":"x","semantics":{"features":["math",3,"nothing","math"]}})"),
      QStringLiteral(R"({"normalized_text":"x","semantics":{"features":["math"],"more":1}})"),
      QStringLiteral(R"({"normalized_text":"x","document":[1]})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"paragraph","children":[]}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"document","children":[1,{"type":"text"}]}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"document","attrs":{"a":1.5}}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"t\u0065xt","children":[]}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"nothing","children":[]}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":7}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"text","type":"link"}})"),
      QStringLiteral(R"({"normalized_text":"x","document":{"type":"text","shape":"odd"}})"),
      QStringLiteral(R"({"normalized_text":"x","document":%1})").arg(deep),
      textNode(QStringLiteral(R"({"text":"t","level":-3,"open":false,"none":null})")),
      textNode(QStringLiteral(R"({"text":"é😀","k\u00e9y":"v"})")),
      textNode(QStringLiteral(R"({"w":1.5})")),
      textNode(QStringLiteral(R"({"w":1e3})")),
      textNode(QStringLiteral(R"({"w":-0})")),
      textNode(QStringLiteral(R"({"w":012})")),
      textNode(QStringLiteral(R"({"w":123456789012345678})")),
      textNode(QStringLiteral(R"({"w":12345678901234567890})")),
      textNode(QStringLiteral(R"({"w":-9223372036854775808})")),
      textNode(QStringLiteral(R"({"w":[1,2]})")),
      textNode(QStringLiteral(R"({"w":{"x":1}})")),
      textNode(QStringLiteral(R"({"w":1,"w":"again"})")),
      textNode(QStringLiteral("null")),
      textNode(QStringLiteral(R"("text")")),
      textNode(QStringLiteral("{}"), QStringLiteral(R"({"start":1,"end":4})")),
      textNode(QStringLiteral("{}"), QStringLiteral(R"({"end":4,"start":1})")),
      textNode(QStringLiteral("{}"), QStringLiteral(R"({"start":1.5,"end":"4"})")),
      textNode(QStringLiteral("{}"), QStringLiteral(R"({"start":1})")),
      textNode(QStringLiteral("{}"), QStringLiteral("[1,4]")),
      textNode(QStringLiteral("{}"), QStringLiteral("null"), QStringLiteral("false")),
      textNode(QStringLiteral("{}"), QStringLiteral("null"), QStringLiteral("0")),
      textNode(QStringLiteral("{}"), QStringLiteral("null"), QStringLiteral("true"), QStringLiteral(R"("too deep")")),
      textNode(QStringLiteral("{}"), QStringLiteral("null"), QStringLiteral("true"), QStringLiteral("12")),
  };
  // This loop would pass even if each payload left the fast form, so the expectations after it pin
  // two that must not.
  for (const QString& payload : payloads)
    expectSameRead(readStoredRender(payload), ChatMarkdownRenderResult::fromJson(payload), payload);
  // The writer's own shapes, spaced or reordered, stay in the fast form.
  EXPECT_TRUE(readStoredRenderFastForm(payloads[1]).has_value());
  // Here version comes last, document and semantics are null, and original_text and
  // should_use_markdown are absent, so neither key order nor a full set of keys may be required.
  EXPECT_TRUE(readStoredRenderFastForm(payloads[2]).has_value());
}

}  // namespace
}  // namespace nolu
