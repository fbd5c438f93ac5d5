#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/memory/RenderWorkers.h"
#include "markdown/parser/CharBlocks.h"
#include "markdown/parser/HtmlWriter.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"
#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/text/JsonMessageText.h"
#include "markdown/text/TableRepair.h"
#include "markdown/tree/ChatMarkdownTreeBuilder.h"

namespace nolu {
namespace {

QString chatHtml(const QString& text) {
  markdown::MarkdownParserOptions o;
  o.extensions = chatMarkdownExtensionSet();
  return markdown::renderHtml(markdown::MarkdownParser(o).parse(text));
}

TEST(MarkdownGfm, TablesTaskListsStrikethroughFootnotesAndAutolinks) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"| a | b |\n|:-|-:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"- [x] done\n- [ ] open\n",
       "<ul class=\"contains-task-list\">\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" "
       "checked=\"\" />done</li>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" />open</li>\n"
       "</ul>\n"},
      {"~~gone~~ and ~one~\n", "<p><del>gone</del> and <del>one</del></p>\n"},
      {"see www.example.com/a.\n", "<p>see <a href=\"http://www.example.com/a\">www.example.com/a</a>.</p>\n"},
      {"mail me@example.org\n", "<p>mail <a href=\"mailto:me@example.org\">me@example.org</a></p>\n"},
      {"Note[^1].\n\n[^1]: Here.\n",
       "<p>Note<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup>.</p>\n<section "
       "class=\"footnotes\">\n<ol>\n<li id=\"fn-1\">\n<p>Here. <a href=\"#fnref-1\" "
       "class=\"footnote-backref\">\u21A9</a></p>\n</li>\n</ol>\n</section>\n"},
      // Numbered in the order they are first referred to, across blocks.
      {"a[^y]\n\n> b[^x] c[^y]\n\n[^x]: one\n[^y]: two\n",
       "<p>a<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>\n<blockquote>\n<p>b<sup "
       "class=\"footnote-ref\"><a href=\"#fn-2\" id=\"fnref-2\">2</a></sup> c<sup class=\"footnote-ref\"><a "
       "href=\"#fn-1\" id=\"fnref-1-2\">1</a></sup></p>\n</blockquote>\n<section class=\"footnotes\">\n<ol>\n<li "
       "id=\"fn-1\">\n<p>two <a href=\"#fnref-1\" class=\"footnote-backref\">\u21A9</a></p>\n</li>\n<li "
       "id=\"fn-2\">\n<p>one <a href=\"#fnref-2\" "
       "class=\"footnote-backref\">\u21A9</a></p>\n</li>\n</ol>\n</section>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chatHtml(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

// Fence lines as the block parser reads them: a backtick in a backtick
// fence's info string makes no fence (a tilde fence's may hold one), a
// closing fence takes only blanks after it and is at least as long as the
// opening one; a line separator in the line is read as the rest of it.
TEST(MarkdownBlocks, FenceOpeningAndClosingLines) {
  struct Case {
    const char16_t* markdown;
    const char* html;
  } cases[] = {
      {u"```js `x`\ncode\n```", "<p>```js <code>x</code>\ncode</p>\n<pre><code></code></pre>\n"},
      {u"~~~ a`b\ncode\n~~~", "<pre><code class=\"language-a`b\">code\n</code></pre>\n"},
      {u"````\ncode\n```\nmore\n````  \t", "<pre><code>code\n```\nmore\n</code></pre>\n"},
      {u"```\ncode\n``` x\n```", "<pre><code>code\n``` x\n</code></pre>\n"},
      {u"``\ncode", "<p>``\ncode</p>\n"},
      {u"~~~\ncode\n~~~~~~ \n", "<pre><code>code\n</code></pre>\n"},
      {u"``` \u2028x`\ncode\n```", "<p>``` \u2028x`\ncode</p>\n<pre><code></code></pre>\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chatHtml(QString::fromUtf16(c.markdown)).toStdString(), c.html)
        << QString::fromUtf16(c.markdown).toStdString();
}

// Table cells as the block parser cuts them: an escaped pipe stays in its
// cell without the backslash, an escaped backslash before a pipe ends the
// cell, a backslash at the end of a row is kept, and missing cells are empty.
TEST(MarkdownBlocks, TableRowCellsWithEscapes) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"| a \\| b | c\\|d |\n|-|-|\n| \\\\| x |\n",
       "<table>\n<thead>\n<tr>\n<th>a | b</th>\n<th>c|d</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>\\</td>\n"
       "<td>x</td>\n</tr>\n</tbody>\n</table>\n"},
      {"| a | b\\\n|---|---|\n|  | \\|\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b\\</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td></td>\n"
       "<td>|</td>\n</tr>\n</tbody>\n</table>\n"},
      {"x|y\n-|-\n1 \\| 2|",
       "<table>\n<thead>\n<tr>\n<th>x</th>\n<th>y</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1 | 2</td>\n"
       "<td></td>\n</tr>\n</tbody>\n</table>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chatHtml(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

// Plain text, escapes and references join into one text node as they are
// read; the brackets and delimiter runs among them must still pair up.
TEST(MarkdownInlines, JoinedTextKeepsBracketsAndDelimitersApart) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"\\*x\\*x*a*\\*\n", "<p>*x*x<em>a</em>*</p>\n"},
      {"&amp;*a*&lt;**b**\n", "<p>&amp;<em>a</em>&lt;<strong>b</strong></p>\n"},
      {"x&#42;a*\n", "<p>x*a*</p>\n"},
      {"\\*a*b\\* *c\\*d* [l\\]&amp;](u) ![i&amp;\\*](s)\n",
       "<p>*a*b* <em>c*d</em> <a href=\"u\">l]&amp;</a> <img src=\"s\" alt=\"i&amp;*\" /></p>\n"},
      {"a \\\nb  \nc&amp; \nd\n", "<p>a <br />\nb<br />\nc&amp;\nd</p>\n"},
      {"`a` &copy;`b`\\`c`\n", "<p><code>a</code> \u00A9<code>b</code>`c`</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chatHtml(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

TEST(ChatSyntaxes, MathMediaIndentedTablesAndQuotedBold) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"$$ x + y $$\n", "<latex-block tex=\"x + y\">x + y</latex-block>\n"},
      {"$$   $$\n", "<latex-block tex=\"\"></latex-block>\n"},
      {"$$\na\nb\n$$\n", "<latex-block tex=\"a\nb\">a\nb</latex-block>\n"},
      {"$$\n$$\n", ""},
      {"$$a\nb\nc$$\n", "<latex-block tex=\"a\nb\nc\">a\nb\nc</latex-block>\n"},
      {"\\[\nx\n", "<p>[\nx</p>\n"},
      {"\\begin{align*}\na &= b\n\\end{align*}\n",
       "<latex-block tex=\"\\begin{align*}\na &amp;= b\n\\end{align*}\">\\begin{align*}\na &amp;= b\n"
       "\\end{align*}</latex-block>\n"},
      {"\\begin{Equation}\nx\n\\end{Equation}\n", "<p>\\begin{Equation}\nx\n\\end{Equation}</p>\n"},
      {"    | a | b |\n    |:--|--:|\n    | 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<audio src=\"a.mp3\" title=\"T\"></audio>\n", "<chat-audio src=\"a.mp3\" title=\"T\"></chat-audio>\n"},
      {"<AUDIO SRC='a.mp3' TITLE='T'/>\n", "<chat-audio src=\"a.mp3\" title=\"T\"></chat-audio>\n"},
      {"<audio controls><source src=\"b.ogg\"></audio>\n", "<chat-audio src=\"b.ogg\"></chat-audio>\n"},
      {"<audio src=\"\"><source src=\"b.ogg\"></audio>\n", "<chat-audio></chat-audio>\n"},
      {"<video src=a.mp4 />\n", "<chat-video></chat-video>\n"},
      {"Costs $5 and $10\n", "<p>Costs $5 and $10</p>\n"},
      {"$x$1 and $ x$\n", "<p>$x$1 and $ x$</p>\n"},
      {"so $x$ is\n", "<p>so <latex-inline tex=\"x\">x</latex-inline> is</p>\n"},
      {"so \\(a+b\\) is\n", "<p>so <latex-inline tex=\"a+b\">a+b</latex-inline> is</p>\n"},
      {"so $$a$$ is\n", "<p>so <latex-block tex=\"a\">a</latex-block> is</p>\n"},
      {"**\u201C\u5F15\u201D**\u4E2D\u6587\n", "<p><strong>\u201C\u5F15\u201D</strong>\u4E2D\u6587</p>\n"},
      {"**\"q\"** x\n", "<p><strong>&quot;q&quot;</strong> x</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chatHtml(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

TEST(MarkdownEntities, DecodeAsCommonMarkNeverToALoneSurrogate) {
  struct Case {
    const char* in;
    QString out;
  } cases[] = {
      {"&amp;lt;", QStringLiteral("&lt;")},
      {"&#0;", QString(QChar(0xFFFD))},
      {"&#1;", QString(QChar(1))},  // decimal and hexadecimal agree
      {"&#x1;", QString(QChar(1))},
      {"&#x0;", QString(QChar(0xFFFD))},
      {"&#55357;", QString(QChar(0xFFFD))},  // a surrogate: never a lone one
      {"&#xD83D;", QString(QChar(0xFFFD))},
      {"&#x1F600;", QStringLiteral("\U0001F600")},
      {"&nbsp;", QStringLiteral("&nbsp;")},
      {"&LT;&Quot;", QStringLiteral("<\"")},
      {"&#1114112;", QString(QChar(0xFFFD))},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHtmlEntities(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(MarkdownSegmenter, CutsCodeLinksTagsAndEscapes) {
  using T = ChatMarkdownSegmentType;
  const auto& seg = ChatMarkdownSegmenter::shared();
  const QString fenced = QStringLiteral("```js\nx\n```");
  auto fence = seg.segment(fenced);
  ASSERT_EQ(fence.size(), 1u);
  EXPECT_EQ(fence[0].type, T::fencedCode);
  EXPECT_EQ(fence[0].languageIn(fenced), u"js");
  EXPECT_EQ(fence[0].bodyIn(fenced), u"x\n");
  EXPECT_TRUE(fence[0].closed);
  auto open = seg.segment(QStringLiteral("a\n```\ncode"));
  ASSERT_EQ(open.size(), 2u);
  EXPECT_FALSE(open[1].closed);
  EXPECT_EQ(seg.segment(QStringLiteral("```\nx\n````"))[0].closed, true);
  EXPECT_EQ(seg.segment(QStringLiteral("```\nx\n``"))[0].closed, false);
  EXPECT_EQ(seg.segment(QStringLiteral("\\`a`"))[0].type, T::escaped);
  EXPECT_EQ(seg.segment(QStringLiteral("[a](b(c)d)"))[0].type, T::linkDestination);
  EXPECT_EQ(seg.segment(QStringLiteral("[a] (b)")).size(), 1u);
  EXPECT_EQ(seg.segment(QStringLiteral("![a](<b c>)"))[0].type, T::imageDestination);
  EXPECT_EQ(seg.segment(QStringLiteral("[a](<b>c)")).front().type, T::text);
  EXPECT_EQ(seg.segment(QStringLiteral("x <br> y"))[1].type, T::htmlLike);
  EXPECT_EQ(seg.segment(QStringLiteral("x < y >")).size(), 1u);
  EXPECT_EQ(seg.segment(QStringLiteral("[id]: /url\nx"))[0].type, T::referenceDefinition);
  EXPECT_TRUE(seg.segment(QString()).empty());
}

// A code span closes only on a run of exactly its opener's length; an
// unmatched run is literal as a whole, so none of its tails opens a span.
TEST(MarkdownSegmenter, CodeSpansCloseOnRunsOfTheSameLength) {
  using T = ChatMarkdownSegmentType;
  struct Case {
    const char* in;
    std::vector<std::pair<T, const char*>> out;
  };
  const Case cases[] = {
      {"`a` ``b``", {{T::inlineCode, "`a`"}, {T::text, " "}, {T::inlineCode, "``b``"}}},
      {"``a`b``", {{T::inlineCode, "``a`b``"}}},
      {"x ```a``", {{T::text, "x ```a``"}}},
      {"``a```b``", {{T::inlineCode, "``a```b``"}}},
      {"x```y`z", {{T::text, "x```y`z"}}},
      {"a ``` b ` c `", {{T::text, "a ``` b "}, {T::inlineCode, "` c `"}}},
  };
  for (const auto& c : cases) {
    const QString in = QString::fromUtf8(c.in);
    const auto segments = ChatMarkdownSegmenter::shared().segment(in);
    ASSERT_EQ(segments.size(), c.out.size()) << c.in;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].type, c.out[i].first) << c.in << " #" << i;
      EXPECT_EQ(segments[i].textIn(in).toString(), QString::fromUtf8(c.out[i].second)) << c.in << " #" << i;
    }
  }
  // The run that froze the chat: one literal text.
  const QString run = u'x' + QString(99998, u'`') + u'x';
  const auto segments = ChatMarkdownSegmenter::shared().segment(run);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].type, T::text);
}

// The scans pass whole blocks of plain text at once: what they look for is
// found at every place before, on and after a block's edge, and at the end.
TEST(MarkdownScans, FindWhatTheyLookForAtEveryOffset) {
  using T = ChatMarkdownSegmentType;
  const auto& seg = ChatMarkdownSegmenter::shared();
  for (int k = 0; k <= 34; ++k) {
    const QString pad(k, u'a');
    const QString padded = pad + u' ';
    SCOPED_TRACE(k);
    const auto code = seg.segment(padded + QLatin1String("`c`"));
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[1].type, T::inlineCode);
    EXPECT_EQ(code[1].start, k + 1);
    const auto link = seg.segment(pad + QLatin1String("[a](b) x"));
    EXPECT_EQ(link[k == 0 ? 0 : 1].type, T::linkDestination);
    // A blank after a line feed may open an indented fence.
    const auto fence = seg.segment(pad + QLatin1String("\n  ```\nb\n```"));
    ASSERT_EQ(fence.size(), 2u);
    EXPECT_EQ(fence[1].type, T::fencedCode);
    EXPECT_EQ(fence[1].start, k + 1);
    EXPECT_EQ(seg.segment(padded + QLatin1String("<br>")).back().type, T::htmlLike);
    EXPECT_EQ(seg.segment(padded + QLatin1String("\\*")).back().type, T::escaped);
    const MarkerPairCounts pairs = countMarkerPairs(pad + QLatin1String("**b~~") + pad + QLatin1String("\\**"), true);
    EXPECT_EQ(pairs.strong, 1);
    EXPECT_EQ(pairs.strike, 1);
    EXPECT_EQ(countMarkerPairs(pad + QLatin1String("**"), false).strong, 1);
    const auto counts = ChatMarkdownStructureCounts::of(pad + QLatin1String("|\n#") + pad + QLatin1String("# x\n") +
                                                        pad + QLatin1String("#"));
    EXPECT_EQ(counts.tableLines, 1);
    EXPECT_EQ(counts.headingLines, 1);
    const QString line = pad + u'\n' + pad;
    EXPECT_EQ(indexOfUnit(line, u'\n'), k);
    EXPECT_EQ(indexOfUnit(line, u'\n', k + 1), -1);
    EXPECT_EQ(indexOfUnit(line, u'a', k), k == 0 ? -1 : k + 1);
    EXPECT_EQ(indexOfUnit(line, u'\n', line.size()), -1);
    // Pipes of every kind; other characters past U+00A5 are none.
    for (const char16_t pipe : {u'|', char16_t(0x00A6), char16_t(0x2223), char16_t(0xFF5C)})
      EXPECT_TRUE(hasAnyPipe(pad + QChar(pipe) + pad));
    EXPECT_FALSE(hasAnyPipe(pad + QStringView(u"\u00e9\u00a5\u2222\uff5d").toString() + pad));
  }
}

TEST(MarkdownNormalizer, LineEndingsFencesAndMarkers) {
  const auto seg = ChatMarkdownNormalizer::shared().normalize(QStringLiteral("\uFEFFa\r\nb\rc"));
  EXPECT_EQ(seg.normalizedText, QStringLiteral("a\nb\nc"));
  EXPECT_EQ(seg.sourceText, QStringLiteral("\uFEFFa\r\nb\rc"));
  EXPECT_EQ(closeUnclosedFence(QStringLiteral("```py\nx")), QStringLiteral("```py\nx\n```"));
  EXPECT_EQ(balanceMarkers(QStringLiteral("**a** **b")), QStringLiteral("**a** **b**"));
  EXPECT_EQ(balanceMarkers(QStringLiteral("\\**a `**` [**](x)")), QStringLiteral("\\**a `**` [**](x)"));
  EXPECT_EQ(balanceMarkers(QStringLiteral("$$\nx")), QStringLiteral("$$\nx\n$$"));
  // An escape inside a one-line formula cuts its line into pieces; none of
  // them is a "$$" line of its own.
  EXPECT_EQ(balanceMarkers(QStringLiteral("$$\\frac{a}{b}$$")), QStringLiteral("$$\\frac{a}{b}$$"));
  EXPECT_EQ(balanceMarkers(QStringLiteral("$$\n\\alpha\n$$")), QStringLiteral("$$\n\\alpha\n$$"));
  EXPECT_EQ(balanceMarkers(QStringLiteral("$$\n\\alpha")), QStringLiteral("$$\n\\alpha\n$$"));
  EXPECT_TRUE(ChatMarkdownNormalizer::shared().normalize(QString()).segments.empty());
}

TEST(MarkdownJsonUnwrap, AgentEnvelopesUnwrapPastedJsonStays) {
  EXPECT_EQ(unwrapJsonMessageText(QStringLiteral("{\"text\":\"  \",\"answer\":\"word\"}")), QStringLiteral("word"));
  EXPECT_EQ(unwrapJsonMessageText(QStringLiteral("[{\"content\":\"a\"},{\"content\":\"b\"}]")), QStringLiteral("ab"));
  EXPECT_EQ(unwrapJsonMessageText(QStringLiteral("[\"```py\\nx\",\"```\"]")), QStringLiteral("```py\nx\n```"));
  EXPECT_EQ(unwrapJsonMessageText(QStringLiteral("[not json")), QStringLiteral("[not json"));
  const QString pasted = QStringLiteral("{\"user\":\"ann\",\"id\":7}");
  EXPECT_EQ(unwrapMessageText(pasted, MessageTextSender::person), pasted);
  EXPECT_EQ(unwrapMessageText(pasted, MessageTextSender::agent), QStringLiteral("ann"));
  EXPECT_EQ(unwrapMessageText(QStringLiteral("{\"content\":\"hi\"}"), MessageTextSender::person), QStringLiteral("hi"));
}

TEST(MarkdownValidation, CountsHeadingAndTableLines) {
  // Headings: "#" first after blanks and "# " somewhere on the line (code
  // included); table lines: a pipe outside code.
  const auto c = ChatMarkdownStructureCounts::of(
      QStringLiteral("# a\n  ## b\n#x\n\t#y # z\na # b\n#\n| p |\n```\n| q |\n# in code\n```\nr | s\n\r# cr"));
  EXPECT_EQ(c.headingLines, 5);
  EXPECT_EQ(c.tableLines, 2);
  EXPECT_EQ(c.fences, 1);
  const auto none = ChatMarkdownStructureCounts::of(QString());
  EXPECT_EQ(none.headingLines + none.tableLines + none.fences, 0);
  const auto last = ChatMarkdownStructureCounts::of(QStringLiteral("a\n# b|"));
  EXPECT_EQ(last.headingLines, 1);
  EXPECT_EQ(last.tableLines, 1);
}

TEST(MarkdownValidation, ReportsAndMalformedFences) {
  EXPECT_TRUE(validateNormalization(QStringLiteral("```\na\n```\n```\nb\n```\n"), QStringLiteral("x")).hasErrors());
  EXPECT_FALSE(validateNormalization(QStringLiteral("```\na\n```"), QStringLiteral("```\na"))
                   .has(QStringLiteral("code_block_loss")));
  EXPECT_FALSE(validateNormalization(QStringLiteral("|a\n|b"), QStringLiteral("|a\n|b\n|c\n|d"))
                   .has(QStringLiteral("table_loss")));
  EXPECT_TRUE(
      validateNormalization(QStringLiteral("|a"), QStringLiteral("|a\n|b\n|c\n|d")).has(QStringLiteral("table_loss")));
  EXPECT_TRUE(validateNormalization(QStringLiteral("**a**"), QStringLiteral("**a** **b**"))
                  .has(QStringLiteral("strong_marker_divergence")));
  EXPECT_FALSE(validateNormalization(QStringLiteral("**a"), QStringLiteral("**a**"))
                   .has(QStringLiteral("strong_marker_divergence")));
  // A fence line whose info holds a backtick, or a pipe after other text.
  const std::pair<const char*, bool> fences[] = {
      {"```js | x\n```", true},
      {"```| x\n```", false},
      {"```js\n```", false},
      {"```a`b\n```", true},
      {"   ```a`b", true},
      {"\t```a`b", true},
      {"    ```a`b", false},               // indented code, no fence
      {"~```a`b", true},                   // a mixed run opens too
      {"```\ncode\n```a`b", true},         // a closing line with info
      {"```\n~~~a`b\n```", false},         // another fence character inside
      {"````\n```a`b\n````", false},       // a shorter run inside
      {"```js | x\r\n```", true},          // carriage return before the line feed
      {"\xF0\x9F\x98\x80\n```a`b", true},  // text with surrogates
  };
  for (const auto& [text, malformed] : fences)
    EXPECT_EQ(hasMalformedFences(QString::fromUtf8(text)), malformed) << text;
}

TEST(MarkdownTree, ConversionAttributesAndJsonRoundTrip) {
  const auto r = ChatMarkdownPipeline::shared().render(
      QStringLiteral("# T\n\n```Mermaid\ngraph\n```\n\n- [x] a\n\n<http://x.y>\n\n```\n   \n```\n"));
  ASSERT_TRUE(r.document);
  EXPECT_TRUE(r.shouldUseMarkdown);
  const auto& kids = r.document->children;
  ASSERT_EQ(kids.size(), 4u);  // the blank code block is pruned
  EXPECT_EQ(kids[0].type, ChatMarkdownNodeType::heading);
  EXPECT_EQ(kids[0].attrs.integer("level"), 1);
  EXPECT_EQ(kids[1].type, ChatMarkdownNodeType::mermaidBlock);
  EXPECT_EQ(kids[1].attrText("language"), QStringLiteral("mermaid"));
  EXPECT_EQ(kids[2].children[0].type, ChatMarkdownNodeType::taskItem);
  EXPECT_EQ(kids[2].children[0].attrs.boolean("checked"), true);
  EXPECT_EQ(kids[3].children[0].type, ChatMarkdownNodeType::autolink);
  const auto back = ChatMarkdownRenderResult::fromJson(r.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toJson(), r.toJson());
  EXPECT_FALSE(back->validation);
  EXPECT_FALSE(ChatMarkdownRenderResult::fromJson(QStringLiteral("{\"normalized_text\":\"\"}")));
  EXPECT_EQ(ChatMarkdownRenderResult::fromJson(QStringLiteral("{\"normalized_text\":\"a\"}"))->originalText,
            QStringLiteral("a"));
  EXPECT_FALSE(
      ChatMarkdownRenderResult::fromJson(QStringLiteral("{\"normalized_text\":\"a\",\"should_use_markdown\":\"true\"}"))
          ->shouldUseMarkdown);
  const auto sem = ChatMarkdownSemantics::fromJson(MarkdownJson::parse(R"({"features":["table","x","table","math"]})"));
  ASSERT_EQ(sem.features.size(), 2u);
  const auto node = ChatMarkdownNode::fromJson(
      MarkdownJson::parse(R"({"type":"zzz","normalized":"false","source_range":{"start":3.9,"end":"12"}})"));
  EXPECT_EQ(node.type, ChatMarkdownNodeType::unknown);
  EXPECT_TRUE(node.normalized);
  ASSERT_TRUE(node.sourceRange);
  EXPECT_EQ(node.sourceRange->start, 3);
  EXPECT_EQ(node.sourceRange->end, 12);
}

// Attributes moved over attributes keep the moved values, whichever side
// held them in place or on the heap, and free what they held before.
TEST(MarkdownTree, AttributesMovedOverOthersKeepTheirValuesAndFreeTheOldOnes) {
  const auto attrs = [](int n, const char* tag) {
    ChatMarkdownAttrs a;
    a.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) a.set("k" + std::to_string(i), std::string(tag) + std::to_string(i));
    return a;
  };
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 3}, {3, 1}, {3, 4}, {0, 3}}) {
    SCOPED_TRACE(std::to_string(from) + " over " + std::to_string(to));
    ChatMarkdownAttrs target = attrs(to, "old");
    ChatMarkdownAttrs source = attrs(from, "new");
    target = std::move(source);
    ASSERT_EQ(target.entries().size(), from);
    for (int i = 0; i < from; ++i)
      EXPECT_EQ(target.text("k" + std::to_string(i)), QString::fromStdString("new" + std::to_string(i)));
    EXPECT_TRUE(source.empty());
    source = attrs(2, "again");  // a moved-from value takes new ones
    EXPECT_EQ(source.text("k1"), QStringLiteral("again1"));
  }
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  // 20,000 moves of a heap-held list over another: a lost buffer a move
  // would be megabytes here.
  ChatMarkdownAttrs target = attrs(3, "a");
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 20000; ++i) target = attrs(3, "b");
  EXPECT_LT(mallinfo2().uordblks, before + 256 * 1024);
#endif
}

TEST(MarkdownPipeline, LimitsFallbacksAndHtmlFeature) {
  const auto& p = ChatMarkdownPipeline::shared();
  const auto over = p.render(QString(100001, u'a'));
  EXPECT_FALSE(over.shouldUseMarkdown);
  EXPECT_FALSE(over.document);
  EXPECT_TRUE(p.render(QString(100000, u'a')).document);
  const auto malformed = p.render(QStringLiteral("```js`x\ncode\n```"));
  EXPECT_FALSE(malformed.document);
  EXPECT_TRUE(malformed.validation);
  const auto plainText = p.render(QStringLiteral("just words"));
  EXPECT_FALSE(plainText.shouldUseMarkdown);
  EXPECT_TRUE(plainText.document);
  EXPECT_TRUE(p.render(QStringLiteral("a <div>b</div>")).semantics->contains(ChatMarkdownFeature::html));
  EXPECT_FALSE(p.render(QStringLiteral("a <VIDEO src=\"x\"> </Audio>")).semantics->contains(ChatMarkdownFeature::html));
  EXPECT_FALSE(p.render(QStringLiteral("a <div>b</div>"), true).semantics->contains(ChatMarkdownFeature::html));
  // Breaks inside a fence do not count, nor does the one that starts at the
  // fence's own last line feed.
  EXPECT_EQ(splitMarkdownSections(QStringLiteral("a\n\n```\nx\n\ny\n```\n\nb")).size(), 2);
  EXPECT_EQ(splitMarkdownSections(QStringLiteral("a\n\n```\nx\n\ny\n```\nc\n\nb")).size(), 3);
}

int countNodes(const ChatMarkdownNode& n) {
  int count = 1;
  for (const auto& c : n.children) count += countNodes(c);
  return count;
}

QString textOfTree(const ChatMarkdownNode& n) {
  if (n.type == ChatMarkdownNodeType::mathInline) return n.attrText("tex");
  QString out = n.attrText("text");
  for (const auto& c : n.children) out += textOfTree(c);
  return out;
}

// Renders stored by earlier builds (attributes as a JSON map per node, some
// with values the tree builder never sets: fractions, lists, integers past
// the signed range) load, read their attributes and write back byte for byte.
TEST(MarkdownTree, StoredRendersOfTheEarlierFormatLoadAndWriteBackTheSame) {
  auto node = [](const char* type, const char* attrs, const std::string& children = {}) {
    return std::string(R"({"type":")") + type + R"(","children":[)" + children + R"(],"attrs":)" + attrs +
           R"(,"source_range":null,"normalized":true,"fallback_reason":null})";
  };
  const std::string text = node("text", R"({"text":"T"})");
  const std::string doc =
      node("heading", R"({"level":2})", text) + "," +
      node("list", R"({"ordered":true,"start":3,"containsTaskItems":false})", node("listItem", "{}", text)) + "," +
      node("list", R"({"ordered":false,"start":null,"containsTaskItems":true})",
           node("taskItem", R"({"checked":true})", text)) +
      "," + node("codeBlock", R"({"language":"py","text":"x = é\n\"q\""})") + "," +
      node("paragraph", "{}", node("image", R"({"src":"p.png","alt":"i","title":null})")) + "," +
      node("heading", R"({"level":3.75,"extra":[1,"x",{"k":null}],"big":18446744073709551615})", text);
  const std::string stored = R"({"version":1,"original_text":"x","normalized_text":"x","should_use_markdown":true,)"
                             R"("document":)" +
                             node("document", "{}", doc) + R"(,"semantics":{"features":["heading"]}})";
  const auto r = ChatMarkdownRenderResult::fromJson(QString::fromStdString(stored));
  ASSERT_TRUE(r && r->document);
  const auto& kids = r->document->children;
  ASSERT_EQ(kids.size(), 6u);
  EXPECT_EQ(kids[0].attrs.numberAsInt("level"), 2);
  EXPECT_EQ(kids[1].attrs.boolean("ordered"), true);
  EXPECT_EQ(kids[1].attrs.integer("start"), 3);
  EXPECT_EQ(kids[2].attrs.integer("start"), std::nullopt);
  EXPECT_EQ(kids[2].children[0].attrs.boolean("checked"), true);
  EXPECT_EQ(kids[3].attrText("language"), QStringLiteral("py"));
  EXPECT_EQ(kids[3].attrText("text"), QStringLiteral("x = \u00e9\n\"q\""));
  const ChatMarkdownNode& image = kids[4].children[0];
  EXPECT_TRUE(image.attrs.contains("title"));
  EXPECT_EQ(image.attrText("title"), QString());
  EXPECT_EQ(image.attrText("alt"), QStringLiteral("i"));
  // A fraction reads cut to its integer part, as a level; other values as their JSON.
  EXPECT_EQ(kids[5].attrs.numberAsInt("level"), 3);
  EXPECT_EQ(kids[5].attrText("extra"), QStringLiteral("[1,\"x\",{\"k\":null}]"));
  EXPECT_EQ(kids[5].attrText("big"), QStringLiteral("18446744073709551615"));
  // Both ways of writing agree with what was stored.
  EXPECT_EQ(r->toJsonUtf8(), std::string(stored));
  EXPECT_EQ(r->document->toJson().dump(), node("document", "{}", doc));
}

// The render JSON is written straight to text; it must stay exactly what
// dumping the tree's JSON values gives (stored renders are compared and read
// back by that form), whatever the strings and attributes hold.
TEST(MarkdownPipeline, RenderJsonIsTheDumpOfTheTreeByteForByte) {
  auto dumped = [](const ChatMarkdownRenderResult& r) {
    MarkdownJson out = MarkdownJson::object();
    out["version"] = 1;
    out["original_text"] = r.originalText.toStdString();
    out["normalized_text"] = r.normalizedText.toStdString();
    out["should_use_markdown"] = r.shouldUseMarkdown;
    out["document"] = r.document ? r.document->toJson() : MarkdownJson(nullptr);
    out["semantics"] = r.semantics ? r.semantics->toJson() : MarkdownJson(nullptr);
    return out.dump(-1, ' ', false, MarkdownJson::error_handler_t::replace);
  };
  const QString odd = QStringLiteral("q\"b\\s/\x01\t\n\r\x08\x0c\x1f\x7f é 中 😀 ") + QChar(0xD800) + u'z';
  ChatMarkdownNode text;
  text.type = ChatMarkdownNodeType::text;
  text.attrs.set("text", odd.toStdString());
  text.sourceRange = ChatMarkdownSourceRange{-3, 1LL << 40};
  text.normalized = false;
  text.fallbackReason = odd;
  ChatMarkdownNode odds;
  odds.type = ChatMarkdownNodeType::unknown;
  odds.attrs.set("list", MarkdownJson::array({1, -2.5, nullptr, "x\"", MarkdownJson::object({{"k\n", true}})}));
  odds.attrs.set("ké\"y", 0);
  odds.attrs.set("bytes", MarkdownJson::binary({1, 2, 3}));
  odds.attrs.set("bad utf-8", std::string("a\xff\xc3(b"));
  odds.children.push_back(text);
  ChatMarkdownNode scalarAttrs;
  scalarAttrs.type = ChatMarkdownNodeType::link;
  scalarAttrs.attrs = "not an object";
  ChatMarkdownRenderResult handMade;
  handMade.originalText = odd;
  handMade.normalizedText = odd + odd;
  handMade.shouldUseMarkdown = true;
  handMade.document = makeDocument({odds, scalarAttrs, ChatMarkdownNode{}});
  handMade.document->attrs.set("ignored", 1);
  handMade.document->sourceRange = ChatMarkdownSourceRange{1, 2};
  handMade.document->fallbackReason = QStringLiteral("ignored");
  handMade.semantics = ChatMarkdownSemantics{{ChatMarkdownFeature::html, ChatMarkdownFeature::heading}};
  const ChatMarkdownRenderResult cases[] = {
      handMade,
      ChatMarkdownRenderResult::plainText(odd),
      ChatMarkdownPipeline::shared().render(QStringLiteral(
          "# T &amp; \"q\"\n\n| a | b |\n|:-|-:|\n| 1 | `x\\\\` |\n\n- [x] [l](http://a.b \"t\") www.c.d\n\n"
          "$x^2$ and $$y$$\n\n[^1]\n\n[^1]: note\n\n```mermaid\ngraph\n```\n\n<video src=\"v.mp4\"></video>\n")),
      ChatMarkdownPipeline::shared().render(QStringLiteral("*a").repeated(6000)),
  };
  for (const auto& r : cases) EXPECT_EQ(r.toJsonUtf8(), dumped(r)) << r.originalText.left(40).toStdString();
}

// A tree holds a bounded number of nodes whatever the text: past the budget
// the rest of each level keeps its text, so nothing is lost, and the stored
// render stays small. A message of ordinary size is untouched.
TEST(MarkdownPipeline, TreesStayWithinTheNodeBudget) {
  struct Case {
    const char* name;
    QString text;
    int letters;  // of the text that must survive
  };
  const Case cases[] = {
      {"emphasis", QStringLiteral("*a").repeated(50000), 50000},
      {"headings", QStringLiteral("# a\n").repeated(25000), 25000},
      {"task items", QStringLiteral("- [ ] a\n").repeated(12500), 12500},
      {"table rows", QStringLiteral("| h |\n| - |\n") + QStringLiteral("| a |\n").repeated(16000), 16000},
      {"math", QStringLiteral("$a$ ").repeated(25000), 25000},
  };
  for (const auto& c : cases) {
    const auto r = ChatMarkdownPipeline::shared().render(c.text);
    ASSERT_TRUE(r.document) << c.name;
    EXPECT_LE(countNodes(*r.document), kMaxMarkdownTreeNodes + 8) << c.name;
    EXPECT_EQ(textOfTree(*r.document).count(u'a'), c.letters) << c.name;
    EXPECT_LT(r.toJson().size(), 2'500'000) << c.name;
  }
  const auto ordinary = ChatMarkdownPipeline::shared().render(QStringLiteral("**b** and *c*\n\n").repeated(500));
  ASSERT_TRUE(ordinary.document);
  EXPECT_EQ(countNodes(*ordinary.document), 1 + 500 * 6);
}

// The tree is made while the text is read, building only what the budget
// keeps: for any budget it must equal the whole parse cut down to it. Small
// budgets put the cut everywhere: between pieces of autolinked text, inside
// emphasis, at a task item's check box, before and inside footnotes, below
// the depth bound (where raw HTML stays undecoded), at a display formula in
// a paragraph.
TEST(MarkdownTree, TheTreeMadeWhileReadingEqualsTheWholeParseCutToTheBudget) {
  markdown::MarkdownParserOptions options;
  options.gfm = true;
  options.extensions = chatMarkdownExtensionSet();
  const markdown::MarkdownParser parser(options);
  std::vector<QString> inputs = {
      QStringLiteral("*a*a **b** ~~c~~ `d` [e](f) ![g *h*](i) <b>&amp;</b> &lt; j\\\nk  \nl www.x.io m a@b.cd n"),
      QStringLiteral("x $$\\frac{1}{2}$$ y www.a.b z $q$ w\n\n$$p$$ www.c.d"),
      QStringLiteral("- [ ] a www.x.y b\n- [x] c\n  - [ ] d *e*\n\n  more\n- f"),
      QStringLiteral("a[^1] b[^2] c[^1]\n\n> q[^3]\n\n[^1]: one [^2]\n[^2]: two *x* [^3]\n[^3]: three\n\n    code"),
      QStringLiteral("| a | *b* |\n|---|---|\n| 1 | 2 www.e.f |\n| | 4 |\n\ntext"),
      QStringLiteral("<div>\n&amp; raw\n</div>\n\npara <span>&lt;</span>\n\n<!-- c -->"),
      QStringLiteral("# h *i*\n\n---\n\n```js\ncode\n```\n\n1. a\n2. b\n\n<video src=\"v.mp4\"></video> **\"q\"**"),
      QStringLiteral("> ").repeated(40) + QStringLiteral("- ").repeated(30) +
          QStringLiteral("deep <b t=\"&amp;\"> *x*"),
      QStringLiteral("- ").repeated(60) + QStringLiteral("deep <i t=\"&lt;\"> [l](u)\n\n<p t=\"&lt;\">\n"),
      QStringLiteral("*").repeated(300) + QStringLiteral("a <b t=\"&amp;\"> `c`") + QStringLiteral("*").repeated(300),
      QStringLiteral("[").repeated(40) + QStringLiteral("x") + QStringLiteral("](y)").repeated(40),
      QStringLiteral("*a").repeated(200),
      QStringLiteral("# x\n").repeated(60),
      QStringLiteral("www.a.b ").repeated(50),
      QStringLiteral("1. a ").repeated(50),
      // Links made straight into the tree or, holding more than text, kept
      // whole: an autolink only when its one text is its destination.
      QStringLiteral("[http://x.io](http://x.io) [www.y.io](www.y.io) [a](b \"t &amp; u\") [](h) <http://z.io> "
                     "[x\ny](x) a www.f.io\n.g\n\n[*e* f](g) [c `d`](e)"),
      QStringLiteral("*`c` [^1] ![i *j*](k) <br> a  \nb \\\nc*\n\n[^1]: n"),
      // Emphasis and quotes nested about as deep as the tree may go.
      QStringLiteral("> ").repeated(30) + QStringLiteral("*").repeated(70) + QStringLiteral("a [b](c)") +
          QStringLiteral("*").repeated(70),
      QStringLiteral("> ").repeated(45) + QStringLiteral("**_~~a *b* [c](d)~~_**"),
      QStringLiteral("> ").repeated(60) + QStringLiteral("*").repeated(100) + QStringLiteral("a") +
          QStringLiteral("*").repeated(100),
      // Blocks of every kind, made from the blocks directly: tight and loose
      // items, task items holding blocks, list numbers, empty headings, code
      // languages, raw HTML, and footnote definitions inside containers and
      // inside each other (numbered in the order they are met).
      QStringLiteral("3. a\n4. [x] b\n   ```mermaid\n   graph\n   ```\n\n5. c\n\n- [ ] $$x$$\n- [X]\n\n#\n\n## *h* ##\n"
                     "\n<div a=\"&amp;\">\n\n~~~ py x\nq\n~~~\n\n***\n    ind\n\n0. z\n1) y"),
      QStringLiteral("a[^b] [^a]\n\n> [^a]: in quote [^c]\n>\n> - [^c]: in list [^b]\n\n[^b]: [^d]: nested\n\n"
                     "- x\n\n  [^b]: again\n- y [^d]"),
      QStringLiteral("- [ ] $$\n  x\n  $$\n- [x] <video src=\"v.mp4\"></video>\n\n> | a |\n> |---|\n> | b |\n\n- "
                     "| c | d |\n  |---|:-:|\n  | e |"),
      // Code languages from info words of every kind: plain, capitals,
      // signs, a class-like word, beyond ASCII, a space that is not ASCII.
      QStringLiteral("```Python x\na\n```\n\n```c++\nb\n```\n\n```language-js\nc\n```\n\n~~~ \u00c4b\nd\n~~~\n\n"
                     "```x\u00a0y\ne\n```\n\n```LANGUAGE-Go\nf\n```\n\n```\u00e9\ng\n```\n\n```a\u0001\nh\n```"),

      // Text without markup, made without a parse: as long as the budget
      // allows and no longer, autolinks and addresses found in it.
      QStringLiteral("# plain heading www.a.io\n\n| x y | z@q.io |\n|---|---|\n| 12345 | \u00e9\u4e0b |\n\n- item one\n"
                     "- two http://b.io/c.\n\n   \n#   \n\nan ordinary line of prose, longer than some budgets"),
      QStringLiteral("word ").repeated(30) + QStringLiteral("\n\n| ") + QStringLiteral("cell ").repeated(12) +
          QStringLiteral("|\n|---|\n"),
  };
  // Markdown-shaped noise, the same on every run.
  const char* tokens[] = {"*",
                          "_",
                          "**",
                          "~~",
                          "`",
                          "``",
                          "[",
                          "]",
                          "(",
                          ")",
                          "![",
                          "<b>",
                          "</b>",
                          "&amp;",
                          "&lt;",
                          "www.a.co",
                          "http://x.y/z",
                          "a@b.cd",
                          "$x$",
                          "$$y$$",
                          "\\[z\\]",
                          "\n",
                          "\n\n",
                          "> ",
                          "- ",
                          "1. ",
                          "- [ ] ",
                          "# ",
                          "| a | b |\n|---|---|\n| c |",
                          "[^1]",
                          "\n\n[^1]: n [^2]\n",
                          "[^2]",
                          "\n\n[^2]: m\n",
                          "```\nc\n```\n",
                          "    ",
                          "x",
                          " ",
                          "\\",
                          "<!-- c -->",
                          "  \n",
                          "<video src=\"v.mp4\"></video>",
                          "**\"q\"**",
                          "\n---\n",
                          "[a]: /u\n",
                          "[a]"};
  quint32 seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 300; ++i) {
    QString text;
    const int length = 1 + int(next() % 40);
    for (int k = 0; k < length; ++k) text += QString::fromUtf8(tokens[next() % std::size(tokens)]);
    inputs.push_back(text);
  }
  int compared = 0;
  for (const QString& text : inputs) {
    for (int budget : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 20, 24, 30, 40, 60, 100, 8192}) {
      const std::string whole = makeDocument(convertMarkdownElements(parser.parse(text), budget)).toJson().dump();
      const std::string read = makeDocument(buildMarkdownTree(parser, text, budget)).toJson().dump();
      ASSERT_EQ(read, whole) << "budget " << budget << " for " << text.toStdString();
      ++compared;
    }
  }
  EXPECT_GT(compared, 6000);
}

// A node's text is its UTF-8 whatever the length and wherever the first
// character beyond ASCII stands (ASCII goes through eight units at a time).
TEST(MarkdownTree, NodeTextsAreTheirUtf8AtAnyLengthAndPlace) {
  for (const char16_t wide : {u'\u007f', u'\u0080', u'\u00e9', u'\u4e0b', u'\uff80'}) {
    for (int length = 1; length <= 25; ++length) {
      for (int at = -1; at < length; ++at) {
        QString text(length, u'a');
        if (at >= 0) text[at] = QChar(wide);
        const auto r = ChatMarkdownPipeline::shared().render(text);
        ASSERT_EQ(r.document->children.size(), 1u) << length << " " << at;
        const auto& paragraph = r.document->children.front();
        ASSERT_EQ(paragraph.children.size(), 1u) << length << " " << at;
        EXPECT_EQ(paragraph.children.front().attrText("text"), text) << length << " " << at << " " << int(wide);
      }
    }
  }
}

// Code blocks whose text is blank go, at any depth; a blank is what
// trimming removes (the Unicode spaces too), and stored attributes that are
// no text are read as their text.
TEST(MarkdownTree, CodeBlocksOfBlankTextArePrunedAtAnyDepth) {
  const auto code = [](auto text) {
    ChatMarkdownNode n;
    n.type = ChatMarkdownNodeType::codeBlock;
    n.attrs.set("text", text);
    return n;
  };
  struct Case {
    ChatMarkdownNode node;
    bool kept;
  } cases[] = {
      {code(""), false},
      {code(" \t\n\v\f\r "), false},
      {code("\xc2\xa0\xe3\x80\x80 "), false},  // no-break and ideographic spaces
      {code("  \xc2\xa0x"), true},
      {code("\xc3\xa9"), true},
      {code(" x "), true},
      {code("\x1f"), true},
      {code(nullptr), false},
      {code(qint64(5)), true},
      {code(false), true},
      {ChatMarkdownNode{}, true},  // no text at all: not a code block
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChatMarkdownNode item;
    item.type = ChatMarkdownNodeType::listItem;
    item.children.push_back(cases[i].node);
    ChatMarkdownNode list;
    list.type = ChatMarkdownNodeType::list;
    list.children.push_back(std::move(item));
    const ChatMarkdownDocument doc = pruneEmptyCodeBlocks(makeDocument({cases[i].node, list}));
    const std::size_t expected = cases[i].kept ? 1 : 0;
    EXPECT_EQ(doc.children.size(), expected + 1) << "case " << i;
    EXPECT_EQ(doc.children.back().children.front().children.size(), expected) << "case " << i;
  }
}

// Element trees of any depth go away without recursing once per level: a
// chain far deeper than the stack holds frames for, and the same with text
// beside each level, are freed, as are the shallow trees of real messages.
TEST(MarkdownPipeline, ElementTreesOfAnyDepthAreFreedWithoutDeepRecursion) {
  using markdown::MdNode;
  for (const bool withText : {false, true}) {
    auto root = std::make_unique<MdNode>(MdNode::element(QStringLiteral("blockquote")));
    MdNode* at = root.get();
    for (int depth = 0; depth < 400000; ++depth) {
      if (withText) at->children.push_back(MdNode::textNode(QStringLiteral("x")));
      at->children.push_back(MdNode::element(QStringLiteral("em")));
      at = &at->children.back();
    }
    at->children.push_back(MdNode::textNode(QStringLiteral("end")));
    root.reset();
  }
  const std::vector<MdNode> shallow =
      markdown::MarkdownParser().parse(u"> - a *b* [c](d)\n>   - e\n\n| x |\n|---|\n| y |\n");
  EXPECT_EQ(shallow.size(), 2u);
}

// Hostile inputs: every pass stays linear (the benchmark measures times;
// here a generous bound only catches a quadratic slip).
TEST(MarkdownPipeline, HostileInputsRenderQuickly) {
  const QString inputs[] = {
      QString(100000, u'*'),
      QString(100000, u'_'),
      QString(100000, u'`'),
      u'x' + QString(99998, u'`') + u'x',
      QStringLiteral("`").repeated(2) + QStringLiteral("x``` ").repeated(16000),
      QString(100000, u'['),
      QString(100000, u'<'),
      QString(100000, u'$'),
      QStringLiteral("> ").repeated(50000),
      QStringLiteral("- ").repeated(50000),
      QStringLiteral("[a](b").repeated(20000),
      QStringLiteral("*a ").repeated(30000),
      QStringLiteral("$a ").repeated(30000),
      QStringLiteral("<a x=\"").repeated(15000),
      QStringLiteral("\\[x").repeated(30000),
      QStringLiteral("<audio>").repeated(14000),
      QStringLiteral("**\"x").repeated(20000),
      // LaTeX documents: nesting, unclosed groups, long runs of backslashes.
      QStringLiteral("\\title{x}\n") + QStringLiteral("\\textbf{").repeated(12000),
      QStringLiteral("\\title{x}\n") + QStringLiteral("\\emph{").repeated(10000) + QString(10000, u'}'),
      QStringLiteral("\\title{x}\n") + QStringLiteral("\\href{a}").repeated(12000),
      QStringLiteral("\\title{x}\n") + QStringLiteral("x \\url{").repeated(12000),
      QStringLiteral("\\title{x}\n") + QString(90000, u'\\') + QStringLiteral("end{aligned} $$ y"),
      QStringLiteral("\\title{x}\n\\vspace") + QStringLiteral("{a}[b]").repeated(15000),
      QStringLiteral("\\title{x}\n") + QStringLiteral("\\begin{itemize}\n\\item a\n").repeated(4000),
      // Ordered lists and quotes.
      QStringLiteral("Steps: ") + QStringLiteral("1. a ").repeated(20000),
      QStringLiteral("Intro\n") + QStringLiteral("2. x\n\n").repeated(20000),
      QStringLiteral("> | a | b |\n").repeated(9000),
      QStringLiteral("| a | b |\n---\n").repeated(7000),
      QStringLiteral("```bash\nls\n").repeated(10000),
      // Footnotes: every label looked up by hash, not by a walk of the ones before.
      [] {
        QString defs;
        for (int i = 0; i < 10000; ++i) defs += QStringLiteral("[^%1]: x [^%1]\n").arg(i);
        return defs;
      }(),
  };
  for (const QString& input : inputs) {
    QElapsedTimer t;
    t.start();
    const auto r = ChatMarkdownPipeline::shared().render(input.left(100000));
    // A hang guard only, loose enough for a Debug build on a loaded machine:
    // the speed itself is measured by the benchmark (bench/MarkdownBench.cpp).
    EXPECT_LT(t.elapsed(), 15000) << input.left(12).toStdString();
    EXPECT_FALSE(r.normalizedText.isEmpty());
  }
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// Long texts render on a worker and come back on the caller's thread; a
// receiver that went away gets nothing.
TEST(MarkdownPipeline, LongTextsRenderOffTheCallersThread) {
  QObject context;
  const QString text = QStringLiteral("**long** text\n\n").repeated(400);
  ChatMarkdownRenderResultPtr delivered;
  QThread* deliveredOn = nullptr;
  ChatMarkdownPipeline::shared().renderInBackground(text, false, &context, [&](ChatMarkdownRenderResultPtr r) {
    delivered = std::move(r);
    deliveredOn = QThread::currentThread();
  });
  EXPECT_FALSE(delivered);  // not synchronous
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered != nullptr; }, 10000));
  EXPECT_EQ(deliveredOn, QThread::currentThread());
  EXPECT_TRUE(delivered->shouldUseMarkdown);

  bool called = false;
  {
    QObject gone;
    ChatMarkdownPipeline::shared().renderInBackground(text, false, &gone,
                                                      [&](ChatMarkdownRenderResultPtr) { called = true; });
  }
  renderWorkers().waitForDone(10000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);

  // Short texts answer at once.
  ChatMarkdownRenderResultPtr shortResult;
  ChatMarkdownPipeline::shared().renderInBackground(QStringLiteral("*a*"), false, &context,
                                                    [&](ChatMarkdownRenderResultPtr r) { shortResult = r; });
  EXPECT_TRUE(shortResult);
}

}  // namespace
}  // namespace nolu
