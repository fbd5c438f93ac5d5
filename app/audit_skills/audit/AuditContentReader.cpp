/*
 * Reads captured contents piece by piece through a chain of coroutines. loadNextChunk() and
 * readFullContent() note agent, revision and generation, then call fetch(), which answers from the
 * stored state, joins a request already running for that content, or starts requestContentChunk().
 * That last step checks the reply, appends the piece and stores the longer state, which
 * stateChanged announces. The coroutines work on the Shared block and not on the reader, and
 * requestContentChunk() compares the generation after its wait before it touches the state.
 */
#include "audit_skills/audit/AuditContentReader.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QPointer>
#include <coroutine>
#include <vector>

namespace nolu {

// One running chunk request, awaited by every caller of its content.
struct AuditContentReader::Flight {
  // Set before the waiters are resumed; a caller that finds it set does not suspend.
  std::optional<AuditChunkOutcome> outcome;
  std::vector<std::coroutine_handle<>> waiters;
};

// Everything a read touches, kept alive by the reads themselves so that one
// still running when the page goes finds `mounted` false and stops.
struct AuditContentReader::Shared {
  Shared(AuditContentReader* o, AuditReadHost& h, AuditRequests r, QString session, QString msg)
      : owner(o), host(&h), requests(r), sessionId(std::move(session)), msgId(std::move(msg)) {}
  // Clears itself when the reader is destroyed, so store() can tell whether there is still an
  // object to signal from.
  QPointer<AuditContentReader> owner;
  AuditReadHost* host = nullptr;  // valid while mounted
  AuditRequests requests;
  QString sessionId;
  QString msgId;
  bool mounted = true;
  // Raised by reset() and by the destructor; a read carries the number it began with and is stale
  // once the two differ.
  int generation = 0;
  QHash<QString, AuditContentReadState> states;
  QHash<QString, std::shared_ptr<Flight>> inFlight;
  // Per content, the cursors sent or received so far; a reply that names one of them again makes
  // no progress.
  QHash<QString, QSet<QString>> seenCursors;
  // Accepted pieces per content; failed and cancelled requests do not count.
  QHash<QString, int> chunkCounts;

  bool current(int g) const { return mounted && generation == g; }
  // Saves before it signals, so a listener that calls stateOf() from the signal gets the new
  // state.
  void store(const QString& id, AuditContentReadState state) {
    states.insert(id, std::move(state));
    if (owner) Q_EMIT owner->stateChanged(id);
  }
};

namespace {

AuditChunkOutcome cancelledChunk() { return {AuditReadEnd::cancelled, {}, {}}; }
AuditChunkOutcome failedChunk(QString error) { return {AuditReadEnd::failed, {}, std::move(error)}; }

}  // namespace

QString AuditContentReader::malformedText() {
  return QStringLiteral("FormatException: ") + i18n("chat_audit_detail_response_malformed");
}

AuditContentReader::AuditContentReader(AuditRequests requests, AuditReadHost& host, QString sessionId, QString msgId,
                                       QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>(this, host, requests, std::move(sessionId), std::move(msgId))) {}

// Does not wait for running requests: a suspended read still owns Shared, finds its generation old
// when the reply comes, and answers cancelled. The host pointer is dropped because Shared can
// outlive the host.
AuditContentReader::~AuditContentReader() {
  shared_->mounted = false;
  shared_->host = nullptr;
  ++shared_->generation;
  shared_->inFlight.clear();
}

// An id never read gives the default state: empty value, no cursor, not complete.
AuditContentReadState AuditContentReader::stateOf(const QString& contentId) const {
  return shared_->states.value(contentId);
}

int AuditContentReader::generation() const { return shared_->generation; }

bool AuditContentReader::isCurrentGeneration(int generation) const { return shared_->current(generation); }

// The signals come last, from a copy of the ids, so listeners already see the emptied states.
// Clearing inFlight strands no waiter: the running fetch() holds its own Flight and still resumes
// them.
void AuditContentReader::reset() {
  ++shared_->generation;
  const QList<QString> ids = shared_->states.keys();
  shared_->inFlight.clear();
  shared_->seenCursors.clear();
  shared_->chunkCounts.clear();
  shared_->states.clear();
  for (const QString& id : ids) Q_EMIT stateChanged(id);
}

// Asked before a request, so the count refuses a 513th piece. For whole reads both limits meet:
// 512 pieces of 131,072 bytes make 67,108,864 bytes, a size that still passes.
std::optional<QString> AuditContentReader::limitsBroken(const Shared& shared, const QString& contentId,
                                                        const AuditContentReadState& state) {
  if (shared.chunkCounts.value(contentId) >= kMaxPieces || state.bytesRead > kMaxBytes ||
      state.totalBytes.value_or(0) > kMaxBytes)
    return malformedText();
  return std::nullopt;
}

// Sends one request and builds the new state from `before`, taken ahead of the wait. Two runs at
// once for one content would both extend the same `before` and one would overwrite the other, so
// callers go through fetch().
QCoro::Task<AuditChunkOutcome> AuditContentReader::requestContentChunk(std::shared_ptr<Shared> shared,
                                                                       std::optional<QString> agentId,
                                                                       QString contentId, int generation,
                                                                       qint64 maxBytes,
                                                                       std::optional<qint64> revision) {
  const AuditContentReadState before = shared->states.value(contentId);
  QSet<QString>& seenRef = shared->seenCursors[contentId];
  // The cursor about to be sent counts as seen, so a reply that hands it back is refused.
  if (before.nextCursor) seenRef.insert(*before.nextCursor);
  if (shared->current(generation)) {
    AuditContentReadState loading = before;
    loading.loading = true;
    shared->store(contentId, loading);
  }
  AuditRequests requests = shared->requests;
  const AuditReply reply = co_await requests.requestContentChunk(agentId, contentId, before.nextCursor, maxBytes,
                                                                 shared->msgId, revision, shared->sessionId);
  // A reset() may have happened during the wait; storing anything now would put old text into the
  // new generation.
  if (!shared->current(generation)) co_return cancelledChunk();
  // A failure leaves the pieces read before, no longer loading.
  auto fail = [&](QString error) {
    shared->store(contentId, before);
    return failedChunk(std::move(error));
  };
  if (!reply.ok()) co_return fail(auditFailureText(reply.failure));
  const Json& payload = *reply.payload;
  if (const std::optional<QString> error = auditRequestErrorText(payload)) co_return fail(auditFailureText(*error));

  const Json result = jsonMapOrEmpty(jsonField(payload, "result"));
  const Json& rawValue = jsonField(result, "value");
  const QString piece = rawValue.is_null() ? QString() : jsonTextForm(rawValue);
  // Byte ranges count UTF-8, not QString characters: "é" is one character but two bytes.
  const qint64 pieceBytes = piece.toUtf8().size();
  const bool eof = isJsonTrue(jsonField(result, "eof"));
  const std::optional<QString> next = looseText(jsonField(result, "next_cursor"));
  const std::optional<qint64> start = tryParseIntLoose(jsonField(result, "byte_start"));
  const std::optional<qint64> end = tryParseIntLoose(jsonField(result, "byte_end"));
  const std::optional<qint64> total = tryParseIntLoose(jsonField(result, "total_bytes"));

  // The three range fields must come together or not at all; one or two of them is an error. With
  // 100 bytes read and a 50 byte piece, start must be 100, end 150 and total at least 150, or
  // exactly 150 at the end.
  const int present = int(start.has_value()) + int(end.has_value()) + int(total.has_value());
  bool rangeOk = present == 0;
  if (present == 3) {
    rangeOk = *start == before.bytesRead && *end == before.bytesRead + pieceBytes && *total >= *end &&
              (!eof || *total == *end);
  }
  // Short of the end, a reply needs text and a cursor not seen before; otherwise a reading loop
  // could go round without end. The last piece may be empty and needs no cursor.
  bool progressOk = eof;
  if (!eof) {
    // Looked up afresh, since the hash may have moved its sets while the request ran; seenRef must
    // not be used after the wait.
    QSet<QString>& seen = shared->seenCursors[contentId];
    progressOk = !piece.isEmpty() && next && !seen.contains(*next);
    if (next) seen.insert(*next);
  }
  if (!rangeOk || !progressOk) co_return fail(malformedText());
  // A reported total above the limit stops the read at the first piece, before the rest is
  // fetched.
  const qint64 size = total.value_or(before.bytesRead + pieceBytes);
  if (size > kMaxBytes) co_return fail(malformedText());

  AuditContentReadState after;
  after.value = before.value + piece;
  after.nextCursor = next;
  after.eof = eof;
  after.loading = false;
  after.bytesRead = before.bytesRead + pieceBytes;
  after.totalBytes = total ? total : before.totalBytes;
  if (shared->current(generation)) {
    ++shared->chunkCounts[contentId];
    shared->store(contentId, after);
  }
  co_return AuditChunkOutcome{AuditReadEnd::done, after, {}};
}

QCoro::Task<AuditChunkOutcome> AuditContentReader::fetch(std::shared_ptr<Shared> shared, std::optional<QString> agentId,
                                                         QString contentId, int generation, qint64 maxBytes,
                                                         std::optional<qint64> revision) {
  if (!shared->current(generation)) co_return cancelledChunk();
  const AuditContentReadState state = shared->states.value(contentId);
  if (state.eof) co_return AuditChunkOutcome{AuditReadEnd::done, state, {}};
  // A caller that joins gets the running request's piece; its own maxBytes and revision are not
  // used. A 32,768 byte request can so receive a piece asked for with 131,072.
  if (auto running = shared->inFlight.value(contentId)) {
    struct Waiting {
      std::shared_ptr<Flight> flight;
      bool await_ready() const noexcept { return flight->outcome.has_value(); }
      void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
      AuditChunkOutcome await_resume() const { return *flight->outcome; }
    };
    Waiting waiting{running};
    co_return co_await waiting;
  }
  auto flight = std::make_shared<Flight>();
  shared->inFlight.insert(contentId, flight);
  AuditChunkOutcome outcome = co_await requestContentChunk(shared, agentId, contentId, generation, maxBytes, revision);
  // After a reset() a newer request may stand under this id, and its entry must stay.
  if (shared->inFlight.value(contentId) == flight) shared->inFlight.remove(contentId);
  flight->outcome = outcome;
  // Needs the outcome set above, which await_resume() reads. The list is emptied first so that it
  // cannot change under the loop.
  for (std::coroutine_handle<> h : std::exchange(flight->waiters, {})) h.resume();
  co_return outcome;
}

QCoro::Task<AuditChunkOutcome> AuditContentReader::fetchContentChunk(std::optional<QString> agentId, QString contentId,
                                                                     int generation, qint64 maxBytes,
                                                                     std::optional<qint64> revision) {
  co_return co_await fetch(shared_, std::move(agentId), std::move(contentId), generation, maxBytes, revision);
}

// Continues from the stored state, so pieces loaded earlier are not requested again, and a read
// that failed can be taken up at its last good cursor.
QCoro::Task<AuditFullOutcome> AuditContentReader::readFullContent(QString contentId, std::function<bool()> cancelled) {
  std::shared_ptr<Shared> shared = shared_;
  if (!shared->mounted || shared->host->manifestLoading()) co_return AuditFullOutcome{AuditReadEnd::cancelled, {}, {}};
  const int generation = shared->generation;
  // Taken once, so that the pieces of one text are requested for the same agent and revision.
  const std::optional<QString> agentId = shared->host->selectedAgentId();
  const std::optional<qint64> revision = shared->host->revision();
  AuditContentReadState state = shared->states.value(contentId);
  while (!state.eof) {
    if (cancelled() || !shared->current(generation)) co_return AuditFullOutcome{AuditReadEnd::cancelled, {}, {}};
    if (std::optional<QString> broken = limitsBroken(*shared, contentId, state))
      co_return AuditFullOutcome{AuditReadEnd::failed, {}, *broken};
    const QString id = contentId;
    AuditChunkOutcome next = co_await fetch(shared, agentId, id, generation, kWholeReadBytes, revision);
    if (next.end != AuditReadEnd::done) co_return AuditFullOutcome{next.end, {}, next.error};
    state = std::move(next.state);
  }
  // Covers a close or reset during the last piece, and content that was complete before the loop.
  if (cancelled() || !shared->current(generation)) co_return AuditFullOutcome{AuditReadEnd::cancelled, {}, {}};
  co_return AuditFullOutcome{AuditReadEnd::done, state.value, {}};
}

QCoro::Task<> AuditContentReader::loadNextChunk(QString contentId) {
  std::shared_ptr<Shared> shared = shared_;
  if (!shared->mounted || shared->host->manifestLoading()) co_return;
  const int generation = shared->generation;
  const std::optional<QString> agentId = shared->host->selectedAgentId();
  const std::optional<qint64> revision = shared->host->revision();
  QString error;
  if (std::optional<QString> broken = limitsBroken(*shared, contentId, shared->states.value(contentId))) {
    error = *broken;
  } else {
    const AuditChunkOutcome outcome = co_await fetch(shared, agentId, contentId, generation, kPieceBytes, revision);
    // Success has already shown through stateChanged, and a cancelled read stays silent.
    if (outcome.end != AuditReadEnd::failed) co_return;
    error = outcome.error;
  }
  // The page may have gone during the wait, which leaves no host to tell.
  if (shared->mounted && shared->host)
    shared->host->showSnackNotice(i18n("chat_audit_detail_content_load_failed").arg(error));
}

}  // namespace nolu
