#include "core/Clock.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/streams/StreamingTextStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QTemporaryDir>
#include <optional>
#include <vector>

using namespace nolu;

namespace {

struct Piece {
  std::optional<qint64> seq;  // none: an unnumbered piece
  const char* text;
};

struct OrderCase {
  const char* name;
  std::vector<Piece> pieces;
  const char* text;
  std::optional<qint64> nextSeq;
  int waiting;
};

class StreamingTextStoreTest : public ::testing::Test {
 protected:
  void apply(const QString& id, const Piece& p) { store_.applyStreamDelta(id, QString::fromUtf8(p.text), p.seq); }

  // Every change of a message's live text, with the clock time it happened.
  std::vector<std::pair<qint64, QString>>& watch(const QString& id) {
    LiveTextStream* live = store_.liveTextStream(id);
    QObject::connect(live, &LiveTextStream::textChanged, live,
                     [this, live] { changes_.emplace_back(clock_.nowMs(), live->text()); });
    return changes_;
  }

  ManualClock clock_;
  StreamingTextStore store_{clock_, [](const QString& text) { return text; }};
  std::vector<std::pair<qint64, QString>> changes_;
};

}  // namespace

TEST_F(StreamingTextStoreTest, NumberedPiecesJoinInChunkOrder) {
  const std::vector<OrderCase> cases = {
      {"1, 3, 2 give the ordered text", {{1, "a"}, {3, "c"}, {2, "b"}}, "abc", 4, 0},
      {"a repeat of an applied number is dropped", {{1, "a"}, {2, "b"}, {3, "c"}, {2, "X"}}, "abc", 4, 0},
      {"a first piece numbered 5 waits for 1 to 4", {{5, "e"}}, "", 1, 1},
      {"the first copy of a waiting number stays", {{2, "b"}, {2, "X"}, {1, "a"}}, "ab", 3, 0},
      {"an unnumbered piece bypasses waiting ones", {{1, "a"}, {3, "c"}, {std::nullopt, "z"}}, "az", 2, 1},
      {"an empty piece changes nothing", {{1, ""}, {1, "a"}}, "a", 2, 0},
  };
  for (const OrderCase& c : cases) {
    const QString id = QString::fromUtf8(c.name);
    for (const Piece& p : c.pieces) apply(id, p);
    EXPECT_EQ(store_.currentText(id), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(store_.nextChunkSeq(id), c.nextSeq) << c.name;
    EXPECT_EQ(store_.waitingPieceCount(id), c.waiting) << c.name;
  }

  // The steps of 1, 3, 2: after 3 only piece 1 shows, 3 waits.
  store_.applyStreamDelta("m", "one ", 1);
  store_.applyStreamDelta("m", "three", 3);
  EXPECT_EQ(store_.currentText("m"), "one ");
  EXPECT_EQ(store_.waitingPieceCount("m"), 1);
  store_.applyStreamDelta("m", "two ", 2);
  EXPECT_EQ(store_.currentText("m"), "one two three");
  EXPECT_EQ(store_.nextChunkSeq("m"), 4);
}

TEST_F(StreamingTextStoreTest, PublishedTextChangesAtMostOncePerEightyMilliseconds) {
  auto& changes = watch("m");
  QString all;
  // 100 pieces, one every 7 ms.
  for (int i = 0; i < 100; ++i) {
    const QString piece = QStringLiteral("p%1 ").arg(i);
    all += piece;
    store_.applyStreamDelta("m", piece, i + 1);
    clock_.advance(7);
  }
  clock_.advance(StreamingTextStore::kPublishIntervalMs);

  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().first, clock_.nowMs() - 700);  // the first push: 80 ms after the first piece
  for (std::size_t i = 1; i < changes.size(); ++i) {
    EXPECT_GE(changes[i].first - changes[i - 1].first, StreamingTextStore::kPublishIntervalMs) << i;
    // Whole texts only, each one longer than the last.
    EXPECT_TRUE(changes[i].second.startsWith(changes[i - 1].second)) << i;
  }
  EXPECT_LE(changes.size(), 700u / 80u + 1u);
  EXPECT_EQ(changes.back().second, all);  // nothing is lost to the coalescing
  EXPECT_FALSE(store_.hasFlushPending("m"));
}

TEST_F(StreamingTextStoreTest, TwoPiecesWithinEightyMillisecondsMakeOnePush) {
  LiveTextStream* live = store_.liveTextStream("m");
  int pushes = 0;
  QObject::connect(live, &LiveTextStream::published, live, [&pushes] { ++pushes; });
  store_.applyStreamDelta("m", "Hello");
  clock_.advance(40);
  store_.applyStreamDelta("m", ", world");
  EXPECT_EQ(live->text(), "");
  clock_.advance(39);
  EXPECT_EQ(pushes, 0);
  clock_.advance(1);
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(live->text(), "Hello, world");
}

TEST_F(StreamingTextStoreTest, RememberedTextsKeepTheNewest256NonBlankOnes) {
  for (int i = 0; i < 257; ++i) {
    const QString id = QStringLiteral("m%1").arg(i);
    store_.applyStreamDelta(id, QStringLiteral("text %1").arg(i));
    store_.finish(id, QString());
    if (i == 100) store_.remember("m0", "rewritten");  // m0 becomes newer than m1 .. m99
  }
  EXPECT_EQ(store_.rememberedCount(), StreamingTextStore::kFinalTextCap);
  EXPECT_EQ(store_.lastStreamText("m0"), "rewritten");
  EXPECT_EQ(store_.lastStreamText("m1"), "");  // the oldest write went
  EXPECT_EQ(store_.lastStreamText("m2"), "text 2");
  EXPECT_EQ(store_.lastStreamText("m256"), "text 256");

  store_.remember("m256", "  \n ");
  store_.remember("blank", "   ");
  EXPECT_EQ(store_.lastStreamText("m256"), "text 256");
  EXPECT_FALSE(store_.hasRememberedText("blank"));
}

TEST_F(StreamingTextStoreTest, FinishWithAnEmptyTextClosesTheStreamAndKeepsTheAccumulatedText) {
  LiveTextStream* live = store_.liveTextStream("m");
  QStringList pushed;
  QObject::connect(live, &LiveTextStream::published, live, [&pushed](const QString& t) { pushed << t; });
  store_.applyStreamDelta("m", "partial answer", 1);
  store_.finish("m", QString());
  EXPECT_EQ(pushed, QStringList{QString()});
  EXPECT_TRUE(live->isClosed());
  EXPECT_FALSE(store_.hasPendingState("m"));
  EXPECT_EQ(store_.currentText("m"), "");
  EXPECT_EQ(store_.lastStreamText("m"), "partial answer");
  clock_.advance(1000);  // the cancelled publication never fires
  EXPECT_EQ(pushed.size(), 1);

  store_.applyStreamDelta("gone", "x", 1);
  store_.forget("gone");
  EXPECT_EQ(store_.lastStreamText("gone"), "");
  EXPECT_FALSE(store_.hasPendingState("gone"));
}

TEST_F(StreamingTextStoreTest, CurrentTextOfSeededAndUnknownMessages) {
  store_.liveTextStream("seeded")->push("stored text");
  EXPECT_EQ(store_.currentText("seeded"), "stored text");
  EXPECT_FALSE(store_.hasPendingState("seeded"));
  EXPECT_EQ(store_.currentText("never seen"), "");
  EXPECT_EQ(store_.lastStreamText("never seen"), "");
  // A seeded stream continues from what it shows.
  store_.applyStreamDelta("seeded", " and more");
  EXPECT_EQ(store_.currentText("seeded"), "stored text and more");
}

TEST_F(StreamingTextStoreTest, RekeyMovesTextAndWaitingPiecesToTheFinalId) {
  // The final id expects 3; the temporary one holds 3 and 4 waiting.
  store_.applyStreamDelta("final", "a", 1);
  store_.applyStreamDelta("final", "b", 2);
  store_.applyStreamDelta("temp", "c", 3);
  store_.applyStreamDelta("temp", "d", 4);
  LiveTextStream* oldLive = store_.liveTextStream("temp");
  store_.rekey("temp", "final");
  EXPECT_EQ(store_.currentText("final"), "abcd");
  EXPECT_EQ(store_.nextChunkSeq("final"), 5);
  EXPECT_TRUE(oldLive->isClosed());
  EXPECT_FALSE(store_.hasPendingState("temp"));

  // A relayed text carries over and continues under the server's id.
  store_.applyStreamDelta("local", "hello");
  store_.rekey("local", "900");
  EXPECT_EQ(store_.liveTextStream("900")->text(), "hello");
  store_.applyStreamDelta("900", " world");
  EXPECT_EQ(store_.currentText("900"), "hello world");
  EXPECT_EQ(store_.lastStreamText("local"), "");
}

TEST(StreamingTextStoreSignOutTest, SignOutLeavesNoStreamedTextForTheNextAccount) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;
  std::unique_ptr<ImService> assembled = assembleImService(test::signedOutLink(), plainMessagingDeps(db, clock));
  ImService& im = *assembled;
  StreamingTextStore* store = &im.features().texts;
  ASSERT_NE(store, nullptr);

  store->applyStreamDelta("done", "the first account's answer", 1);
  store->finish("done", QString());
  store->applyStreamDelta("live", "still streaming", 1);
  QPointer<LiveTextStream> live = store->liveTextStream("live");
  int pushes = 0;
  bool closed = false;
  QObject::connect(live, &LiveTextStream::published, live, [&pushes] { ++pushes; });
  QObject::connect(live, &LiveTextStream::closedChanged, live, [&closed] { closed = true; });

  im.resetForSignOut();
  EXPECT_EQ(store->lastStreamText("done"), "");
  EXPECT_EQ(store->lastStreamText("live"), "");
  EXPECT_FALSE(store->hasPendingState("live"));
  EXPECT_EQ(store->rememberedCount(), 0);
  EXPECT_TRUE(closed);
  clock.advance(1000);
  EXPECT_EQ(pushes, 0);  // the pending publication died with the reset
  EXPECT_EQ(store->liveTextStream("live")->text(), "");
}
