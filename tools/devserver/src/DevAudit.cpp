/*
 * Records a turn for each qualifying stored message and answers audit requests about it, making
 * steps and texts on demand instead of storing them. A turn holds the few values the rest derives
 * from: the message id is hashed into seeds and content ids, while start time and step count fix
 * times and length. Requests pass turnFor first; a reader then takes content ids from the manifest
 * or the span pages to onChunk and follows cursors piece by piece. Changing the hash, the word
 * list or the order of random draws therefore changes turns already recorded.
 */
#include "DevAudit.h"

#include "DevMessaging.h"
#include "DevStateJson.h"
#include "ImSocketServer.h"

#include <QDateTime>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Well above the default piece of 65536 bytes in onChunk, so a reader that names no size needs
// five requests for this prompt.
constexpr qint64 kLargePromptBytes = 300'000;
constexpr qint64 kMaxPieceBytes = 1 << 20;
// A turn of 300 spans takes two pages at this limit and six at the default of 50.
constexpr qint64 kMaxSpanPage = 200;

// Both the content ids and the random seeds come from this hash, so it has to give the same result
// on every run. The multiplication is meant to wrap, which unsigned arithmetic allows.
quint64 fnv1a(const QByteArray& bytes) {
  quint64 h = 1469598103934665603ULL;
  for (char c : bytes) {
    // Without the cast a byte above 127 could be sign-extended where char is signed, and would
    // then flip the upper bits as well.
    h ^= quint8(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// splitmix64: the same numbers from the same seed on every run.
struct Numbers {
  quint64 state;
  quint64 next() {
    quint64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Both ends are included, hence the + 1: between(0, 80) takes the remainder by 81. `high` must
  // not be below `low`, or the divisor could become zero.
  qint64 between(qint64 low, qint64 high) { return low + qint64(next() % quint64(high - low + 1)); }
};

// Gives each step its own sequence by seeding with a text such as `m1/3/span`, so a step can be
// made alone, without making those before it.
Numbers numbersFor(const QString& msgId, int span, const char* role) {
  return Numbers{
      fnv1a((msgId + QLatin1Char('/') + QString::number(span) + QLatin1Char('/') + QLatin1String(role)).toUtf8())};
}

// Keeps the low 32 bits of the hash as exactly eight hex digits. The key contains no dash, which
// contentBytes relies on when it splits a content id into four parts.
QString turnKey(const QString& msgId) {
  return QString::number(fnv1a(msgId.toUtf8()) & 0xFFFFFFFFULL, 16).rightJustified(8, QLatin1Char('0'));
}

std::string auditTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Prose of exactly `bytes` UTF-8 bytes: words (some of them accented or
// Chinese, two or three bytes a letter), line breaks, then blanks to the
// size.
QByteArray proseOf(quint64 seed, qint64 bytes) {
  static const char* const kWords[] = {
      "the",  "agent",  "reads", "file",   "config", "café",   "naïve", "Größe", "数据",   "request",
      "tool", "output", "step",  "model",  "tokens", "résumé", "plan",  "check", "日志",   "and",
      "then", "runs",   "tests", "result", "with",   "über",   "build", "patch", "schema", "answer",
  };
  constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));
  Numbers numbers{seed};
  QByteArray out;
  out.reserve(int(bytes));
  int inLine = 0;
  // The longest word takes 8 bytes and its separator one more, so stopping 12 bytes short means
  // the last word cannot pass the wanted size. The blanks then fill up to it exactly, as the
  // announced byte count requires.
  while (out.size() < bytes - 12) {
    out += kWords[numbers.next() % kWordCount];
    if (++inLine >= 14) {
      out += '\n';
      inLine = 0;
    } else {
      out += ' ';
    }
  }
  while (out.size() < bytes) out += ' ';
  return out;
}

Json contentRef(const QString& id, const char* kind, qint64 bytes) {
  return Json{{"content_id", id.toStdString()}, {"kind", kind}, {"bytes", bytes}};
}

// The piece of `bytes` from `start` of at most `max` bytes, ending on a
// character boundary.
QByteArray pieceOf(const QByteArray& bytes, qint64 start, qint64 max) {
  // The end is moved back while it points at a UTF-8 continuation byte. In `café`, with `max` 4,
  // byte 4 is the second half of the last letter, so the end drops to 3 and the piece is `caf`;
  // the next piece starts with the whole letter.
  qint64 end = std::min<qint64>(bytes.size(), start + max);
  while (end > start && end < bytes.size() && (quint8(bytes.at(int(end))) & 0xC0) == 0x80) --end;
  return bytes.mid(int(start), int(end - start));
}

// The position is wrapped with its purpose, for example `span:50` or `byte:65536`, so that a
// cursor of one request is not accepted by another.
QString cursorFor(const char* what, qint64 position) {
  return QString::fromLatin1(
      QByteArray(what).append(':').append(QByteArray::number(position)).toBase64(QByteArray::Base64UrlEncoding));
}

// Returns nothing for a cursor with another prefix, without a number or with a negative one. It
// does not know the length of the list or content, so an upper limit is the caller's matter.
std::optional<qint64> positionOf(const QString& cursor, const char* what) {
  const QByteArray text = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding);
  const QByteArray prefix = QByteArray(what).append(':');
  if (!text.startsWith(prefix)) return std::nullopt;
  bool ok = false;
  const qint64 n = text.mid(prefix.size()).toLongLong(&ok);
  return ok && n >= 0 ? std::optional(n) : std::nullopt;
}

// A step's token count; 0 when it reports none.
qint64 usageOf(const Json& span, const char* side, const char* field) {
  // The empty objects given as defaults let the lookup run through steps that have no `usage`,
  // such as tool calls.
  const Json usage = jsMember(jsMember(span, "usage", Json::object()), side, Json::object());
  return jsInt(usage, field);
}

Json auditError(const char* code, const char* message) {
  return Json{{"error_code", code}, {"error_message", message}};
}

}  // namespace

DevAudit::DevAudit(ImSocketServer& im, DevMessaging& messaging, std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent), im_(im), messaging_(messaging), nowMs_(std::move(nowMs)) {
  // The handlers capture `this`, so the destructor has to take them out again, and the socket
  // server must outlive this object. A request kind added here needs an entry in the destructor's
  // list too.
  im_.setRequestHandler(QStringLiteral("audit_get_manifest"), [this](const ImRequest& r) { return onManifest(r); });
  im_.setRequestHandler(QStringLiteral("audit_list_spans"), [this](const ImRequest& r) { return onSpans(r); });
  im_.setRequestHandler(QStringLiteral("audit_get_content_chunk"), [this](const ImRequest& r) { return onChunk(r); });
  connect(&messaging_, &DevMessaging::messageStored, this, &DevAudit::onStored);
}

DevAudit::~DevAudit() {
  for (const char* kind : {"audit_get_manifest", "audit_list_spans", "audit_get_content_chunk"})
    im_.setRequestHandler(QString::fromLatin1(kind), {});
}

void DevAudit::saveState(DevStateRows& rows) const {
  for (const auto& [id, t] : turns_)
    rows[QStringLiteral("turn/") + id] =
        Json{{"msg_id", jsStr(t.msgId)},     {"session_id", jsStr(t.sessionId)}, {"user_id", jsStr(t.userId)},
             {"agent_id", jsStr(t.agentId)}, {"started_at_ms", t.startedAtMs},   {"span_count", t.spanCount},
             {"revision", t.revision}};
}

void DevAudit::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    // Rows of other kinds may be in the same map, so only the turn prefix is read.
    if (!key.startsWith(u"turn/")) continue;
    Turn t;
    t.msgId = jsText(value, "msg_id");
    if (t.msgId.isEmpty()) continue;
    t.sessionId = jsText(value, "session_id");
    t.userId = jsText(value, "user_id");
    t.agentId = jsText(value, "agent_id");
    t.startedAtMs = jsInt(value, "started_at_ms");
    // Every step of a turn is built whenever its spans are listed, so the count from the row is
    // held within 1 to 100,000. A row without a count gets 300.
    t.spanCount = int(std::clamp<qint64>(jsInt(value, "span_count", 300), 1, 100'000));
    t.revision = int(jsInt(value, "revision", 1));
    turns_[t.msgId] = t;
  }
}

// Several conditions have to hold before a turn is recorded: the message is an object, its sender
// type is 1 or absent, its audit block is enabled with scope `turn`, and the demo agent is a
// member of the session.
void DevAudit::onStored(const QString& sessionId, const QString& msgId) {
  const Json m = messaging_.messageById(msgId);
  if (!m.is_object() || jsInt(m, "sender_type", 1) != 1) return;
  const Json audit = jsMember(jsMember(m, "extra", Json::object()), "audit", Json::object());
  if (!jsFlag(audit, "enabled") || jsText(audit, "scope") != QLatin1String("turn")) return;
  if (!messaging_.membersOf(sessionId).contains(messaging_.agentUserId())) return;
  addTurn(sessionId, msgId, jsText(m, "sender_id"), spanCount_);
}

// A second call for the same message replaces its turn, which starts again at revision 1 with a
// new start time.
void DevAudit::addTurn(const QString& sessionId, const QString& msgId, const QString& userId, int spanCount) {
  Turn t;
  t.msgId = msgId;
  t.sessionId = sessionId;
  t.userId = userId;
  t.agentId = messaging_.agentUserId();
  t.startedAtMs = nowMs_();
  t.spanCount = std::max(1, spanCount);
  turns_[msgId] = t;
}

void DevAudit::bumpRevision(const QString& msgId) {
  if (auto it = turns_.find(msgId); it != turns_.end()) ++it->second.revision;
}

// Must match the id that span() builds for the prompt of step 1, the one step given the large
// size.
QString DevAudit::largePromptId(const QString& msgId) const {
  return QStringLiteral("ct-%1-1-prompt").arg(turnKey(msgId));
}

// Builds step `index` from the turn alone. Indexes ending in 9 are subagents, the other odd ones
// model requests and the even ones tool calls. The draws from `n` happen in the order written, so
// a draw added or moved changes the numbers after it in that step.
Json DevAudit::span(const Turn& turn, int index) const {
  const QString key = turnKey(turn.msgId);
  auto id = [&](const char* role) {
    return QStringLiteral("ct-%1-%2-%3").arg(key).arg(index).arg(QLatin1String(role));
  };
  Numbers n = numbersFor(turn.msgId, index, "span");
  // Step i starts 1.5 s after step i - 1 (steps may overlap, as they do).
  const qint64 startMs = turn.startedAtMs + 40 + qint64(index - 1) * 1500;
  Json s = Json::object();
  const int kindPick = index % 10;
  if (kindPick == 9) {
    const qint64 duration = n.between(3000, 20000);
    s["kind"] = "subagent";
    s["name"] = QStringLiteral("subagent: review #%1").arg(index).toStdString();
    s["status"] = "completed";
    s["duration_ms"] = duration;
    s["started_at"] = auditTime(startMs);
    s["ended_at"] = auditTime(startMs + duration);
    // A braced list is evaluated from left to right, so the input total is drawn before the output
    // total on every compiler.
    s["usage"] = Json{{"input", {{"total", n.between(2000, 30000)}}}, {"output", {{"total", n.between(100, 3000)}}}};
    s["transcript"] = contentRef(id("transcript"), "transcript", n.between(4000, 20000));
  } else if (index % 2 == 1) {
    const qint64 duration = n.between(400, 6000);
    const qint64 input = n.between(800, 60000);
    s["kind"] = "llm_request";
    // Model requests sit on odd indexes, so step 3 is named #2. The subagent steps use up numbers
    // as well, and #5 does not occur because step 9 is one.
    s["name"] = QStringLiteral("model request #%1").arg((index + 1) / 2).toStdString();
    s["status"] = "completed";
    s["duration_ms"] = duration;
    s["started_at"] = auditTime(startMs);
    s["ended_at"] = auditTime(startMs + duration);
    // The cached share is between 0 and 80 percent of the input and is part of it, not an
    // addition.
    s["usage"] = Json{{"input", {{"total", input}, {"cacheRead", input * n.between(0, 80) / 100}}},
                      {"output", {{"total", index % 17 == 0 ? 0 : n.between(40, 4000)}}}};
    s["model"] = "demo-model-large";
    s["request"] =
        Json{{"messages", contentRef(id("prompt"), "prompt", index == 1 ? kLargePromptBytes : n.between(3000, 24000))}};
    Json response = contentRef(id("output"), "model_output", n.between(500, 6000));
    response["content"] = nullptr;
    s["response"] = response;
  } else {
    static const char* const kTools[] = {"read_file", "run_tests", "search", "write_file", "list_dir", "shell"};
    const char* tool = kTools[n.next() % 6];
    // Among the even steps these are 10, 20, 30 and so on; they start and end at the same moment.
    const bool instant = index % 5 == 0;
    const qint64 duration = instant ? 0 : n.between(20, 2000);
    s["kind"] = "tool_call";
    s["name"] = tool;
    // Only even indexes get here, so the failures fall on 46, 92, 138 and so on.
    s["status"] = index % 23 == 0 ? "failed" : "completed";
    s["duration_ms"] = duration;
    s["started_at"] = auditTime(startMs);
    s["ended_at"] = auditTime(startMs + duration);
    Json arguments = contentRef(id("args"), "tool_input", 40);
    arguments["content"] = QStringLiteral("{\"path\": \"src/step_%1.cpp\"}").arg(index).toStdString();
    s["arguments"] = arguments;
    // Every fourteenth step has a result of 60000 bytes, clearly larger than the usual 1000 to
    // 16000.
    s["result"] = contentRef(id("result"), "tool_output", index % 14 == 0 ? 60000 : n.between(1000, 16000));
  }
  return s;
}

QList<DevAudit::Json> DevAudit::spansOf(const QString& msgId) const {
  QList<Json> out;
  const auto it = turns_.find(msgId);
  if (it == turns_.end()) return out;
  const Turn& t = it->second;
  // The turn itself counts as one span, so a count of 300 gives steps 1 to 299 plus the turn
  // placed in front. A count of 1 leaves the turn alone.
  for (int i = 1; i < t.spanCount; ++i) out << span(t, i);
  // Puts the end of the turn 6 s after the start of its last step: 40 + 298 * 1500 + 6000 = 453040
  // ms for 300 spans.
  const qint64 total = 40 + qint64(std::max(0, t.spanCount - 2)) * 1500 + 6000;
  Json turnSpan{{"kind", "turn"},
                {"name", "agent turn"},
                {"status", "completed"},
                {"duration_ms", total},
                {"started_at", auditTime(t.startedAtMs)},
                {"ended_at", auditTime(t.startedAtMs + total)}};
  out.prepend(turnSpan);
  return out;
}

// Adds up the same spans the pages list, so the totals agree with them. Subagents add to the token
// sums but to neither of the two counts.
Json DevAudit::manifestResult(const Turn& t) const {
  qint64 input = 0, cacheRead = 0, output = 0, llm = 0, tools = 0;
  for (const Json& s : spansOf(t.msgId)) {
    const std::string kind = s.value("kind", std::string());
    if (kind == "turn") continue;
    if (kind == "llm_request") ++llm;
    if (kind == "tool_call") ++tools;
    input += usageOf(s, "input", "total");
    cacheRead += usageOf(s, "input", "cacheRead");
    output += usageOf(s, "output", "total");
  }
  const QString key = turnKey(t.msgId);
  return Json{
      {"status", "completed"},
      {"has_spans", true},
      {"revision", t.revision},
      {"statistics",
       {{"total_usage",
         {{"input", {{"total", input}, {"cacheRead", cacheRead}}},
          {"output", {{"total", output}}},
          {"total_processed", input + output}}},
        {"llm_request_count", llm},
        {"tool_call_count", tools}}},
      {"content_refs", Json::array({contentRef(QStringLiteral("ct-%1-0-system").arg(key), "system_prompt", 12000),
                                    contentRef(QStringLiteral("ct-%1-0-raw").arg(key), "raw_request_log", 96000),
                                    contentRef(QStringLiteral("ct-%1-0-final").arg(key), "final_output", 3000)})},
      {"quality",
       {{"input_complete", true},
        {"output_complete", "captured"},
        {"usage_complete", "complete"},
        {"tool_calls_complete", true},
        {"subagents_complete", true},
        {"raw_requests_complete", false}}},
      {"model_id", "demo-model-large"},
      {"started_at", auditTime(t.startedAtMs)},
      {"audit_id", QStringLiteral("aud_%1_%2").arg(key, t.msgId).toStdString()},
      {"provider", "acp"},
      {"agent_client_type", "claude"},
  };
}

// Returns the turn, or null with `error` filled. A missing turn, another user and another session
// give the same answer. The agent is compared only after that, and a request may leave it out. The
// pointer leads into turns_ and is valid while that entry stays.
const DevAudit::Turn* DevAudit::turnFor(const ImRequest& request, Json& error) const {
  const QString msgId = jsText(request.payload, "msg_id");
  const auto it = turns_.find(msgId);
  if (it == turns_.end() || it->second.userId != request.userId ||
      it->second.sessionId != jsText(request.payload, "session_id")) {
    error = auditError("AUDIT_NOT_FOUND", "No audit was recorded for this message.");
    return nullptr;
  }
  const QString agent = jsText(request.payload, "agent_id");
  if (!agent.isEmpty() && agent != it->second.agentId) {
    error = auditError("AUDIT_TARGET_NOT_FOUND", "That agent took no part in this turn.");
    return nullptr;
  }
  return &it->second;
}

// Returns a reference into recent_, or to a static empty array when the turn has no such content.
// The next call may add to the cache and drop an entry, so the reference has to be used before
// then.
const QByteArray& DevAudit::contentBytes(const Turn& turn, const QString& contentId) const {
  for (const auto& [id, bytes] : recent_)
    if (id == contentId) return bytes;
  // The size and the text come from the content's place in the turn.
  qint64 size = 0;
  const QStringList parts = contentId.split(QLatin1Char('-'));
  if (parts.size() == 4 && parts[1] == turnKey(turn.msgId)) {
    bool ok = false;
    const int index = parts[2].toInt(&ok);
    if (ok && index == 0) {
      if (parts[3] == QLatin1String("system")) size = 12000;
      if (parts[3] == QLatin1String("raw")) size = 96000;
      if (parts[3] == QLatin1String("final")) size = 3000;
    } else if (ok && index > 0 && index < turn.spanCount) {
      const Json s = span(turn, index);
      for (const auto& [k, v] : s.items()) {
        // A model request keeps its reference one level deeper, under `messages`; the others are
        // direct members of the step. Members that are not references, such as `usage`, have no
        // `content_id` and match nothing.
        const Json& ref = k == "request" ? v["messages"] : v;
        if (ref.is_object() && ref.value("content_id", std::string()) == contentId.toStdString())
          size = ref.value("bytes", qint64(0));
      }
    }
  }
  static const QByteArray none;
  if (size <= 0) return none;
  // Seeding with the content id makes the same text again after the entry has left the cache, so a
  // reader can go on with an old cursor.
  recent_.prepend({contentId, proseOf(fnv1a(contentId.toUtf8()), size)});
  while (recent_.size() > 8) recent_.removeLast();
  return recent_.first().second;
}

QString DevAudit::contentText(const QString& msgId, const QString& contentId) const {
  const auto it = turns_.find(msgId);
  return it == turns_.end() ? QString() : QString::fromUtf8(contentBytes(it->second, contentId));
}

std::optional<Json> DevAudit::onManifest(const ImRequest& request) {
  if (silent_) return std::nullopt;
  Json error;
  const Turn* t = turnFor(request, error);
  if (!t) return error;
  Json payload = Json::object();
  // The list of targets is for a reader that has not yet named an agent; a request with an agent
  // id gets the result alone.
  if (jsText(request.payload, "agent_id").isEmpty())
    payload["targets"] =
        Json::array({Json{{"agent_id", jsStr(t->agentId)}, {"state", "ready"}, {"revision", t->revision}}});
  payload["revision"] = t->revision;
  payload["result"] = manifestResult(*t);
  return payload;
}

std::optional<Json> DevAudit::onSpans(const ImRequest& request) {
  if (silent_) return std::nullopt;
  Json error;
  const Turn* t = turnFor(request, error);
  if (!t) return error;
  const QString cursor = jsText(request.payload, "cursor");
  const std::optional<qint64> from = cursor.isEmpty() ? std::optional<qint64>(0) : positionOf(cursor, "span");
  if (!from) return auditError("AUDIT_BAD_CURSOR", "The span cursor is not one this server gave.");
  const qint64 limit = std::clamp<qint64>(jsInt(request.payload, "limit", 50), 1, kMaxSpanPage);
  const QList<Json> all = spansOf(t->msgId);
  Json items = Json::array();
  // A cursor at or past the end gives an empty page with `has_more` false, not an error.
  for (qint64 i = *from; i < std::min<qint64>(all.size(), *from + limit); ++i) items.push_back(all[int(i)]);
  const qint64 next = *from + qint64(items.size());
  const bool more = next < all.size();
  Json result{{"items", items}, {"next_cursor", more ? cursorFor("span", next).toStdString() : ""}, {"has_more", more}};
  return Json{{"result", result}};
}

std::optional<Json> DevAudit::onChunk(const ImRequest& request) {
  // Counted before any check, so silent and refused requests are included.
  ++chunkRequests_;
  if (silent_) return std::nullopt;
  Json error;
  const Turn* t = turnFor(request, error);
  if (!t) return error;
  const QString contentId = jsText(request.payload, "content_id");
  const QByteArray& bytes = contentBytes(*t, contentId);
  if (bytes.isEmpty()) return auditError("AUDIT_CONTENT_NOT_FOUND", "No such captured content in this turn.");
  const QString cursor = jsText(request.payload, "cursor");
  const std::optional<qint64> start = cursor.isEmpty() ? std::optional<qint64>(0) : positionOf(cursor, "byte");
  // A start equal to the size is allowed and gives an empty last piece.
  if (!start || *start > bytes.size())
    return auditError("AUDIT_BAD_CURSOR", "The content cursor is not one this server gave.");
  const qint64 max = std::clamp<qint64>(jsInt(request.payload, "max_bytes", 65536), 1, kMaxPieceBytes);
  const QByteArray piece = pieceOf(bytes, *start, max);
  // Taken from the piece itself and not from `max`, because pieceOf may have shortened it to a
  // character boundary.
  const qint64 end = *start + piece.size();
  const bool eof = end >= bytes.size();
  Json result{{"value", piece.toStdString()},
              {"eof", eof},
              {"next_cursor", eof ? "" : cursorFor("byte", end).toStdString()},
              {"byte_start", *start},
              {"byte_end", end},
              {"total_bytes", qint64(bytes.size())}};
  // Pieces are counted only while a fault is set, and refused requests do not count. With
  // faultAfter_ at 1 the first piece is intact and every later one is broken. The correct reply is
  // already complete here, and each fault alters only what it needs.
  if (fault_ != ChunkFault::none && ++piecesServed_ > faultAfter_) {
    switch (fault_) {
      case ChunkFault::shiftedRange:
        result["byte_start"] = *start - 10;
        result["byte_end"] = end - 10;
        break;
      case ChunkFault::repeatedCursor:
        result["eof"] = false;
        // The first request has no cursor to repeat, so it gets one that points at byte 0.
        result["next_cursor"] = cursor.isEmpty() ? cursorFor("byte", 0).toStdString() : cursor.toStdString();
        break;
      case ChunkFault::emptyPiece:
        result["value"] = "";
        result["eof"] = false;
        result["byte_end"] = *start;
        break;
      case ChunkFault::partialRange:
        result.erase("total_bytes");
        break;
      case ChunkFault::hugeTotal:
        result["total_bytes"] = qint64(67'108'865);
        break;
      case ChunkFault::notAMap:
        return Json(nullptr);
      case ChunkFault::none:
        break;
    }
  }
  return Json{{"result", result}};
}

}  // namespace nolu::dev
