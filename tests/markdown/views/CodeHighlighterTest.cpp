// highlight.js in its JavaScript engine: the theme's colours per language,
// the plain fallbacks, the per-line rules and the worker with its cache.
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/CodeHighlighter.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <thread>

namespace nolu {
namespace {

const QColor kKeyword(0x7928A1);
const QColor kString(0x008000);
const QColor kComment(0x696969);
const QColor kNumber(0xAA5D00);

CodeHighlightEngine& engine() {
  static CodeHighlightEngine e;
  return e;
}

// The colour of the run holding `token` in the highlighted line.
std::optional<QColor> colorOf(const HighlightedLine& line, const QString& token) {
  for (const auto& run : line) {
    if (run.text.contains(token)) return run.color;
  }
  return QColor();  // not found: an invalid colour, never equal to a theme colour
}

QString textOf(const HighlightedLine& line) {
  QString out;
  for (const auto& run : line) out += run.text;
  return out;
}

TEST(CodeHighlighterTest, TheScriptLoadsFromThePackage) {
  ASSERT_TRUE(engine().isLoaded()) << CodeHighlightEngine::scriptPath().toStdString();
  EXPECT_TRUE(engine().knowsLanguage(QStringLiteral("cpp")));
  EXPECT_FALSE(engine().knowsLanguage(QStringLiteral("no-such-language")));
}

struct LanguageCase {
  const char* language;
  const char* code;  // one line each: keyword, string, comment, number
  const char* keyword;
  const char* string;
  const char* comment;
  const char* number;  // null where the grammar has no numbers (bash)
};

TEST(CodeHighlighterTest, TenLanguagesGetTheThemeColoursForKeywordsStringsCommentsAndNumbers) {
  const LanguageCase cases[] = {
      {"cpp", "return 42;\nauto s = \"hi\";\n// note", "return", "\"hi\"", "// note", "42"},
      {"python", "return 42\ns = 'hi'\n# note", "return", "'hi'", "# note", "42"},
      {"javascript", "const n = 42;\nlet s = 'hi';\n// note", "const", "'hi'", "// note", "42"},
      {"typescript", "const n: number = 42;\nlet s = 'hi';\n// note", "const", "'hi'", "// note", "42"},
      {"rust", "let n = 42;\nlet s = \"hi\";\n// note", "let", "\"hi\"", "// note", "42"},
      {"go", "return 42\ns := \"hi\"\n// note", "return", "\"hi\"", "// note", "42"},
      {"java", "return 42;\nString s = \"hi\";\n// note", "return", "\"hi\"", "// note", "42"},
      {"bash", "if true; then exit 42; fi\necho \"hi\"\n# note", "if", "\"hi\"", "# note", nullptr},
      {"json", "{\"a\": true, \"n\": 42}\n{\"s\": \"hi\"}\n{}", "true", "\"hi\"", nullptr, "42"},
      {"sql", "SELECT 42 FROM t;\nSELECT 'hi';\n-- note", "SELECT", "'hi'", "-- note", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto lines = highlightCodeOrPlain(&engine(), QString::fromLatin1(c.language), QString::fromLatin1(c.code));
    ASSERT_EQ(lines.size(), 3u);
    // JSON has no keywords: its literals take the literal colour.
    const QColor keywordColour = QLatin1String(c.language) == QLatin1String("json") ? kNumber : kKeyword;
    EXPECT_EQ(colorOf(lines[0], QString::fromLatin1(c.keyword)), keywordColour);
    if (c.number) {
      EXPECT_EQ(colorOf(lines[0], QString::fromLatin1(c.number)), kNumber);
    }
    EXPECT_EQ(colorOf(lines[1], QString::fromLatin1(c.string)), kString);
    if (c.comment) {
      EXPECT_EQ(colorOf(lines[2], QString::fromLatin1(c.comment)), kComment);
    }
    // Highlighting never changes the text.
    EXPECT_EQ(textOf(lines[1]), QString::fromLatin1(c.code).split('\n')[1]);
  }
}

TEST(CodeHighlighterTest, UnknownOrMissingLanguagesStayPlain) {
  const QString code = QStringLiteral("return 42;  \nx");
  const auto unknown = highlightCodeOrPlain(&engine(), QStringLiteral("no-such-language"), code);
  ASSERT_EQ(unknown.size(), 2u);
  // Read by the plain grammar: trailing blanks go, nothing is coloured.
  EXPECT_EQ(unknown[0], (HighlightedLine{{QStringLiteral("return 42;"), std::nullopt}}));
  const auto none = highlightCodeOrPlain(&engine(), QString(), code);
  EXPECT_EQ(none[0], (HighlightedLine{{QStringLiteral("return 42;  "), std::nullopt}}));
  // One character and a line break: two lines, the second empty.
  const auto two = highlightCodeOrPlain(&engine(), QStringLiteral("cpp"), QStringLiteral("x\n"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[1].empty());
}

TEST(CodeHighlighterTest, TheHighlightersHtmlReadsBackIntoNestedSpans) {
  const auto spans =
      codeSpansFromHighlightHtml(QStringLiteral("<span class=\"hljs-function\">f(<span class=\"hljs-params\">a "
                                                "&amp;&amp; b</span>)</span> &lt;&gt; &quot;&#x27;"));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].className, QStringLiteral("function"));
  ASSERT_EQ(spans[0].children.size(), 3u);
  EXPECT_EQ(spans[0].children[1].className, QStringLiteral("params"));
  EXPECT_EQ(spans[0].children[1].children[0].text, QStringLiteral("a && b"));
  EXPECT_EQ(spans[1].text, QStringLiteral(" <> \"'"));
  // Children inherit the nearest coloured ancestor; untagged text keeps the code colour.
  const auto line = flattenCodeSpans(codeSpansFromHighlightHtml(
      QStringLiteral("<span class=\"hljs-string\">\"a<span class=\"hljs-subst\">b</span>\"</span> c")));
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0], (HighlightedRun{QStringLiteral("\"ab\""), kString}));
  EXPECT_EQ(line[1], (HighlightedRun{QStringLiteral(" c"), std::nullopt}));
}

TEST(CodeHighlighterTest, TheWorkerHighlightsOnceAndAnswersFromItsCache) {
  auto& service = CodeHighlightService::shared();
  static int run = 0;  // a text of its own in each repeat: the service outlives the test
  const QString code = QStringLiteral("int main() { return 0; }\n// worker %1").arg(++run);
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), code), nullptr);
  QSignalSpy spy(&service, &CodeHighlightService::highlighted);
  // Asked again while pending: still one job.
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), code), nullptr);
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_EQ(spy.count(), 1);
  const auto lines = service.lookupOrRequest(QStringLiteral("cpp"), code);
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(colorOf((*lines)[0], QStringLiteral("return")), kKeyword);
  EXPECT_EQ(colorOf((*lines)[1], QStringLiteral("// worker")), kComment);

  // What the cache answers is the highlighter's own result run for run: an
  // empty line, uncoloured runs and the last line included.
  const QString mixed = QStringLiteral("int a = 1;\n\n  x  \n\"s\" // c %1").arg(run);
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), mixed), nullptr);
  ASSERT_TRUE(spy.wait(20000));
  const auto cached = service.lookupOrRequest(QStringLiteral("cpp"), mixed);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(*cached, highlightCodeOrPlain(&engine(), QStringLiteral("cpp"), mixed));
  EXPECT_EQ(cached->size(), 4u);
}

// A released engine takes its worker thread with it; a warm-up once code has
// been shown, or new code, starts the next, which colours as the first did.
TEST(CodeHighlighterTest, TheWorkerEndsWithItsReleasedEngineAndTheNextOneColoursLaterCode) {
  auto& service = CodeHighlightService::shared();
  const auto highlight = [&](const QString& code) -> std::shared_ptr<const std::vector<HighlightedLine>> {
    QSignalSpy spy(&service, &CodeHighlightService::highlighted);
    if (auto done = service.lookupOrRequest(QStringLiteral("cpp"), code)) return done;
    EXPECT_TRUE(service.workerRunning());
    if (!spy.wait(20000)) return nullptr;
    return service.lookupOrRequest(QStringLiteral("cpp"), code);
  };
  const auto released = [&] {
    service.releaseEngine();
    return QTest::qWaitFor([&] { return !service.workerRunning() && !service.engineLoaded(); }, 10000);
  };
  static int run = 0;  // texts of their own in each repeat
  const QString tag = QString::number(++run);
  ASSERT_NE(highlight(QStringLiteral("return 1; // first %1").arg(tag)), nullptr);
  EXPECT_TRUE(service.engineLoaded());
  ASSERT_TRUE(released());

  // Code has been shown: a warm-up makes the engine again on a new worker.
  service.warmUp();
  EXPECT_TRUE(QTest::qWaitFor([&] { return service.workerRunning() && service.engineLoaded(); }, 20000));
  ASSERT_TRUE(released());

  // New code after a release, with no warm-up.
  const auto lines = highlight(QStringLiteral("return 2; // after %1").arg(tag));
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(textOf((*lines)[0]), QStringLiteral("return 2; // after %1").arg(tag));
  EXPECT_EQ(colorOf((*lines)[0], QStringLiteral("return")), kKeyword);
  EXPECT_EQ(colorOf((*lines)[0], QStringLiteral("// after")), kComment);
  // Asked for again while released, the cache answers with no worker.
  ASSERT_TRUE(released());
  const auto again = highlight(QStringLiteral("return 2; // after %1").arg(tag));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again, *lines);
  EXPECT_FALSE(service.workerRunning());
}

// The highlighter's worker threads alive now (by name: the process's other
// threads, such as idle pool threads, come and go meanwhile).
int workerThreadsNow() {
  int n = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) &&
        comm.readAll().trimmed() == QByteArray(CodeHighlightService::kWorkerThreadName))
      ++n;
  }
  return n;
}

// Awaited off the UI thread (as the heap release does before its trim), a
// release returns once the engine is gone and the worker's thread has ended;
// with no release under way it returns at once.
TEST(CodeHighlighterTest, AnAwaitedReleaseReturnsOnceTheWorkerThreadIsGone) {
  auto& service = CodeHighlightService::shared();
  const auto awaited = [&] {
    std::thread other([&] { service.awaitRelease(); });
    other.join();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service.workerRunning(); }, 10000));
  awaited();  // nothing under way
  EXPECT_FALSE(service.workerRunning());
  static int run = 0;
  QSignalSpy spy(&service, &CodeHighlightService::highlighted);
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), QStringLiteral("return 3; // await %1").arg(++run)),
            nullptr);
  ASSERT_TRUE(spy.wait(20000));
  ASSERT_TRUE(service.engineLoaded());
  EXPECT_TRUE(service.workerRunning());
  EXPECT_EQ(workerThreadsNow(), 1);

  service.releaseEngine();
  awaited();
  EXPECT_FALSE(service.engineLoaded());
  EXPECT_FALSE(service.workerRunning());
  EXPECT_EQ(workerThreadsNow(), 0);

  // Code asked for behind the release (the worker still makes its engine for
  // the first text): the release is dropped and the wait ends at once, with
  // the worker going on.
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), QStringLiteral("return 4; // a %1").arg(run)), nullptr);
  service.releaseEngine();
  EXPECT_EQ(service.lookupOrRequest(QStringLiteral("cpp"), QStringLiteral("return 5; // b %1").arg(run)), nullptr);
  auto waited = std::async(std::launch::async, [&] { service.awaitRelease(); });
  const bool ended = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) service.releaseEngine();  // lets a stuck wait end before the test does
  EXPECT_TRUE(ended);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return service.lookup(CodeHighlightService::keyOf(QStringLiteral("cpp"),
                                                          QStringLiteral("return 5; // b %1").arg(run))) != nullptr;
      },
      20000));
  EXPECT_TRUE(service.engineLoaded());
}

}  // namespace
}  // namespace nolu
