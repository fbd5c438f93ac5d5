#pragma once

#include "agent_chat/cardviews/ChatCardState.h"
#include "core/Clock.h"

#include <QList>
#include <QMap>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <memory>

namespace nolu {

// An agent's questions, as a form (each question with its options and a
// text input; one single-choice question also offers quick replies) or as a
// task on a web page (open it, then Done or Cancel). The answer goes out as
// a reply link; the card then shows it as sent until the chat attaches the
// reply and the agent's verdict. A verdict other than success, or a refused
// reply message, opens the card for another answer. The typed texts and the
// chosen options live here, so they survive the row being made again.
class AgentQuestionCardState : public ChatCardState {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat's card states")
  // The element that stands for the card in the chat's viewport.
  Q_PROPERTY(QString rootKey READ rootKey CONSTANT)

 public:
  AgentQuestionCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine,
                         QObject* parent = nullptr);
  ~AgentQuestionCardState() override;

  QString rootKey() const;
  // The layout key of a question's input.
  Q_INVOKABLE QString inputKey(qint64 index) const;
  Q_INVOKABLE QString answerText(qint64 index) const { return inputs_.value(index); }
  // An edit of a question's input: the chips follow what was typed.
  Q_INVOKABLE void setAnswerText(qint64 index, const QString& text);
  // A single-choice chip chosen (or cleared).
  Q_INVOKABLE void selectOption(qint64 index, const QString& option, bool selected);
  // A multiple-choice chip toggled.
  Q_INVOKABLE void toggleOption(qint64 index, const QString& option, bool selected);
  Q_INVOKABLE void submitForm();
  Q_INVOKABLE void submitQuickReply(const QString& option);
  Q_INVOKABLE void acceptViaUrl();
  Q_INVOKABLE void cancelViaUrl();
  Q_INVOKABLE void openUrl();
  // A question's input took or lost the focus (-1: the card's root).
  Q_INVOKABLE void reportFocus(qint64 index, bool focused);
  // The view's items for the keys above (the chat finds them on screen).
  Q_INVOKABLE void placeItem(const QString& layoutKey, QQuickItem* item);
  Q_INVOKABLE void removeItem(const QString& layoutKey);
  // The card leaves the chat: the input binding lets it go.
  void release();

  void answerSettled(const QString& answerId, bool accepted) override;

  bool busy() const { return busy_; }
  bool locallySubmitted() const { return locallySubmitted_; }
  bool isExpired() const;
  bool isAnswered() const;
  bool isInteractive() const;
  bool isLocked() const;
  QString errorText() const { return errorText_; }

 Q_SIGNALS:
  // The card put a text into an input (a chip, a reset): the view shows it.
  void inputTextSet(qint64 index, const QString& text);

 protected:
  void cardChanged(const ChatMessageCard& previous) override;
  QVariantMap buildView() const override;

 private:
  struct LocalAnswer {
    QString answer;
    QString acceptText;
    QString cancelText;
  };
  const AgentQuestionCard& question() const;
  // The answers the card was given for a question (several for a multi-select).
  QStringList submittedValuesOf(const AgentQuestionItem& item) const;
  QString submittedText(const char* key) const;
  QString answerTextShown() const;
  QString acceptTextShown() const;
  QString cancelTextShown() const;
  qint64 remainingMs() const;
  void syncInputs();
  void syncCountdown();
  void syncSelectionFromText(const AgentQuestionItem& q, const QString& text);
  void reportFocusState();
  QCoro::Task<> send(QString link, LocalAnswer local);
  void setInput(qint64 index, const QString& text);

  std::unique_ptr<Timer> countdown_;
  bool busy_ = false;
  bool locallySubmitted_ = false;
  std::optional<LocalAnswer> local_;
  QString errorText_;
  QMap<qint64, QString> inputs_;
  QMap<qint64, QSet<QString>> selected_;
  // Inputs with the focus, in the order their questions stand.
  QSet<qint64> focused_;
  bool editingReported_ = false;
  QString keyReported_;
  std::optional<CardInputBinding> binding_;
  QString answerId_;
};

}  // namespace nolu
