#pragma once

#include "agent_chat/cards/ChatCard.h"
#include "im/records/MessageModel.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace nolu {

// Cards that stand in for a row's own card, and rows not shown at all.
struct ChatDisplayGroups {
  std::map<int, ChatMessageCard> replacementCards;
  QSet<int> hiddenIndexes;
  bool isEmpty() const { return replacementCards.empty() && hiddenIndexes.isEmpty(); }
};

// One immutable snapshot of the message window that the list renders.
struct ChatViewModel {
  std::vector<MessageModel> messages;  // window order, oldest first
  ChatDisplayGroups displayGroups;
  std::vector<int> previousVisibleIndex;  // -1: none
  QHash<QString, int> indexByRowKey;
  QHash<QString, int> indexById;  // msg_id and client_msg_id; the smaller index wins
  std::vector<bool> hasLaterNonUserMessage;
  // The card of each row as parsed from its own text (none: no card).
  std::vector<std::optional<ChatMessageCard>> cards;
};

using ChatCardParser = std::function<std::optional<ChatMessageCard>(const QString& text)>;

// Parsed cards by row key and content: a card is parsed once per (row key,
// content); entries of rows that left the window go.
class ChatCardParseCache {
 public:
  explicit ChatCardParseCache(ChatCardParser parser = {});
  std::vector<std::optional<ChatMessageCard>> cardsFor(const std::vector<MessageModel>& window);
  // The same with the rows' keys already made (one per row, in window order).
  std::vector<std::optional<ChatMessageCard>> cardsFor(const std::vector<MessageModel>& window,
                                                       const std::vector<QString>& rowKeys);
  void clear() { entries_.clear(); }
  int size() const { return int(entries_.size()); }
  int parseCount() const { return parses_; }

 private:
  struct Entry {
    QString content;
    std::optional<ChatMessageCard> card;
  };
  ChatCardParser parser_;
  QHash<QString, Entry> entries_;
  int parses_ = 0;
};

bool isTerminalApprovalStatus(const QString& status);
// Sent by one of the session's agents (not by the signed-in user).
bool isSessionAgentMessage(const MessageModel& message, const QString& ownUserId, const QSet<QString>& sessionAgentIds);

// The three submitted texts of a question card given its answer.
struct AnswerSummary {
  QString answer;
  QString acceptText;
  QString cancelText;
};
AnswerSummary answerSummary(const ChatMessageCard& question, const std::optional<AgentQuestionReply>& reply);
// Each question's answer in a reply, under the question's key (its field
// key, else its index); empty for a done or cancel reply.
Json submittedValues(const ChatMessageCard& question, const AgentQuestionReply& reply);

ChatDisplayGroups buildChatDisplayGroups(const std::vector<MessageModel>& window,
                                         const std::vector<std::optional<ChatMessageCard>>& cards,
                                         const QString& ownUserId);

class ChatViewModelBuilder {
 public:
  explicit ChatViewModelBuilder(ChatCardParser parser = {}) : cache_(std::move(parser)) {}
  ChatViewModel build(const std::vector<MessageModel>& window, const QString& ownUserId,
                      const QSet<QString>& sessionAgentIds = {});
  // The same from messages the caller holds equal to the window already
  // (kept up to date row by row): they are moved in, not copied.
  ChatViewModel build(std::vector<MessageModel>&& window, const QString& ownUserId,
                      const QSet<QString>& sessionAgentIds = {});
  ChatCardParseCache& cache() { return cache_; }

 private:
  ChatCardParseCache cache_;
};

}  // namespace nolu
