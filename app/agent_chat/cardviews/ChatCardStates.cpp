/*
 * Matches the window's cards with long-lived state objects. sync computes a key for every shown
 * card, makes or updates its state, drops the states whose key no longer appears, and then swaps
 * in the index by message that stateOf reads. The revision tells views to ask stateOf again;
 * content changes inside a kept state are announced by that state itself.
 */
#include "agent_chat/cardviews/ChatCardStates.h"

#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "agent_chat/cardviews/AgentQuestionCardState.h"
#include "agent_chat/cardviews/ExecApprovalCardState.h"

#include <QSet>

namespace nolu {

// The states keep a reference to this host_ member, so it has to outlive them.
ChatCardStates::ChatCardStates(ChatCardHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {}

ChatCardStates::~ChatCardStates() {
  // Before the host goes: a state's timers and tasks read it.
  states_.clear();
}

// An approval "a7" in message "m1" gives "m1", the kind's name and "a7", joined by the 0x1f
// control character. Other kinds leave the last part empty, so a new card of the same kind in the
// same message keeps its state.
QString ChatCardStates::keyOf(const QString& msgId, const ChatMessageCard& card) {
  QString instance;
  switch (card.type) {
    case ChatMessageCardType::execApproval:
      instance = card.text("approval_id");
      break;
    case ChatMessageCardType::agentQuestion:
      instance = card.text("request_id");
      break;
    case ChatMessageCardType::agentOpenSession:
      instance = card.text("card_instance_id");
      break;
    default:
      break;
  }
  return msgId + QChar(0x1f) + cardNameOfType(card.type) + QChar(0x1f) + instance;
}

std::unique_ptr<ChatCardState> ChatCardStates::makeState(ChatCardHost& host, const QString& msgId,
                                                         const ChatMessageCard& card, bool mine) {
  switch (card.type) {
    case ChatMessageCardType::execApproval:
      return std::make_unique<ExecApprovalCardState>(host, msgId, card, mine);
    case ChatMessageCardType::agentQuestion:
      return std::make_unique<AgentQuestionCardState>(host, msgId, card, mine);
    case ChatMessageCardType::agentOpenSession:
      return std::make_unique<AgentOpenSessionCardState>(host, msgId, card, mine);
    default:
      return std::make_unique<ChatCardState>(host, msgId, card, mine);
  }
}

void ChatCardStates::drop(std::unique_ptr<ChatCardState> state) {
  if (auto* question = qobject_cast<AgentQuestionCardState*>(state.get())) question->release();
  if (auto* open = qobject_cast<AgentOpenSessionCardState*>(state.get())) open->release();
  // A view may still hold it until its next binding update.
  state.release()->deleteLater();
}

void ChatCardStates::sync(const std::vector<Shown>& shown) {
  QSet<QString> keep;
  bool replaced = false;
  QHash<QString, ChatCardState*> byMessage;
  for (const Shown& s : shown) {
    if (s.msgId.isEmpty()) continue;
    const QString key = keyOf(s.msgId, s.card);
    keep.insert(key);
    auto it = states_.find(key);
    if (it == states_.end()) {
      std::unique_ptr<ChatCardState> made = makeState(host_, s.msgId, s.card, s.mine);
      // With a parent set, the QML engine does not take ownership of the object when stateOf
      // returns it.
      made->setParent(this);
      it = states_.emplace(key, std::move(made)).first;
      replaced = true;
    } else {
      it->second->setCard(s.card, s.mine);
    }
    // Compares pointers, so a message whose card got another key counts as replaced.
    if (byMessage_.value(s.msgId) != it->second.get()) replaced = true;
    byMessage.insert(s.msgId, it->second.get());
  }
  for (auto it = states_.begin(); it != states_.end();) {
    if (keep.contains(it->first)) {
      ++it;
      continue;
    }
    drop(std::move(it->second));
    // erase returns the next iterator, which keeps the walk valid while entries go.
    it = states_.erase(it);
    replaced = true;
  }
  if (byMessage.size() != byMessage_.size()) replaced = true;
  // The new index is in place before the signal, so a view that calls stateOf from its handler
  // gets the current state.
  byMessage_ = std::move(byMessage);
  if (replaced) {
    ++revision_;
    Q_EMIT revisionChanged();
  }
}

ChatCardState* ChatCardStates::stateOf(const QString& msgId) const { return byMessage_.value(msgId, nullptr); }

void ChatCardStates::answerSettled(const QString& answerId, bool accepted) {
  if (answerId.isEmpty()) return;
  // Goes to all states, since the answer id is not part of the key; an approval card compares it
  // with the id it kept.
  for (auto& [key, state] : states_) state->answerSettled(answerId, accepted);
}

void ChatCardStates::approvalsChanged() {
  for (auto& [key, state] : states_) state->approvalsChanged();
}

void ChatCardStates::refreshTexts() {
  for (auto& [key, state] : states_) state->refresh();
}

}  // namespace nolu
