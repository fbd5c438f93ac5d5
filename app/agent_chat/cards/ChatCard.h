#pragma once

#include "core/AppEnums.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"

#include <QMap>
#include <QString>
#include <optional>

namespace nolu {

// A card a message text carries: its kind and its payload map. The chat's
// grouping fills further slots into the payload ("resolutionStatus",
// "executionStatus", "statusCard", "children", the submitted answer texts);
// the card views read them from there.
struct ChatMessageCard {
  ChatMessageCardType type = ChatMessageCardType::userProfile;
  Json data = Json::object();

  // The trimmed text form of a payload field ("" when absent or null).
  QString text(const char* key) const;
};

struct CardLinkParts {
  QString kind;
  QMap<QString, QString> query;  // first occurrence of a key wins
};

std::optional<ChatMessageCardType> cardTypeOfName(const QString& name);
// Lenient percent-decoding of one query component ("+" is a space; bad
// escapes stay as written; malformed UTF-8 becomes U+FFFD).
QString decodeCardComponent(const QString& component);
QMap<QString, QString> parseCardQuery(const QString& query);
std::optional<CardLinkParts> splitCardLink(const QString& text);
std::optional<ChatMessageCard> parseCardLinkMessage(const QString& link);
// The card of a message text: a text that is a card link, or one markdown
// link to a card filling the whole text.
std::optional<ChatMessageCard> parseChatMessageCard(const QString& text);

// The answer link of a question card.
struct AgentQuestionReply {
  QString requestId;
  QString action;  // "accept", "cancel" or empty
  QString value;   // a single answer
  QList<std::pair<QString, QString>> entries;
};
std::optional<AgentQuestionReply> parseAgentQuestionReplyLink(const MessageModel& message);

}  // namespace nolu
