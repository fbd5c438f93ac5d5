#pragma once

#include "agent_chat/cards/CardPayloads.h"
#include "agent_chat/cards/ChatCard.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The answers the interactive cards send back into the chat: a question
// card's reply link (a form, a quick reply, Done or Cancel of a web task),
// the open-session link, and an exec approval's decision labels. Pure: each
// builder gives the text or the refusal of its input.
namespace nolu {

// A question's options trimmed, the empty ones dropped (order and repeats
// kept).
QStringList normalizedQuestionOptions(const AgentQuestionItem& item);

// The form's reply: every question needs a non-empty answer (by question
// index). One question without a field key answers with a single value,
// everything else with entries keyed by field key, else the index.
CardWriteResult<QString> questionFormReplyLink(const AgentQuestionCard& card, const QMap<qint64, QString>& answers);
// A card of exactly one single-choice question with options offers its
// options as quick replies.
bool questionHasQuickReplies(const AgentQuestionCard& card);
QStringList questionQuickReplyOptions(const AgentQuestionCard& card);
CardWriteResult<QString> questionQuickReplyLink(const AgentQuestionCard& card, const QString& answer);
// Done and Cancel of a card in the web-page mode.
CardWriteResult<QString> questionAcceptReplyLink(const AgentQuestionCard& card);
CardWriteResult<QString> questionCancelReplyLink(const AgentQuestionCard& card);
// What the card shows as sent: one question's answer alone, else one line
// per answered question ("header: answer").
QString questionLocalAnswerSummary(const AgentQuestionCard& card, const QMap<qint64, QString>& answers);

// nolu://open/session?cwd=<path>[&card_instance_id=<id>], form-encoded, the
// path and id trimmed; refuses an empty path.
CardWriteResult<QString> buildOpenSessionLink(const QString& path, const QString& cardInstanceId = {});

// The path trimmed and without trailing "/" or "\" (a lone separator
// stays): how a bound directory is remembered.
QString bindDirectoryPathOf(const QString& path);

}  // namespace nolu
