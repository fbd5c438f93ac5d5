#pragma once

#include "chat/ChatPage.h"
#include "core/AppEnums.h"
#include "core/Liveness.h"
#include "im/records/MessageModel.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace nolu {

class ChatActionsCtrl;
class ChatComposerCtrl;
class ChatMentionCtrl;
class ChatNamesCtrl;
class ChatThreadsCtrl;
struct Messaging;

// What multi-select and forwarding of one chat use: the messaging features,
// the selection marks (owned by the controller, which shows them, and edited
// in place), the chat's identity and peer, and the neighbour parts (made on
// first use, so reached through functions).
struct ChatSelectionDeps {
  Messaging& messaging;
  QSet<QString>& selectedKeys;
  QHash<QString, bool>& rowFlags;
  Callback<void(const QString& text, bool error)> showToast;
  ChatPage& page;
};

struct ForwardItem {
  QString senderName;
  QString text;
  qint64 createdAt = 0;
};

// The merged text of a forward: a header line, then each item's numbered
// sender line, time line (local time) and text, items parted by "---".
QString buildMergedForwardText(const QString& emptyTextLabel, const QList<ForwardItem>& items,
                               const QString& senderLabel, const QString& timeLabel, const QString& header);
// "@" + digits becomes the full-width "＠" + digits, so nobody is mentioned.
QString escapeMentionIds(const QString& text);

// Multi-select of messages and forwarding them, one each or merged into one
// text, to a conversation the user picks.
class ChatSelectionCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatCtrl")

 public:
  ChatSelectionCtrl(ChatSelectionDeps deps, QObject* parent);
  const ChatSelectionDeps& deps() const { return d_; }
  ~ChatSelectionCtrl() override;

  bool canSelect(const MessageModel& message) const;
  Q_INVOKABLE void enterSelection(const QString& msgId);
  Q_INVOKABLE void toggleSelection(const QString& msgId);
  Q_INVOKABLE void exitSelection();
  Q_INVOKABLE bool isSelected(const QString& msgId) const;
  Q_INVOKABLE bool isSelectable(const QString& msgId) const;
  std::vector<MessageModel> selectedMessages() const;

  // The picker's entries ({sessionId, title, preview, isGroup, key,
  // avatarUrl}), newest first; empty shows "chat_forward_no_target".
  Q_INVOKABLE QVariantList forwardTargets();
  // Entries whose title, else whose preview, holds the query.
  Q_INVOKABLE QVariantList filterTargets(const QVariantList& entries, const QString& query) const;

  // From the selection bar: the selected messages, then multi-select ends.
  Q_INVOKABLE void forwardSelected(bool merged, const QString& targetSessionId);
  // From the message menu: one message, multi-select untouched.
  Q_INVOKABLE void forwardOne(const QString& msgId, const QString& targetSessionId);
  // The number of messages forwarded (0: nothing sendable).
  // From the chat menu: this conversation as a card; the toast follows.
  Q_INVOKABLE void forwardCard(const QString& targetSessionId);
  // 1 when the card was sent, 0 without an id, title or target.
  QCoro::Task<int> forwardConversationCard(QString targetSessionId);
  QCoro::Task<int> forwardMessages(std::vector<MessageModel> messages, ChatForwardDispatchMode mode,
                                   QString targetSessionId);

 Q_SIGNALS:
  void selectionChanged();
  void forwardFinished(int count);
  // The marks changed: selection mode follows whether any is left.
  void selectionEdited();
  // Multi-select is to end (every mark cleared).
  void exitRequested();

 private:
  void forwardToTarget(std::vector<MessageModel> messages, ChatForwardDispatchMode mode, QString target,
                       bool leaveSelection);

  ChatSelectionDeps d_;
  AliveFlag alive_;
};

}  // namespace nolu
