/*
 * Pushes hand-built stream packets through the inbound router of an assembled IM service and
 * checks where they end: the window, the accumulated text, the session preview and the stored row.
 * deliver() returns once the router's stream and main chains are idle, so the checks after it read
 * a settled state. Delays run on a clock the tests advance by hand, which lets them test the last
 * millisecond before a deadline and the deadline itself. Rows announced by the store's change bus
 * collect in inserted_, apart from what the database holds. One test drives the chunk watch alone,
 * without the service.
 */
#include "SignedInClient.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "im/ImService.h"
#include "im/MessageRows.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamChunkWatch.h"
#include "im/streams/StreamingTextStore.h"
#include "im/window/MessageWindow.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

using namespace nolu;

namespace {

// The IM service as the app composes it, on a store in a temporary folder,
// with no link: packets go straight into the dispatcher. The window's
// initial load waits for a frame that never comes, so the window holds only
// what the stream packets put there.
class StreamPacketsTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    FrameScheduler::setApp(&frames_);
    // The next lines dereference im_. A fatal assertion inside a helper ends only that helper, so
    // this wrapper is what stops SetUp when the assembly fails.
    ASSERT_NO_FATAL_FAILURE(assembleOffline(QStringLiteral("u1"), false));
    // These three pointers are borrowed from im_ and are valid only until TearDown resets it.
    window_ = &im_->features().window;
    streams_ = &im_->features().streams;
    texts_ = &im_->features().texts;
    // Ids are appended in order and repeats are kept, so comparing inserted_ with a one-element
    // list also proves that the row was not announced twice. Other kinds of change are passed
    // over.
    QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &context_, [this](const LocalStoreChange& change) {
      if (const auto* i = std::get_if<LocalMessagesInserted>(&change)) inserted_ << i->msgIds;
    });
    window_->enterSession(QStringLiteral("s1"));
  }

  // The service goes first, while the scheduler is still installed. The scheduler pointer is then
  // cleared because it would otherwise outlive frames_, which dies with the fixture.
  void TearDown() override {
    im_.reset();
    FrameScheduler::setApp(nullptr);
  }

  // Runs a packet through the router as JSON text and spins the event loop until both chains are
  // idle, for at most 5 s. Every frame carries the same seq; the order of a stream's pieces comes
  // from chunk_seq inside the payload.
  void deliver(const char* cmd, Json payload) {
    const Json frame{{"cmd", cmd}, {"seq", 1}, {"payload", std::move(payload)}};
    InboundRouter& router = im_->router();
    router.onMessage(QByteArray::fromStdString(frame.dump()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !router.isChainBusy(InboundChain::Stream) && !router.isChainBusy(InboundChain::Main); }, 5000));
  }

  // created_at is in seconds here, and the window shows it in milliseconds: 1700000001 becomes
  // 1700000001000. The default session is the one SetUp enters; any other keeps the reply out of
  // the window.
  static Json chunk(const char* msgId, qint64 seq, const char* piece, const char* session = "s1") {
    Json c{{"msg_id", msgId},       {"session_id", session}, {"delta_content", piece},
           {"sender_id", "agent1"}, {"sender_type", 2},      {"created_at", 1700000001}};
    // A seq of zero or less gives a chunk without a number.
    if (seq > 0) c["chunk_seq"] = seq;
    return c;
  }

  // The lookup yields a result that holds an optional. A failed lookup and an absent row both come
  // back as nullopt.
  std::optional<Json> storedRow(const QString& msgId) {
    auto row = QCoro::waitFor(db_.getMessageByMsgId(msgId));
    return row.hasValue() ? std::move(row).value() : std::nullopt;
  }

  // Returns every match and not just the first, so a message shown twice is seen as a size of 2.
  std::vector<MessageModel> windowCopiesOf(const QString& msgId) const {
    std::vector<MessageModel> out;
    for (const MessageModel& m : window_->messageWindow()) {
      if (m.msg_id == msgId) out.push_back(m);
    }
    return out;
  }

  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  MessageWindow* window_ = nullptr;
  InboundStreams* streams_ = nullptr;
  StreamingTextStore* texts_ = nullptr;
  QObject context_;
  QStringList inserted_;
};

}  // namespace

TEST_F(StreamPacketsTest, ChunksShowAPlaceholderAndTheFinishStoresTheMessageOnce) {
  deliver("stream_chunk", chunk("9001", 1, "Hello, "));
  auto copies = windowCopiesOf("9001");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].msg_type, 4);
  EXPECT_EQ(copies[0].content, "");  // its text lives in the text store
  EXPECT_EQ(copies[0].created_at, 1700000001000);
  EXPECT_TRUE(streams_->isKnownStreamMessage("9001"));

  // Chunk 3 arrives before chunk 2. Joined by arrival the text would read "Hello, worlddear ";
  // joined by number it is "Hello, dear world".
  deliver("stream_chunk", chunk("9001", 3, "world"));
  deliver("stream_chunk", chunk("9001", 2, "dear "));
  EXPECT_EQ(texts_->currentText("9001"), "Hello, dear world");
  EXPECT_EQ(windowCopiesOf("9001").size(), 1u);
  EXPECT_FALSE(storedRow("9001").has_value());  // nothing stored while it streams

  // The final text ends in "!", which no chunk carried, so the checks below can tell it from the
  // joined chunks. The packet has no created_at either.
  deliver("stream_finish", Json{{"msg_id", "9001"},
                                {"session_id", "s1"},
                                {"final_content", "Hello, dear world!"},
                                {"sender_id", "agent1"},
                                {"sender_type", 2},
                                {"inbox_seq", 77}});
  // Still one copy: the placeholder of type 4 has given way to the final message of type 1 under
  // the same id.
  copies = windowCopiesOf("9001");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].msg_type, 1);
  EXPECT_EQ(copies[0].content, "Hello, dear world!");
  EXPECT_EQ(copies[0].created_at, 1700000001000);  // the placeholder's time
  const std::optional<Json> row = storedRow("9001");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["content"], "Hello, dear world!");
  EXPECT_EQ((*row)["status"], "success");
  EXPECT_EQ((*row)["msg_type"], 1);
  EXPECT_EQ(inserted_, QStringList{"9001"});
  // The id is no longer tracked as a stream, yet its last text stays readable, now with the final
  // wording.
  EXPECT_FALSE(streams_->isKnownStreamMessage("9001"));
  EXPECT_EQ(texts_->lastStreamText("9001"), "Hello, dear world!");

  // A late chunk of the final message changes nothing; a repeated finish
  // finds no stream and stores nothing again.
  deliver("stream_chunk", chunk("9001", 4, " late"));
  deliver("stream_finish", Json{{"msg_id", "9001"}, {"session_id", "s1"}, {"final_content", "other"}});
  copies = windowCopiesOf("9001");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].msg_type, 1);
  EXPECT_EQ((*storedRow("9001"))["content"], "Hello, dear world!");
  EXPECT_EQ(inserted_, QStringList{"9001"});
}

// All cases run on one service, each under its own id from 9100 up. The checks at the end of the
// loop show that a case leaves no placeholder, tracked stream or pending text behind.
TEST_F(StreamPacketsTest, EndOfStreamStoresWhatTheCaseCallsFor) {
  struct Case {
    const char* name;
    std::vector<const char*> pieces;  // chunks before the end, numbered from 1
    const char* cmd;
    Json end;
    std::optional<std::pair<const char*, const char*>> stored;  // content, status
  };
  // The only chunk of this case is the word "Elevated"; the whole sentence first comes with the
  // finish, when a placeholder may already exist and has to go.
  const char* elevated = "Elevated is not available right now (see tools.elevated).";
  const std::vector<Case> cases = {
      {"finish without a final text keeps the streamed one",
       {"ab", "cd"},
       "stream_finish",
       {{"final_content", ""}, {"session_id", "s1"}},
       std::pair{"abcd", "success"}},
      {"error after chunks keeps the partial text, also the last 80 ms of it",
       {"par", "tial"},
       "stream_error",
       {{"error_msg", "boom"}, {"session_id", "s1"}},
       std::pair{"partial", "error"}},
      {"error without chunks stores the error text",
       {},
       "stream_error",
       {{"error_msg", "agent crashed"}, {"session_id", "s1"}},
       std::pair{"agent crashed", "error"}},
      {"finish of a stream nobody tracks stores nothing",
       {},
       "stream_finish",
       {{"final_content", "hi"}, {"session_id", "s1"}},
       std::nullopt},
      {"error of an unknown stream without a session stores nothing", {}, "stream_error", {{"error_msg", "x"}}, {}},
      {"the elevated-tools error reply is neither stored nor shown",
       {"Elevated"},
       "stream_finish",
       {{"final_content", elevated}, {"session_id", "s1"}, {"sender_type", 2}},
       std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = std::to_string(9100 + n++);
    qint64 seq = 0;
    for (const char* piece : c.pieces) deliver("stream_chunk", chunk(id.c_str(), ++seq, piece));
    // The cases are const, so the id is added to a copy.
    Json end = c.end;
    end["msg_id"] = id;
    deliver(c.cmd, end);

    const QString msgId = QString::fromStdString(id);
    const std::optional<Json> row = storedRow(msgId);
    // Fatal, because the row is dereferenced below whenever the case expects one.
    ASSERT_EQ(row.has_value(), c.stored.has_value()) << c.name;
    if (c.stored) {
      EXPECT_EQ((*row)["content"], c.stored->first) << c.name;
      EXPECT_EQ((*row)["status"], c.stored->second) << c.name;
    }
    // Having no copy at all passes too; what is ruled out is a placeholder left in the window.
    for (const MessageModel& m : windowCopiesOf(msgId)) EXPECT_NE(m.msg_type, 4) << c.name;
    EXPECT_FALSE(streams_->isKnownStreamMessage(msgId)) << c.name;
    EXPECT_FALSE(texts_->hasPendingState(msgId)) << c.name;
  }
}

TEST_F(StreamPacketsTest, AReplyInAnotherSessionFeedsItsPreviewAndNotTheWindow) {
  StreamPreview& preview = streams_->preview();
  deliver("stream_chunk", chunk("9201", 1, "Thinking about ", "s2"));
  EXPECT_TRUE(windowCopiesOf("9201").empty());
  ASSERT_TRUE(streams_->placeholders().contains("9201"));
  EXPECT_EQ(streams_->placeholders().placeholder("9201")->session_id, "s2");

  // One millisecond short of the first delay nothing shows; the next one brings the preview,
  // without the blank that ends the chunk.
  clock_.advance(StreamPreview::kFirstFlushDelayMs - 1);
  EXPECT_EQ(preview.liveStreamText("s2"), "");
  clock_.advance(1);
  EXPECT_EQ(preview.liveStreamText("s2"), "Thinking about");

  // Later previews come at most once per 650 ms.
  deliver("stream_chunk", chunk("9201", 2, "it", "s2"));
  clock_.advance(StreamPreview::kFlushIntervalMs - 1);
  EXPECT_EQ(preview.liveStreamText("s2"), "Thinking about");
  clock_.advance(1);
  EXPECT_EQ(preview.liveStreamText("s2"), "Thinking about it");

  // The finish names no session, so the row's session has to come from what the chunks left
  // behind.
  deliver("stream_finish", Json{{"msg_id", "9201"}, {"final_content", "Thinking about it."}});
  EXPECT_EQ(preview.liveStreamText("s2"), "");
  EXPECT_FALSE(streams_->placeholders().contains("9201"));
  const std::optional<Json> row = storedRow("9201");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["session_id"], "s2");  // taken from the placeholder
  EXPECT_EQ(inserted_, QStringList{"9201"});
  EXPECT_TRUE(windowCopiesOf("9201").empty());
}

// One stream runs in another session and one in the open window, so both the preview and the
// window have something to lose.
TEST_F(StreamPacketsTest, SignOutDropsEveryStreamOfThePreviousAccount) {
  deliver("stream_chunk", chunk("9301", 1, "secret", "s2"));
  deliver("stream_chunk", chunk("9302", 1, "also secret"));
  clock_.advance(StreamPreview::kFirstFlushDelayMs);
  // The preview must be there before the sign-out, or finding it empty afterwards would prove
  // nothing.
  ASSERT_EQ(streams_->preview().liveStreamText("s2"), "secret");

  im_->resetForSignOut();
  EXPECT_TRUE(streams_->streamingMsgIds().isEmpty());
  EXPECT_FALSE(streams_->isKnownStreamMessage("9301"));
  EXPECT_EQ(streams_->preview().liveStreamText("s2"), "");
  EXPECT_EQ(texts_->lastStreamText("9301"), "");
  EXPECT_EQ(texts_->lastStreamText("9302"), "");
  EXPECT_TRUE(window_->messageWindow().empty());
}

TEST_F(StreamPacketsTest, APreviewOfFullLengthShowsAtOnceAndThenStays) {
  // 130 code points, 20 of them outside the basic plane (two UTF-16 units each).
  std::string text(110, 'a');
  for (int i = 0; i < 20; ++i) text += "\xF0\x9F\x98\x80";  // U+1F600
  deliver("stream_chunk", chunk("9401", 1, text.c_str(), "s3"));
  // Read without advancing the clock: a text that fills the preview does not wait for the first
  // delay.
  const QString preview = streams_->preview().liveStreamText("s3");
  // Counted in code points, since size() on the string would count each emoji as two.
  EXPECT_EQ(preview.toUcs4().size(), StreamPreview::kPreviewCodePoints);
  // The last character is an emoji, so the cut lies past the 110 letters. A cut inside a pair
  // would leave a lone half at the end and fail here.
  EXPECT_TRUE(preview.endsWith(QString::fromUtf8("\xF0\x9F\x98\x80")));  // no pair is split
  deliver("stream_chunk", chunk("9401", 2, " more", "s3"));
  clock_.advance(StreamPreview::kFlushIntervalMs);
  EXPECT_EQ(streams_->preview().liveStreamText("s3"), preview);
}

// A reply that is only a card link, bare or as a markdown link, previews as
// nothing: the chat draws its card, the list would show the link's address.
TEST_F(StreamPacketsTest, AReplyThatIsOnlyACardLinkGivesNoPreview) {
  deliver("stream_chunk", chunk("9411", 1, "nolu://card/agent_question?d=%7B%22request_id%22%3A%22q-1%22%7D", "s4"));
  deliver("stream_chunk", chunk("9412", 1, "[Run](nolu://card/exec_approval?approval_id=a)", "s5"));
  deliver("stream_chunk", chunk("9413", 1, "Plain words", "s6"));
  // The plain reply is the control: its preview shows that enough time has passed, so the two
  // empty ones are due to their content.
  clock_.advance(StreamPreview::kFlushIntervalMs);
  EXPECT_EQ(streams_->preview().liveStreamText("s4"), QString());
  EXPECT_EQ(streams_->preview().liveStreamText("s5"), QString());
  EXPECT_EQ(streams_->preview().liveStreamText("s6"), QStringLiteral("Plain words"));
}

TEST(StreamChunkWatchTest, RepeatedNumbersChangeNothingAndAStalledStreamAsksThreeTimes) {
  ManualClock clock;
  bool known = true;
  int pulls = 0;
  // The watch gets two callbacks: one tells whether an id is still a known stream, the other asks
  // for the missing chunks. Both use locals by reference, so the test can change the answer
  // midway.
  StreamChunkWatch watch(clock, {[&known](const QString&) { return known; }, [&pulls] { ++pulls; }});
  // The second 2 is ignored, and 4 arrives without 3, which leaves 3 as the lowest gap.
  for (qint64 seq : {1, 2, 2, 4}) watch.note(seq, "m");
  EXPECT_EQ(watch.lowestMissing("m"), 3);
  // The gap is never filled, so each check asks once more, up to the third; after that the watch
  // is no longer armed.
  for (int check = 1; check <= 3; ++check) {
    clock.advance(StreamChunkWatch::kCheckDelayMs);
    EXPECT_EQ(pulls, check);
  }
  clock.advance(10 * StreamChunkWatch::kCheckDelayMs);
  EXPECT_EQ(pulls, 3);
  EXPECT_FALSE(watch.isCheckArmed("m"));

  // A stream that is no longer known at its check leaves nothing behind.
  watch.note(1, "n");
  known = false;
  clock.advance(StreamChunkWatch::kCheckDelayMs);
  EXPECT_EQ(pulls, 3);
  // Zero means that no chunk is missing; numbering starts at 1.
  EXPECT_EQ(watch.lowestMissing("n"), 0);
  EXPECT_EQ(watch.checkCount("n"), 0);
}

TEST_F(StreamPacketsTest, AStreamBeingStoppedIsStoredButNotAnnounced) {
  deliver("stream_chunk", chunk("9501", 1, "half an "));
  // Marked between the two chunks: the first piece is kept, and the one after the mark is not
  // added.
  streams_->stoppingStreamIds().insert("9501");  // the user asked to stop the output
  deliver("stream_chunk", chunk("9501", 2, "answer"));
  EXPECT_EQ(texts_->currentText("9501"), "half an ");

  // With an empty final text the row falls back on the streamed piece, here "half an " with its
  // trailing blank.
  deliver("stream_finish", Json{{"msg_id", "9501"}, {"session_id", "s1"}, {"final_content", ""}});
  const std::optional<Json> row = storedRow("9501");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["content"], "half an ");
  EXPECT_TRUE(inserted_.isEmpty());  // the stop's outcome decides
  // The finish moves the id out of the stopping set. The message is then held by its id, and the
  // id by its session.
  ASSERT_TRUE(streams_->outputStopMessages().contains("9501"));
  EXPECT_EQ(streams_->outputStopMessages().value("9501").content, "half an ");
  EXPECT_EQ(streams_->outputStopStreamIds().value("s1"), "9501");
  EXPECT_FALSE(streams_->stoppingStreamIds().contains("9501"));
}

// Stored rows reach the streams only when they can concern one: a streamed
// reply's row (msg_type 4) becomes a placeholder, a final copy of a tracked
// id (however its id or type is written) ends it and is remembered as
// finished, and the plain rows around them change nothing.
TEST_F(StreamPacketsTest, StoredRowsKeepPlaceholdersAndFinishedRepliesInStep) {
  // Id and type are Json values so that a row can carry them as text or as a number. created_at is
  // already in milliseconds here, unlike in chunk().
  const auto row = [](Json id, Json type, const char* session = "s2") {
    return Json{{"msg_id", std::move(id)},    {"session_id", session},       {"sender_id", "agent1"},
                {"sender_type", 2},           {"msg_type", std::move(type)}, {"content", "text"},
                {"created_at", 1700000002000}};
  };
  // These two become tracked through chunks, while 9601 becomes tracked through its stored row
  // alone.
  deliver("stream_chunk", chunk("9602", 1, "streaming ", "s2"));
  deliver("stream_chunk", chunk("9603", 1, "also streaming ", "s2"));
  ASSERT_TRUE(
      QCoro::waitFor(db_.storeMessages(messageRows({row("9601", 4), row("9650", 1), row("9651", 1)}))).hasValue());
  ASSERT_TRUE(streams_->placeholders().contains("9601"));
  EXPECT_FALSE(streams_->placeholders().contains("9650"));

  // Final copies: a plain text id, an integer id and an id with blanks.
  Json padded = row(" 9603 ", 1);
  // The rows go straight to the store and not through the router, so it is the storing itself that
  // ends the three streams. 9652 was never tracked and rides along as a plain row.
  ASSERT_TRUE(
      QCoro::waitFor(db_.storeMessages(messageRows({row("9652", 1), row("9601", 1), row(9602, 1), std::move(padded)})))
          .hasValue());
  EXPECT_FALSE(streams_->placeholders().contains("9601"));
  EXPECT_FALSE(streams_->placeholders().contains("9602"));
  EXPECT_FALSE(streams_->placeholders().contains("9603"));
  for (const char* id : {"9601", "9602", "9603"}) {
    // A finished reply ignores a late chunk: no placeholder comes back.
    deliver("stream_chunk", chunk(id, 5, "late", "s2"));
    EXPECT_FALSE(streams_->placeholders().contains(id)) << id;
  }
  // An untracked plain row leaves a later stream of its id free to start.
  deliver("stream_chunk", chunk("9650", 1, "new stream", "s2"));
  EXPECT_TRUE(streams_->placeholders().contains("9650"));
}
