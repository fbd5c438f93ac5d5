// The audit page's reads against the development back end: the manifest and
// span pages, a stalled service and a lost link (the page ends in an error
// with a retry, never a spinner forever), and captured contents whose
// replies break the rules (a bad range, a repeated cursor, a short read),
// which end as "malformed" after the good pieces instead of looping.
#include "audit_skills/AuditLinkFixture.h"
#include "audit_skills/audit/AuditContentViewer.h"
#include "audit_skills/audit/AuditDetailPageState.h"
#include "core/i18n/Translations.h"

#include <QCoroTask>

namespace nolu {
namespace {

// Adds the steps shared by the read tests: opening a page up to its first 50 of 300 spans, and
// reading one whole content to its end.
class AuditRead : public test::AuditLinkFixture {
 protected:
  // A page showing the demo agent's recording, its first span page in.
  std::unique_ptr<AuditDetailPageState> openDetail() {
    auto state = std::make_unique<AuditDetailPageState>(*im, clipboard, sessionId, msgId);
    state->loadDetail();
    // EXPECT, not ASSERT: googletest's fatal checks return without a value, so they can't stand in
    // a function that returns the state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->body() == QStringLiteral("selector"); }, kWaitMs));
    state->selectTarget(server->messaging()->agentUserId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->spanModel().count() == 50; }, kWaitMs));
    return state;
  }
  AuditFullOutcome readWhole(AuditContentReader& reader, const QString& contentId) {
    // waitFor runs a nested event loop until the coroutine ends, so the socket's replies still
    // arrive while the test stands here.
    return QCoro::waitFor(reader.readFullContent(contentId, [] { return false; }));
  }
  QString promptId() const { return server->audit()->largePromptId(msgId); }
};

TEST_F(AuditRead, AStalledManifestEndsInTheTimeOutWithARetryThatLoads) {
  audit().setSilent(true);
  AuditDetailPageState state(*im, clipboard, sessionId, msgId);
  state.loadDetail();
  // The request must have reached the server before the clock moves. An advance made earlier would
  // pass before the time-out had begun, and the page would then stay in progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("audit_get_manifest").empty(); }, kWaitMs));
  EXPECT_EQ(state.body(), QStringLiteral("progress"));
  clock.advance(15'000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.body() == QStringLiteral("error"); }, kWaitMs));
  EXPECT_TRUE(state.errorText().contains(i18n("chat_audit_detail_request_timeout"))) << state.errorText().toStdString();
  EXPECT_FALSE(state.manifestLoading());

  // The same page state is used again, so this also shows that a time-out leaves nothing behind
  // that blocks a second request.
  audit().setSilent(false);
  state.retry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return state.body() == QStringLiteral("selector"); }, kWaitMs));
}

TEST_F(AuditRead, ALostLinkFailsTheManifestAtOnce) {
  // The link is dropped before the page asks for anything, and the clock is not advanced
  // afterwards, so the error can't come from the time-out.
  im->disconnect();
  AuditDetailPageState state(*im, clipboard, sessionId, msgId);
  state.loadDetail();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.body() == QStringLiteral("error"); }, kWaitMs));
  EXPECT_TRUE(state.errorText().contains(i18n("chat_audit_detail_send_request_failed")))
      << state.errorText().toStdString();
}

TEST_F(AuditRead, AStalledSpanPageKeepsTheListAndItsButton) {
  auto state = openDetail();
  audit().setSilent(true);
  // The spy is attached before the request so that the notice can't be missed.
  QSignalSpy notices(state.get(), &AuditDetailPageState::snackNotice);
  state->loadMoreSpans();
  // Two, because openDetail() already asked for the first page and the count covers the whole
  // connection.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("audit_list_spans").size() == 2; }, kWaitMs));
  EXPECT_TRUE(state->spansLoading());
  clock.advance(15'000);
  ASSERT_TRUE(notices.wait(kWaitMs));
  EXPECT_FALSE(state->spansLoading());
  // A failed further page leaves the 50 rows, the offer of more and the detail body in place; the
  // failure shows as a notice instead of replacing the page with the error body.
  EXPECT_EQ(state->spanModel().count(), 50);
  EXPECT_TRUE(state->hasMoreSpans());
  EXPECT_EQ(state->body(), QStringLiteral("detail"));

  audit().setSilent(false);
  state->loadMoreSpans();
  // 50 kept rows and the next 50 make 100, so the second try goes on from where the list stopped.
  EXPECT_TRUE(QTest::qWaitFor([&] { return state->spanModel().count() == 100; }, kWaitMs));
}

TEST_F(AuditRead, AWholeContentArrivesInRangedPiecesAndEqualsTheSource) {
  auto state = openDetail();
  const AuditFullOutcome out = readWhole(state->reader(), promptId());
  ASSERT_EQ(out.end, AuditReadEnd::done) << out.error.toStdString();
  EXPECT_EQ(out.text, audit().contentText(msgId, promptId()));
  const AuditContentReadState read = state->reader().stateOf(promptId());
  EXPECT_TRUE(read.eof);
  // bytesRead counts UTF-8 bytes, not the UTF-16 units of QString::size(), so the text is encoded
  // again before comparing.
  EXPECT_EQ(read.bytesRead, out.text.toUtf8().size());
  EXPECT_EQ(audit().chunkRequests(), 3);
}

TEST_F(AuditRead, TwoReadersOfOneContentShareItsRequest) {
  auto state = openDetail();
  const int generation = state->reader().generation();
  // Both reads start before either is awaited: a QCoro task runs on its own up to its first
  // suspension. The second therefore finds the first still waiting for its reply, with the same
  // agent, content, generation and length.
  auto first =
      state->reader().fetchContentChunk(state->selectedAgentId(), promptId(), generation, 32'768, state->revision());
  auto second =
      state->reader().fetchContentChunk(state->selectedAgentId(), promptId(), generation, 32'768, state->revision());
  const AuditChunkOutcome a = QCoro::waitFor(std::move(first));
  const AuditChunkOutcome b = QCoro::waitFor(std::move(second));
  ASSERT_EQ(a.end, AuditReadEnd::done) << a.error.toStdString();
  EXPECT_EQ(b.state.value, a.state.value);
  // One frame at the server serves both outcomes; without the sharing there would be two.
  EXPECT_EQ(sent("audit_get_content_chunk").size(), 1u);
}

// A reply that breaks the rules after the first good piece (or at once).
struct BrokenReply {
  const char* name;
  dev::DevAudit::ChunkFault fault;
  // Pieces served correctly before the fault; 0 breaks the very first reply.
  int goodPieces;
  bool internal;  // the payload is no map: the request's own failure
};

// googletest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const BrokenReply& c, std::ostream* os) { *os << c.name; }

class AuditBrokenReply : public AuditRead, public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(AuditBrokenReply, EndsMalformedKeepingTheGoodPiecesWithoutLooping) {
  auto state = openDetail();
  audit().setChunkFault(GetParam().fault, GetParam().goodPieces);
  const AuditFullOutcome out = readWhole(state->reader(), promptId());
  EXPECT_EQ(out.end, AuditReadEnd::failed);
  const QString malformed = i18n("chat_audit_detail_response_malformed");
  // A payload that is no map is reported through the general failure text with its AUDIT_INTERNAL
  // code, while a map with bad values gets the reader's own malformed text.
  if (GetParam().internal)
    EXPECT_EQ(out.error, auditFailureText(QStringLiteral("AUDIT_INTERNAL: ") + malformed));
  else
    EXPECT_EQ(out.error, AuditContentReader::malformedText());
  // The broken reply is the last one asked for: 1 good piece gives 2 requests, 0 gives 1. A reader
  // that tried again or followed the repeated cursor would ask more often.
  EXPECT_EQ(audit().chunkRequests(), GetParam().goodPieces + 1);
  const AuditContentReadState read = state->reader().stateOf(promptId());
  EXPECT_FALSE(read.loading);
  EXPECT_FALSE(read.eof);
  // One good piece leaves exactly kWholeReadBytes, none leaves 0. The next check ties the text to
  // that count, so nothing of the broken piece was added.
  EXPECT_EQ(read.bytesRead, GetParam().goodPieces * AuditContentReader::kWholeReadBytes);
  EXPECT_EQ(read.value.toUtf8().size(), read.bytesRead);

  // The sheet of that step lists the failure and keeps copy off.
  auto* viewer = state->openSpanSheet(1);
  ASSERT_NE(viewer, nullptr);
  viewer->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->loadingContents(); }, kWaitMs));
  EXPECT_FALSE(viewer->errorText().isEmpty());
  EXPECT_FALSE(viewer->canCopy());
}

// The last argument turns each case's name into part of the test's name, where googletest accepts
// only letters, digits and underscores, so a new case needs a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(
    Faults, AuditBrokenReply,
    ::testing::Values(BrokenReply{"ShiftedRange", dev::DevAudit::ChunkFault::shiftedRange, 1, false},
                      BrokenReply{"RepeatedCursor", dev::DevAudit::ChunkFault::repeatedCursor, 1, false},
                      BrokenReply{"EmptyPieceBeforeTheEnd", dev::DevAudit::ChunkFault::emptyPiece, 1, false},
                      BrokenReply{"RangeWithoutTotal", dev::DevAudit::ChunkFault::partialRange, 1, false},
                      BrokenReply{"TotalPastTheLimit", dev::DevAudit::ChunkFault::hugeTotal, 0, false},
                      BrokenReply{"PayloadNotAMap", dev::DevAudit::ChunkFault::notAMap, 1, true}),
    [](const ::testing::TestParamInfo<BrokenReply>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nolu
