#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/json/MermaidModelJson.h"
#include "support/paths/BuildPaths.h"

namespace nolu {
namespace {

// Set to true, run test_mermaid_parser once, review the rewritten
// expectations with `git diff`, then set it back: a test below fails while it
// is on.
constexpr bool kRegenerateCorpus = false;

QString corpusFolder() { return nolu::test::sourceDir() + QStringLiteral("/tests/mermaid/parser/corpus"); }

// What a parse gives, as one line: the model's compact JSON or "error: " and
// the error text (a line break in it written as "\n").
std::string outcome(const QString& source) {
  const ChatMermaidParseResult r = parseMermaid(source);
  EXPECT_NE(r.diagram == nullptr, !r.error.has_value()) << "exactly one of model and error";
  if (r.diagram) return mermaidModelJson(*r.diagram, -1);
  return "error: " + r.error.value_or(QString()).replace(u'\n', QLatin1StringView("\\n")).toStdString();
}

// A corpus file holds cases: "## " and a name, the diagram source, then one
// line ">> " and the expected outcome.
struct CorpusCase {
  QString name;
  QString source;
  std::string expected;
};

std::vector<CorpusCase> readCorpus(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<CorpusCase> cases;
  QStringList source;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
    if (line.startsWith(QLatin1StringView("## "))) {
      cases.push_back({line.mid(3), {}, {}});
      source.clear();
    } else if (line.startsWith(QLatin1StringView(">> ")) && !cases.empty()) {
      cases.back().source = source.join(u'\n');
      cases.back().expected = line.mid(3).toStdString();
    } else {
      source.push_back(line);
    }
  }
  return cases;
}

void writeCorpus(const QString& path, const std::vector<CorpusCase>& cases) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (const CorpusCase& c : cases) {
    f.write(("## " + c.name + u'\n' + c.source + u'\n').toUtf8());
    f.write((">> " + outcome(c.source) + '\n').c_str());
  }
}

TEST(MermaidCorpus, RegenerationSwitchIsOff) {
  EXPECT_FALSE(kRegenerateCorpus) << "the corpus expectations are being rewritten, not checked";
}

// Every kind's syntax forms and refusals give the reviewed model or error.
TEST(MermaidCorpus, EveryCaseGivesItsReviewedOutcome) {
  const QStringList files = QDir(corpusFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) {
    const QString path = corpusFolder() + u'/' + file;
    const auto cases = readCorpus(path);
    EXPECT_FALSE(cases.empty()) << file.toStdString();
    if (kRegenerateCorpus) {
      writeCorpus(path, cases);
      continue;
    }
    for (const CorpusCase& c : cases)
      EXPECT_EQ(outcome(c.source), c.expected) << file.toStdString() << ": " << c.name.toStdString();
  }
}

}  // namespace
}  // namespace nolu
