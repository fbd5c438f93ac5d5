#pragma once

#include "agent_chat/cardviews/ChatCardHost.h"
#include "agent_chat/cardviews/ChatCardState.h"

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

namespace nolu {

// The cards of one chat's message window and what the user did to each, by
// message id and card instance (an approval id, a question's request id, an
// open-session card's instance id): a list item made again for a row, or
// reused for another one, asks here and finds the card as it was left, and
// never another row's. Entries go when their message leaves the window.
class ChatCardStates : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat")
  // Grows whenever a message's card state was made or replaced.
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  // A card the window shows: the message, its card as the chat's grouping
  // shows it, and whether the user sent it.
  struct Shown {
    QString msgId;
    ChatMessageCard card;
    bool mine = false;
  };

  explicit ChatCardStates(ChatCardHost host, QObject* parent = nullptr);
  ~ChatCardStates() override;

  ChatCardHost& host() { return host_; }
  int revision() const { return revision_; }

  // The window's cards now: states are made for new ones, given the new
  // card for kept ones, and dropped for the rest.
  void sync(const std::vector<Shown>& shown);
  // The card state of a message's card, null when it carries none.
  Q_INVOKABLE nolu::ChatCardState* stateOf(const QString& msgId) const;
  int count() const { return int(states_.size()); }

  // An answer message sent by a card was acknowledged or refused.
  void answerSettled(const QString& answerId, bool accepted);
  // The chat's set of answered approvals changed.
  void approvalsChanged();
  // The texts again, in the current language.
  void refreshTexts();

  // The state for a card of `kind` (the approval, question and open-session
  // cards have their own classes).
  static std::unique_ptr<ChatCardState> makeState(ChatCardHost& host, const QString& msgId, const ChatMessageCard& card,
                                                  bool mine);
  // msg id, kind and card instance.
  static QString keyOf(const QString& msgId, const ChatMessageCard& card);

 Q_SIGNALS:
  void revisionChanged();

 private:
  void drop(std::unique_ptr<ChatCardState> state);

  ChatCardHost host_;
  std::unordered_map<QString, std::unique_ptr<ChatCardState>> states_;  // by key
  QHash<QString, ChatCardState*> byMessage_;
  int revision_ = 0;
};

}  // namespace nolu
