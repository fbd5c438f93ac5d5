#include "chat/body/ChatMarkdownMessageState.h"
#include "chat/body/ChatRenderPrewarm.h"
#include "chat/body/HeldRenders.h"
#include "chat/view/ChatMessageRows.h"
#include "core/Clock.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/tree/ChatMediaAttachment.h"

#include "ChatTestFixture.h"
#include "QtPrinters.h"
#include "RecordingRenderTable.h"

#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QHash>
#include <QThreadPool>
#include <algorithm>

using namespace nolu;

namespace {

MessageModel textRow(const QString& id, const QString& content, qint64 type = 1) {
  MessageModel m;
  m.msg_id = id;
  m.session_id = QStringLiteral("s1");
  m.sender_id = QStringLiteral("7");
  m.sender_type = 1;
  m.msg_type = type;
  m.content = content;
  return m;
}

QString prewarmText(int i) { return QStringLiteral("**prewarm** text number %1").arg(i); }

class ChatRenderPrewarmTest : public ::testing::Test {
 protected:
  // Waits for the worker renders of `texts` to land in the memory cache.
  bool allCached(const QStringList& texts) {
    return QTest::qWaitFor([&] {
      return std::all_of(texts.begin(), texts.end(), [this](const QString& t) { return cache_.contains(t); });
    });
  }
  ManualClock clock_;
  // The test's own memory level: the prewarm works on what it is handed.
  MarkdownRenderCache cache_;
  ChatRenderPrewarm prewarm_{{cache_, ChatMarkdownPipeline::shared(), {}}};
};

// A chat on the development back end, handed a prewarm on the test's own
// memory level.
class ChatPrewarmWiring : public test::ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    prewarm_ = &ownPrewarm_;
  }
  MarkdownRenderCache cache_;
  ChatRenderPrewarm ownPrewarm_{{cache_, ChatMarkdownPipeline::shared(), {}}};
};

// A table of stored renders that reads back what was written to it.
class StoredRenderTable final : public MarkdownRenderCacheTable {
 public:
  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override {
    for (MarkdownRenderCacheRow& row : rows) rows_.insert(row.cacheKey, std::move(row));
    co_return;
  }
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList keys) override {
    std::vector<MarkdownRenderCacheRow> out;
    for (const QString& key : keys)
      if (const auto it = rows_.constFind(key); it != rows_.cend()) out.push_back(*it);
    co_return out;
  }
  qsizetype size() const { return rows_.size(); }

 private:
  QHash<QString, MarkdownRenderCacheRow> rows_;
};

// A chat on the development back end whose bodies store their renders.
class ChatStoredRenders : public test::ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    rendering_.table = [this]() -> MarkdownRenderCacheTable* { return &table_; };
  }
  // The body of the window's row showing `msgId`, as the row's bubble makes
  // it (the row's text and attachment lines).
  std::unique_ptr<ChatMarkdownMessageState> bodyOf(const ChatMessageRows& rows, const QString& msgId) {
    const auto& messages = window().messageWindow();
    for (int i = 0; i < int(messages.size()); ++i) {
      if (messages[std::size_t(i)].msg_id != msgId) continue;
      const ChatRowContext c = rows.contextAt(i);
      auto body = std::make_unique<ChatMarkdownMessageState>();
      body->setChat(chat());
      body->setInputs({c.msgId, c.displayText, c.streaming, c.attachmentLines});
      return body;
    }
    return nullptr;
  }
  StoredRenderTable table_;
};

}  // namespace

// Only the newest ten texts worth rendering are taken: system notices,
// replies still streaming, texts over the cap, blank texts and texts already
// rendered are passed over.
TEST_F(ChatRenderPrewarmTest, PicksTheNewestTenTextsThatStillNeedARender) {
  std::vector<MessageModel> rows;
  for (int i = 0; i < 15; ++i) rows.push_back(textRow(QString::number(i), prewarmText(i)));
  rows.push_back(textRow(QStringLiteral("sys"), QStringLiteral("joined"), 3));
  rows.push_back(textRow(QStringLiteral("live"), QStringLiteral("still streaming")));
  rows.push_back(textRow(QStringLiteral("huge"), QString(kPrewarmMaxChars + 1, QLatin1Char('x'))));
  rows.push_back(textRow(QStringLiteral("blank"), QStringLiteral("   ")));
  rows.push_back(textRow(QStringLiteral("done"), QStringLiteral("already rendered")));
  cache_.remember(QStringLiteral("already rendered"), std::make_shared<const ChatMarkdownRenderResult>());

  const ChatPrewarmPick pick = pickPrewarmTexts(cache_, rows, {QStringLiteral("live")}, {});
  QStringList expected;
  for (int i = 14; i >= 5; --i) expected << prewarmText(i);
  EXPECT_EQ(pick.texts, expected);
  EXPECT_EQ(pick.keys.size(), 10);
  EXPECT_TRUE(pick.keys.front().startsWith(QStringLiteral("14:")));
}

// A reply that ends in line breaks (as agents' replies do) is rendered under
// the text its row's body asks for: the body takes the prewarmed render and
// parses nothing.
TEST_F(ChatRenderPrewarmTest, ABodyTakesThePrewarmedRenderOfItsTextAsGiven) {
  const QString reply = QStringLiteral("## Done\n\n- **one**\n- two\n\n");
  const ChatPrewarmPick pick = pickPrewarmTexts(cache_, {textRow(QStringLiteral("r1"), reply)}, {}, {});
  ASSERT_EQ(pick.texts.size(), 1);
  prewarmRenderTexts(prewarm_.rendering(), &prewarm_, pick.texts);
  ASSERT_TRUE(renderWorkers().waitForDone(30000));
  QCoreApplication::processEvents();
  const ChatMarkdownRenderResultPtr prewarmed = cache_.lookup(reply);
  ASSERT_TRUE(prewarmed);

  ChatMarkdownMessageState body;
  body.setRendering(&prewarm_.rendering());
  body.setInputs({QStringLiteral("r1"), reply, false, {}});
  EXPECT_EQ(body.fullRenders(), 0);
  EXPECT_EQ(body.renderResult(), prewarmed);
  // Once rendered, the text is not picked again.
  EXPECT_TRUE(pickPrewarmTexts(cache_, {textRow(QStringLiteral("r1"), reply)}, {}, {}).texts.isEmpty());
}

// Short texts too are rendered off the caller's turn: the call leaves the
// cache as it was, the renders land afterwards; a text already in memory is
// not rendered again, and one given twice lands once.
TEST_F(ChatRenderPrewarmTest, TheCallRendersNothingItselfAndTheRendersLandAfterIt) {
  const QString known = QStringLiteral("already *rendered*");
  const auto knownResult = std::make_shared<const ChatMarkdownRenderResult>();
  cache_.remember(known, knownResult);
  const QStringList texts = {prewarmText(1), prewarmText(2), prewarmText(1), known};
  prewarmRenderTexts(prewarm_.rendering(), &prewarm_, texts);
  EXPECT_FALSE(cache_.contains(prewarmText(1)));
  EXPECT_FALSE(cache_.contains(prewarmText(2)));
  ASSERT_TRUE(allCached({prewarmText(1), prewarmText(2)}));
  EXPECT_EQ(cache_.lookup(known), knownResult);
  EXPECT_TRUE(cache_.lookup(prewarmText(1))->shouldUseMarkdown);
}

// Counts the calls queued to the application object (the prewarm's wakes).
class PrewarmWakeCounter final : public QObject {
 public:
  PrewarmWakeCounter() { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject* target, QEvent* event) override {
    if (target == QCoreApplication::instance() && event->type() == QEvent::MetaCall) ++calls;
    return false;
  }
  int calls = 0;
};

// Renders done while the application's thread is busy come back in one wake,
// and the texts the prewarm rendered are stored in one write, each as the
// memory cache holds it; with the thread free they are still stored once.
// A store gone by the time the rows are written (signed out) gets nothing.
TEST_F(ChatRenderPrewarmTest, TheRendersComeBackInOneWakeAndAreStoredInOneWrite) {
  test::RecordingRenderTable table;
  MarkdownRenderCacheTable* current = &table;
  const MarkdownRendering rendering{cache_, ChatMarkdownPipeline::shared(), [&current] { return current; }};
  QStringList busy;
  for (int i = 0; i < kPrewarmTextLimit; ++i) busy << prewarmText(100 + i);
  {
    PrewarmWakeCounter wakes;
    prewarmRenderTexts(rendering, &prewarm_, busy);
    // The thread is busy until the worker is done.
    ASSERT_TRUE(renderWorkers().waitForDone(30000));
    ASSERT_TRUE(allCached(busy));
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes.calls, 1);
  }
  ASSERT_EQ(table.writes.size(), 1u);
  ASSERT_EQ(table.writes[0].size(), size_t(kPrewarmTextLimit));
  for (const MarkdownRenderCacheRow& row : table.writes[0]) {
    ASSERT_TRUE(busy.contains(row.normalizedText));
    EXPECT_EQ(row.payload, cache_.lookup(row.normalizedText)->toJson());
    EXPECT_EQ(row.cacheKey, markdownCacheKey(row.normalizedText));
  }

  const QStringList free = {prewarmText(200), prewarmText(201), prewarmText(202)};
  prewarmRenderTexts(rendering, &prewarm_, free);
  ASSERT_TRUE(QTest::qWaitFor([&] { return table.writes.size() == 2; }));
  EXPECT_EQ(table.writes[1].size(), 3u);
  EXPECT_TRUE(allCached(free));

  current = nullptr;
  prewarmRenderTexts(rendering, &prewarm_, {prewarmText(300)});
  ASSERT_TRUE(allCached({prewarmText(300)}));
  ASSERT_TRUE(renderWorkers().waitForDone(30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(table.writes.size(), 2u);
}

// The prewarm waits 96 ms without a change of its set, then renders exactly
// those texts into the memory cache; a newer set from another chat replaces
// a pending one, and only the owner's close cancels it.
TEST_F(ChatRenderPrewarmTest, RunsAfterTheQuietPeriodAndANewerSetReplacesAPendingOne) {
  auto& prewarm = prewarm_;
  ChatPrewarmPick first;
  first.texts = {prewarmText(1), prewarmText(2)};
  first.keys = {QStringLiteral("1:a"), QStringLiteral("2:b")};
  prewarm.schedule(clock_, QStringLiteral("s1"), first);
  clock_.advance(kPrewarmDebounceMs - 1);
  prewarm.schedule(clock_, QStringLiteral("s1"), first);  // same set: the wait goes on
  clock_.advance(1);
  ASSERT_TRUE(allCached(first.texts));
  EXPECT_TRUE(prewarm.pendingSignature().isEmpty());
  EXPECT_FALSE(MarkdownRenderCache::app().contains(prewarmText(1)));  // not the process's cache

  ChatPrewarmPick second;
  second.texts = {prewarmText(3)};
  second.keys = {QStringLiteral("3:c")};
  ChatPrewarmPick third;
  third.texts = {prewarmText(4)};
  third.keys = {QStringLiteral("4:d")};
  prewarm.schedule(clock_, QStringLiteral("s1"), second);
  prewarm.schedule(clock_, QStringLiteral("s2"), third);
  prewarm.clearIfOwner(QStringLiteral("s1"));  // no longer the owner
  EXPECT_EQ(prewarm.owner(), QStringLiteral("s2"));
  clock_.advance(kPrewarmDebounceMs);
  ASSERT_TRUE(allCached(third.texts));
  EXPECT_FALSE(cache_.contains(prewarmText(3)));

  prewarm.schedule(clock_, QStringLiteral("s2"), second);
  prewarm.clearIfOwner(QStringLiteral("s2"));
  EXPECT_TRUE(prewarm.pendingSignature().isEmpty());
  EXPECT_TRUE(prewarm.owner().isEmpty());
}

// The open chat renders its newest texts ahead into the prewarm it was
// handed; closing it drops a set of its own still waiting.
TEST_F(ChatPrewarmWiring, TheChatRendersAheadIntoItsPrewarmAndItsCloseDropsAPendingSet) {
  const QString first = QStringLiteral("**ahead** of its row");
  msg().postMessage(session_, bob_, 1, first);
  openChat(session_);
  loadWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return cache_.contains(first);
      },
      kWaitMs));
  EXPECT_FALSE(MarkdownRenderCache::app().contains(first));

  const QString second = QStringLiteral("a *later* text");
  msg().postMessage(session_, bob_, 1, second);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QCoreApplication::processEvents();
        frames_.pumpFrame();
        return ownPrewarm_.owner() == session_;
      },
      kWaitMs));
  closeChat();
  EXPECT_TRUE(ownPrewarm_.owner().isEmpty());
  clock_.advance(kPrewarmDebounceMs);
  QCoreApplication::processEvents();
  EXPECT_FALSE(cache_.contains(second));
}

// The stored renders a chat's window reads back are looked up by the text
// its bubbles render: a message with a mention (written out as a name) and
// one with its attachment's line (shown as a tile) take their stored render
// when the chat opens after a restart, and are not parsed again.
TEST_F(ChatStoredRenders, MessagesWithAMentionOrAnAttachmentLineTakeTheirStoredRenderOnReopen) {
  const Json picture{
      {"attachments", Json::array({Json{{"media_url", "https://cdn.example/p.png"}, {"attachment_type", "image"}}})}};
  const QString pictureLine = attachmentLinesOf(parseMessageAttachments(picture)).first();
  const QString mentionText = QStringLiteral("**hi** @%1, see the plan").arg(alice_);
  const QString attachmentText = QStringLiteral("**the plan** below\n") + pictureLine;
  QStringList ids;
  auto post = [&](const QString& text, const Json& extra = Json()) {
    clock_.advance(1000);
    ids << QString::fromStdString(msg().postMessage(session_, bob_, 1, text, 1, extra)["msg_id"].get<std::string>());
  };
  // Past the window's first 30, whose stored renders are read back.
  for (int i = 0; i < 35; ++i) post(QStringLiteral("filler %1").arg(i));
  post(mentionText);
  post(attachmentText, picture);
  for (int i = 0; i < 5; ++i) post(QStringLiteral("later %1").arg(i));
  const QString mentionId = ids[35], attachmentId = ids[36];

  openChat(session_);
  loadWindow();
  {
    ChatMessageRows rows;
    rows.setChat(chat());
    auto mention = bodyOf(rows, mentionId);
    auto attachment = bodyOf(rows, attachmentId);
    ASSERT_TRUE(mention && attachment);
    ASSERT_NE(mention->plainText(), mentionText) << "the mention is written out";
    ASSERT_FALSE(attachment->plainText().contains(pictureLine));
    EXPECT_EQ(mention->fullRenders(), 1);
    EXPECT_EQ(attachment->fullRenders(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !renderWritesUnderWay(); }, kWaitMs));
    ASSERT_EQ(table_.size(), 2);
  }

  // A restart: the memory level is empty, the store holds the messages and
  // their renders.
  closeChat();
  startClient();
  renderCache_.clearForTests();
  dropExpiredHeldRenders();
  openChat(session_);
  loadWindow();
  ASSERT_FALSE(prewarms_.empty());
  QCoro::waitFor(prewarmMarkdownRenderCache(renderCache_, table_, prewarms_.back().first, prewarms_.back().second));
  ChatMessageRows rows;
  rows.setChat(chat());
  auto mention = bodyOf(rows, mentionId);
  auto attachment = bodyOf(rows, attachmentId);
  ASSERT_TRUE(mention && attachment);
  EXPECT_EQ(mention->fullRenders(), 0);
  EXPECT_EQ(attachment->fullRenders(), 0);
  EXPECT_TRUE(mention->useMarkdown());
  EXPECT_TRUE(attachment->useMarkdown());
}
