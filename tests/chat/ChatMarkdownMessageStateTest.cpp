// The body state of one message over a real streaming text store on the
// manual clock: plain text while a reply streams, markdown once it ended,
// full renders cached once, cut texts beyond the limit, attachment lines
// stripped.
#include "RecordingRenderTable.h"
#include "chat/body/ChatMarkdownMessageState.h"
#include "chat/body/HeldRenders.h"
#include "core/Clock.h"
#include "im/streams/StreamingTextStore.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"
#include "markdown/tree/ChatMediaAttachment.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

class ChatMarkdownMessageStateTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChatMarkdownMessageState> make(const QString& id, const QString& text, bool streaming,
                                                 const Json& extra = Json::object()) {
    auto state = std::make_unique<ChatMarkdownMessageState>();
    state->setStore(&store);
    state->setRendering(&rendering);
    state->setInputs({id, text, streaming, attachmentLinesOf(parseMessageAttachments(extra))});
    return state;
  }

  ManualClock clock;
  StreamingTextStore store{clock, [](const QString& t) { return unwrapJsonMessageText(t); }};
  // The test's own memory level: the state renders with what it is handed.
  MarkdownRenderCache cache;
  MarkdownRendering rendering{cache, ChatMarkdownPipeline::shared(), {}};
};

const QString kMarkdown = QStringLiteral("## Plan\n\n- **one**\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");

TEST_F(ChatMarkdownMessageStateTest, StreamShowsPlainTextThenMarkdownWhenItEnds) {
  auto state = make("m1", "", true);
  EXPECT_TRUE(state->waiting());
  EXPECT_FALSE(state->streamSettled());

  store.append("m1", kMarkdown.left(20));
  clock.advance(StreamingTextStore::kPublishIntervalMs);
  EXPECT_FALSE(state->waiting());
  EXPECT_FALSE(state->useMarkdown());
  EXPECT_EQ(state->plainText(), kMarkdown.left(20));

  // The bubble's own text does not overrule the stream.
  auto inputs = state->inputs();
  inputs.text = QStringLiteral("stale text from the window");
  state->setInputs(inputs);
  EXPECT_EQ(state->plainText(), kMarkdown.left(20));

  store.append("m1", kMarkdown.mid(20));
  clock.advance(StreamingTextStore::kPublishIntervalMs);
  EXPECT_FALSE(state->useMarkdown());
  store.finish("m1", kMarkdown);
  EXPECT_TRUE(state->streamSettled());
  EXPECT_TRUE(state->useMarkdown());
  EXPECT_EQ(state->fullRenders(), 0);  // the light render, not cached
  EXPECT_EQ(cache.size(), 0u);
}

// Without render services (no chat, none handed in) a body shows the light
// render and keeps nothing.
TEST_F(ChatMarkdownMessageStateTest, WithoutRenderServicesOnlyTheLightRenderShows) {
  ChatMarkdownMessageState state;
  state.setStore(&store);
  state.setInputs({QStringLiteral("m0"), kMarkdown, false, {}});
  EXPECT_EQ(state.fullRenders(), 0);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(state.plainText().contains(QStringLiteral("one")));
}

TEST_F(ChatMarkdownMessageStateTest, ASettledMessageRendersInFullOnceAndIsReadFromTheCacheAfter) {
  auto first = make("m2", kMarkdown, false);
  EXPECT_TRUE(first->useMarkdown());
  EXPECT_EQ(first->fullRenders(), 1);
  EXPECT_TRUE(cache.contains(kMarkdown));
  auto second = make("m2", kMarkdown, false);
  EXPECT_EQ(second->fullRenders(), 0);
  EXPECT_EQ(second->renderResult(), first->renderResult());
}

// The memory level holds a few results; a text it let go of is not parsed
// again while a body still holds its render (a row shown again), and is once
// nothing does. Either way the render is remembered as one made now.
TEST_F(ChatMarkdownMessageStateTest, ARenderTheCacheEvictedIsTakenFromABodyThatStillHoldsIt) {
  auto holder = make("h1", kMarkdown, false);
  const ChatMarkdownRenderResultPtr held = holder->renderResult();
  auto gone = make("h2", kMarkdown + QStringLiteral("\nother"), false);
  gone.reset();  // its render is held by the memory level only
  for (int i = 0; i < int(MarkdownRenderCache::kCapacity); ++i)
    (void)make(QStringLiteral("f%1").arg(i), QStringLiteral("filler **%1**").arg(i), false);
  ASSERT_FALSE(cache.contains(kMarkdown));
  ASSERT_FALSE(cache.contains(kMarkdown + QStringLiteral("\nother")));

  auto again = make("h1", kMarkdown, false);
  EXPECT_EQ(again->fullRenders(), 0);
  EXPECT_EQ(again->renderResult(), held);
  EXPECT_TRUE(cache.contains(kMarkdown));
  // What a fresh render of the text gives.
  EXPECT_EQ(again->renderResult()->toJson(), ChatMarkdownPipeline::shared().render(kMarkdown).toJson());

  auto parsed = make("h2", kMarkdown + QStringLiteral("\nother"), false);
  EXPECT_EQ(parsed->fullRenders(), 1);
  // Another memory level (a test's own) finds nothing of this one's.
  MarkdownRenderCache otherCache;
  MarkdownRendering other{otherCache, ChatMarkdownPipeline::shared(), {}};
  ChatMarkdownMessageState elsewhere;
  elsewhere.setRendering(&other);
  elsewhere.setInputs({QStringLiteral("h1"), kMarkdown, false, {}});
  EXPECT_EQ(elsewhere.fullRenders(), 1);
  EXPECT_NE(elsewhere.renderResult(), held);
}

// The index's keys hold message texts: a sweep (run when a page closes)
// lets go of those whose render nothing holds any more, and keeps the rest.
TEST_F(ChatMarkdownMessageStateTest, ASweepLetsGoOfTextsWhoseRenderNothingHolds) {
  dropExpiredHeldRenders();
  const std::size_t before = heldRenderEntries();
  {
    auto body = make("s1", kMarkdown + QStringLiteral("\nswept"), false);
    ASSERT_EQ(heldRenderEntries(), before + 1);
    cache.clearForTests();
    dropExpiredHeldRenders();
    EXPECT_EQ(heldRenderEntries(), before + 1);  // the body still shows it
  }
  dropExpiredHeldRenders();
  EXPECT_EQ(heldRenderEntries(), before);
}

// A settled body with a fenced code block or a diagram asks for the bubble's
// full width; prose, tables and a code block still streaming as plain text do not.
TEST_F(ChatMarkdownMessageStateTest, OnlySettledCodeBlocksAndDiagramsAskForTheFullBubbleWidth) {
  const QString code = QStringLiteral("Run this:\n\n```cpp\nint main() { return 0; }\n```\n");
  EXPECT_TRUE(make("w1", code, false)->wideContent());
  EXPECT_TRUE(make("w5", QStringLiteral("A pie:\n\n```mermaid\npie\n  \"a\": 1\n```\n"), false)->wideContent());
  EXPECT_FALSE(make("w2", kMarkdown, false)->wideContent());
  EXPECT_FALSE(make("w3", QStringLiteral("short"), false)->wideContent());
  auto streaming = make("w4", "", true);
  store.append("w4", code);
  clock.advance(StreamingTextStore::kPublishIntervalMs);
  EXPECT_FALSE(streaming->wideContent());
  store.finish("w4", code);
  EXPECT_TRUE(streaming->wideContent());
}

TEST_F(ChatMarkdownMessageStateTest, TextsBeyondTheLimitAreCutAndNeverCached) {
  const QString limit(100000, u'a');
  auto whole = make("m3", limit, false);
  EXPECT_FALSE(whole->overLimit());

  const QString over(100001, u'a');
  auto cut = make("m4", over, false);
  EXPECT_TRUE(cut->overLimit());
  EXPECT_EQ(cut->renderResult()->originalText, QString(2000, u'a') + QStringLiteral("\n…"));
  EXPECT_EQ(cut->fullText().size(), over.size());
  EXPECT_FALSE(cache.contains(over));
}

TEST_F(ChatMarkdownMessageStateTest, AttachmentLinesAreStrippedAndOtherLinesStay) {
  Json attachment{{"media_url", "https://cdn.example.com/p.png"},
                  {"attachment_type", "image"},
                  {"file_name", "p.png"},
                  {"content_type", "image/png"}};
  Json extra{{"attachments", Json::array({attachment})}};
  auto state = make("m5", "Look at this\n  ![image](<https://cdn.example.com/p.png>)  \n", false, extra);
  EXPECT_FALSE(state->renderResult()->originalText.contains("p.png"));
  auto other = make("m6", "Look\n![image](<https://cdn.example.com/other.png>)", false, extra);
  EXPECT_TRUE(other->renderResult()->originalText.contains("other.png"));
}

TEST_F(ChatMarkdownMessageStateTest, JsonEnvelopesShowTheirTextAndSelectionFollowsDoubleTaps) {
  auto state = make("m7", R"({"text":"**hi** there"})", false);
  EXPECT_EQ(state->fullText(), "**hi** there");
  EXPECT_TRUE(state->selectionEnabled());
  state->endSelectionMode();
  EXPECT_FALSE(state->selectionEnabled());
  state->pointerPressed(1000);
  state->pointerPressed(1500);  // too slow
  EXPECT_FALSE(state->selectionEnabled());
  state->pointerPressed(1800);
  EXPECT_TRUE(state->selectionEnabled());
}

// A pooled row item is handed another message one field at a time: the
// state takes note and, when the row is reused, changes once (one render
// and layout of the body) to the new message with its own text and
// attachments. The same message again changes nothing.
TEST_F(ChatMarkdownMessageStateTest, APooledBodyGivenAnotherMessageChangesItsStateOnceWhenReused) {
  auto state = make("m1", QStringLiteral("first **one**"), false);
  QSignalSpy states(state.get(), &ChatMarkdownMessageState::stateChanged);
  const Json extra{
      {"attachments", Json::array({Json{{"media_url", "https://cdn.example/2.png"}, {"attachment_type", "image"}}})}};
  const QStringList lines = attachmentLinesOf(parseMessageAttachments(extra));
  auto handOver = [&](const QString& id, const QString& text, const QStringList& attachmentLines) {
    state->setPooled(true);
    state->setMessageId(id);
    state->setText(text);
    state->setStreaming(false);
    state->setAttachmentLines(attachmentLines);
    EXPECT_EQ(states.count(), 0) << "nothing renders while pooled";
    state->setPooled(false);
  };
  handOver("m2", QStringLiteral("second\n![image](<https://cdn.example/2.png>)"), lines);
  EXPECT_EQ(states.count(), 1);
  EXPECT_EQ(state->messageId(), "m2");
  EXPECT_EQ(state->plainText().trimmed(), "second");  // the picture line is the attachment

  states.clear();
  handOver("m2", QStringLiteral("second\n![image](<https://cdn.example/2.png>)"), lines);
  EXPECT_EQ(states.count(), 0);

  // Outside the pool each field applies as it comes.
  state->setAttachmentLines({});
  EXPECT_EQ(states.count(), 1);
  EXPECT_TRUE(state->plainText().contains(QStringLiteral("2.png")));
}

// The full renders of the rows made in one turn of the event loop (a page
// of the list) reach the store in one write after it (their rows made on a
// worker, so the test waits for that write), each as the cache holds it; a
// store gone by then (signed out) gets nothing.
TEST_F(ChatMarkdownMessageStateTest, FullRendersOfOneTurnReachTheStoreInOneWriteAfterIt) {
  test::RecordingRenderTable table;
  MarkdownRenderCacheTable* current = &table;
  rendering.table = [&current] { return current; };
  std::vector<std::unique_ptr<ChatMarkdownMessageState>> rows;
  QStringList texts;
  for (int i = 0; i < 3; ++i) {
    texts << kMarkdown + QStringLiteral("\nrow %1").arg(i);
    rows.push_back(make(QStringLiteral("p%1").arg(i), texts.back(), false));
  }
  EXPECT_TRUE(table.writes.empty()) << "nothing is written while the rows are made";
  ASSERT_TRUE(QTest::qWaitFor([] { return !renderWritesUnderWay(); }));
  ASSERT_EQ(table.writes.size(), 1u);
  ASSERT_EQ(table.writes[0].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const MarkdownRenderCacheRow& row = table.writes[0][std::size_t(i)];
    EXPECT_EQ(row.cacheKey, markdownCacheKey(texts[i]));
    EXPECT_EQ(row.normalizedText, texts[i]);
    const auto stored = ChatMarkdownRenderResult::fromJson(row.payload);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->normalizedText, rows[std::size_t(i)]->plainText());
  }

  rows.push_back(make(QStringLiteral("p9"), kMarkdown + QStringLiteral("\nlater"), false));
  current = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([] { return !renderWritesUnderWay(); }));
  EXPECT_EQ(table.writes.size(), 1u);
  rendering.table = {};
}

}  // namespace
}  // namespace nolu
