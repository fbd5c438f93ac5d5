/*
 * Turns a chat card into text: the one-line preview, the text a copy yields, the link that carries
 * a conversation card, and the reply that answers an exec approval. The preview picks one format
 * per card type, and both the copy text (for types without fields of their own) and the
 * conversation link's label fall back on it, so a change there shows in all three. An approval
 * reply is built only after the decision has passed the known forms and the card's own list. The
 * functions keep no state between calls, and a result that can't be built comes back as none or as
 * an empty string.
 */
#include "chat/actions/ChatCardTexts.h"

#include "agent_chat/cards/AgentStatusText.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>
#include <algorithm>

namespace nolu {
namespace {

// The trailing blank is part of the label, so callers append their value directly.
QString cardLabel(const char* key) { return QStringLiteral("[") + i18n(key) + QStringLiteral("] "); }

// Keys are read in the order given, which is the line order of the result. Empty fields are
// skipped rather than leaving blank lines, and the result is empty when all of them are.
QString cardJoinNonEmpty(const ChatMessageCard& card, std::initializer_list<const char*> keys) {
  QStringList parts;
  for (const char* key : keys) {
    const QString v = card.text(key);
    if (!v.isEmpty()) parts.append(v);
  }
  return parts.join(QLatin1Char('\n'));
}

}  // namespace

// Qt already keeps letters, digits and "-._~"; the list adds "!*'()". Everything else is escaped,
// including "|", "=" and "]", which approvalResolutionText relies on to keep a value from ending
// its field or the whole marker early.
QString encodeUriComponent(const QString& text) {
  static const QByteArray keep = QByteArrayLiteral("-_.!~*'()");
  return QString::fromLatin1(text.toUtf8().toPercentEncoding(keep));
}

QString conversationCardTitle(const ChatMessageCard& card) {
  const QString title = card.text("title");
  return title.isEmpty() ? card.text("session_id") : title;
}

QString userProfileCardName(const ChatMessageCard& card) {
  const QString name = card.text("nickname");
  return name.isEmpty() ? card.text("user_id") : name;
}

namespace {

// Form encoding of a link's query: letters, digits and -._~ stay, a blank
// becomes "+", every other UTF-8 byte "%XX".
QString cardFormEncode(const QString& text) {
  // The blank is exempted from escaping so that it can become "+" afterwards. A "+" in the text
  // has already turned into "%2B" by then, so the two stay distinct: "a b+c" gives "a+b%2Bc".
  return QString::fromLatin1(text.toUtf8().toPercentEncoding(" ")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

}  // namespace

std::optional<QString> conversationCardText(const QString& sessionId, const QString& sessionType, const QString& title,
                                            const QString& peerId, const QString& peerNickname,
                                            const QString& avatarUrl) {
  const QString sid = sessionId.trimmed();
  const QString type = sessionType.trimmed();
  const QString name = title.trimmed();
  // Checked after trimming, so a title of blanks alone also yields none.
  if (sid.isEmpty() || name.isEmpty()) return std::nullopt;
  // The match is case-sensitive: " group " passes because it was trimmed, "Group" does not.
  if (type != QLatin1String("group") && type != QLatin1String("private")) return std::nullopt;
  const std::pair<const char*, QString> fields[] = {{"session_id", sid},
                                                    {"session_type", type},
                                                    {"title", name},
                                                    {"peer_id", peerId.trimmed()},
                                                    {"peer_nickname", peerNickname.trimmed()},
                                                    {"avatar_url", avatarUrl.trimmed()}};
  // A temporary card, filled so that the link's label comes from the same preview code as a
  // received card's.
  ChatMessageCard card;
  card.type = ChatMessageCardType::conversation;
  QStringList query;
  for (const auto& [key, value] : fields) {
    // The card gets empty values too, while the link leaves them out. Session "s1" of type "group"
    // titled "Team A", with no peer or avatar, gives
    // "session_id=s1&session_type=group&title=Team+A".
    card.data[key] = value.toStdString();
    if (!value.isEmpty()) query.append(QLatin1String(key) + QLatin1Char('=') + cardFormEncode(value));
  }
  QString link = QStringLiteral("nolu://card/conversation");
  if (!query.isEmpty()) link += QLatin1Char('?') + query.join(QLatin1Char('&'));
  return QStringLiteral("[") + cardPreviewLine(card) + QStringLiteral("](") + link + QLatin1Char(')');
}

// The switch has no default, so the compiler can warn when a new card type lacks a case; the empty
// string at the end covers a value outside the listed ones.
QString cardPreviewLine(const ChatMessageCard& card) {
  using T = ChatMessageCardType;
  switch (card.type) {
    case T::userProfile:
      return cardLabel("chat_message_card_user_profile_label") + userProfileCardName(card);
    case T::conversation:
      return cardLabel("chat_message_card_conversation_label") + conversationCardTitle(card);
    case T::execApproval:
      return cardLabel("chat_message_card_exec_approval_label") + card.text("command");
    case T::execStatus:
      return cardLabel("chat_message_card_exec_status_label") + localizeAgentStatusText(card.text("summary"));
    case T::toolExecution:
      return cardLabel("chat_message_card_tool_execution_label") + card.text("summary_text");
    case T::toolExecutionGroup:
      return QStringLiteral("[Tools]");
    case T::eggInstallStatus:
      return cardLabel("chat_message_card_egg_install_status_label") + card.text("summary");
    case T::agentStatus:
      return cardLabel("chat_message_card_agent_status_label") + localizeAgentStatusText(card.text("summary"));
    case T::agentQuestion:
      return cardLabel("chat_message_card_agent_question_label") + card.text("request_id");
    case T::agentPairing:
      return cardLabel("chat_message_card_agent_pairing_label") + card.text("pairing_code");
    case T::agentOpenSession: {
      // The first non-empty field of the three wins, and the plain word stays when all are empty.
      QString what = QStringLiteral("workspace");
      for (const char* key : {"summary_text", "detail_text", "initial_cwd"}) {
        if (!card.text(key).isEmpty()) {
          // The plug-in's fixed sentences in the user's language; a path stays.
          what = localizeAgentStatusText(card.text(key));
          break;
        }
      }
      return cardLabel("chat_message_card_agent_open_session_label") + what;
    }
    case T::callOwner: {
      // The translation supplies the whole line here, with a placeholder for the name, so no
      // bracketed label is put in front.
      const QString name = card.text("agent_name");
      return name.isEmpty() ? i18n("chat_message_card_call_owner")
                            : i18n("chat_message_card_call_owner_named").arg(name);
    }
    case T::thinking:
      return QStringLiteral("[") + i18n("chat_message_card_thinking_label") + QStringLiteral("]");
    case T::progress: {
      QString line = cardLabel("chat_message_card_progress_label") + card.text("label");
      const Json& percent = jsonField(card.data, "percent");
      // Stays unset when the field is neither a number nor a whole-number string, and the line
      // then ends after the label. A fraction loses its decimals (99.9 shows 99%), but the string
      // "42.5" doesn't parse and shows nothing.
      std::optional<qint64> value;
      if (percent.is_number_integer())
        value = percent.get<qint64>();
      else if (percent.is_number_float())
        value = qint64(percent.get<double>());
      else if (percent.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(percent.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) value = parsed;
      }
      // Out-of-range values are pulled to the nearest end: 150 shows as 100%, -5 as 0%.
      if (value) line += QStringLiteral(" (%1%)").arg(std::clamp<qint64>(*value, 0, 100));
      return line;
    }
  }
  return QString();
}

QString cardCopyText(const ChatMessageCard& card) {
  using T = ChatMessageCardType;
  switch (card.type) {
    case T::thinking:
      return cardJoinNonEmpty(card, {"content"});
    case T::agentStatus:
      return cardJoinNonEmpty(card, {"summary", "detail_text"});
    case T::eggInstallStatus:
      return cardJoinNonEmpty(card, {"summary", "error_msg", "detail_text"});
    case T::toolExecution:
      return cardJoinNonEmpty(card, {"summary_text", "detail_text"});
    case T::execStatus:
      return cardJoinNonEmpty(card, {"summary", "command", "warning_text", "detail_text"});
    // The remaining types copy their preview, label included.
    default:
      return cardPreviewLine(card);
  }
}

bool isKnownApprovalDecision(const QString& decision) {
  // Needs at least one digit and nothing else after the colon: "allow-rule:12" matches,
  // "allow-rule:" and "allow-rule:x" don't.
  static const QRegularExpression rule(QStringLiteral("^allow-rule:[0-9]+$"));
  return decision == QLatin1String("allow") || decision == QLatin1String("allow-once") ||
         decision == QLatin1String("allow-always") || decision == QLatin1String("deny") ||
         rule.match(decision).hasMatch();
}

// A decision must be both of a known form and offered by this very card; being listed is not
// enough for an unknown word. Blanks around the decision and around the listed entries are
// ignored.
bool approvalAllowsDecision(const ChatMessageCard& card, const QString& decision) {
  const QString d = decision.trimmed();
  if (card.type != ChatMessageCardType::execApproval || !isKnownApprovalDecision(d)) return false;
  const Json& allowed = jsonField(card.data, "allowed_decisions");
  // An empty array offers nothing, so every decision is refused.
  if (allowed.is_array()) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const Json& v) { return trimmedText(v) == d; });
  }
  // The link form lists them comma-separated.
  const QStringList listed = card.text("allowed_decisions").split(QLatin1Char(','));
  // An empty text splits into one empty entry, which can't match because a known decision is never
  // empty.
  return std::any_of(listed.begin(), listed.end(), [&](const QString& v) { return v.trimmed() == d; });
}

// The order is the preference. Since "approval_id" comes last, a card with that id alone still
// gets a command id.
QString approvalCommandIdOrFallback(const ChatMessageCard& card) {
  for (const char* key : {"approval_command_id", "approval_slug", "approval_id"}) {
    const QString v = card.text(key);
    if (!v.isEmpty()) return v;
  }
  return QString();
}

// None when the card doesn't offer the decision or has no approval id. With "approval_id" "a 1",
// no other id and "deny" offered, the reply is
// "[[exec-approval-resolution|approval_id=a%201|approval_command_id=a%201|decision=deny]]".
std::optional<QString> approvalResolutionText(const ChatMessageCard& card, const QString& decision) {
  if (!approvalAllowsDecision(card, decision)) return std::nullopt;
  const QString approvalId = card.text("approval_id");
  const QString commandId = approvalCommandIdOrFallback(card);
  if (approvalId.isEmpty() || commandId.isEmpty()) return std::nullopt;
  return QStringLiteral("[[exec-approval-resolution|approval_id=") + encodeUriComponent(approvalId) +
         QStringLiteral("|approval_command_id=") + encodeUriComponent(commandId) + QStringLiteral("|decision=") +
         encodeUriComponent(decision.trimmed()) + QStringLiteral("]]");
}

}  // namespace nolu
