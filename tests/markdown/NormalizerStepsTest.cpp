/*
 * Checks the text repairs that run before Markdown is parsed, mostly as tables of input and
 * expected output. Single steps for lists, display math, marker pairs, tables and fences are
 * called directly, and some cases also go through the full normaliser to show that the steps work
 * in combination. Further tests cover detecting LaTeX documents and converting them to Markdown,
 * and reading, writing and stripping attachment lines. Many rows expect the input back unchanged:
 * they mark where a repair must hold off, so loosening a rule tends to show up there first.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>

#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/text/FenceRepair.h"
#include "markdown/text/LatexDocumentConverter.h"
#include "markdown/tree/ChatMediaAttachment.h"

namespace nolu {
namespace {

// Both strings are UTF-8. Results are compared as std::string, which lets a failure print readable
// text.
struct TextCase {
  const char* in;
  const char* out;
};

// Runs the whole normaliser, so an expected value here includes the effect of every step, not just
// the one a test is named after.
QString normalized(const char* text) {
  return ChatMarkdownNormalizer::shared().normalize(QString::fromUtf8(text)).normalizedText;
}

TEST(NormalizerLists, InlineItemsMarkerSpacingAndLaterLists) {
  // A list is split out after a lead-in such as "Steps:" or when the line itself starts with an
  // item. Decimals like 2.5 are not markers, "At 10:" does not count as a lead-in, and a table row
  // stays whole because a line break would destroy it.
  const TextCase split[] = {
      {"Steps: 1. open 2. run", "Steps:\n1. open\n2. run"},
      {"**Steps:** 1) a 2) b", "**Steps:**\n1) a\n2) b"},
      {"步骤：1. 打开 2. 运行", "步骤：\n1. 打开\n2. 运行"},
      {"1. first 2. second", "1. first\n2. second"},
      {"Version 2.5 is out: 3.1 too", "Version 2.5 is out: 3.1 too"},
      {"At 10: 1. a 2. b", "At 10: 1. a 2. b"},
      {"Just 1. and 2. here", "Just 1. and 2. here"},
      {"| steps: 1. a | 2. b |", "| steps: 1. a | 2. b |"},
  };
  for (const auto& c : split) EXPECT_EQ(splitInlineNumberedItems(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // Three blanks of indent still allow a list item, but four make indented code in Markdown, so "
  // 1.Deep" is left alone. A digit after the dot means a decimal, as in "1.5 kg".
  const TextCase spacing[] = {
      {"1.Open the file", "1. Open the file"},
      {"   2)Run", "   2) Run"},
      {"1.5 kg", "1.5 kg"},
      {"1. ok", "1. ok"},
      {"    1.Deep", "    1.Deep"},
  };
  for (const auto& c : spacing) EXPECT_EQ(spaceAfterNumberMarker(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // In CommonMark only a list starting at 1 can interrupt a paragraph, so one starting at 2 needs
  // a blank line before it. A single "2. only" may be plain prose; a following item or an indented
  // sub-item is needed as evidence, and "3.5" or an empty "2." is not enough. "*a" is paragraph
  // text and gets the blank line, whereas "* a" is already a list item and does not.
  const TextCase later[] = {
      {"Intro line\n2. b\n3. c", "Intro line\n\n2. b\n3. c"},
      {"Intro line\n1. a\n2. b", "Intro line\n1. a\n2. b"},
      {"Intro line\n2. only", "Intro line\n2. only"},
      {"Intro line\n2. b\n\n  - sub", "Intro line\n\n2. b\n\n  - sub"},
      {"- item\n2. b\n3. c", "- item\n2. b\n3. c"},
      {"2. b\n3. c", "2. b\n3. c"},
      {"Intro\n\n2. b\n3. c", "Intro\n\n2. b\n3. c"},
      {"Intro\n2. b\n  \u2022 sub", "Intro\n\n2. b\n  \u2022 sub"},
      {"Intro\n2. b\n \u2022x", "Intro\n2. b\n \u2022x"},
      {"Intro\n2.\n3. c", "Intro\n2.\n3. c"},
      {"Intro\n2. b\n3.5", "Intro\n2. b\n3.5"},
      {"*a\n2. b\n3. c", "*a\n\n2. b\n3. c"},
      {"* a\n2. b\n3. c", "* a\n2. b\n3. c"},
      {"Intro\n2. b\n\t 3) c", "Intro\n\n2. b\n\t 3) c"},
      {"Intro \U0001F600\n2. b\n3. c", "Intro \U0001F600\n\n2. b\n3. c"},
  };
  for (const auto& c : later)
    EXPECT_EQ(separateLaterNumberedList(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // Together in a full normalisation: split, spaced, and the later list separated.
  EXPECT_EQ(normalized("To do: 1.Open 2.Run").toStdString(), "To do:\n1. Open\n2. Run");
}

// Blank lines around "$$" markers, matches taken left to right without
// overlapping (a marker that ended one match does not start the next), and
// "$$" lines counted for closing whole lines only.
TEST(NormalizerMath, DisplayMathMarkersAreSpacedAndCounted) {
  // A line of three or four dollars is spaced as one unit and never torn into pairs. Blank lines
  // already present are not doubled: in the case with "a\n\n$$\nx\n\n$$" only the gap after the
  // first marker is added.
  const TextCase spaced[] = {
      {"a\n$$\nx\n$$\nb", "a\n\n$$\n\nx\n\n$$\n\nb"},
      {"a\n$$\n$$", "a\n\n$$\n\n$$"},
      {"$$\n$$\nb", "$$\n\n$$\n\nb"},
      {"x\n$$$\ny", "x\n\n$$$\n\ny"},
      {"a\n$$$$\nb", "a\n\n$$$$\n\nb"},
      {"\n$$\n", "\n$$\n"},
      {"a\n\n$$\nx\n\n$$", "a\n\n$$\n\nx\n\n$$"},
      {"😀\n$$\n😀", "😀\n\n$$\n\n😀"},
      {"no math", "no math"},
  };
  for (const auto& c : spaced) EXPECT_EQ(spaceDisplayMath(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // An odd count appends a closing "$$" line. "x $$\n$$" has one whole-line marker, since the
  // first shares its line with text, so it is closed. In the third case "$$$" is not counted,
  // which leaves two and no change.
  const TextCase balanced[] = {
      {"a\n  $$  \nb", "a\n  $$  \nb\n$$"},
      {"x $$\n$$", "x $$\n$$\n$$"},
      {"$$\nx\n$$\n$$$", "$$\nx\n$$\n$$$"},
      {"$$ x $$", "$$ x $$"},
  };
  for (const auto& c : balanced) EXPECT_EQ(balanceMarkers(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(NormalizerMarkers, PairsCountLeftToRightWithoutOverlap) {
  // The first two numbers are the counts with escapes ignored, the last two those with escaped
  // pairs skipped.
  struct Case {
    const char* in;
    int strong, strike, strongEscaped, strikeEscaped;
  };
  // A backslash covers the whole pair after it. In \*** the escaped count skips \** and finds a
  // lone star, giving 0, while the plain count gives 1. Skipping just one star would leave **
  // behind and wrongly give 1. Pairs do not overlap either: five tildes make two pairs.
  const Case cases[] = {
      {"***", 1, 0, 1, 0},  {"****", 2, 0, 2, 0},     {"\\**a**", 2, 0, 1, 0},  {"~~~~~", 0, 2, 0, 2},
      {"*~~*", 0, 1, 0, 1}, {"a\\~~b~~", 0, 2, 0, 1}, {"**~~**~~", 2, 2, 2, 2}, {"*", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},     {"\\***", 1, 0, 0, 0},    {"*\\**", 1, 0, 0, 0},    {"~*~*", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.in);
    const MarkerPairCounts plain = countMarkerPairs(text, false);
    const MarkerPairCounts escaped = countMarkerPairs(text, true);
    EXPECT_EQ(plain.strong, c.strong) << c.in;
    EXPECT_EQ(plain.strike, c.strike) << c.in;
    EXPECT_EQ(escaped.strong, c.strongEscaped) << c.in;
    EXPECT_EQ(escaped.strike, c.strikeEscaped) << c.in;
  }
  // An odd count after the skipped escaped pair closes the text.
  EXPECT_EQ(balanceMarkers(QStringLiteral("\\**a**")).toStdString(), "\\**a****");
}

TEST(NormalizerTables, QuotedTablesAndRulesAfterRows) {
  // A quoted run counts as a table if it has a delimiter row or at least three rows; two rows
  // without a delimiter remain a quote. A missing delimiter row is inserted after the first row,
  // and an existing one is rewritten with three dashes that keep its alignment, so ":-" becomes
  // ":---".
  const TextCase unquote[] = {
      {"> | a | b |\n> | 1 | 2 |\n> | 3 | 4 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"},
      {"> | a | b |\n> |---|---|\n> | 1 | 2 |", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
      {"> | a | b |\n> | 1 | 2 |", "> | a | b |\n> | 1 | 2 |"},
      {"x\n  >| a | b |\n>  |:-|-:|\n> | 1 | 2 |\ny", "x\n| a | b |\n| :--- | ---: |\n| 1 | 2 |\ny"},
      {"> hello\n> world", "> hello\n> world"},
      {"no quote | here", "no quote | here"},
      // Two quoted runs: only the table is taken out; the lines between and
      // the plain quote stay as they stand.
      {"> | a | b |\n> | 1 | 2 |\n> | 3 | 4 |\nmid\n\n> just a\n> quote\nend",
       "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\nmid\n\n> just a\n> quote\nend"},
      {"top\n> | c | d |\n> | 5 | 6 |\n> | 7 | 8 |", "top\n| c | d |\n| --- | --- |\n| 5 | 6 |\n| 7 | 8 |"},
  };
  for (const auto& c : unquote) EXPECT_EQ(unquoteTables(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // Dashes directly under paragraph text turn it into a heading in CommonMark, so a rule after a
  // table row needs a blank line between them. Only three or more dashes from the first column
  // qualify, with nothing but blanks or tabs behind them; "--", "  ---" and "--- x" are left as
  // they are.
  const TextCase rule[] = {
      {"| a | b |\n---", "| a | b |\n\n---"},
      {"| a | b |\n-----  ", "| a | b |\n\n-----  "},
      {"| a | b |\n  ---", "| a | b |\n  ---"},
      {"text\n---", "text\n---"},
      {"| a | b |\n\n---", "| a | b |\n\n---"},
      {"| a | b |\n--", "| a | b |\n--"},
      // Each table gets its blank line; a row right after a blank line
      // takes none.
      {"| a | b |\n---\n| c | d |\n----", "| a | b |\n\n---\n| c | d |\n\n----"},
      {"x\n\n| a | b |\n---", "x\n\n| a | b |\n---"},
      {"| a | b |\n--- x\n| c | d |\n---\t", "| a | b |\n--- x\n| c | d |\n\n---\t"},
  };
  for (const auto& c : rule) EXPECT_EQ(separateRuleAfterTable(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // The rule follows a row that is still quoted in the input, so this holds only if unquoting and
  // rule separation work together.
  EXPECT_EQ(normalized("> | a | b |\n> |---|---|\n> | 1 | 2 |\n---\nafter").toStdString(),
            "| a | b |\n| --- | --- |\n| 1 | 2 |\n\n---\nafter");
}

TEST(FenceRepair, UnwrapsTableFencesMermaidWrappersAndRepeatedFences) {
  // Only fences marked as Markdown or carrying no language are opened here, and only around a
  // table: a delimiter row or three rows are needed, as with quoted tables. The python fence keeps
  // its table as code. A fence that is never closed is opened as well.
  const TextCase unwrap[] = {
      {"```markdown\n| a | b |\n|---|---|\n| 1 | 2 |\n```\nafter", "| a | b |\n|---|---|\n| 1 | 2 |\nafter"},
      {"~~~\n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n~~~", "| a | b |\n| 1 | 2 |\n| 3 | 4 |"},
      {"~~~\n| a | b |\n| 1 | 2 |\n~~~", "~~~\n| a | b |\n| 1 | 2 |\n~~~"},
      {"```python\n| a | b |\n|---|---|\n```", "```python\n| a | b |\n|---|---|\n```"},
      {"```text\nplain words\n```", "```text\nplain words\n```"},
      {"```md\n| a | b |\n|---|---|", "| a | b |\n|---|---|"},
      // Between other lines and fences, which stay as they stand.
      {"x \n```sh\nls\n```\n~~~\n| a | b |\n|---|---|\n~~~\n y\n", "x \n```sh\nls\n```\n| a | b |\n|---|---|\n y\n"},
  };
  for (const auto& c : unwrap) EXPECT_EQ(unwrapTableFences(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  // The line breaks at the start and end of the unwrapped mermaid cases are what remains of the
  // removed wrapper lines. Repeated opening lines are merged when three short commands follow one
  // another; two commands, a longer command or an empty block among them leave the text as it was.
  const TextCase full[] = {
      // A prose fence that only wraps a mermaid fence gives up its wrapper.
      {"````markdown\n```mermaid\ngraph TD\nA-->B\n```\n````", "\n```mermaid\ngraph TD\nA-->B\n```\n"},
      {"````\n```mermaid\nA-->B\n```\n````", "\n```mermaid\nA-->B\n```\n"},
      {"````python\n```mermaid\nA-->B\n```\n````", "````python\n```mermaid\nA-->B\n```\n````"},
      // Short commands each followed by a copy of the opening line.
      {"```bash\nls\n```bash\npwd\n```bash\ncd /tmp\n```", "```bash\nls\npwd\ncd /tmp\n```"},
      {"```bash\nls\n```bash\npwd\n```", "```bash\nls\n```bash\npwd\n```"},
      {"```bash\nls\n```bash\nfind . -name '*.cpp' -delete\n```bash\npwd\n```",
       "```bash\nls\n```bash\nfind . -name '*.cpp' -delete\n```bash\npwd\n```"},
      {"```bash\nls\n```bash\n```bash\npwd\n```", "```bash\nls\n```bash\n```bash\npwd\n```"},
  };
  for (const auto& c : full) EXPECT_EQ(normalized(c.in).toStdString(), c.out) << c.in;
}

// The detection reads text as its pattern does: word ends by ASCII word
// characters only, any place in the text, a run of backslashes ending in one.
TEST(LatexDocument, ProseDetectionMatchesItsPattern) {
  // The pattern serves as the reference, so a new case needs no expected value of its own.
  const QRegularExpression pattern(
      QStringLiteral("\\\\(?:documentclass\\b|usepackage\\b|begin\\{document\\}|end\\{document\\}|maketitle\\b|"
                     "title\\b|author\\b|date\\b)"));
  // "_" and digits are word characters, so \title_x and \title9 do not match, while \title- and
  // \titleé do. The forms with braces need their closing brace instead of a word end, which rules
  // out \begin{documents}. A doubled backslash matches from its second one.
  const char16_t* const cases[] = {
      u"\\title",
      u"\\title{x}",
      u"\\title_x",
      u"\\title9",
      u"\\titleX",
      u"\\title\u00e9",
      u"\\title-",
      u"a \\date",
      u"\\dates",
      u"\\\\author x",
      u"\\begin{document}",
      u"\\begin{documents}",
      u"\\begin{doc",
      u"\\end{document}",
      u"\\end {document}",
      u"\\maketitle\n",
      u"\\usepackage[x]{y}",
      u"\\documentclas",
      u"\\\\",
      u"\\",
      u"x\\",
      u"\\frac{a}{b} \\int",
      u"\\Title",
      u"\\ title",
      u"\\usepackage",
      u"\U0001F600 \\title",
      u"\\title\U0001F600",
      u"\\author\u3000",
  };
  for (const char16_t* c : cases) {
    const QStringView text(c);
    EXPECT_EQ(isLatexDocumentProse(text), pattern.match(text).hasMatch()) << text.toString().toStdString();
  }
}

TEST(LatexDocument, DetectionAndWrapper) {
  EXPECT_TRUE(isLatexDocumentProse(u"\\documentclass{article}"));
  EXPECT_TRUE(isLatexDocumentProse(u"x \\\\title{T}"));
  EXPECT_FALSE(isLatexDocumentProse(u"\\section{A} only"));
  EXPECT_FALSE(isLatexDocumentProse(u"\\titles"));
  // Inside a fence already marked as LaTeX a section command is enough; in prose the same command
  // is not, as shown above. A lone formula does not count as a document in a fence either.
  EXPECT_TRUE(isLatexDocumentFence(u"\\section*{A}"));
  EXPECT_TRUE(isLatexDocumentFence(u"\\tableofcontents"));
  EXPECT_FALSE(isLatexDocumentFence(u"\\frac{a}{b}"));

  // Content on the same line as the opening marker is kept, and in the last case a closing marker
  // without an opening one is still removed.
  EXPECT_EQ(stripDisplayMathWrapper(QStringLiteral("\n$$ \\title{T}\n\\maketitle\n$$\n")),
            QStringLiteral("\\title{T}\n\\maketitle"));
  EXPECT_EQ(stripDisplayMathWrapper(QStringLiteral("$$\nx\n  $$  ")), QStringLiteral("x"));
  EXPECT_EQ(stripDisplayMathWrapper(QStringLiteral("a\n$$")), QStringLiteral("a"));
}

TEST(LatexDocument, ConvertsDocumentsToMarkdown) {
  // A fixed day keeps the \today case stable; it is written as 2024-03-05.
  const QDate today(2024, 3, 5);
  const auto convert = [&](const char* text) {
    return LatexDocumentConverter::shared().convert(QString::fromUtf8(text), today).toStdString();
  };
  // Title, author and date are gathered into a heading and one quoted line joined by a middle dot.
  // The class, package, \maketitle and document lines leave nothing behind, not even blank lines.
  EXPECT_EQ(convert("\\documentclass[11pt]{article}\n\\usepackage{amsmath} % maths\n\\title{Report}\n"
                    "\\author{Ann}\n\\date{May}\n\\begin{document}\n\\maketitle\n\\section{Intro}\n"
                    "Text with \\textbf{bold}, \\emph{it} and \\texttt{code}.\n\\subsection*{Details}\n"
                    "\\end{document}"),
            "# Report\n> Ann \u00B7 May\n## Intro\nText with **bold**, *it* and `code`.\n### Details");

  // Numbered items are each written as "1.", because Markdown does its own counting. An \end
  // without a matching \begin is dropped without error, as the extra \end{itemize} and \end{quote}
  // show. In math, commands such as \textbf stay as they are, while the same command after the
  // environment is converted.
  const TextCase cases[] = {
      // Lists nest by two blanks; description items get a bold term.
      {"\\begin{itemize}\n\\item One \\textbf{b}\n\\begin{enumerate}\n\\item Inner\n\\item\n\\end{enumerate}\n"
       "continued\n\\end{itemize}\n\\end{itemize}",
       "- One **b**\n  1. Inner\n  1.\n  continued"},
      {"\\begin{description}\n\\item[Term] Meaning\n\\item[Bare]\n\\item plain\n\\end{description}",
       "- **Term**: Meaning\n- **Bare**\n- plain"},
      {"\\item outside", "\\item outside"},
      {"\\begin{quote}\nOuter\n\\begin{quotation}\nInner\n\\end{quotation}\n\\end{quote}\n\\end{quote}\nafter",
       "> Outer\n> > Inner\nafter"},
      // Math is copied untouched, "$$" on an environment's own lines dropped.
      {"\\[\n\\textbf{x} \\frac{a}{b}\n\\]\n$$\n\\emph{y}\n$$",
       "\\[\n\\textbf{x} \\frac{a}{b}\n\\]\n$$\n\\emph{y}\n$$"},
      {"$$\\begin{aligned}\na &= \\textbf{b}\n\\end{aligned}$$", "\\begin{aligned}\na &= \\textbf{b}\n\\end{aligned}"},
      {"\\\\begin{equation}\nx\n\\end{equation}\n\\textbf{z}", "\\begin{equation}\nx\n\\end{equation}\n**textbf**: z"},
      {"% a comment\n%\nx", "a comment\nx"},
      {"$$% hidden note\n$$\nafter", "hidden note\nafter"},
      // Links, dates and unlisted commands.
      {"See \\href{https://x.org}{the site} or \\url{https://y.org}.",
       "See [the site](https://x.org) or [https://y.org](https://y.org)."},
      {"See \\href{https://x.org}{}.", "See [https://x.org](https://x.org)."},
      {"See \\href{}{label}.", "See label."},
      {"On \\today, not \\todayx; \\\\today", "On 2024-03-05, not \\todayx; 2024-03-05"},
      {"Inline $\\frac{1}{2}$ stays", "Inline $\\frac{1}{2}$ stays"},
      {"\\vspace{1em}", "**vspace**: 1em"},
      {"\\noindent", "**noindent**"},
      {"\\newline", ""},
      {"\\section{A} more text", "A more text"},
      {"\\label{x}", "x"},
      {"\\tableofcontents", "## \u76EE\u5F55"},
      {"\\begin{center}\nmiddle\n\\end{center}", "middle"},
      {"\n\n\na\n\n\n\nb\n\n", "a\n\nb"},
      {"\\textbf{unclosed", "**textbf**: {unclosed"},
      {"x \\textbf{unclosed", "x \\textbf{unclosed"},
      {"x \\textbf{a \\emph{b}} \\textsf{c}", "x **a *b*** c"},
  };
  // Unlisted commands depend on position: "\vspace{1em}" alone on its line becomes a bold name
  // with its argument, whereas an unclosed "\textbf{" in the middle of a line is left untouched.
  for (const auto& c : cases) EXPECT_EQ(convert(c.in), c.out) << c.in;
  EXPECT_EQ(convert(""), "");

  // Thousands of nested environments indent no deeper than sixteen levels.
  const QString deep = QStringLiteral("\\begin{itemize}\n").repeated(40) + QStringLiteral("\\item x") +
                       QStringLiteral("\n\\begin{quote}").repeated(40) + QStringLiteral("\ny");
  // Both kinds are opened 40 times and never closed. The item's dash sits one level above its
  // content, hence 15 times two blanks, or 30. The later line belongs to the item's content and
  // gets 16 quote marks and then 16 times two, or 32, blanks.
  EXPECT_EQ(LatexDocumentConverter::shared().convert(deep, today), QString(30, u' ') + QStringLiteral("- x\n") +
                                                                       QStringLiteral("> ").repeated(16) +
                                                                       QString(32, u' ') + QStringLiteral("y"));
}

TEST(LatexDocument, NormaliserConvertsProseDocumentsAndLatexFences) {
  // A document run keeps its line break before a fence that follows it.
  const QString doc = QStringLiteral("\\title{Plan}\n\\maketitle\n\\section{Steps}\n```bash\nls\n```");
  EXPECT_EQ(ChatMarkdownNormalizer::shared().normalize(doc).normalizedText,
            QStringLiteral("# Plan\n## Steps\n```bash\nls\n```"));
  // The fence lines go but their line breaks stay, which is why the result starts and ends with
  // one.
  EXPECT_EQ(normalized("```latex\n\\section{A}\nbody \\emph{x}\n```").toStdString(), "\n## A\nbody *x*\n");
  // A \documentclass line alone converts to no text, so the expected result is the fence's body
  // without its "$$" lines rather than nothing.
  EXPECT_EQ(normalized("```tex\n$$\n\\documentclass{article}\n$$\n```").toStdString(), "\n\\documentclass{article}\n");
  // Prose with only a section command is no document.
  EXPECT_EQ(normalized("\\section{A}").toStdString(), "\\section{A}");
}

TEST(ChatMediaAttachments, ParsesWritesAndStripsLines) {
  // Seven entries give four attachments: the one without a URL, the one without a type and the
  // bare number are skipped.
  const auto extra = MarkdownJson::parse(R"({"attachments": [
      {"media_url": " https://h/a.png ", "attachment_type": "image"},
      {"media_url": "https://h/r.pdf", "attachment_type": "file", "file_name": "a[1]\\b.pdf"},
      {"media_url": "https://h/x.bin", "attachment_type": "file"},
      {"media_url": "https://h/p", "attachment_type": "file", "content_type": "IMAGE/png"},
      {"attachment_type": "file"}, {"media_url": "https://h/y"}, 7]})");
  const auto list = parseMessageAttachments(extra);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].mediaUrl, QStringLiteral("https://h/a.png"));
  // The blanks around the URL were trimmed on parsing.
  EXPECT_EQ(list[0].toMarkdownLine(), QStringLiteral("![image](<https://h/a.png>)"));
  // Brackets and backslashes in the name are escaped so they cannot end the link label early.
  EXPECT_EQ(list[1].toMarkdownLine(), QStringLiteral("[a\\[1\\]\\\\b.pdf](<https://h/r.pdf>)"));
  EXPECT_EQ(list[2].toMarkdownLine(), QStringLiteral("[file](<https://h/x.bin>)"));
  // Its type says "file", but the content type marks it as an image, whatever the letter case.
  EXPECT_TRUE(list[3].isImage());
  // The stored name is unescaped; escaping belongs to the Markdown line only. Comparing the dumped
  // text also fixes the order of the keys and requires empty fields to be written.
  EXPECT_EQ(list[1].toJson().dump(),
            R"({"media_url":"https://h/r.pdf","attachment_type":"file","file_name":"a[1]\\b.pdf","content_type":""})");
  EXPECT_EQ(ChatMediaAttachment::fromJson(list[1].toJson()), list[1]);
  // An "attachments" value that is not an array yields an empty list.
  EXPECT_TRUE(parseMessageAttachments(MarkdownJson::parse(R"({"attachments": {}})")).empty());

  const std::vector<ChatMediaAttachment> one = {list[0]};
  // Blanks around the attachment line do not prevent the match, and the line break before it goes
  // too.
  EXPECT_EQ(stripAttachmentLines(QStringLiteral("Look\r\n  ![image](<https://h/a.png>)  "), one),
            QStringLiteral("Look"));
  // A line with another URL is not in the list, so the text comes back unchanged, including its
  // \r\n.
  EXPECT_EQ(stripAttachmentLines(QStringLiteral("Look\r\n![image](<https://h/b.png>)"), one),
            QStringLiteral("Look\r\n![image](<https://h/b.png>)"));
  // With nothing to strip, even a text of blanks is returned untrimmed.
  EXPECT_EQ(stripAttachmentLines(QStringLiteral("  "), one), QStringLiteral("  "));
  EXPECT_EQ(stripAttachmentLines(QStringLiteral("a"), {}), QStringLiteral("a"));
  EXPECT_EQ(joinAttachmentLines({list[0], list[2]}),
            QStringLiteral("![image](<https://h/a.png>)\n[file](<https://h/x.bin>)"));
}

}  // namespace
}  // namespace nolu
