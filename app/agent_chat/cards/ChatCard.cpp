#include "agent_chat/cards/ChatCard.h"

#include "agent_chat/cards/CardTexts.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/text/PercentCodec.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>

namespace nolu {
namespace {

const QLatin1String kCardPrefix("nolu://card/");

// The position of a name is the numeric value of its enum entry, so the order must follow
// ChatMessageCardType. "agent_question_reply" is not listed, so such a link does not parse as a
// card.
const std::array<const char*, 14> kCardKindNames = {
    "user_profile",         "conversation",       "exec_approval", "exec_status",    "tool_execution",
    "tool_execution_group", "egg_install_status", "agent_status",  "agent_question", "agent_pairing",
    "agent_open_session",   "call_owner",         "thinking",      "progress"};

// Blanks as ECMAScript's \s knows them (the markdown card line is written
// with \s in mind); QRegularExpression's \s misses some of them.
#define NOLU_CARD_BLANKS \
  "\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}"

// Group 1 is the title, group 2 the link. The title is matched greedily and across line breaks, so
// it may hold brackets itself, while the link ends at the first blank or closing parenthesis. The
// pattern is built once and reused.
const QRegularExpression& cardLinkLinePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^[" NOLU_CARD_BLANKS "]*\\[(.*)\\]\\((nolu://card/[^)" NOLU_CARD_BLANKS "]+)\\)[" NOLU_CARD_BLANKS
                     "]*$"),
      QRegularExpression::DotMatchesEverythingOption);
  return pattern;
}

#undef NOLU_CARD_BLANKS

// One of the blanks above.
bool isCardBlank(char16_t c) {
  // Has to cover the same characters as the macro above: one missing here would make
  // mayBeCardLinkLine turn away text the pattern accepts. The first range, tab to carriage return,
  // is the macro's first five entries.
  return (c >= u'\t' && c <= u'\r') || c == u' ' || c == 0x00a0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

// What every text the card line pattern matches has: "[" first and ")" last
// but for blanks, and "](nolu://card/" between. Most texts fail it at once;
// the pattern decides the rest.
bool mayBeCardLinkLine(const QString& text) {
  qsizetype first = 0;
  // Signed on purpose: for an empty text this is -1, neither loop runs, and the test below fails
  // before it indexes anything.
  qsizetype last = text.size() - 1;
  while (first <= last && isCardBlank(text[first].unicode())) ++first;
  while (last >= first && isCardBlank(text[last].unicode())) --last;
  // May let through text that the pattern then refuses, but must not refuse text the pattern would
  // take.
  return last > first && text[first] == u'[' && text[last] == u')' &&
         text.indexOf(QLatin1String("](nolu://card/"), first) >= 0;
}

bool isListOrMap(const Json& v) { return v.is_array() || v.is_object(); }

// The form-decoded parameters of a URI query, the last occurrence of a key
// winning; none when an escape does not decode to UTF-8.
std::optional<QHash<QString, QString>> strictFormQuery(const QString& query) {
  QHash<QString, QString> out;
  if (query.isEmpty()) return out;
  for (const QString& piece : query.split(QLatin1Char('&'))) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    const auto key = decodeFormComponent(eq < 0 ? QStringView(piece) : QStringView(piece).left(eq));
    // A piece without "=" is a key with an empty value.
    const auto value = decodeFormComponent(eq < 0 ? QStringView() : QStringView(piece).mid(eq + 1));
    if (!key || !value) return std::nullopt;
    // insert replaces an earlier value, so a=1&a=2 gives 2. parseCardQuery does the opposite and
    // keeps the first.
    out.insert(*key, *value);
  }
  return out;
}

}  // namespace

QString ChatMessageCard::text(const char* key) const { return trimmedText(jsonField(data, key)); }

bool CardQuery::contains(const QString& key) const {
  return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.first == key; });
}

// Returns an empty text for a missing key and for an empty value alike; contains tells the two
// apart.
QString CardQuery::value(const QString& key) const {
  for (const auto& [k, v] : items) {
    if (k == key) return v;
  }
  return QString();
}

std::optional<ChatMessageCardType> cardTypeOfName(const QString& name) {
  for (std::size_t i = 0; i < kCardKindNames.size(); ++i) {
    if (name == QLatin1String(kCardKindNames[i])) return ChatMessageCardType(int(i));
  }
  return std::nullopt;
}

QString cardNameOfType(ChatMessageCardType type) {
  const auto i = std::size_t(type);
  // The bound check makes an out-of-range type an empty name instead of a read past the table.
  return i < kCardKindNames.size() ? QLatin1String(kCardKindNames[i]) : QString();
}

QString decodeCardComponent(const QString& component) { return decodePercentLenient(component); }

CardQuery parseCardQuery(const QString& query) {
  CardQuery out;
  if (query.isEmpty()) return out;
  QString q = query;
  // Links copied out of HTML keep working.
  q.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  // Splitting comes before decoding, so an escaped separator stays inside its value: a=1%262 gives
  // a the value "1&2". Only the first "=" of a piece separates, and later ones belong to the
  // value.
  for (const QString& piece : q.split(QLatin1Char('&'))) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    const QString rawKey = eq < 0 ? piece : piece.left(eq);
    if (rawKey.isEmpty()) continue;
    const QString key = decodeCardComponent(rawKey).trimmed();
    // Compared after decoding, so "a" and "%61" are the same key and the first one wins. The key
    // is trimmed, the value is not.
    if (key.isEmpty() || out.contains(key)) continue;
    out.items.append({key, eq < 0 ? QString() : decodeCardComponent(piece.mid(eq + 1))});
  }
  return out;
}

std::optional<CardLinkParts> splitCardLink(const QString& text) {
  if (text.size() <= kCardPrefix.size()) return std::nullopt;
  if (!text.startsWith(kCardPrefix, Qt::CaseInsensitive)) return std::nullopt;
  QString rest = text.mid(kCardPrefix.size());
  const qsizetype hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) rest = rest.left(hash);
  if (rest.isEmpty()) return std::nullopt;
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  const QString kindPart = (q < 0 ? rest : rest.left(q)).trimmed();
  if (kindPart.isEmpty()) return std::nullopt;
  // Trimmed once more because decoding can bring out blanks: a kind of "%20" ends up empty and is
  // refused.
  const QString kind = decodeCardComponent(kindPart).trimmed();
  if (kind.isEmpty()) return std::nullopt;
  return CardLinkParts{kind, parseCardQuery(q < 0 ? QString() : rest.mid(q + 1))};
}

Json normalizeCardQueryPayload(ChatMessageCardType type, Json payload) {
  // A plain query carries only texts, but readExecApproval wants an array, so "allow, deny"
  // becomes ["allow", "deny"]. The other kinds need no such step.
  if (type != ChatMessageCardType::execApproval) return payload;
  const QString decisions = trimmedText(jsonField(payload, "allowed_decisions"));
  // Left as it is, for readExecApproval to refuse. A text of commas alone becomes an empty array
  // and meets the same end.
  if (decisions.isEmpty()) return payload;
  Json list = Json::array();
  for (const QString& d : decisions.split(QLatin1Char(','))) {
    if (!d.trimmed().isEmpty()) list.push_back(d.trimmed().toStdString());
  }
  payload["allowed_decisions"] = std::move(list);
  return payload;
}

std::optional<ChatMessageCard> buildCardPayload(ChatMessageCardType type, const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto record = readCardRecord(type, payload);
  if (!record) return std::nullopt;
  // The raw payload is kept beside the record, so text() can also reach keys that the typed struct
  // does not hold.
  return ChatMessageCard{type, payload, std::move(*record)};
}

std::optional<ChatMessageCard> parseCardLinkMessage(const QString& link) {
  const auto parts = splitCardLink(link.trimmed());
  if (!parts) return std::nullopt;
  const auto type = cardTypeOfName(parts->kind);
  if (!type) return std::nullopt;
  // Tests for the key, not for a value: a link with an empty "d" makes no card and does not fall
  // back to its other parameters.
  if (parts->query.contains(QStringLiteral("d"))) {
    // The JSON form: every other parameter is ignored.
    const auto value = tryParseJson(parts->query.value(QStringLiteral("d")).toStdString());
    if (!value || !value->is_object()) return std::nullopt;
    return buildCardPayload(*type, *value);
  }
  Json payload = Json::object();
  // Every value arrives as text, so percent=40 is the text "40" and relies on readCardInt to
  // become a number.
  for (const auto& [key, value] : parts->query.items) payload[key.toStdString()] = value.toStdString();
  return buildCardPayload(*type, normalizeCardQueryPayload(*type, std::move(payload)));
}

std::optional<ChatMessageCard> parseChatMessageCard(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Both tests here are case-sensitive, unlike the split of a bare link.
  if (trimmed.startsWith(kCardPrefix)) return parseCardLinkMessage(trimmed);
  // A cheap test that spares ordinary messages the regular expression.
  if (!mayBeCardLinkLine(trimmed)) return std::nullopt;
  const auto match = cardLinkLinePattern().match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  // The title in group 1 is dropped; the card is read from its link alone.
  const QString link = match.captured(2).trimmed();
  if (link.isEmpty()) return std::nullopt;
  return parseCardLinkMessage(link);
}

bool isActionableCardType(ChatMessageCardType type) {
  return type == ChatMessageCardType::execApproval || type == ChatMessageCardType::agentQuestion ||
         type == ChatMessageCardType::agentOpenSession;
}

QString buildCardLink(ChatMessageCardType type, const Json& payload) {
  QString link = kCardPrefix + cardNameOfType(type);
  if (!payload.is_object()) return link;
  // A flat query cannot hold a list or an object, so a single nested value moves the whole payload
  // into the "d" parameter as JSON, the form parseCardLinkMessage looks for first.
  if (std::any_of(payload.begin(), payload.end(), [](const Json& v) { return isListOrMap(v); })) {
    return link + QStringLiteral("?d=") + encodeUriComponent(jsonText(payload));
  }
  QStringList params;
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    // Nulls and empty texts are left out, as the readers take an absent text for "" anyway; 0 and
    // false are written. {"label": "Build", "percent": 40, "note": ""} gives
    // "?label=Build&percent=40".
    if (it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) continue;
    params.append(encodeFormComponent(QString::fromStdString(it.key())) + QLatin1Char('=') +
                  encodeFormComponent(jsonTextForm(*it)));
  }
  if (!params.isEmpty()) link += QLatin1Char('?') + params.join(QLatin1Char('&'));
  return link;
}

namespace {

// The type must be the kind that Card stands for, as nothing here compares them. The card is
// assembled directly, without buildCardPayload, so its fields are not validated;
// buildConversationCard does that before it calls.
template <typename Card>
OutgoingCardMessage markdownLinkOf(ChatMessageCardType type, const Card& card) {
  const Json payload = card.toPayload();
  const ChatMessageCard whole{type, payload, card};
  return OutgoingCardMessage{QStringLiteral("[") + cardPreviewLine(whole) + QStringLiteral("](") +
                             buildCardLink(type, payload) + QLatin1Char(')')};
}

}  // namespace

OutgoingCardMessage cardMarkdownLink(const UserProfileCard& card) {
  return markdownLinkOf(ChatMessageCardType::userProfile, card);
}

OutgoingCardMessage cardMarkdownLink(const ConversationCard& card) {
  return markdownLinkOf(ChatMessageCardType::conversation, card);
}

CardWriteResult<OutgoingCardMessage> buildConversationCard(const QString& sessionId, const QString& sessionType,
                                                           const QString& title, const QString& peerId,
                                                           const QString& peerNickname, const QString& avatarUrl) {
  // Trimming comes first, so an argument made of blanks counts as empty. The checks below mirror
  // readConversation and have to change with it, or links would be written that do not read back.
  // The first failing check decides which argument is reported: id, title, then type.
  const ConversationCard card{sessionId.trimmed(), sessionType.trimmed(),  title.trimmed(),
                              peerId.trimmed(),    peerNickname.trimmed(), avatarUrl.trimmed()};
  const QString empty = QStringLiteral("must not be empty");
  if (card.session_id.isEmpty()) return CardArgumentError{QStringLiteral("sessionId"), empty};
  if (card.title.isEmpty()) return CardArgumentError{QStringLiteral("title"), empty};
  if (card.session_type != QLatin1String("group") && card.session_type != QLatin1String("private"))
    return CardArgumentError{QStringLiteral("sessionType"), QStringLiteral("must be group or private")};
  return cardMarkdownLink(card);
}

std::optional<AgentQuestionReply> parseAgentQuestionReplyLink(const MessageModel& message) {
  // Strict mode rejects a malformed URL instead of repairing it.
  const QUrl url(message.content.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("nolu") ||
      url.host().toLower() != QLatin1String("card"))
    return std::nullopt;
  // Empty parts are skipped, so a trailing slash does no harm, but a second real segment does.
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() != 1 || segments[0] != QLatin1String("agent_question_reply")) return std::nullopt;
  // The query is taken still encoded because strictFormQuery decodes it. Decoding before the split
  // would let an escaped "&" inside the JSON cut it apart.
  const auto query = strictFormQuery(url.query(QUrl::FullyEncoded));
  if (!query) return std::nullopt;
  const QString d = query->value(QStringLiteral("d")).trimmed();
  if (d.isEmpty()) return std::nullopt;
  const auto object = tryParseJson(d.toStdString());
  if (!object || !object->is_object()) return std::nullopt;
  AgentQuestionReply reply;
  reply.requestId = trimmedText(jsonField(*object, "request_id"));
  if (reply.requestId.isEmpty()) return std::nullopt;
  const QString action = trimmedText(jsonField(*object, "action"));
  // Either action completes the reply, and a response beside it is ignored. Any other action is
  // not stored, and the reply then depends on its response.
  if (action == QLatin1String("accept") || action == QLatin1String("cancel")) {
    reply.action = action;
    return reply;
  }
  const Json& response = jsonField(*object, "response");
  if (!response.is_object()) return std::nullopt;
  const QString type = trimmedText(jsonField(response, "type"));
  if (type == QLatin1String("single")) {
    reply.value = trimmedText(jsonField(response, "value"));
    if (reply.value.isEmpty()) return std::nullopt;
    return reply;
  }
  if (type != QLatin1String("map")) return std::nullopt;
  const Json& entries = jsonField(response, "entries");
  if (!entries.is_array()) return std::nullopt;
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    const QString key = trimmedText(jsonField(e, "key"));
    const QString value = trimmedText(jsonField(e, "value"));
    if (key.isEmpty() || value.isEmpty()) continue;
    // A repeated key keeps its first place and takes the last value: q1=a, q2=b, q1=c gives q1=c,
    // q2=b.
    auto same = std::find_if(reply.entries.begin(), reply.entries.end(), [&](const auto& x) { return x.first == key; });
    if (same != reply.entries.end())
      same->second = value;
    else
      reply.entries.append({key, value});
  }
  // Incomplete entries are skipped above, so this refuses a map in which none was usable.
  if (reply.entries.isEmpty()) return std::nullopt;
  return reply;
}

CardWriteResult<QString> buildAgentQuestionReplyLink(const QString& requestId, const QString& action,
                                                     const std::optional<Json>& response) {
  const QString id = requestId.trimmed();
  const QString act = action.trimmed();
  if (id.isEmpty()) return CardArgumentError{QStringLiteral("requestId"), QStringLiteral("must not be empty")};
  // One of the two is enough, and both may be given.
  if (act.isEmpty() && !response)
    return CardArgumentError{QStringLiteral("response"), QStringLiteral("response or action required")};
  Json d = Json::object();
  d["request_id"] = id.toStdString();
  if (!act.isEmpty()) d["action"] = act.toStdString();
  // Inserted as it is, with no check of its shape. parseAgentQuestionReplyLink reads back an
  // object whose type is "single" with a value, or "map" with entries.
  if (response) d["response"] = *response;
  return QStringLiteral("nolu://card/agent_question_reply?d=") + encodeFormComponent(jsonText(d));
}

}  // namespace nolu

namespace nolu {

QString cardKindOfCardLink(const QString& link) {
  // Parses the whole card, so a known kind with an invalid payload also gives an empty name. It
  // expects a bare link, not a markdown one.
  const auto card = parseCardLinkMessage(link);
  return card ? cardNameOfType(card->type) : QString();
}

}  // namespace nolu
