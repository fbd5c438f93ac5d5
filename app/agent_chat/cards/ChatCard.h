#pragma once

#include "agent_chat/cards/CardPayloads.h"
#include "core/AppEnums.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace nolu {

// A card a message text carries: its kind, its payload as the link gave it
// (the chat's grouping adds its in-memory slots there: "resolutionStatus",
// "executionStatus", "statusCard", the submitted answer texts) and the
// payload's typed, validated reading.
struct ChatMessageCard {
  ChatMessageCardType type = ChatMessageCardType::userProfile;
  Json data = Json::object();
  ChatCardRecord record;

  // The trimmed text form of a payload field ("" when absent or null).
  QString text(const char* key) const;
  // The typed record when the card is of that kind, else null.
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&record);
  }
};

// The decoded query of a card link, in the order it was written; the first
// occurrence of a key wins.
struct CardQuery {
  QList<std::pair<QString, QString>> items;
  bool contains(const QString& key) const;
  QString value(const QString& key) const;
};

struct CardLinkParts {
  QString kind;  // decoded and trimmed, never empty
  CardQuery query;
};

// What the client sends for a card: the message text, and no extra.
struct OutgoingCardMessage {
  QString content;
  Json extra = Json::object();
};

// A writer's refusal of its caller's input: the argument and why.
struct CardArgumentError {
  QString argument;
  QString message;
};

template <typename T>
using CardWriteResult = std::variant<T, CardArgumentError>;

std::optional<ChatMessageCardType> cardTypeOfName(const QString& name);
QString cardNameOfType(ChatMessageCardType type);
// Lenient percent-decoding of one query component ("+" is a space; bad
// escapes stay as written; malformed UTF-8 becomes U+FFFD). On every
// component the strict form decoding accepts it gives the same text.
QString decodeCardComponent(const QString& component);
CardQuery parseCardQuery(const QString& query);
std::optional<CardLinkParts> splitCardLink(const QString& text);
// The plain form cannot carry lists: an exec approval's allowed decisions
// come as one comma-separated text, turned into a list here.
Json normalizeCardQueryPayload(ChatMessageCardType type, Json payload);
// The typed card of a payload, or none when the payload breaks its kind's
// rules.
std::optional<ChatMessageCard> buildCardPayload(ChatMessageCardType type, const Json& payload);
std::optional<ChatMessageCard> parseCardLinkMessage(const QString& link);
// The kind of the card a card link carries; empty when it is no card link or
// its payload breaks its kind's rules (it shows as text).
QString cardKindOfCardLink(const QString& link);
// The card of a message text: a text that is a card link, or one markdown
// link to a card filling the whole text.
std::optional<ChatMessageCard> parseChatMessageCard(const QString& text);
inline std::optional<ChatMessageCard> parseCardFromMessageLink(const QString& text) {
  return parseChatMessageCard(text);
}

// Approval, question and open-session cards ask the user to act for an
// agent; they count only when one of the session's agents sent them.
bool isActionableCardType(ChatMessageCardType type);

// The card link of a payload: the JSON form ("?d=" and the component-encoded
// JSON) when any value is a list or a map, else plain form-encoded
// parameters in the payload's order, empty texts and nulls left out.
QString buildCardLink(ChatMessageCardType type, const Json& payload);
// "[" + preview + "](" + link + ")" for the kinds the client writes itself.
OutgoingCardMessage cardMarkdownLink(const UserProfileCard& card);
OutgoingCardMessage cardMarkdownLink(const ConversationCard& card);
// Sharing a session: the inputs trimmed; refuses an empty id or title and a
// type other than "group" or "private".
CardWriteResult<OutgoingCardMessage> buildConversationCard(const QString& sessionId, const QString& sessionType,
                                                           const QString& title, const QString& peerId,
                                                           const QString& peerNickname, const QString& avatarUrl);

// What a card view asks the chat to do: the card, the action's value (a
// decision, an answer link, "accept", an open-session link) and the id of
// the message that carries the card (may be empty).
struct ChatMessageCardAction {
  ChatMessageCard card;
  QString action;
  QString messageId;
};

// The outcome of a card action. A submitted answer names the client id of
// the message it went out as: the card waits for that message's
// acknowledgement, and a refusal makes it answerable again.
struct ChatMessageCardActionResult {
  ChatMessageCardActionStatus status = ChatMessageCardActionStatus::ignored;
  QString message;
  QString answerId{};
};

// The answer link of a question card.
struct AgentQuestionReply {
  QString requestId;
  QString action;  // "accept", "cancel" or empty
  QString value;   // a single answer
  QList<std::pair<QString, QString>> entries;
};
std::optional<AgentQuestionReply> parseAgentQuestionReplyLink(const MessageModel& message);
// nolu://card/agent_question_reply?d=<form-encoded JSON of {request_id,
// action?, response?}>; response is {"type":"single","value":..} or
// {"type":"map","entries":[{"key":..,"value":..},..]}.
CardWriteResult<QString> buildAgentQuestionReplyLink(const QString& requestId, const QString& action,
                                                     const std::optional<Json>& response);

}  // namespace nolu
