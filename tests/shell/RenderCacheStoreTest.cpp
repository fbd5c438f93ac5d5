/*
 * Checks the on-disk markdown render cache against a real SQLite database in a temporary folder.
 * One test sends a render through the table and back into the process-wide memory cache, the other
 * fills the table past its row limit and then takes the user away. Both wait for each coroutine
 * before the next step, so rows and clock times build up in a fixed order.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include "core/Clock.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"

namespace nolu {
namespace {

class RenderCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MarkdownRenderCache::app().clearForTests();
    // A fatal failure here keeps the test body from running without an open database.
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("u1"))).hasValue());
  }
  void TearDown() override { MarkdownRenderCache::app().clearForTests(); }

  // Gives -1 when the query fails, so a broken database cannot pass for an empty table.
  qint64 rowCount() {
    return QCoro::waitFor(db_.withDatabase<qint64>([](SqliteDatabase& db) {
             SqliteStatement s = db.prepare(QStringLiteral("SELECT COUNT(*) FROM markdown_render_cache"));
             s.step();
             return s.columnInt64(0);
           }))
        .valueOr(-1);
  }

  // The order matters: the database takes its path from the folder, and the table points at the
  // database and the clock. Destruction runs in reverse.
  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  ManualClock clock_;
  LocalDbRenderCacheTable table_{&db_, &clock_};
};

// A full render stored in the user's database comes back into memory on
// prewarm, equal to what was rendered; its key is the SHA-256 of the text.
TEST_F(RenderCacheStoreTest, RenderStoredInTheUserDatabasePrewarmsAnEqualMemoryHit) {
  const QString text = QStringLiteral("# Title\n\n| a | b |\n| 1 | 2 |\n\n```py\nprint(1)\n```\n\u4E2D\u6587 $x^2$");
  const ChatMarkdownRenderResult rendered = ChatMarkdownPipeline::shared().render(text);
  storeRenderResultInDatabase(table_, text, rendered);

  const auto rows = QCoro::waitFor(table_.loadRows({markdownCacheKey(text)}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cacheKey,
            QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
  EXPECT_EQ(rows[0].normalizedText, text);

  // Neither rendering nor storing filled the memory cache, so the later hit can only come from the
  // prewarm.
  EXPECT_FALSE(isRenderCached(text));
  QCoro::waitFor(prewarmMarkdownRenderCache(table_, {text}, 10));
  ASSERT_TRUE(isRenderCached(text));
  const ChatMarkdownRenderResultPtr hit = MarkdownRenderCache::app().lookup(text);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->toJson(), rendered.toJson());
}

TEST_F(RenderCacheStoreTest, The1025thRowTrimsTheOldestAndWithoutAUserNothingIsKept) {
  auto row = [](int i) {
    const QString text = QStringLiteral("text %1").arg(i);
    return MarkdownRenderCacheRow{markdownCacheKey(text), text, QStringLiteral("{}")};
  };
  QCoro::waitFor(table_.upsertRows({row(0)}));
  // Row 0 gets an earlier time than all the others. Rows 1 to 1023 share one time, which makes
  // 1024 rows in all, and row 1024 comes a further second later, so row 0 is the single oldest.
  clock_.advance(1000);
  std::vector<MarkdownRenderCacheRow> batch;
  for (int i = 1; i < 1024; ++i) batch.push_back(row(i));
  QCoro::waitFor(table_.upsertRows(std::move(batch)));
  EXPECT_EQ(rowCount(), 1024);
  clock_.advance(1000);
  QCoro::waitFor(table_.upsertRows({row(1024)}));
  EXPECT_EQ(rowCount(), 1024);
  EXPECT_TRUE(QCoro::waitFor(table_.loadRows({row(0).cacheKey})).empty());
  EXPECT_EQ(QCoro::waitFor(table_.loadRows({row(1).cacheKey, row(1024).cacheKey})).size(), 2u);

  QCoro::waitFor(db_.switchUserNamespace(std::nullopt));
  QCoro::waitFor(table_.upsertRows({row(2000)}));
  // Row 1 was still readable under the user, so its absence shows that reads are cut off too, not
  // only the new write.
  EXPECT_TRUE(QCoro::waitFor(table_.loadRows({row(2000).cacheKey, row(1).cacheKey})).empty());
}

}  // namespace
}  // namespace nolu
