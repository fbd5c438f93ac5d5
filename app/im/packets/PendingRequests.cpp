/*
 * Matches replies to the requests waiting for them. expect files a completer and a timer under the
 * reply kind's group and the request's seq; complete takes the key from an arriving frame and
 * shapes the payload with the kind's resolver. Reply, timeout and onDisconnected all end a waiter
 * through finish, which removes it before its completer runs. kReplyKinds drives all this: a kind
 * absent from it can be neither awaited nor completed.
 */
#include "im/packets/PendingRequests.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <array>

namespace nolu {
namespace {

using Resolve = RequestOutcome (*)(const Json& payload);

// One row of the reply table. `group` picks the waiter map, so kinds naming the same group share
// their seqs; `rule` says which JSON numbers may serve as a seq; `resolve` turns the payload into
// the outcome.
struct ReplyKind {
  const char* kind;
  const char* group;
  SeqRule rule;
  bool fastPath;
  Resolve resolve;
};

// The error a reply reports: its `error` when that is a non-empty text.
std::optional<QString> replyError(const Json& payload) {
  const Json& error = jsonField(payload, "error");
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
    return QString::fromStdString(error.get<std::string>());
  }
  return std::nullopt;
}

// Anything but an array gives [], and elements that are not objects are dropped: [{"id": 1}, 3,
// null] becomes [{"id": 1}].
Json listOfMaps(const Json& value) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

Json mapOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

RequestOutcome resolveFileList(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  Json value = Json::object();
  value["files"] = listOfMaps(jsonField(payload, "files"));
  // Copied only when they hold text, so a reader must expect either key to be missing, while
  // `files` is always there.
  for (const char* key : {"current_path", "machine_name"}) {
    const Json& text = jsonField(payload, key);
    if (text.is_string() && !text.get_ref<const std::string&>().empty()) value[key] = text;
  }
  return RequestOutcome::success(std::move(value));
}

// Both branches succeed, so an audit completer gets a failure outcome only from the timeout.
RequestOutcome resolveAudit(const Json& payload) {
  if (payload.is_object()) return RequestOutcome::success(payload);
  // Audit errors travel inside the map, so a malformed reply becomes one.
  Json value = Json::object();
  value["error_code"] = "AUDIT_INTERNAL";
  value["error_message"] = i18n("chat_audit_detail_response_malformed").toStdString();
  return RequestOutcome::success(std::move(value));
}

// Stricter than the list replies: without a folder object there is nothing to hand over, so the
// request fails.
RequestOutcome resolveCreateFolder(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  const Json& folder = jsonField(payload, "folder");
  if (!folder.is_object()) return RequestOutcome::failure(i18n("chat_agent_create_folder_no_folder"));
  return RequestOutcome::success(folder);
}

RequestOutcome resolveBindingsList(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  return RequestOutcome::success(listOfMaps(jsonField(payload, "bindings")));
}

RequestOutcome resolveNoValue(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  return RequestOutcome::success(Json());
}

RequestOutcome resolvePayloadMap(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  return RequestOutcome::success(mapOrEmpty(payload));
}

RequestOutcome resolveSkillRefresh(const Json& payload) {
  if (auto error = replyError(payload)) return RequestOutcome::failure(*error);
  // The whole toolbar reply: its reader applies it and takes the snapshot.
  return RequestOutcome::success(mapOrEmpty(payload));
}

// The audit kinds share one group: a waiter filed under audit_get_manifest_resp with seq 7 is also
// completed by an audit_list_spans_resp with seq 7, so their seqs must differ. A seq of 7.0 finds
// key 7 under SeqRule::Number and none under SeqRule::Int.
constexpr std::array<ReplyKind, 11> kReplyKinds{{
    {"agent_file_list_resp", "file_list", SeqRule::Number, true, &resolveFileList},
    {"audit_get_manifest_resp", "audit", SeqRule::Number, true, &resolveAudit},
    {"audit_list_spans_resp", "audit", SeqRule::Number, true, &resolveAudit},
    {"audit_get_content_chunk_resp", "audit", SeqRule::Number, true, &resolveAudit},
    {"agent_create_folder_resp", "create_folder", SeqRule::Int, true, &resolveCreateFolder},
    {"agent_session_bindings_list_resp", "bindings_list", SeqRule::Int, true, &resolveBindingsList},
    {"agent_skill_upload_resp", "skill_upload", SeqRule::Int, true, &resolveNoValue},
    {"agent_skill_enable_resp", "skill_enable", SeqRule::Int, true, &resolvePayloadMap},
    {"agent_skill_disable_resp", "skill_disable", SeqRule::Int, true, &resolvePayloadMap},
    {"agent_skill_refresh_resp", "skill_refresh", SeqRule::Number, true, &resolveSkillRefresh},
    {"agent_session_bind_resp", "session_bind", SeqRule::Int, false, &resolvePayloadMap},
}};

const ReplyKind* findReplyKind(const QString& kind) {
  for (const ReplyKind& entry : kReplyKinds) {
    if (kind == QLatin1String(entry.kind)) return &entry;
  }
  return nullptr;
}

}  // namespace

QString PendingRequests::disconnectedText() { return i18n("connection_disconnected"); }

bool PendingRequests::isFastReplyKind(const QString& kind) {
  const ReplyKind* entry = findReplyKind(kind);
  return entry && entry->fastPath;
}

// Creates the group on first use; the const overload only looks.
PendingRequests::WaiterMap* PendingRequests::groupFor(const QString& replyKind) {
  const ReplyKind* entry = findReplyKind(replyKind);
  return entry ? &groups_[QString::fromLatin1(entry->group)] : nullptr;
}

const PendingRequests::WaiterMap* PendingRequests::groupFor(const QString& replyKind) const {
  const ReplyKind* entry = findReplyKind(replyKind);
  if (!entry) return nullptr;
  auto it = groups_.find(QString::fromLatin1(entry->group));
  return it == groups_.end() ? nullptr : &it->second;
}

bool PendingRequests::expect(const QString& replyKind, qint64 seq, qint64 timeoutMs, const QString& timeoutText,
                             Completer done) {
  WaiterMap* group = groupFor(replyKind);
  if (!group) return false;
  Waiter& waiter = (*group)[seq];
  waiter.done = std::move(done);
  // The callback keeps the group's address, so a group must stay in place while a timer can fire.
  // It looks the seq up again, because an iterator would dangle once the waiter is finished.
  waiter.timeout = clock_.singleShot(timeoutMs, [group, seq, timeoutText] {
    auto it = group->find(seq);
    if (it != group->end()) finish(*group, it, RequestOutcome::failure(timeoutText));
  });
  return true;
}

// The completer is moved out and the entry erased before it runs, so it may call expect on the
// same group again. `it` is invalid afterwards.
void PendingRequests::finish(WaiterMap& group, WaiterMap::iterator it, const RequestOutcome& outcome) {
  Completer done = std::move(it->second.done);
  // The timer may be the one firing right now: let it finish before it goes.
  std::unique_ptr<Timer> timer = std::move(it->second.timeout);
  group.erase(it);
  cancelTimer(timer);
  if (done) done(outcome);
}

bool PendingRequests::complete(const QString& replyKind, const Json& frame) {
  const ReplyKind* entry = findReplyKind(replyKind);
  WaiterMap* group = groupFor(replyKind);
  if (!entry || !group) return false;
  const Json& rawSeq = jsonField(frame, "seq");
  std::optional<qint64> key = replySeqKey(rawSeq, entry->rule);
  // A seq that gives no key is treated like one nobody waits for, such as that of a reply arriving
  // after its timeout.
  auto it = key ? group->find(*key) : group->end();
  if (it == group->end()) {
    if (replyKind == QLatin1String("agent_file_list_resp")) {
      diagnosticLog(QStringLiteral("[file-list-diag] front !! resp dropped: no pending match for seq=%1 (type=%2)")
                        .arg(jsonTextForm(rawSeq), QString::fromLatin1(rawSeq.type_name())));
    }
    return false;
  }
  const RequestOutcome outcome = entry->resolve(jsonField(frame, "payload"));
  finish(*group, it, outcome);
  return true;
}

// File list waiters get a success with no files, the other groups named here a failure. Waiters in
// audit, bindings_list and skill_refresh stay and end by reply or timeout.
void PendingRequests::onDisconnected() {
  const RequestOutcome emptyList = RequestOutcome::success(Json{{"files", Json::array()}});
  const RequestOutcome gone = RequestOutcome::failure(disconnectedText());
  const std::pair<const char*, const RequestOutcome*> cleared[] = {
      {"file_list", &emptyList}, {"create_folder", &gone}, {"skill_upload", &gone},
      {"skill_enable", &gone},   {"skill_disable", &gone}, {"session_bind", &gone},
  };
  for (const auto& [name, outcome] : cleared) {
    // The loop starts from begin() each round, because finish erases the entry and the completer
    // may change the group; a waiter it adds there is ended too.
    WaiterMap& group = groups_[QString::fromLatin1(name)];
    while (!group.empty()) finish(group, group.begin(), *outcome);
  }
}

int PendingRequests::pendingCount() const {
  int n = 0;
  for (const auto& [name, group] : groups_) n += int(group.size());
  return n;
}

// Asks by group: an audit seq awaited under one audit kind is pending under the others too.
bool PendingRequests::isPending(const QString& replyKind, qint64 seq) const {
  const WaiterMap* group = groupFor(replyKind);
  return group && group->count(seq) > 0;
}

}  // namespace nolu
