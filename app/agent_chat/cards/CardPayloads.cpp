/*
 * Turns a card's JSON payload into the typed record of its kind, or into nothing when the payload
 * breaks that kind's rules. readCardRecord picks a reader by type; the reader pulls its fields
 * through the small helpers at the top and checks the required ones, then lift wraps the struct
 * into the ChatCardRecord variant. Many structs are filled by position, so a reader's field order
 * must follow the declaration in the header. The decision and status word lists near the end serve
 * these readers, and toPayload goes the other way, from struct to JSON.
 */
#include "agent_chat/cards/CardPayloads.h"

#include "core/json/JsonReaders.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace nolu {
namespace {

// A text field: absent and null read as "", anything else as its text form,
// trimmed.
QString field(const Json& payload, const char* key) { return trimmedText(jsonField(payload, key)); }

// Only the JSON value true is true: the text "true" is not.
bool flag(const Json& payload, const char* key) {
  // The type test has to come first: get<bool>() on any other JSON type throws.
  const Json& v = jsonField(payload, key);
  return v.is_boolean() && v.get<bool>();
}

// None stands for a missing number as well as an unreadable one, so each caller picks its own
// default: the approval reader keeps the none, the question reader falls back to 0 or to a running
// number.
std::optional<qint64> intField(const Json& payload, const char* key) { return readCardInt(jsonField(payload, key)); }

void addText(Json& out, const char* key, const QString& value) { out[key] = value.toStdString(); }

std::optional<UserProfileCard> readUserProfile(const Json& p) {
  UserProfileCard c{field(p, "user_id"), field(p, "nickname"), field(p, "avatar_url"), 1};
  if (c.user_id.isEmpty() || c.nickname.isEmpty()) return std::nullopt;
  // Absent and null differ here: without the key the type stays 1, while a null, a 3 or any other
  // unusable value refuses the whole card.
  if (p.is_object() && p.contains("peer_type")) {
    const auto type = cardPeerTypeOf(jsonField(p, "peer_type"));
    if (!type) return std::nullopt;
    c.peer_type = *type;
  }
  return c;
}

std::optional<ConversationCard> readConversation(const Json& p) {
  ConversationCard c{field(p, "session_id"), field(p, "session_type"),  field(p, "title"),
                     field(p, "peer_id"),    field(p, "peer_nickname"), field(p, "avatar_url")};
  if (c.session_id.isEmpty() || c.title.isEmpty()) return std::nullopt;
  // The match is exact and case-sensitive, so "Group" makes no card. The peer fields are not
  // required, not even for a private conversation.
  if (c.session_type != QLatin1String("group") && c.session_type != QLatin1String("private")) return std::nullopt;
  return c;
}

std::optional<ExecApprovalCard> readExecApproval(const Json& p) {
  ExecApprovalCard c;
  c.approval_id = field(p, "approval_id");
  c.approval_slug = field(p, "approval_slug");
  c.approval_command_id = field(p, "approval_command_id");
  c.command = field(p, "command");
  c.host = field(p, "host");
  c.node_id = field(p, "node_id");
  c.cwd = field(p, "cwd");
  c.warning_text = field(p, "warning_text");
  c.expires_in_seconds = intField(p, "expires_in_seconds");
  c.expires_at_ms = intField(p, "expires_at_ms");
  // Four fields are required. The others may be empty or none, and a view must cope with that.
  if (c.approval_id.isEmpty() || c.approval_slug.isEmpty() || c.command.isEmpty() || c.host.isEmpty())
    return std::nullopt;
  const Json& allowed = jsonField(p, "allowed_decisions");
  // A comma-separated text is refused at this point. Links that carry one have to go through
  // normalizeCardQueryPayload first, which makes the array.
  if (!allowed.is_array()) return std::nullopt;
  // Bad entries are dropped one by one, and the order sent is kept: ["allow", "maybe", "allow"]
  // gives just "allow", while ["maybe"] leaves nothing and so makes no card.
  for (const Json& v : allowed) {
    const QString d = trimmedText(v);
    if (isValidApprovalDecision(d) && !c.allowed_decisions.contains(d)) c.allowed_decisions.append(d);
  }
  if (c.allowed_decisions.isEmpty()) return std::nullopt;
  const Json& commands = jsonField(p, "decision_commands");
  // The commands are optional: a missing or wrongly typed value leaves the list empty and does not
  // refuse the card. Keys are checked for their form only, not against allowed_decisions.
  if (commands.is_object()) {
    for (auto it = commands.begin(); it != commands.end(); ++it) {
      const QString key = QString::fromStdString(it.key()).trimmed();
      const QString value = trimmedText(it.value());
      if (!isValidApprovalDecision(key) || value.isEmpty()) continue;
      // Keys that differ in the JSON can be equal once trimmed, such as "deny" and " deny". The
      // later one replaces the value but keeps the place of the first, so no decision is listed
      // twice.
      auto same = std::find_if(c.decision_commands.begin(), c.decision_commands.end(),
                               [&](const auto& e) { return e.first == key; });
      if (same != c.decision_commands.end())
        same->second = value;
      else
        c.decision_commands.append({key, value});
    }
  }
  return c;
}

std::optional<ExecStatusCard> readExecStatus(const Json& p) {
  ExecStatusCard c{field(p, "status"),
                   field(p, "summary"),
                   field(p, "detail_text"),
                   field(p, "approval_id"),
                   field(p, "approval_command_id"),
                   field(p, "host"),
                   field(p, "node_id"),
                   field(p, "session_id"),
                   field(p, "reason"),
                   field(p, "decision"),
                   field(p, "resolved_by_id"),
                   field(p, "command"),
                   field(p, "exit_label"),
                   field(p, "channel_label"),
                   field(p, "warning_text")};
  // An unknown status refuses the card, so a new status has to be added to isKnownExecStatus
  // before its cards can appear.
  if (!isKnownExecStatus(c.status) || c.summary.isEmpty()) return std::nullopt;
  return c;
}

std::optional<ToolExecutionCardData> readToolExecution(const Json& p) {
  ToolExecutionCardData c{field(p, "summary_text"), field(p, "detail_text")};
  if (c.summary_text.isEmpty()) return std::nullopt;
  return c;
}

std::optional<ToolExecutionGroupCard> readToolExecutionGroup(const Json& p) {
  const Json& children = jsonField(p, "children");
  if (!children.is_array()) return std::nullopt;
  ToolExecutionGroupCard c;
  // A child that is no object or has no summary is skipped without harm to the others. Only a
  // group with no child left is refused, which keeps latest() valid, since it takes the last
  // element without a check.
  for (const Json& child : children) {
    if (!child.is_object()) continue;
    if (auto tool = readToolExecution(child)) c.children.append(*tool);
  }
  if (c.children.isEmpty()) return std::nullopt;
  return c;
}

std::optional<EggInstallStatusCard> readEggInstallStatus(const Json& p) {
  EggInstallStatusCard c{field(p, "install_id"), field(p, "status"),      field(p, "summary"),
                         field(p, "step"),       field(p, "detail_text"), field(p, "target_agent_id"),
                         field(p, "error_code"), field(p, "error_msg")};
  if (c.install_id.isEmpty() || c.summary.isEmpty() || !isKnownEggInstallStatus(c.status)) return std::nullopt;
  return c;
}

std::optional<AgentStatusCard> readAgentStatus(const Json& p) {
  AgentStatusCard c{field(p, "category"),    field(p, "status"),       field(p, "summary"),
                    field(p, "detail_text"), field(p, "reference_id"), field(p, "card_instance_id")};
  // Unlike the exec and install cards, the status is free text here: it must not be empty, but no
  // list limits it.
  if (c.category.isEmpty() || c.status.isEmpty() || c.summary.isEmpty()) return std::nullopt;
  return c;
}

std::optional<AgentQuestionCard> readAgentQuestion(const Json& p) {
  AgentQuestionCard c;
  c.request_id = field(p, "request_id");
  if (c.request_id.isEmpty()) return std::nullopt;
  const Json& questions = jsonField(p, "questions");
  // The array is demanded before the mode is known, so a "url" card needs one too, although its
  // contents are not read.
  if (!questions.is_array()) return std::nullopt;
  const Json& mode = jsonField(p, "mode");
  // Only an absent or null mode becomes "form". An empty text stays empty, and is then handled
  // like every mode that is not "url".
  c.mode = mode.is_null() ? QStringLiteral("form") : trimmedText(mode).toLower();
  c.message = field(p, "message");
  c.url = field(p, "url");
  c.open_url_label = field(p, "open_url_label");
  c.footer_text = field(p, "footer_text");
  c.submitted_answer = field(p, "submitted_answer");
  c.submitted_accept_text = field(p, "submitted_accept_text");
  c.submitted_cancel_text = field(p, "submitted_cancel_text");
  c.expires_at = intField(p, "expires_at").value_or(0);
  // Returning before the loop keeps questions empty in this mode; the url then takes their place
  // as the required content.
  if (c.isUrlMode()) return c.url.isEmpty() ? std::nullopt : std::optional<AgentQuestionCard>(c);
  for (const Json& q : questions) {
    if (!q.is_object()) continue;
    AgentQuestionItem item;
    item.header = field(q, "header");
    item.prompt = field(q, "prompt");
    // A skipped item does not use up a number.
    if (item.header.isEmpty() || item.prompt.isEmpty()) continue;
    // The fallback number counts the questions kept so far: if the first of three is skipped and
    // none brings an index, the second gets 1 and the third 2. An index that was sent is taken as
    // it is, with no check for repeats.
    item.index = intField(q, "index").value_or(c.questions.size() + 1);
    item.field_key = field(q, "field_key");
    const Json& options = jsonField(q, "options");
    if (options.is_array()) {
      for (const Json& o : options) {
        const QString text = trimmedText(o);
        if (!text.isEmpty()) item.options.append(text);
      }
    }
    item.multi_select = flag(q, "multi_select");
    c.questions.append(item);
  }
  if (c.questions.isEmpty()) return std::nullopt;
  return c;
}

std::optional<AgentPairingCard> readAgentPairing(const Json& p) {
  AgentPairingCard c{field(p, "pairing_code"), field(p, "instruction_text"), field(p, "command_hint")};
  if (c.pairing_code.isEmpty()) return std::nullopt;
  // The plug-in's own command line, its placeholder as it stands.
  if (c.command_hint.isEmpty()) c.command_hint = QStringLiteral("/nolu access pair <code>");
  return c;
}

std::optional<AgentOpenSessionCardData> readAgentOpenSession(const Json& p) {
  AgentOpenSessionCardData c{field(p, "card_instance_id"), field(p, "summary_text"), field(p, "detail_text"),
                             field(p, "initial_cwd"), field(p, "submitted_path")};
  // One of the four texts is enough. A card_instance_id alone is not, as it gives a view nothing
  // to show.
  if (c.summary_text.isEmpty() && c.detail_text.isEmpty() && c.initial_cwd.isEmpty() && c.submitted_path.isEmpty())
    return std::nullopt;
  return c;
}

// Has no required field and so cannot fail, which is why it returns a plain struct and
// readCardRecord does not pass it through lift.
CallOwnerCard readCallOwner(const Json& p) {
  CallOwnerCard c{field(p, "agent_name"), field(p, "session_id"), 0};
  const Json& ts = jsonField(p, "ts");
  if (ts.is_number_integer()) {
    c.ts = ts.get<qint64>();
  } else if (!ts.is_null()) {
    // Decimal digits only: a fraction such as 17.5 reads 0.
    bool ok = false;
    // Stricter than readCardInt: the text "0x10" reads 0 here, and "1700" reads 1700. An
    // unreadable time becomes 0 and the card stays.
    const qint64 parsed = jsonTextForm(ts).trimmed().toLongLong(&ok, 10);
    c.ts = ok ? parsed : 0;
  }
  return c;
}

std::optional<ThinkingCard> readThinking(const Json& p) {
  ThinkingCard c{field(p, "content")};
  if (c.content.isEmpty()) return std::nullopt;
  return c;
}

std::optional<ProgressCard> readProgress(const Json& p) {
  ProgressCard c{field(p, "label"), std::nullopt};
  if (c.label.isEmpty()) return std::nullopt;
  // An unreadable percent leaves none and keeps the card. The value is not clamped, so 140 stays
  // 140 until it is shown.
  if (p.is_object() && p.contains("percent")) c.percent = readCardInt(jsonField(p, "percent"));
  return c;
}

// Passes none through and moves a record into the variant. T alone selects the alternative, so
// each kind needs a struct type of its own.
template <typename T>
std::optional<ChatCardRecord> lift(std::optional<T> record) {
  if (!record) return std::nullopt;
  return ChatCardRecord(std::move(*record));
}

}  // namespace

Json UserProfileCard::toPayload() const {
  Json out = Json::object();
  addText(out, "user_id", user_id);
  // Anything but 2 is written as 1, so cardPeerTypeOf accepts the value when the link is read
  // back.
  out["peer_type"] = peer_type == 2 ? 2 : 1;
  addText(out, "nickname", nickname);
  addText(out, "avatar_url", avatar_url);
  return out;
}

// Empty texts are written as well; buildCardLink is what leaves them out of the link.
Json ConversationCard::toPayload() const {
  Json out = Json::object();
  addText(out, "session_id", session_id);
  addText(out, "session_type", session_type);
  addText(out, "title", title);
  addText(out, "peer_id", peer_id);
  addText(out, "peer_nickname", peer_nickname);
  addText(out, "avatar_url", avatar_url);
  return out;
}

std::optional<qint64> readCardInt(const Json& value) { return readJsonIntValue(value); }

std::optional<int> cardPeerTypeOf(const Json& value) {
  const auto type = readCardInt(value);
  // The range is checked before narrowing: 4294967297 cast to int first would usually turn into 1
  // and pass.
  if (type && (*type == 1 || *type == 2)) return int(*type);
  return std::nullopt;
}

bool isValidApprovalDecision(const QString& decision) {
  // Decimal digits only: \d would also take other scripts' digits.
  static const QRegularExpression rule(QStringLiteral("^allow-rule:[0-9]+$"));
  // The whole text must match, in lower case and already trimmed, as the callers above pass it:
  // "allow-rule:12" is valid, "allow-rule:" and "Allow" are not.
  return decision == QLatin1String("allow") || decision == QLatin1String("allow-once") ||
         decision == QLatin1String("allow-always") || decision == QLatin1String("deny") ||
         rule.match(decision).hasMatch();
}

bool isApprovalOutcomeStatus(const QString& status) {
  // These are statuses, not decisions: "resolved-allow-rule" carries no rule number, unlike the
  // decision "allow-rule:12".
  static const QSet<QString> outcomes{QStringLiteral("approval-expired"),      QStringLiteral("approval-forwarded"),
                                      QStringLiteral("approval-unavailable"),  QStringLiteral("resolved-allow-once"),
                                      QStringLiteral("resolved-allow-always"), QStringLiteral("resolved-allow-rule"),
                                      QStringLiteral("resolved-deny")};
  return outcomes.contains(status);
}

bool isKnownExecStatus(const QString& status) {
  return isApprovalOutcomeStatus(status) || status == QLatin1String("running") || status == QLatin1String("finished") ||
         status == QLatin1String("denied");
}

bool isKnownEggInstallStatus(const QString& status) {
  return status == QLatin1String("running") || status == QLatin1String("success") || status == QLatin1String("failed");
}

std::optional<ChatCardRecord> readCardRecord(ChatMessageCardType type, const Json& payload) {
  using T = ChatMessageCardType;
  // A new kind needs a case here, a struct in the variant at the same position as its enum value,
  // and a name in kCardKindNames.
  switch (type) {
    case T::userProfile:
      return lift(readUserProfile(payload));
    case T::conversation:
      return lift(readConversation(payload));
    case T::execApproval:
      return lift(readExecApproval(payload));
    case T::execStatus:
      return lift(readExecStatus(payload));
    case T::toolExecution:
      return lift(readToolExecution(payload));
    case T::toolExecutionGroup:
      return lift(readToolExecutionGroup(payload));
    case T::eggInstallStatus:
      return lift(readEggInstallStatus(payload));
    case T::agentStatus:
      return lift(readAgentStatus(payload));
    case T::agentQuestion:
      return lift(readAgentQuestion(payload));
    case T::agentPairing:
      return lift(readAgentPairing(payload));
    case T::agentOpenSession:
      return lift(readAgentOpenSession(payload));
    case T::callOwner:
      return ChatCardRecord(readCallOwner(payload));
    case T::thinking:
      return lift(readThinking(payload));
    case T::progress:
      return lift(readProgress(payload));
  }
  // Reached only by a type value that no case covers; it makes no card.
  return std::nullopt;
}

}  // namespace nolu
