/*
 * Produces the short texts that stand for a card: one line for previews and a sometimes longer
 * text for copying. cardPreviewLine switches on the kind and usually puts a translated label in
 * brackets before the most telling field; cardCopyText joins several fields for a few kinds and
 * falls back to the preview for the rest. Nearly all values come from the raw payload by key, with
 * the typed record used just for questions. The preview also becomes the title of the markdown
 * links written in ChatCard.cpp, so a change here alters the text of sent messages.
 */
#include "agent_chat/cards/CardTexts.h"

#include "agent_chat/cards/AgentStatusText.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <algorithm>

namespace nolu {
namespace {

// Ends in a space because a value follows. The thinking card has no value and builds its brackets
// itself.
QString cardLabel(const char* key) { return QStringLiteral("[") + i18n(key) + QStringLiteral("] "); }

// The order of the keys is the order of the lines, and an empty field leaves no blank line behind.
QString cardJoinNonEmpty(const ChatMessageCard& card, std::initializer_list<const char*> keys) {
  QStringList parts;
  for (const char* key : keys) {
    const QString v = card.text(key);
    if (!v.isEmpty()) parts.append(v);
  }
  return parts.join(QLatin1Char('\n'));
}

}  // namespace

QString conversationCardTitle(const ChatMessageCard& card) {
  const QString title = card.text("title");
  // readConversation demands a title, so the id serves cards put together without it, as
  // markdownLinkOf does.
  return title.isEmpty() ? card.text("session_id") : title;
}

QString userProfileCardName(const ChatMessageCard& card) {
  const QString name = card.text("nickname");
  return name.isEmpty() ? card.text("user_id") : name;
}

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
    case T::agentQuestion: {
      // What is asked, not the request's id (which means nothing to a reader).
      QString asked = card.text("message");
      // The message wins; without one the first question with a prompt or header gives the text,
      // and later items change nothing once it is set. A url card has no questions, so with no
      // message it ends at the request id below.
      if (const auto* q = card.as<AgentQuestionCard>())
        for (const AgentQuestionItem& item : q->questions)
          if (asked.isEmpty()) asked = item.prompt.trimmed().isEmpty() ? item.header.trimmed() : item.prompt.trimmed();
      return cardLabel("chat_message_card_agent_question_label") + (asked.isEmpty() ? card.text("request_id") : asked);
    }
    case T::agentPairing:
      return cardLabel("chat_message_card_agent_pairing_label") + card.text("pairing_code");
    case T::agentOpenSession: {
      // Stays when none of the three fields below has text, for example when the payload brings
      // only submitted_path.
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
      // Two separate translations, since the sentence with a name needs a %1 for arg to fill.
      const QString name = card.text("agent_name");
      return name.isEmpty() ? i18n("chat_message_card_call_owner")
                            : i18n("chat_message_card_call_owner_named").arg(name);
    }
    case T::thinking:
      return QStringLiteral("[") + i18n("chat_message_card_thinking_label") + QStringLiteral("]");
    case T::progress: {
      QString line = cardLabel("chat_message_card_progress_label") + card.text("label");
      // Read from the raw payload again, not from the ProgressCard record. Fractions lose their
      // decimals, so 99.9 counts as 99.
      const Json& percent = jsonField(card.data, "percent");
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
      // Clamped for display only: 140 shows as (100%) and -5 as (0%). Without a readable number
      // the line ends at the label.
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
      // The summary is copied as sent, whereas the preview passes it through
      // localizeAgentStatusText.
      return cardJoinNonEmpty(card, {"summary", "detail_text"});
    case T::eggInstallStatus:
      return cardJoinNonEmpty(card, {"summary", "error_msg", "detail_text"});
    case T::toolExecution:
      return cardJoinNonEmpty(card, {"summary_text", "detail_text"});
    case T::execStatus:
      return cardJoinNonEmpty(card, {"summary", "command", "warning_text", "detail_text"});
    // The remaining kinds copy their preview, bracketed label included.
    default:
      return cardPreviewLine(card);
  }
}

}  // namespace nolu
