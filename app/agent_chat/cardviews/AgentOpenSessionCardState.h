#pragma once

#include "agent_chat/cardviews/ChatCardState.h"

#include <QHash>
#include <QQuickItem>
#include <QString>

namespace nolu {

// The paths typed into open-session cards and not sent yet, by card
// instance id, for the life of the process: a card scrolled away, or a chat
// left and opened again, shows what was typed.
class OpenSessionDrafts {
 public:
  QString draftOf(const QString& cardInstanceId) const { return drafts_.value(cardInstanceId.trimmed()); }
  // An empty path removes the draft.
  void setDraft(const QString& cardInstanceId, const QString& path);
  void removeDraft(const QString& cardInstanceId) { drafts_.remove(cardInstanceId.trimmed()); }

 private:
  QHash<QString, QString> drafts_;
};

// An agent asks which folder of its host the chat works in: a path input,
// a browse button (when the chat can name the agent) and a submit button.
// The answer goes out as an open-session link; the card then shows the
// bound path as pending until the agent's verdict comes, and takes a path
// again after a verdict other than success, a refused message or new texts.
class AgentOpenSessionCardState : public ChatCardState {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat's card states")
  Q_PROPERTY(QString pathText READ pathText NOTIFY pathTextChanged)
  Q_PROPERTY(QString rootKey READ rootKey CONSTANT)
  Q_PROPERTY(QString inputKey READ inputKey CONSTANT)

 public:
  AgentOpenSessionCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine,
                            QObject* parent = nullptr);
  ~AgentOpenSessionCardState() override;

  QString pathText() const { return path_; }
  QString rootKey() const;
  QString inputKey() const;
  // An edit of the path input.
  Q_INVOKABLE void editPath(const QString& text);
  Q_INVOKABLE void submit();
  Q_INVOKABLE void browse();
  Q_INVOKABLE void reportFocus(bool focused);
  Q_INVOKABLE void placeItem(const QString& layoutKey, QQuickItem* item);
  Q_INVOKABLE void removeItem(const QString& layoutKey);
  void release();

  void answerSettled(const QString& answerId, bool accepted) override;

  QString boundPath() const;
  bool submitting() const { return submitting_; }
  bool browsing() const { return browsing_; }
  QString errorText() const { return errorText_; }

 Q_SIGNALS:
  void pathTextChanged();

 protected:
  void cardChanged(const ChatMessageCard& previous) override;
  QVariantMap buildView() const override;

 private:
  const AgentOpenSessionCardData& data() const;
  QString submittedPath() const { return card_.text("submitted_path"); }
  QString instanceId() const { return data().card_instance_id.trimmed(); }
  void setPathText(const QString& text);
  void saveDraft();
  QCoro::Task<> submitPath(QString path, QString link);
  QCoro::Task<> browseNow();

  QString path_;
  QString localSubmittedPath_;
  bool submittedLocally_ = false;
  bool submitting_ = false;
  bool browsing_ = false;
  bool focused_ = false;
  bool reportedFocus_ = false;
  QString reportedTarget_;
  QString errorText_;
  bool reopened_ = false;
  std::optional<CardInputBinding> binding_;
  QString answerId_;
};

}  // namespace nolu
