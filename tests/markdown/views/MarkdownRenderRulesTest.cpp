// The rules the body's renderers share: which renderer draws a tree, which
// links may open, how tables and footnotes read, and what the style sheet
// makes of the font scale.
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "markdown/views/MarkdownRenderRules.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

using T = ChatMarkdownNodeType;

// Attributes default to an empty object, not null, so they can be looked up by key. A braced list
// of children is copied into the vector, since list elements are const, and from there moved into
// the node.
ChatMarkdownNode node(T type, std::vector<ChatMarkdownNode> children = {},
                      MarkdownJson attrs = MarkdownJson::object()) {
  ChatMarkdownNode n;
  n.type = type;
  n.children = std::move(children);
  n.attrs = std::move(attrs);
  return n;
}

ChatMarkdownNode text(const char* t) { return node(T::text, {}, {{"text", t}}); }

TEST(MarkdownRenderRulesTest, LinksOpenOnlyWithTheAllowedSchemes) {
  struct Case {
    const char* href;
    MarkdownLinkAction action;
  } cases[] = {
      {"https://example.com", MarkdownLinkAction::openExternal},
      {"HTTP://example.com/x", MarkdownLinkAction::openExternal},
      {"mailto:ada@example.com", MarkdownLinkAction::openExternal},
      {"tel:+123456", MarkdownLinkAction::openExternal},
      {"nolu://session/42", MarkdownLinkAction::openInApp},
      {"ftp://example.com/file", MarkdownLinkAction::none},
      {"file:///etc/passwd", MarkdownLinkAction::none},
      {"javascript:alert(1)", MarkdownLinkAction::none},
      {"data:text/html,hi", MarkdownLinkAction::none},
      {"#sec", MarkdownLinkAction::none},
      {"relative/path", MarkdownLinkAction::none},
      {"https://", MarkdownLinkAction::none},
      {"", MarkdownLinkAction::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkActionFor(QString::fromLatin1(c.href)), c.action) << c.href;
  }
}

TEST(MarkdownRenderRulesTest, APersonsCardOnlyOpensWhatItShows) {
  // The kind is the path segment after `card/`: the blank in front, the scheme's case and the
  // query do not count.
  EXPECT_EQ(cardKindOf(QStringLiteral(" NOLU://card/exec_approval?id=1")), QStringLiteral("exec_approval"));
  EXPECT_EQ(cardKindOf(QStringLiteral("nolu://card/user%5Fprofile#x")), QStringLiteral("user_profile"));
  EXPECT_EQ(cardKindOf(QStringLiteral("https://card/x")), QString());
  EXPECT_TRUE(cardMayActivate(QStringLiteral("user_profile"), false));
  EXPECT_TRUE(cardMayActivate(QStringLiteral("conversation"), false));
  // With false as the second argument `exec_approval` and `agent_question` stay shut; with true
  // `exec_approval` opens. An empty kind is refused even with true.
  EXPECT_FALSE(cardMayActivate(QStringLiteral("exec_approval"), false));
  EXPECT_FALSE(cardMayActivate(QStringLiteral("agent_question"), false));
  EXPECT_TRUE(cardMayActivate(QStringLiteral("exec_approval"), true));
  EXPECT_FALSE(cardMayActivate(QString(), true));
}

TEST(MarkdownRenderRulesTest, TheRenderModeFollowsTheTreeAndTheOptions) {
  const auto html = [] {
    ChatMarkdownSemantics s;
    s.add(ChatMarkdownFeature::html);
    return s;
  }();
  const ChatMarkdownDocument clean = makeDocument({node(T::paragraph, {text("a")})});
  const ChatMarkdownDocument escaped = makeDocument({node(T::paragraph, {node(T::escapedText)})});
  // The unknown node sits under a paragraph that carries a fallback reason, and that reason covers
  // it: the tree is still drawn natively.
  ChatMarkdownNode covered = node(T::paragraph, {node(T::unknown)});
  covered.fallbackReason = QStringLiteral("normalisation");
  const ChatMarkdownDocument coveredDoc = makeDocument({covered});
  const ChatMarkdownSemantics none;
  using M = ChatMarkdownRenderMode;
  // The `html` feature comes from the semantics, not from the tree, which holds a plain paragraph.
  // With the option on it forces plain text; with it off the same input is drawn natively.
  EXPECT_EQ(chooseRenderMode({true}, clean, html), M::fallbackPlainText);
  EXPECT_EQ(chooseRenderMode({false}, clean, html), M::nativeAst);
  EXPECT_EQ(chooseRenderMode({true}, clean, none), M::nativeAst);
  EXPECT_EQ(chooseRenderMode({true}, escaped, none), M::fallbackMarkdownWidget);
  EXPECT_EQ(chooseRenderMode({true}, coveredDoc, none), M::nativeAst);
  // A missing document or missing semantics is not an error: either one sends the body to the
  // lenient renderer.
  EXPECT_EQ(chooseRenderMode({true}, std::nullopt, none), M::fallbackMarkdownWidget);
  EXPECT_EQ(chooseRenderMode({true}, clean, std::nullopt), M::fallbackMarkdownWidget);
}

TEST(MarkdownRenderRulesTest, TablesReadHeadAndBodyRowsAndTheWidestRow) {
  const auto row = [](int cells) {
    std::vector<ChatMarkdownNode> c(std::size_t(cells), node(T::tableCell, {text("x")}));
    return node(T::tableRow, std::move(c));
  };
  // The children are of unequal shape: a head row of 2 cells, a body row of 3, a row of 1 set
  // directly in the table, and a stray text. The stray text is skipped, which leaves 3 rows, and
  // the widest of them sets the column count.
  const auto table =
      node(T::table, {node(T::tableHead, {row(2)}), node(T::tableBody, {row(3)}), row(1), text("stray")});
  const auto data = tableDataOf(table);
  ASSERT_EQ(data.rows.size(), 3u);
  EXPECT_EQ(data.columnCount, 3);
  EXPECT_TRUE(data.rows[0].header);
  EXPECT_FALSE(data.rows[2].header);
  EXPECT_EQ(data.rows[2].cells.size(), 1u);

  // Short rows fill with empty cells, so every copied row has all columns.
  MarkdownBodyLayout layout;
  MarkdownBodyLayout::Input input;
  const ChatMarkdownDocument doc = makeDocument({table});
  // The input holds the document's address, so the document must stay alive until `build` returns.
  input.document = &doc;
  input.mode = ChatMarkdownRenderMode::nativeAst;
  input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
  layout.build(input);
  // Three columns mean two tabs in a row, whatever its length: the head of 2 ends in one tab, the
  // row of 1 in two.
  EXPECT_EQ(layout.plainText(), QStringLiteral("x\tx\t\nx\tx\tx\nx\t\t"));
}

TEST(MarkdownRenderRulesTest, PlainTextsOfNodes) {
  EXPECT_EQ(footnoteLabel(QStringLiteral("fn-2")), QStringLiteral("2."));
  EXPECT_EQ(footnoteLabel(QStringLiteral("note")), QStringLiteral("note."));
  // A soft break reads as a newline, a formula as its bare TeX without dollar signs, an image as
  // its alt text, and strong text as what it wraps.
  EXPECT_EQ(inlinePlainText({text("a"), node(T::softBreak), node(T::mathInline, {}, {{"tex", "x^2"}}),
                             node(T::image, {}, {{"alt", "pic"}}), node(T::strong, {text("b")})}),
            QStringLiteral("a\nx^2picb"));
  EXPECT_EQ(plainTextOf(node(T::paragraph, {text("a"), node(T::emphasis, {text("b")})})), QStringLiteral("ab"));
}

TEST(MarkdownRenderRulesTest, TheStyleSheetScalesEveryTextSize) {
  const auto sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.5);
  // Sizes are multiplied by the scale: 14 * 1.5 = 21 for the base and 20 * 1.5 = 30 for the first
  // heading.
  EXPECT_DOUBLE_EQ(*sheet.baseStyle.size, 21);
  EXPECT_DOUBLE_EQ(*sheet.headingStyle(1).size, 30);
  // Levels outside 1 to 6 take the nearest end: 7 is sized as 6, and 0 as 1.
  EXPECT_DOUBLE_EQ(*sheet.headingStyle(7).size, *sheet.headingStyle(6).size);
  EXPECT_DOUBLE_EQ(*sheet.headingStyle(0).size, 30);
  EXPECT_NEAR(sheet.tableBorderColor.alphaF(), 0.30, 0.001);
  // A token style lends only its colour: the code style's size and family win.
  MarkdownTextStyle token;
  token.color = QColor(0x7928A1);
  // Where both styles set a field, the argument wins: the colour comes out as 0x2A2214, not the
  // token's 0x7928A1.
  const auto merged = token.merged(sheet.codeStyle);
  EXPECT_EQ(*merged.color, QColor(0x2A2214));
  EXPECT_TRUE(*merged.monospace);
}

// The body laid out from markdown through the real pipeline.
class BodyLayoutOf {
 public:
  explicit BodyLayoutOf(const QString& markdown, ChatMarkdownRenderMode mode = ChatMarkdownRenderMode::nativeAst)
      : result_(ChatMarkdownPipeline::shared().render(markdown)) {
    MarkdownBodyLayout::Input input;
    // Null when the pipeline gives no document; otherwise it points into `result_`, which is kept
    // as a member so that the document does not go when the constructor returns.
    input.document = result_.document ? &*result_.document : nullptr;
    input.text = result_.normalizedText;
    input.mode = mode;
    input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
    input.width = 500;
    input.useHighlighter = false;
    layout.build(input);
  }
  // The left edge of the piece holding `text`.
  qreal leftOf(const QString& text) const {
    // Looks for a piece whose whole text equals `text` and takes the first one; -1 means none was
    // found.
    for (std::size_t i = 0; i < layout.pieces().size(); ++i) {
      if (layout.pieces()[i].text == text) return layout.pieceRectInBody(int(i)).left();
    }
    return -1;
  }
  MarkdownBodyLayout layout;

 private:
  ChatMarkdownRenderResult result_;
};

TEST(MarkdownBodyLayoutTest, ListsNumberFromTheirStartAndNestedListsIndent) {
  BodyLayoutOf body(QStringLiteral("3. a\n4. b\n5. c\n\n- x\n  - y\n    - z\n"));
  EXPECT_TRUE(body.layout.plainText().startsWith(QStringLiteral("3. a\n4. b\n5. c\n• x")));
  const qreal x = body.leftOf(QStringLiteral("x"));
  const qreal y = body.leftOf(QStringLiteral("y"));
  const qreal z = body.leftOf(QStringLiteral("z"));
  // Rules out the -1 of a piece that was not found; the two checks below then do the same for `y`
  // and `z`.
  ASSERT_GT(x, 0);
  // Each level adds its own marker column plus ten per depth.
  EXPECT_GT(y, x + 10);
  EXPECT_GT(z, y + 10);
}

TEST(MarkdownBodyLayoutTest, HtmlAndEscapesShowAsTextInTheLenientRenderer) {
  const ChatMarkdownDocument doc =
      makeDocument({node(T::htmlBlockText, {}, {{"text", "<div>hi</div>"}}), node(T::paragraph, {text("text")})});
  const auto textOf = [&](ChatMarkdownRenderMode mode) {
    MarkdownBodyLayout layout;
    MarkdownBodyLayout::Input input;
    input.document = &doc;
    input.mode = mode;
    input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
    layout.build(input);
    return layout.plainText();
  };
  // The native renderer leaves the HTML block out; the lenient one shows its source as a line of
  // its own.
  EXPECT_EQ(textOf(ChatMarkdownRenderMode::nativeAst), QStringLiteral("text"));
  EXPECT_EQ(textOf(ChatMarkdownRenderMode::fallbackMarkdownWidget), QStringLiteral("<div>hi</div>\ntext"));
  // The lenient renderer labels a fence without language with its default.
  BodyLayoutOf fence(QStringLiteral("```\ncode\n```"), ChatMarkdownRenderMode::fallbackMarkdownWidget);
  ASSERT_EQ(fence.layout.codeBlocks().size(), 1u);
  EXPECT_EQ(fence.layout.codeBlocks()[0].language, QStringLiteral("plaintext"));
}

TEST(MarkdownBodyLayoutTest, DiagramsDrawAndCopyTheirSourceAndMathCopiesAsItsSource) {
  BodyLayoutOf body(QStringLiteral("Inline $x^2$ here.\n\n$$\n\\frac{a}{b}\n$$\n\n```mermaid\ngraph TD\nA-->B\n```\n"));
  EXPECT_TRUE(body.layout.plainText().contains(QStringLiteral("Inline $x^2$ here.")));
  EXPECT_TRUE(body.layout.plainText().contains(QStringLiteral("\\frac{a}{b}")));
  EXPECT_EQ(body.layout.mathBlocks().size(), 1u);
  // The mermaid fence is listed twice: as a code block, which holds its language and source, and
  // as a diagram block.
  ASSERT_EQ(body.layout.codeBlocks().size(), 1u);
  EXPECT_EQ(body.layout.codeBlocks()[0].language, QStringLiteral("mermaid"));
  // The diagram is drawn, and its copy action copies the trimmed source.
  EXPECT_EQ(body.layout.diagramBlocks().size(), 1u);
  EXPECT_EQ(body.layout.codeBlocks()[0].code, QStringLiteral("graph TD\nA-->B"));
}

TEST(MarkdownBodyLayoutTest, ABreakFollowedByIndentedTextLosesTheIndent) {
  BodyLayoutOf body(QStringLiteral("first  \n      second"));
  EXPECT_EQ(body.layout.plainText(), QStringLiteral("first\nsecond"));
}

TEST(MarkdownBodyLayoutTest, AHandMadeTreeTooDeepForTheStackIsDrawnFlat) {
  ChatMarkdownNode deep = text("bottom");
  // The tree is built from the innermost node outwards and handed on by move, so no step walks
  // down the levels; a copy would recurse through all of them.
  for (int i = 0; i < 20000; ++i) {
    ChatMarkdownNode quote;
    quote.type = T::blockquote;
    quote.children.push_back(std::move(deep));
    deep = std::move(quote);
  }
  ChatMarkdownDocument doc;
  doc.type = T::document;
  doc.children.push_back(std::move(deep));
  MarkdownBodyLayout layout;
  MarkdownBodyLayout::Input input;
  input.document = &doc;
  input.mode = ChatMarkdownRenderMode::nativeAst;
  input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
  layout.build(input);
  EXPECT_EQ(layout.plainText(), QStringLiteral("bottom"));
  // Taken apart from the bottom up, so the test's own tree does not recurse either.
  std::vector<ChatMarkdownNode> parts;
  parts.push_back(std::move(doc));
  while (!parts.empty()) {
    // Taken into a local first, because `push_back` may move the vector's storage while the
    // children are being handed over. The node is childless by the time it is destroyed.
    ChatMarkdownNode last = std::move(parts.back());
    parts.pop_back();
    for (auto& c : last.children) parts.push_back(std::move(c));
    last.children.clear();
  }
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// A card link whose payload the reader refuses is its text, inline and as a
// paragraph of its own; an accepted one is a card the view draws.
TEST(MarkdownRenderRulesTest, ACardLinkTheReaderRefusesIsPlainText) {
  const auto link = [](const char* href, const char* label) { return node(T::link, {text(label)}, {{"href", href}}); };
  const ChatMarkdownDocument doc = makeDocument({
      node(T::paragraph, {link("nolu://card/exec_approval?approval_id=a", "Run")}),
      node(T::paragraph, {text("see "), link("nolu://card/user_profile?user_id=7&nickname=Ada", "Ada"), text(" now")}),
  });
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with the card reader" : "without one");
    MarkdownBodyLayout layout;
    MarkdownBodyLayout::Input input;
    input.document = &doc;
    input.mode = ChatMarkdownRenderMode::nativeAst;
    input.agentSender = true;
    input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
    if (reader) {
      // An empty kind is the refusal; here `exec_approval` is refused and `user_profile` accepted.
      input.cardKind = [](const QString& href) {
        return href.contains(QLatin1String("user_profile")) ? QStringLiteral("user_profile") : QString();
      };
    }
    layout.build(input);
    QStringList kinds;
    // A refused link is missing from the link order altogether, so the list gets shorter and no
    // empty kind takes its place. Without a reader both links keep the kind named in their
    // address.
    for (const auto& [piece, index] : layout.linkOrder())
      kinds << layout.pieces()[std::size_t(piece)].links[std::size_t(index)].cardKind;
    EXPECT_EQ(kinds, reader ? QStringList{QStringLiteral("user_profile")}
                            : (QStringList{QStringLiteral("exec_approval"), QStringLiteral("user_profile")}));
    EXPECT_TRUE(layout.plainText().contains(QStringLiteral("Run")));
  }
}

}  // namespace
}  // namespace nolu
