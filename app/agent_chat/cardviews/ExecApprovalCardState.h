#pragma once

#include "agent_chat/cardviews/ChatCardState.h"
#include "core/Clock.h"

#include <memory>
#include <optional>

namespace nolu {

// An agent asks before it runs a command: the card counts down the time the
// request stays open, offers the decisions the agent allows and, once the
// agent reports, shows the outcome instead. A press sends one decision;
// deny and allow-always ask first. The card waits in "submitting" until the
// outcome arrives, and opens again when the decision's message is refused.
class ExecApprovalCardState : public ChatCardState {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat's card states")

 public:
  ExecApprovalCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine,
                        QObject* parent = nullptr);
  ~ExecApprovalCardState() override;

  // A decision's button.
  Q_INVOKABLE void press(const QString& decision);

  void answerSettled(const QString& answerId, bool accepted) override;
  void approvalsChanged() override;

  std::optional<qint64> remainingSeconds() const { return remaining_; }
  bool submitting() const { return submitting_; }
  bool pending() const;
  bool hasOutcome() const;
  bool isExpired() const;
  QString errorText() const { return errorText_; }

 protected:
  void cardChanged(const ChatMessageCard& previous) override;
  QVariantMap buildView() const override;

 private:
  void restartCountdown();
  void tick();
  std::optional<qint64> remainingNow() const;
  QCoro::Task<> confirmAndSubmit(QString decision);
  QCoro::Task<> submitDecision(QString decision);

  std::unique_ptr<Timer> countdown_;
  std::optional<qint64> remaining_;
  bool submitting_ = false;
  bool lastPending_ = false;
  QString errorText_;
  QString answerId_;
};

}  // namespace nolu
