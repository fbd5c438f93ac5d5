#include <gtest/gtest.h>

#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/text/FenceRepair.h"
#include "markdown/text/TableRepair.h"

namespace nolu {
namespace {

TEST(TableRepair, RepairsTablesAgentsWrite) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // No delimiter row: the first row becomes the header.
      {"| a | b |\n| 1 | 2 |\n| 3 | 4 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"},
      // A stray single dash after the delimiter cells is dropped.
      {"| a | b |\n| --- | --- | - |\n| 1 | 2 |", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
      // A wider body row widens the table; padded delimiter cells have no alignment.
      {"| a | b |\n|:--|--:|\n| 1 | 2 | 3 | 4 |", "| a | b |  |  |\n| :--- | ---: | --- | --- |\n| 1 | 2 | 3 | 4 |"},
      // Alignments, and equals signs or dashes of other widths count as dashes.
      {"| a | b | c |\n|:==|—:|:-:|\n| 1 | 2 | 3 |", "| a | b | c |\n| :--- | ---: | :---: |\n| 1 | 2 | 3 |"},
      // Full-width pipes.
      {"｜ a ｜ b ｜\n｜---｜---｜\n｜ 1 ｜ 2 ｜", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
      // Rows glued on one line after a proper header.
      {"| a | b |\n| --- | --- | | 1 | 2 | | 3 | 4 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"},
      // A prose line after the table gets an empty line before it.
      {"| a | b |\n| --- | --- |\n| 1 | 2 |\nafter", "| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter"},
      // Header and delimiter only, or a delimiter row elsewhere: unchanged.
      {"| a | b |\n| --- | --- |", "| a | b |\n| --- | --- |"},
      {"| a | b |\n| 1 | 2 |\n| --- | --- |", "| a | b |\n| 1 | 2 |\n| --- | --- |"},
      // Two tables in one text: the lines around and between them stay as
      // they stand (blanks, a trailing line feed), the first and last line too.
      {"intro  \n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n\n  mid \n| c | d |\n| 5 | 6 |\n| 7 | 8 |\n",
       "intro  \n| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\n  mid \n| c | d |\n| --- | --- |\n| 5 | 6 |\n| 7 | "
       "8 |\n"},
      // A row without edge pipes and of another width ends the table: it and
      // the rows after it follow an empty line, as they stand.
      {"| a | b |\n| 1 | 2 |\n| 3 | 4 |\nx | y | z\n| 5 | 6 |",
       "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\nx | y | z\n| 5 | 6 |"},
      // Rows indented or with blanks at their end are read trimmed; the
      // text's last line feed stays.
      {"  | a | b |  \n| 1 | 2 |\t\n | 3 | 4 |\n", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n"},
      // Unequal rows without a delimiter row, or a run of two rows: unchanged.
      {"| a | b |\n| 1 | 2 | 3 |\n| 4 | 5 |", "| a | b |\n| 1 | 2 | 3 |\n| 4 | 5 |"},
      {"| a | b |\n| 1 | 2 |\nafter", "| a | b |\n| 1 | 2 |\nafter"},
      // A glued row and a full-width pipe in the same run as plain rows.
      {"| a | b |\n| 1 | 2 |\n| 3 | 4 | | 5 | 6 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |"},
      {"| a | b |\n| 1 | 2 |\n| 3 \xEF\xBD\x9C 4 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"},
  };
  for (const auto& c : cases) EXPECT_EQ(repairTablesInText(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(TableRepair, CellsKeepPipesInCodeEscapesAndMath) {
  EXPECT_EQ(splitTableCells(QStringLiteral("| `a|b` | c |")).size(), 2);
  EXPECT_EQ(splitTableCells(QStringLiteral("| a\\|b | c |")).size(), 2);
  EXPECT_EQ(splitTableCells(QStringLiteral("| a\\\\| b |")).size(), 2);
  EXPECT_EQ(splitTableCells(QStringLiteral("| a | b\\")), (QStringList{QStringLiteral("a"), QStringLiteral("b\\")}));
  EXPECT_EQ(splitTableCells(QStringLiteral("| $5 | $6 |")).size(), 1);
  EXPECT_EQ(splitTableCells(QStringLiteral("| a |  |")), (QStringList{QStringLiteral("a"), QString()}));
  EXPECT_TRUE(splitTableCells(QStringLiteral("no pipe")).isEmpty());
  EXPECT_TRUE(isTableRowLine(QStringLiteral("| a | b |")));
  EXPECT_FALSE(isTableRowLine(QStringLiteral("a | b")));
  EXPECT_FALSE(isTableRowLine(QStringLiteral("| a |  |")));
  EXPECT_TRUE(isTableRowLine(QStringLiteral("a | `b|c` |")));
  // Delimiter rows read from the line: pipes of any kind, aligned cells, a
  // pipe in code or escaped is no cell border.
  const std::pair<const char*, bool> delimiters[] = {
      {"|---|:-:|", true},
      {"| --- | --- | --- |", true},
      {"\xEF\xBD\x9C---\xEF\xBD\x9C---\xEF\xBD\x9C", true},
      {"| --- | a |", false},
      {"no pipe", false},
      {"", false},
      {"| --- | `-|-` |", false},
      {"| :--- | ---: |", true},
      {"| --- \\| --- |", false},
  };
  for (const auto& [line, is] : delimiters) EXPECT_EQ(isDelimiterRowLine(QString::fromUtf8(line)), is) << line;
}

TEST(TableRepair, NormalisationRepairsTablesOutsideCode) {
  // Code keeps its lines; a fence without a language holds prose, so its
  // table is unwrapped.
  const QString fenced = QStringLiteral("```sql\n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n```");
  EXPECT_EQ(ChatMarkdownNormalizer::shared().normalize(fenced).normalizedText, fenced);
  EXPECT_FALSE(ChatMarkdownNormalizer::shared()
                   .normalize(QStringLiteral("```\n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n```"))
                   .normalizedText.contains(QStringLiteral("```")));
  EXPECT_TRUE(ChatMarkdownNormalizer::shared()
                  .normalize(QStringLiteral("x\n\n| a | b |\n| 1 | 2 |\n| 3 | 4 |"))
                  .normalizedText.contains(QStringLiteral("| --- | --- |")));
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

TEST(FenceRepair, FindsAFenceRunAtAnyPlace) {
  // Each run, plain or escaped, at every offset in text of every length
  // around it; near misses nowhere.
  const char* runs[] = {"```", "~~~", "\\`\\`\\`", "\\~\\~\\~", "````"};
  const char* misses[] = {"``x`", "`~`", "\\`\\`x\\`", "\\`\\~\\`", "``", "\\`\\`"};
  for (int before = 0; before < 18; ++before) {
    for (int after = 0; after < 4; ++after) {
      const QString pad = QString(before, u'x'), tail = QString(after, u'y');
      for (const char* r : runs) EXPECT_TRUE(mayHoldFenceRun(pad + QString::fromUtf8(r) + tail)) << before << r;
      for (const char* m : misses) EXPECT_FALSE(mayHoldFenceRun(pad + QString::fromUtf8(m) + tail)) << before << m;
    }
  }
}

TEST(FenceRepair, SplitsGluedFencesAndConvertsPlainAndLatexFences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Run this: ```bash ls -la ```", "Run this:\n```bash\nls -la\n```"},
      {"Example: ```python\nprint(1)\n```", "Example:\n```python\nprint(1)\n```"},
      {"No colon ```python\nx\n```", "No colon ```python\nx\n```"},
      {"Run: \\`\\`\\`sh\nx\n```", "Run:\n```sh\nx\n```"},
      {"```bash\nls\n```more words", "```bash\nls\n```\nmore words"},
      {"```bash\nls\n```bash", "```bash\nls\n```bash"},
      // Several repairs in one text; the lines between them stay as they stand.
      {"a  \nRun this: ```bash ls -la ```\n\tb\nSee: ```js\nx\n``` done\nc\n",
       "a  \nRun this:\n```bash\nls -la\n```\n\tb\nSee:\n```js\nx\n```\ndone\nc\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(repairFenceLines(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

  const auto& n = ChatMarkdownNormalizer::shared();
  EXPECT_EQ(n.normalize(QStringLiteral("```markdown\n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n```")).normalizedText,
            QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"));
  EXPECT_EQ(n.normalize(QStringLiteral("```python\n| a | b |\n```")).normalizedText,
            QStringLiteral("```python\n| a | b |\n```"));
  EXPECT_EQ(n.normalize(QStringLiteral("```latex\nx^2\n```")).normalizedText, QStringLiteral("\n$$\nx^2\n$$\n"));
  EXPECT_EQ(n.normalize(QStringLiteral("```latex\n$x$\n```")).normalizedText, QStringLiteral("\n$x$\n"));
  EXPECT_FALSE(parseFenceRun(u"``~"));
  EXPECT_FALSE(openingFenceOf(u"    ```"));
}

}  // namespace
}  // namespace nolu
