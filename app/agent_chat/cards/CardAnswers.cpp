/*
 * Builds what interactive cards send back to the chat, as links or refusals, without touching any
 * state. The question builders check the card's mode and the answer first, then shape the reply as
 * a single value, keyed entries, or a bare accept or cancel. Form and quick replies follow the
 * same key rule, so a single question with a field key gives the same reply shape either way. The
 * rest prepares the local answer summary and directory paths.
 */
#include "agent_chat/cards/CardAnswers.h"

#include "core/text/PercentCodec.h"

namespace nolu {
namespace {

// The argument names the input at fault; "state" means that the card itself does not allow the
// action.
CardArgumentError answersRefusal(const char* argument, const QString& message) {
  return CardArgumentError{QString::fromLatin1(argument), message};
}

Json singleResponse(const QString& value) { return Json{{"type", "single"}, {"value", value.toStdString()}}; }

}  // namespace

QStringList normalizedQuestionOptions(const AgentQuestionItem& item) {
  QStringList out;
  for (const QString& option : item.options) {
    const QString t = option.trimmed();
    if (!t.isEmpty()) out.append(t);
  }
  return out;
}

CardWriteResult<QString> questionFormReplyLink(const AgentQuestionCard& card, const QMap<qint64, QString>& answers) {
  if (card.isUrlMode() || card.questions.isEmpty())
    return answersRefusal("state", QStringLiteral("question card has no questions"));
  QList<std::pair<QString, QString>> entries;
  for (const AgentQuestionItem& q : card.questions) {
    // An index missing from the map yields an empty string, so an unanswered question and a blank
    // answer are refused alike. The first one found ends the build, and no partial reply is sent.
    const QString answer = answers.value(q.index).trimmed();
    if (answer.isEmpty())
      return answersRefusal("answersByIndex", QStringLiteral("question %1 answer is required").arg(q.index));
    const QString key = q.field_key.trimmed();
    // The entries follow the card's question order, not the order of the map.
    entries.append({key.isEmpty() ? QString::number(q.index) : key, answer});
  }
  // With the answer "yes" and no field key, the reply is a single value "yes". With the field key
  // "env" it is a map with one entry, "env" to "yes", and two or more questions always give a map.
  if (card.questions.size() == 1 && card.questions.first().field_key.trimmed().isEmpty())
    return buildAgentQuestionReplyLink(card.request_id, QString(), singleResponse(entries.first().second));
  Json list = Json::array();
  for (const auto& [key, value] : entries)
    list.push_back(Json{{"key", key.toStdString()}, {"value", value.toStdString()}});
  return buildAgentQuestionReplyLink(card.request_id, QString(), Json{{"type", "map"}, {"entries", std::move(list)}});
}

bool questionHasQuickReplies(const AgentQuestionCard& card) {
  return !card.isUrlMode() && card.questions.size() == 1 && !card.questions.first().multi_select &&
         !normalizedQuestionOptions(card.questions.first()).isEmpty();
}

QStringList questionQuickReplyOptions(const AgentQuestionCard& card) {
  return questionHasQuickReplies(card) ? normalizedQuestionOptions(card.questions.first()) : QStringList();
}

CardWriteResult<QString> questionQuickReplyLink(const AgentQuestionCard& card, const QString& answer) {
  const QString a = answer.trimmed();
  // The answer must equal one of the offered options after trimming, letter case included. This
  // stops free text from going out as a quick reply.
  if (!questionHasQuickReplies(card) || a.isEmpty() || !questionQuickReplyOptions(card).contains(a))
    return answersRefusal("answer", QStringLiteral("is not a supported quick answer"));
  const QString key = card.questions.first().field_key.trimmed();
  if (key.isEmpty()) return buildAgentQuestionReplyLink(card.request_id, QString(), singleResponse(a));
  Json entry{{"key", key.toStdString()}, {"value", a.toStdString()}};
  return buildAgentQuestionReplyLink(card.request_id, QString(),
                                     Json{{"type", "map"}, {"entries", Json::array({std::move(entry)})}});
}

CardWriteResult<QString> questionAcceptReplyLink(const AgentQuestionCard& card) {
  if (!card.isUrlMode()) return answersRefusal("state", QStringLiteral("question card has no url completion action"));
  // A web task has no answer to carry, so only the action is sent, without a response.
  return buildAgentQuestionReplyLink(card.request_id, QStringLiteral("accept"), std::nullopt);
}

CardWriteResult<QString> questionCancelReplyLink(const AgentQuestionCard& card) {
  if (!card.isUrlMode()) return answersRefusal("state", QStringLiteral("question card has no url cancel action"));
  return buildAgentQuestionReplyLink(card.request_id, QStringLiteral("cancel"), std::nullopt);
}

QString questionLocalAnswerSummary(const AgentQuestionCard& card, const QMap<qint64, QString>& answers) {
  if (card.questions.size() == 1) return answers.value(card.questions.first().index).trimmed();
  QStringList lines;
  for (const AgentQuestionItem& q : card.questions) {
    // Unlike the form reply, a missing answer is no error here; its line is left out.
    const QString a = answers.value(q.index).trimmed();
    if (!a.isEmpty()) lines.append(q.header + QStringLiteral(": ") + a);
  }
  return lines.join(QLatin1Char('\n'));
}

CardWriteResult<QString> buildOpenSessionLink(const QString& path, const QString& cardInstanceId) {
  const QString p = path.trimmed();
  if (p.isEmpty()) return answersRefusal("cwd", QStringLiteral("must not be empty"));
  // Both values are encoded, so that an "&" or "=" in a path cannot be read as part of the query.
  QString link = QStringLiteral("nolu://open/session?cwd=") + encodeFormComponent(p);
  const QString id = cardInstanceId.trimmed();
  if (!id.isEmpty()) link += QStringLiteral("&card_instance_id=") + encodeFormComponent(id);
  return link;
}

QString bindDirectoryPathOf(const QString& path) {
  // "/srv/app//" becomes "/srv/app", while "//" stops at "/" because the last character is never
  // removed.
  QString p = path.trimmed();
  while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))) p.chop(1);
  return p;
}

}  // namespace nolu
