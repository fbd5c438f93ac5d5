/*
 * Exercises the two levels of the Markdown render cache, a bounded in-memory store and a SQLite
 * table, and then the builder of plain-text previews. A render is written to the table as a row
 * keyed by a hash of its text, and the prewarm step reads rows back and puts usable ones in
 * memory, where lookup finds them. The memory level is one shared instance for the process, so the
 * fixture empties it before each test, while the table lives in a temporary directory of the
 * test's own. Database calls are coroutines and are driven to completion by a helper that spins
 * the event loop.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include "core/i18n/Translations.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/preview/MarkdownPlainPreview.h"

namespace nolu {
namespace {

// The table over a real SQLite file, run synchronously (the store runs the
// same statements on its worker).
class FileTable final : public MarkdownRenderCacheTable {
 public:
  // Creates no table itself; the tests call count() only after an upsert. Syncing is off because
  // the file need not outlive the test.
  explicit FileTable(const QString& path) {
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  }
  ~FileTable() override { sqlite3_close(db); }
  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override {
    // The clock is a counter, so no two calls share a stamp and the age of rows never depends on
    // real time. The first call uses 1001.
    markdown_cache_sql::upsertRows(db, rows, ++now);
    co_return;
  }
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList keys) override {
    // Counted so that a test can prove a prewarm never reached the database.
    ++loads;
    co_return markdown_cache_sql::loadRows(db, keys, ++now);
  }
  qint64 count() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM markdown_render_cache", -1, &s, nullptr);
    sqlite3_step(s);
    const qint64 n = sqlite3_column_int64(s, 0);
    // Must come before the destructor runs: sqlite3_close refuses to close a connection that still
    // has open statements.
    sqlite3_finalize(s);
    return n;
  }
  // Passes the current stamp without advancing it and leaves loads alone, so checking for a row
  // does not disturb what the tests count.
  bool has(const QString& key) { return !markdown_cache_sql::loadRows(db, {key}, now).empty(); }
  sqlite3* db = nullptr;
  qint64 now = 1000;
  int loads = 0;
};

// Waits up to five seconds for the task and drops its result. The wrapper refers to locals of this
// function, so its task is held in w while the event loop runs. A failed ASSERT_TRUE returns from
// this helper only; the calling test goes on.
template <typename T>
void runTask(QCoro::Task<T> task) {
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<void> {
    co_await task;
    done = true;
  };
  auto w = wrapper();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
}

class MarkdownRenderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { MarkdownRenderCache::app().clearForTests(); }
  // A table declared in a test body is destroyed before this member, so the database is closed by
  // the time its directory is removed.
  QTemporaryDir dir;
};

TEST_F(MarkdownRenderCacheTest, RenderToSqliteToPrewarmGivesAnEqualMemoryHit) {
  FileTable table(dir.filePath(QStringLiteral("cache.db")));
  // A text that normalisation leaves as it is (only those are taken back).
  const QString text = QStringLiteral("# Title\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n$x$ and **bold**");
  const auto result = ChatMarkdownPipeline::shared().render(text);
  storeRenderResultInDatabase(table, text, result);
  EXPECT_EQ(table.count(), 1);
  // Storing writes to the database only. Without this check the hit below could come from memory
  // and prove nothing about the prewarm.
  EXPECT_FALSE(isRenderCached(MarkdownRenderCache::app(), text));
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, {text}, 80));
  ASSERT_TRUE(isRenderCached(MarkdownRenderCache::app(), text));
  const auto hit = MarkdownRenderCache::app().lookup(text);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->toJson(), result.toJson());

  // A text that normalisation changes is rendered again instead.
  const QString changed = QStringLiteral("| a | b |\n| 1 | 2 |\n| 3 | 4 |");
  storeRenderResultInDatabase(table, changed, ChatMarkdownPipeline::shared().render(changed));
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, {changed}, 80));
  EXPECT_FALSE(isRenderCached(MarkdownRenderCache::app(), changed));
}

TEST_F(MarkdownRenderCacheTest, KeysAreTheSha256OfTheTextAndTrailingBlanksMatter) {
  EXPECT_EQ(markdownCacheKey(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_NE(markdownCacheKey(QStringLiteral("a")), markdownCacheKey(QStringLiteral("a ")));
}

TEST_F(MarkdownRenderCacheTest, The1025thRowTrimsTheOldest) {
  FileTable table(dir.filePath(QStringLiteral("cache.db")));
  // One row per call gives each its own stamp: "text 0" gets 1001 and "text 1024" gets 2025. The
  // last insert passes the limit of 1024, so exactly the row with the lowest stamp goes.
  for (int i = 0; i < 1025; ++i) {
    const QString t = QStringLiteral("text %1").arg(i);
    runTask(table.upsertRows({{markdownCacheKey(t), t, QStringLiteral("{\"normalized_text\":\"x\"}")}}));
  }
  EXPECT_EQ(table.count(), 1024);
  EXPECT_FALSE(table.has(markdownCacheKey(QStringLiteral("text 0"))));
  EXPECT_TRUE(table.has(markdownCacheKey(QStringLiteral("text 1"))));
}

TEST_F(MarkdownRenderCacheTest, MemoryLevelKeeps64AndLookupRefreshes) {
  auto& cache = MarkdownRenderCache::app();
  auto r = std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownRenderResult::plainText(QStringLiteral("x")));
  for (int i = 0; i < 64; ++i) cache.remember(QString::number(i), r);
  cache.remember(QStringLiteral("0"), r);  // an existing text keeps its place
  cache.remember(QStringLiteral("64"), r);
  // Texts 0 to 63 filled the store. Remembering "0" again did not make it newer, so adding "64"
  // pushed it out.
  EXPECT_FALSE(cache.contains(QStringLiteral("0")));
  ASSERT_TRUE(cache.lookup(QStringLiteral("1")));  // now the newest
  cache.remember(QStringLiteral("65"), r);
  EXPECT_TRUE(cache.contains(QStringLiteral("1")));
  // The lookup moved "1" behind the others, which left "2" as the oldest when "65" came in.
  EXPECT_FALSE(cache.contains(QStringLiteral("2")));
  EXPECT_EQ(cache.size(), 64u);
}

TEST_F(MarkdownRenderCacheTest, PrewarmSkipsCachedRepeatedChangedAndForeignRows) {
  FileTable table(dir.filePath(QStringLiteral("cache.db")));
  QStringList texts;
  for (int i = 0; i < 200; ++i) texts << QStringLiteral("**t%1**").arg(i);
  for (const QString& t : texts)
    runTask(table.upsertRows({{markdownCacheKey(t), t, ChatMarkdownPipeline::shared().render(t).toJson()}}));
  // A row stored under the key of another text is ignored.
  runTask(table.upsertRows({{markdownCacheKey(QStringLiteral("other")), QStringLiteral("different"),
                             ChatMarkdownPipeline::shared().render(QStringLiteral("other")).toJson()}}));
  MarkdownRenderCache::app().clearForTests();
  // Empty results are enough here, since only the presence of a text decides whether the prewarm
  // skips it.
  for (int i = 0; i < 60; ++i)
    MarkdownRenderCache::app().remember(texts[i], std::make_shared<const ChatMarkdownRenderResult>());
  texts.insert(100, texts[70]);  // a repeat counts once
  texts.insert(0, QStringLiteral("other"));
  // Texts in memory do not count towards the limit: "other" and 60..138
  // are the 80 candidates (the last 64 stay in memory).
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, texts, 80));
  // The two inserts shift the later entries by two, so texts[140] is t138, the last candidate:
  // "other" plus t60 to t138 makes 80. texts[141] is t139, one past the limit.
  EXPECT_TRUE(MarkdownRenderCache::app().contains(texts[140]));
  EXPECT_FALSE(MarkdownRenderCache::app().contains(texts[141]));
  // It used up a candidate place, yet its row holds "different" and so was not accepted.
  EXPECT_FALSE(MarkdownRenderCache::app().contains(QStringLiteral("other")));
  const int loadsBefore = table.loads;
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, {}, 80));
  // An empty list and a limit of zero both end before any load.
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, texts, 0));
  EXPECT_EQ(table.loads, loadsBefore);
}

// Found more than memory holds: the last texts of the walk stay (a chat's
// window walks towards its newest rows), whatever order the store answers
// in; each one equal to its render.
TEST_F(MarkdownRenderCacheTest, APrewarmThatFindsMoreThanMemoryHoldsKeepsTheLastTextsOfItsWalk) {
  FileTable table(dir.filePath(QStringLiteral("cache.db")));
  QStringList texts;
  for (int i = 0; i < 80; ++i) texts << QStringLiteral("Reply **%1** with `code`").arg(i);
  for (const QString& t : texts)
    runTask(table.upsertRows({{markdownCacheKey(t), t, ChatMarkdownPipeline::shared().render(t).toJson()}}));
  runTask(prewarmMarkdownRenderCache(MarkdownRenderCache::app(), table, texts, 80));
  QStringList kept, dropped;
  for (int i = 0; i < 80; ++i) (MarkdownRenderCache::app().contains(texts[i]) ? kept : dropped) << QString::number(i);
  QStringList last;
  // 80 found less 64 kept drops the first 16, so 16 to 79 remain.
  for (int i = 16; i < 80; ++i) last << QString::number(i);
  EXPECT_EQ(kept, last) << "dropped " << dropped.join(',').toStdString();
  const auto hit = MarkdownRenderCache::app().lookup(texts[79]);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->toJson(), ChatMarkdownPipeline::shared().render(texts[79]).toJson());
}

TEST(MarkdownPlainPreview, StripsMarkupAndLabelsMedia) {
  struct Case {
    const char* text;
    bool strongOnly;
    const char* preview;
  } cases[] = {
      {"   ", false, ""},
      {"[card](nolu://card/abc)", false, ""},
      {"see [card](nolu://card/abc)", false, "see card"},
      {"## Heading\n- [x] done\n> quoted\n1. item", false, "Heading done quoted item"},
      // Underscores inside a word are not emphasis; at a word's edge they are.
      {"**bold** snake_case", false, "bold snake_case"},
      {"a_b and c_d", false, "a_b and c_d"},
      {"my_file_name.txt", false, "my_file_name.txt"},
      {"$\\int_0^1 x$ and __init__ and _em_ and a___b", false, "$\\int_0^1 x$ and init and em and a___b"},
      {"**bold** snake_case", true, "bold snake_case"},
      {"![photo](a.png)", false, "[image]"},
      {"![cat](a.png)", false, "cat"},
      {"[text](http://x) <http://y.z>", false, "text http://y.z"},
      {"```js\nlet a = 1;\n```", false, "let a = 1;"},
      {"```mermaid\ngraph TD\n```", false, "[diagram]"},
      {"| a | b |\n|---|---|\n| 1 | 2 |", false, "a b 1 2"},
      {"nolu://open/session?cwd=D:%5Cwork%5Cproj", false, "绑定目录 proj"},
  };
  const Translations texts;
  for (const auto& c : cases)
    EXPECT_EQ(buildMarkdownPlainPreview(texts, QString::fromUtf8(c.text), c.strongOnly), QString::fromUtf8(c.preview))
        << c.text;
  // Sixty characters of code give way to a label, while the short js block above is shown as it
  // is.
  EXPECT_EQ(
      buildMarkdownPlainPreview(texts, QStringLiteral("```py\n") + QString(60, u'x') + QStringLiteral("\n```"), false),
      QStringLiteral("[code]"));
  EXPECT_EQ(buildMarkdownPlainPreview(texts, QString(5000, u'a'), false).size(), 4000);
  // The cut never leaves half of an emoji.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Lengths are in UTF-16 units and an emoji takes two. After 3998 letters one emoji fits exactly
  // into 4000; after 3999 only its first half would, so it is left out and the preview ends at
  // 3999.
  for (const int pad : {3998, 3999}) {
    const QString preview = buildMarkdownPlainPreview(texts, QString(pad, u'a') + emoji + emoji, false);
    EXPECT_FALSE(preview.back().isHighSurrogate()) << pad;
    EXPECT_EQ(preview, QString(pad, u'a') + (pad == 3998 ? emoji : QString())) << pad;
  }
}

}  // namespace
}  // namespace nolu
