/*
 * Reads numbered examples from a text file, renders each one's Markdown and holds the result
 * against both the expected HTML and a list of numbers allowed to differ. An example's number is
 * its position in the file, so the loader's order and the list of differences must agree. The list
 * is checked both ways: a failure missing from it and a pass still on it each fail the test.
 */
#include <gtest/gtest.h>
#include "support/paths/BuildPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <iostream>

#include "markdown/parser/HtmlWriter.h"
#include "markdown/parser/MarkdownParser.h"

// Runs the CommonMark conformance examples (the registry's pinned package,
// fetched by scripts/fetch-commonmark-examples into the build folder) through
// the parser without extensions and compares the HTML. Examples we knowingly
// render differently are listed with their reason in
// commonmark-known-differences.txt; every other example must pass.
namespace nolu::markdown {
namespace {

struct Example {
  int number = 0;
  QString section;
  QString markdown;
  QString html;
};

std::vector<Example> loadExamples(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  const QString fence = QString(32, u'`') + QStringLiteral(" example");
  const QString closeFence = QString(32, u'`');
  std::vector<Example> examples;
  QString section;
  const QStringList lines = text.split(u'\n');
  static const QRegularExpression heading(QStringLiteral("^#{1,6} *(.*)$"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QStringLiteral("<!-- END TESTS -->"))) break;
    if (line == fence) {
      Example ex;
      ex.section = section;
      bool inHtml = false;
      // Moves the outer index too, so it ends on the closing fence and the outer loop steps past
      // it. Only the first lone "." separates Markdown from HTML; a later one is part of the HTML.
      for (++i; i < lines.size() && lines[i] != closeFence; ++i) {
        if (!inHtml && lines[i] == u".") {
          inHtml = true;
          continue;
        }
        (inHtml ? ex.html : ex.markdown) += lines[i] + u'\n';
      }
      // The file writes tabs as a visible arrow (U+2192), so both halves need real tabs before
      // parsing and comparing.
      ex.markdown.replace(QChar(0x2192), u'\t');
      ex.html.replace(QChar(0x2192), u'\t');
      ex.number = int(examples.size()) + 1;
      examples.push_back(ex);
      continue;
    }
    // Reached only outside examples, so a "#" line in an example's Markdown can't change the
    // section name.
    if (auto m = heading.match(line); m.hasMatch()) section = m.captured(1);
  }
  return examples;
}

QSet<int> knownDifferences() {
  QFile file(nolu::test::sourceDir() + QStringLiteral("/tests/markdown/commonmark-known-differences.txt"));
  QSet<int> numbers;
  // With no list, every differing example counts as unexpected.
  if (!file.open(QIODevice::ReadOnly)) return numbers;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
    bool ok = false;
    // Only the first word is read: "12 some reason" gives 12, and a line starting with another
    // word is ignored.
    const int n = trimmed.section(u' ', 0, 0).toInt(&ok);
    if (ok) numbers.insert(n);
  }
  return numbers;
}

TEST(CommonMarkConformance, ExamplesPassExceptTheListedDifferences) {
  const QString path = nolu::test::commonMarkExamplesFile();
  if (!QFile::exists(path))
    GTEST_SKIP() << "CommonMark spec examples not found at " << path.toStdString() << " (run scripts/setup)";
  const std::vector<Example> examples = loadExamples(path);
  // A lost or added example would shift the numbers after it away from the list. Stopping here
  // also keeps an empty result from reaching the division below.
  ASSERT_EQ(examples.size(), 652u);
  const QSet<int> known = knownDifferences();
  MarkdownParserOptions options;
  options.gfm = false;
  const MarkdownParser parser(options);
  int passed = 0;
  QStringList unexpected, nowPassing;
  for (const Example& ex : examples) {
    const QString html = renderHtml(parser.parse(ex.markdown));
    const bool ok = html == ex.html;
    if (ok) ++passed;
    if (!ok && !known.contains(ex.number)) {
      // The four texts go in through one arg call, so a "%1" inside an example isn't taken for a
      // placeholder.
      unexpected << QStringLiteral("example %1 (%2)\n--- markdown\n%3--- expected\n%4--- got\n%5")
                        .arg(ex.number)
                        .arg(ex.section, ex.markdown, ex.html, html);
    }
    if (ok && known.contains(ex.number)) nowPassing << QString::number(ex.number);
  }
  const double rate = 100.0 * passed / double(examples.size());
  std::cout << "CommonMark examples passed: " << passed << " of " << examples.size() << " (" << rate << "%)\n";
  // Bounds how far the list can grow: 633 of 652 is about 97.1% and passes, 632 is about 96.9% and
  // fails.
  EXPECT_GE(rate, 97.0);
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.size() << " unlisted failures:\n"
                                    << unexpected.join(u'\n').toStdString();
  EXPECT_TRUE(nowPassing.isEmpty()) << "listed as different but passing now: " << nowPassing.join(u' ').toStdString();
}

}  // namespace
}  // namespace nolu::markdown
