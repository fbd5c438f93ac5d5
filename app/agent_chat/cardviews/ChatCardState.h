#pragma once

#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/ChatCardHost.h"
#include "core/Liveness.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace nolu {

// What one card of one message shows and what the user did to it, kept by
// the chat's card states (ChatCardStates) for as long as the message is in
// the window, so a list item that is reused for another row, or made again
// when the row scrolls back, finds the card as the user left it. The view
// map holds the finished content (CardViewRules); a view binds to it and
// calls the card's actions.
//
// This class serves the read-only kinds (their one action: open a profile
// or conversation, fold a tool run or thinking, copy a pairing code, answer
// a call request); the approval, question and open-session cards have
// classes of their own.
class ChatCardState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat's card states")
  Q_PROPERTY(QString kind READ kind CONSTANT)
  Q_PROPERTY(QString messageId READ messageId CONSTANT)
  Q_PROPERTY(bool mine READ mine NOTIFY changed)
  // The chat takes the card's actions; false: shown without a chat.
  Q_PROPERTY(bool actionable READ actionable CONSTANT)
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)

 public:
  ChatCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine, QObject* parent = nullptr);
  ~ChatCardState() override;

  QString kind() const;
  QString messageId() const { return messageId_; }
  bool mine() const { return mine_; }
  // A card always stands in a chat that takes its actions.
  bool actionable() const { return true; }
  QVariantMap view() const { return view_; }
  const ChatMessageCard& card() const { return card_; }

  // The card as the chat shows it now (the grouping fills its outcome
  // slots); the same message and card instance as before.
  void setCard(const ChatMessageCard& card, bool mine);
  // The texts again (a new language).
  void refresh() { rebuild(); }
  // The answer this card sent was acknowledged (accepted) or refused.
  virtual void answerSettled(const QString& answerId, bool accepted);
  // The chat's list of answered approvals changed.
  virtual void approvalsChanged() {}

  Q_INVOKABLE void open();
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void copyCode();
  Q_INVOKABLE void accept();

 Q_SIGNALS:
  void changed();

 protected:
  virtual void cardChanged(const ChatMessageCard& previous) { Q_UNUSED(previous); }
  virtual QVariantMap buildView() const;
  void rebuild();
  // Hands an action with this card and message to the chat; ignored when
  // there is no chat.
  QCoro::Task<ChatMessageCardActionResult> runAction(QString value);

  ChatCardHost& host_;
  QString messageId_;
  ChatMessageCard card_;
  bool mine_ = false;
  AliveFlag alive_;

 private:
  QVariantMap view_;
  bool expanded_ = false;
  bool copied_ = false;
};

}  // namespace nolu
