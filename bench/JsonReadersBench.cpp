// The lenient readers over one inbound push_msg frame: how much reading every
// field costs next to parsing the frame at all.
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using nolu::Json;

// A realistic frame (about 1.5 KB, 30 payload fields), with the value types
// varying as they do on the wire: numbers as text, flags as 0/1 or words,
// times in seconds and in milliseconds.
const std::string& pushMsgFrame() {
  // A function-local static is built on the first call only, so every benchmark shares one string.
  // Each of them takes it before its timed loop, which keeps the construction out of the figures.
  static const std::string text = R"({
  "cmd": "push_msg",
  "seq": 1718000000123,
  "payload": {
    "msg_id": "m_01HZX3V7Q4N8K2J6R5T9W0Y1A2",
    "session_id": "s_01HZX3TZ1M4P7Q9R2S5T8V0W3X",
    "sender_id": "u_7f3a9c2e",
    "sender_type": "2",
    "sender_nickname": "Research agent",
    "sender_avatar": "https://cdn.example.invalid/avatars/7f3a9c2e.png",
    "msg_type": 1,
    "content": "Here is the summary you asked for: the build went green after the cache fix, and the three flaky suites now pass 50 runs in a row. 下一步：合并分支。",
    "extra": {"mention_user_ids": ["u_1", "u_2"], "audit": "1", "speaker_user_id": "u_7f3a9c2e"},
    "created_at": 1718000000,
    "updated_at": "1718000000456",
    "inbox_seq": "40211",
    "client_msg_id": "2f1e7c1a-8f7b-4b8e-9a3c-1d2e3f4a5b6c",
    "status": "success",
    "agent_delivery_status": "delivered",
    "quoted_message_id": "",
    "visible_to": ["u_1", "u_2", "u_3"],
    "is_deleted": 0,
    "is_revoked": "false",
    "is_pinned": true,
    "is_muted": "0",
    "pinned_at": 1717999000,
    "unread_count": "3",
    "session_type": "group",
    "title": "  Release planning  ",
    "peer_type": 2.0,
    "member_count": "12",
    "stream": false,
    "thinking": "no",
    "priority": " 5 "
  }
})";
  return text;
}

// Reads every payload field the way a message parser does.
void readAllFields(const Json& frame, benchmark::State& state) {
  const Json& p = nolu::jsonField(frame, "payload");
  // The two totals exist only to consume what the readers return; their values mean nothing.
  qint64 sum = 0;
  qsizetype chars = 0;
  // Keys are grouped by the reader they need, not by their order in the frame, and each read
  // includes the key lookup. A field added to the frame is measured only once it is also listed in
  // one of these groups.
  for (const char* key :
       {"msg_id", "session_id", "sender_id", "sender_nickname", "sender_avatar", "content", "client_msg_id", "status",
        "agent_delivery_status", "quoted_message_id", "session_type", "title"}) {
    chars += nolu::trimmedText(nolu::jsonField(p, key)).size();
  }
  for (const char* key :
       {"sender_type", "msg_type", "inbox_seq", "unread_count", "peer_type", "member_count", "priority"}) {
    sum += nolu::readJsonInt(nolu::jsonField(p, key));
  }
  for (const char* key : {"created_at", "updated_at", "pinned_at"}) {
    // Times pass through two steps, integer reading and then normalizing, because the frame mixes
    // forms: created_at is a number in seconds, updated_at is text in milliseconds.
    sum += nolu::normalizeEpochMillis(nolu::readJsonInt(nolu::jsonField(p, key)));
  }
  for (const char* key : {"is_deleted", "is_revoked", "is_pinned", "is_muted", "stream"}) {
    // A flag adds 0 or 1 to the total. The five keys cover the forms 0, "false", true, "0" and
    // false.
    sum += nolu::readJsonBool(nolu::jsonField(p, key));
  }
  sum += nolu::parseBoolLoose(nolu::jsonField(p, "thinking"));
  // The two nested reads run only when extra is an object; otherwise the pass would do less work
  // than the field counter claims.
  if (auto extra = nolu::asJsonObject(nolu::jsonField(p, "extra"))) {
    sum += nolu::readJsonBool(nolu::jsonField(*extra, "audit"));
    chars += nolu::trimmedText(nolu::jsonField(*extra, "speaker_user_id")).size();
  }
  for (const auto& id : nolu::jsonField(p, "visible_to")) chars += nolu::trimmedText(id).size();
  sum += nolu::readJsonInt(nolu::jsonField(frame, "seq"));
  // Without these sinks the compiler could see that the totals are unused and drop the reads being
  // measured.
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(chars);
  (void)state;
}

void BM_RawNlohmannParse(benchmark::State& state) {
  const std::string& text = pushMsgFrame();
  for (auto _ : state) {
    // The value is created and destroyed inside the loop, so freeing the tree is part of the
    // measured cost.
    Json value = Json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RawNlohmannParse);

// Our parse: the nesting guard plus the parse, without exceptions on bad text.
void BM_ParseJsonObject(benchmark::State& state) {
  const std::string& text = pushMsgFrame();
  for (auto _ : state) {
    auto value = nolu::parseJsonObject(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseJsonObject);

void BM_ReadEveryField(benchmark::State& state) {
  // Parsed once, before the loop, so only the readers are timed.
  const Json frame = Json::parse(pushMsgFrame());
  for (auto _ : state) readAllFields(frame, state);
  // Kept by hand: the 30 payload fields plus seq. extra and visible_to count once each, though
  // several values are read from them.
  state.counters["fields"] = 31;
}
BENCHMARK(BM_ReadEveryField);

void BM_ParseAndReadEveryField(benchmark::State& state) {
  const std::string& text = pushMsgFrame();
  for (auto _ : state) {
    auto frame = nolu::parseJsonObject(text);
    // Reading straight after parsing gives the whole cost per frame, to set beside the separate
    // parse and read figures.
    readAllFields(*frame, state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndReadEveryField);

}  // namespace
