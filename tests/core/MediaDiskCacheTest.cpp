// The media caches against the development back end: one download for many
// callers, each caller's cancel ending only its own wait, the object limit
// and stale period, and an index that survives a restart; against a hostile
// host: an endless body cut at the cap, a dripping one at its deadline, and
// slots shared out by host.
#include "core/Clock.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaIndex.h"
#include "support/HostileMediaServer.h"

#include "DevServer.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <map>

namespace nolu::test {
namespace {

class MediaDiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  QString url(const QString& tag) const { return server_.baseUrl() + QStringLiteral("/_dev/media/demo.png?v=") + tag; }

  std::unique_ptr<MediaDiskCache> makeCache(int maxObjects = 10) {
    MediaCacheLimits limits;
    limits.maxObjects = maxObjects;
    limits.stalePeriodMs = 1000 * 60;
    return std::make_unique<MediaDiskCache>(dir_.filePath(QStringLiteral("nolu_chat_media")), limits, clock_);
  }

  static constexpr const char* kPath = "/_dev/media/demo.png";
  dev::DevServer server_;
  ManualClock clock_;
  QTemporaryDir dir_;
};

TEST_F(MediaDiskCacheTest, ConcurrentCallersShareOneDownloadAndOneCancelEndsOnlyItsOwnWait) {
  auto cache = makeCache();
  server_.stallRoute(QString::fromLatin1(kPath));
  CancelToken first;
  std::optional<std::optional<QString>> a, b, c;
  auto run = [&](std::optional<std::optional<QString>>& out, CancelToken token) -> QCoro::Task<> {
    out = co_await cache->ensureCached(url(QStringLiteral("1")), token);
  };
  auto ta = run(a, first);
  auto tb = run(b, CancelToken());
  auto tc = run(c, CancelToken());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.stalledCount() == 1; }, 5000));
  EXPECT_EQ(cache->inFlightCount(), 1);

  first.cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.has_value(); }, 5000));
  EXPECT_FALSE(a->has_value()) << "the cancelled caller gets nothing";
  EXPECT_FALSE(b.has_value()) << "the others keep waiting";

  server_.clearRouteOverride(QString::fromLatin1(kPath));
  server_.releaseStalled(QString::fromLatin1(kPath));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.has_value() && c.has_value(); }, 5000));
  ASSERT_TRUE(b->has_value());
  EXPECT_EQ(**b, **c);
  EXPECT_EQ(cache->downloadsStarted(), 1);
  EXPECT_EQ(server_.callCount(QString::fromLatin1(kPath)), 1);
  QFile f(**b);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), dev::DevServer::demoPicturePng());
  EXPECT_TRUE((**b).endsWith(QStringLiteral(".png")));
}

TEST_F(MediaDiskCacheTest, WhenEveryCallerCancelsTheDownloadStopsAndTheNextCallerStartsAfresh) {
  auto cache = makeCache();
  server_.stallRoute(QString::fromLatin1(kPath));
  CancelToken only;
  std::optional<std::optional<QString>> a;
  auto run = [&]() -> QCoro::Task<> { a = co_await cache->ensureCached(url(QStringLiteral("2")), only); };
  auto ta = run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.stalledCount() == 1; }, 5000));
  only.cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.has_value(); }, 5000));
  EXPECT_EQ(cache->inFlightCount(), 0);
  server_.clearRouteOverride(QString::fromLatin1(kPath));
  const std::optional<QString> later = QCoro::waitFor(cache->ensureCached(url(QStringLiteral("2"))));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(cache->downloadsStarted(), 2);
}

// A list row that takes another message cancels its picture inside a frame:
// the cancel returns at once; the download it ends, and the queued one that
// gets the freed slot, follow after the caller's turn, and both callers get
// what they asked for.
TEST_F(MediaDiskCacheTest, ACancelStartsTheNextQueuedDownloadOnlyAfterTheCallersTurn) {
  MediaCacheLimits limits;
  limits.maxConcurrent = 1;
  limits.stalePeriodMs = 1000 * 60;
  MediaDiskCache cache(dir_.filePath(QStringLiteral("one_slot")), limits, clock_);
  server_.stallRoute(QString::fromLatin1(kPath));
  CancelToken first;
  std::optional<std::optional<QString>> a, b;
  auto run = [&](std::optional<std::optional<QString>>& out, QString tag, CancelToken token) -> QCoro::Task<> {
    out = co_await cache.ensureCached(url(tag), token);
  };
  auto ta = run(a, QStringLiteral("first"), first);
  auto tb = run(b, QStringLiteral("second"), CancelToken());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.stalledCount() == 1; }, 5000));
  ASSERT_EQ(cache.downloadsStarted(), 1) << "one slot: the second waits in the queue";

  first.cancel();
  EXPECT_EQ(cache.downloadsStarted(), 1) << "nothing starts inside the caller's turn";
  EXPECT_FALSE(a.has_value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.has_value() && cache.downloadsStarted() == 2; }, 5000));
  EXPECT_FALSE(a->has_value()) << "the cancelled caller gets nothing";

  server_.clearRouteOverride(QString::fromLatin1(kPath));
  server_.releaseStalled(QString::fromLatin1(kPath));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.has_value(); }, 5000));
  ASSERT_TRUE(b->has_value()) << "the queued caller gets its picture";
  QFile f(**b);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), dev::DevServer::demoPicturePng());
}

// A picture wanted to show waits for its start (the program's runs after
// the window's next frame), one start for the pictures asked meanwhile; a
// caller asking now never waits for it, and joining a waiting download
// starts it at once.
TEST_F(MediaDiskCacheTest, ShownPicturesStartWhenTheirStartRunsAndACallerAskingNowNeverWaits) {
  auto cache = makeCache();
  std::vector<std::function<void()>> starts;
  cache->setShowStart([&](std::function<void()> start) { starts.push_back(std::move(start)); });
  using Result = std::optional<std::optional<QString>>;
  auto run = [&](Result& out, QString tag, MediaNeed need) -> QCoro::Task<> {
    out = co_await cache->ensureCached(url(tag), CancelToken(), need);
  };
  Result a, b, c, joined, saved;
  auto ta = run(a, QStringLiteral("a"), MediaNeed::show);
  auto tb = run(b, QStringLiteral("b"), MediaNeed::show);
  QTest::qWait(50);
  EXPECT_EQ(starts.size(), 1u) << "one start for both";
  EXPECT_EQ(cache->downloadsStarted(), 0) << "nothing starts before it runs";
  starts[0]();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.has_value() && b.has_value(); }, 5000));
  EXPECT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ(cache->downloadsStarted(), 2);

  auto tc = run(c, QStringLiteral("c"), MediaNeed::show);
  QTest::qWait(50);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(cache->downloadsStarted(), 2);
  auto tj = run(joined, QStringLiteral("c"), MediaNeed::now);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.has_value() && joined.has_value(); }, 5000))
      << "the waiting download starts for the caller asking now, its start never run";
  ASSERT_TRUE(c->has_value() && joined->has_value());
  EXPECT_EQ(**c, **joined);
  EXPECT_EQ(cache->downloadsStarted(), 3) << "one download for both";

  auto ts = run(saved, QStringLiteral("saved"), MediaNeed::now);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 5000));
  EXPECT_TRUE(saved->has_value());
  EXPECT_EQ(starts.size(), 2u) << "a download asked now takes no start";
  starts[1]();  // late, with nothing left to start
  QCoreApplication::processEvents();
  EXPECT_EQ(cache->downloadsStarted(), 4);
}

TEST_F(MediaDiskCacheTest, LimitsDropTheLeastRecentlyUsedAndTheStaleAndTheIndexSurvivesARestart) {
  {
    auto cache = makeCache(2);
    ASSERT_TRUE(QCoro::waitFor(cache->ensureCached(url(QStringLiteral("a")))));
    clock_.advance(10);
    ASSERT_TRUE(QCoro::waitFor(cache->ensureCached(url(QStringLiteral("b")))));
    clock_.advance(10);
    ASSERT_TRUE(cache->cachedFilePath(url(QStringLiteral("a"))));  // a is now the newer one
    clock_.advance(10);
    ASSERT_TRUE(QCoro::waitFor(cache->ensureCached(url(QStringLiteral("c")))));
    EXPECT_EQ(cache->objectCount(), 2);
    EXPECT_FALSE(cache->cachedFilePath(url(QStringLiteral("b"))));
  }
  const int calls = server_.callCount(QString::fromLatin1(kPath));
  auto restarted = makeCache(2);
  EXPECT_EQ(restarted->objectCount(), 2);
  const std::optional<QString> hit = QCoro::waitFor(restarted->ensureCached(url(QStringLiteral("c"))));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(server_.callCount(QString::fromLatin1(kPath)), calls) << "served from disk after the restart";

  clock_.advance(2 * 60 * 1000);
  restarted->cleanUp();
  EXPECT_EQ(restarted->objectCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(*hit));
}

// A hit records its last use without rewriting (and syncing) the whole
// index, and the use still counts after a restart: the least recently used
// object goes first. A line cut short by a stop is skipped, and the log
// stays bounded: past its limit the index is written and the log goes.
TEST_F(MediaDiskCacheTest, AHitIsRecordedWithoutRewritingTheIndexAndCountsAfterARestart) {
  const QString folder = dir_.filePath(QStringLiteral("nolu_chat_media"));
  const auto bytesOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QString indexPath = folder + QStringLiteral("/index.json");
  const QString usesPath = folder + QStringLiteral("/index.uses");
  {
    auto cache = makeCache(2);
    ASSERT_TRUE(QCoro::waitFor(cache->ensureCached(url(QStringLiteral("a")))));
    clock_.advance(10);
    ASSERT_TRUE(QCoro::waitFor(cache->ensureCached(url(QStringLiteral("b")))));
    const QByteArray index = bytesOf(indexPath);
    ASSERT_FALSE(index.isEmpty());
    for (int i = 0; i < 3; ++i) {
      clock_.advance(10);
      ASSERT_TRUE(cache->cachedFilePath(url(QStringLiteral("a"))));  // a is now the newer one
    }
    EXPECT_EQ(bytesOf(indexPath), index) << "a hit rewrote the index";
  }
  {
    QFile uses(usesPath);
    ASSERT_TRUE(uses.open(QIODevice::Append));
    uses.write("0123456789abcdef");  // cut short
  }
  clock_.advance(10);
  {
    auto restarted = makeCache(2);
    ASSERT_TRUE(QCoro::waitFor(restarted->ensureCached(url(QStringLiteral("c")))));
    EXPECT_TRUE(restarted->cachedFilePath(url(QStringLiteral("a"))));
    EXPECT_FALSE(restarted->cachedFilePath(url(QStringLiteral("b")))) << "b was the least recently used";
  }
  EXPECT_FALSE(QFileInfo::exists(usesPath) && bytesOf(usesPath).count('\n') > 1)
      << "the download's index write took in the logged uses";

  auto cache = makeCache(2);
  for (int i = 0; i < 700; ++i) {
    clock_.advance(1);
    ASSERT_TRUE(cache->cachedFilePath(url(QStringLiteral("a"))));
    ASSERT_LE(bytesOf(usesPath).count('\n'), 512);
  }
  const qint64 lastUse = clock_.nowMs();
  cache.reset();
  clock_.advance(10);
  auto again = makeCache(2);
  clock_.advance(60 * 1000 - 10);  // a's last use is just within the stale period
  again->cleanUp();
  EXPECT_TRUE(again->cachedFilePath(url(QStringLiteral("a")))) << "last use " << lastUse;
  EXPECT_FALSE(again->cachedFilePath(url(QStringLiteral("c"))));
}

// Parameters, not lambda captures: the coroutine outlives the expression.
QCoro::Task<> cacheInto(MediaDiskCache& cache, QString url, std::optional<std::optional<QString>>* out) {
  *out = co_await cache.ensureCached(url);
}

// The client's event loop is busy (a long layout) while an endless body
// pours in: the bytes read stay within the cap and one read buffer.
TEST_F(MediaDiskCacheTest, AnEndlessBodyIsCutAtTheCapEvenWhileTheEventLoopIsBusy) {
  HostileMediaServer host;
  MediaCacheLimits limits = MediaCaches::imageLimits();
  limits.maxObjectBytes = 4 * 1024 * 1024;
  MediaDiskCache cache(dir_.filePath(QStringLiteral("img")), limits, clock_);
  std::optional<std::optional<QString>> result;
  auto run = [&]() -> QCoro::Task<> { result = co_await cache.ensureCached(host.url("/endless.png")); };
  auto task = run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.endlessBytesSent() > 0; }, 5000));
  QThread::msleep(1500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
  EXPECT_FALSE(result->has_value()) << "an endless body is never cached";
  // Exactly one byte past the cap, whatever the network had buffered
  // beyond it while the loop was busy (several MB at times, without a bound
  // hundreds).
  EXPECT_EQ(cache.largestDownloadBytes(), limits.maxObjectBytes + 1);
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("img"))).entryList({"*.part"}, QDir::Files).size(), 0);
}

// Twelve pictures that drip one byte a second from one host, then a normal
// picture from another: the dripping host keeps only its share of the
// slots, the normal picture comes at once, and at the deadline the drips
// are dropped and the rest of that host's queue gets its turn.
TEST_F(MediaDiskCacheTest, ADrippingHostHoldsOnlyItsShareOfSlotsAndOnlyUntilTheDeadline) {
  HostileMediaServer host;
  const MediaCacheLimits limits = MediaCaches::imageLimits();
  MediaDiskCache cache(dir_.filePath(QStringLiteral("img")), limits, clock_);
  std::vector<std::optional<std::optional<QString>>> drips(12);
  std::optional<std::optional<QString>> picture;
  std::vector<QCoro::Task<>> tasks;
  for (std::size_t i = 0; i < drips.size(); ++i)
    tasks.push_back(cacheInto(cache, host.url(QStringLiteral("/drip.png?n=%1").arg(i)), &drips[i]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.openDrips() == limits.maxPerHost; }, 5000));
  tasks.push_back(cacheInto(cache, host.url("/fine.png", QStringLiteral("localhost")), &picture));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture.has_value(); }, 5000)) << "the normal picture waits behind drips";
  ASSERT_TRUE(picture->has_value());
  QTest::qWait(200);
  EXPECT_EQ(host.openDrips(), limits.maxPerHost);

  clock_.advance(limits.downloadTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return drips[0].has_value(); }, 5000));
  EXPECT_FALSE(drips[0]->has_value());
  // The next four of the dripping host start in their place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.requests() == 1 + 2 * limits.maxPerHost; }, 5000));
  clock_.advance(limits.downloadTimeoutMs);
  clock_.advance(limits.downloadTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(drips.begin(), drips.end(), [](const auto& d) { return d.has_value(); }); }, 5000));
}

TEST(MediaDiskCacheRules, TheFileExtensionComesFromTheUrlPathOnly) {
  const struct {
    const char* url;
    const char* ext;
  } cases[] = {
      {"https://h/a/clip.MP4?x=1", "mp4"}, {"https://h/a/clip", "bin"}, {"https://h/a.b/clip", "bin"},
      {"https://h/voice.m-4a", "m4a"},     {"https://h/x.", "bin"},     {"https://h/x.abcdefghijklmnopqr", "bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MediaDiskCache::extensionFor(QUrl(QString::fromLatin1(c.url)), QStringLiteral("bin")),
              QString::fromLatin1(c.ext))
        << c.url;
}

// The index in its two blocks against a plain map, through a long run of
// adds, replacements (a URL whose length changes) and removals that has its
// text written afresh many times: every entry reads back whole and in key
// order, a missing key is not found, and the unused text stays bounded.
TEST(MediaIndexRules, EntriesReadBackWholeThroughReplacementsRemovalsAndTextUpkeep) {
  MediaIndex index;
  index.reserve(64);
  std::map<QString, MediaIndex::Entry> expected;
  quint32 seed = 7;
  const auto next = [&seed](quint32 below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  const auto check = [&] {
    ASSERT_EQ(index.size(), int(expected.size()));
    int at = 0;
    qsizetype live = 0;
    for (const auto& [key, e] : expected) {
      ASSERT_EQ(index.find(key), at);
      EXPECT_EQ(index.key(at), e.key);
      EXPECT_EQ(index.url(at), e.url);
      EXPECT_EQ(index.file(at), e.file);
      EXPECT_EQ(index.lastUsedMs(at), e.lastUsedMs);
      // A byte a character, two for an entry not all Latin-1.
      const bool latin = QtPrivate::isLatin1(e.url);
      live += (e.key.size() + e.url.size() + e.file.size()) * (latin ? 1 : 2);
      ++at;
    }
    EXPECT_LE(index.textSize(), 2 * live + 4096 + 1000);
  };
  for (int step = 0; step < 3000; ++step) {
    const QString key = QStringLiteral("%1").arg(next(120), 40, 10, QChar(u'0'));
    const quint32 op = next(10);
    if (op < 6) {
      // Latin-1 URLs, and now and then one that is not.
      const QChar mark = next(4) == 0 ? QChar(u'\u0101') : QChar(u'\u00e9');
      const QString url = QStringLiteral("https://h/p.png?n=") + QString(int(next(300)), mark) + key;
      const QString file = key + QStringLiteral(".png");
      const qint64 used = qint64(next(1000000));
      ASSERT_TRUE(index.insert(key, url, file, used));
      expected[key] = {key, url, file, used};
    } else if (op < 9) {
      const int at = index.find(key);
      ASSERT_EQ(at >= 0, expected.count(key) == 1);
      if (at >= 0) {
        index.erase(at);
        expected.erase(key);
      }
    } else {
      const int at = index.find(key);
      if (at >= 0) {
        index.setLastUsedMs(at, step);
        expected[key].lastUsedMs = step;
      }
    }
    if (step % 50 == 0) check();
  }
  check();
  EXPECT_EQ(index.find(QStringLiteral("missing")), -1);
  // Written afresh, Latin-1 entries take a byte a character.
  index.clear();
  qsizetype characters = 0;
  for (int i = 0; i < 100; ++i) {
    const QString key = QStringLiteral("%1").arg(i, 40, 10, QChar(u'0'));
    const QString url = QStringLiteral("https://h/caf\u00e9/") + key;
    ASSERT_TRUE(index.insert(key, url, key + QStringLiteral(".png"), i));
    characters += key.size() * 2 + url.size() + 4;
  }
  EXPECT_EQ(index.textSize(), characters);
  EXPECT_EQ(index.url(index.find(QStringLiteral("%1").arg(7, 40, 10, QChar(u'0')))),
            QStringLiteral("https://h/caf\u00e9/%1").arg(7, 40, 10, QChar(u'0')));
  EXPECT_FALSE(index.insert(QString(70000, u'k'), QStringLiteral("u"), QStringLiteral("f"), 0));
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.textSize(), 0);
}

}  // namespace
}  // namespace nolu::test
