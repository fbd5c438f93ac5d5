#pragma once

#include "im/records/MessageModel.h"

#include <QAbstractListModel>
#include <vector>

namespace nolu {

// The open chat's messages as a list model, oldest first. The window
// (MessageWindow) owns the rules; this class only holds the rows and tells
// views about each change with the narrowest signal (insert, remove, one
// row changed, or a reset when the whole list is replaced).
class MessageWindowModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    MsgIdRole = Qt::UserRole + 1,  // server id, or "temp_" + client id while unacknowledged
    ClientMsgIdRole,               // the echo's client id ("" when none)
    SessionIdRole,                 // the session the message belongs to
    SenderIdRole,                  // sender user id ("me" for a local echo)
    SenderTypeRole,                // 1 a person, 2 an agent
    MsgTypeRole,                   // 1 text, 4 a streamed agent reply
    ContentRole,                   // the text as sent
    ExtraRole,                     // the extra map as a QVariantMap
    CreatedAtRole,                 // epoch ms
    StatusRole,                    // "sending", "success", "failed", "failed_delegate", "error" or ""
    DeliveryStatusRole,            // agent delivery status or ""
    QuotedMessageIdRole,           // the quoted message's id or ""
    VisibleToRole,                 // list of user ids or empty
    IsThinkingRole,                // a streamed reply still thinking
  };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;

  int count() const { return int(messages_.size()); }
  const std::vector<MessageModel>& messages() const { return messages_; }
  const MessageModel& at(int row) const { return messages_[std::size_t(row)]; }

  void resetTo(std::vector<MessageModel> messages);
  void insertAt(int row, MessageModel message);
  // Inserts ordered `messages` before `row` as one change (a loaded page).
  void insertRange(int row, std::vector<MessageModel> messages);
  void replaceAt(int row, MessageModel message);
  // Moves the row at `from` so that it stands at `to` afterwards.
  void moveRow(int from, int to);
  void removeAt(int row);
  // Removes `count` rows from `first` on.
  void removeSpan(int first, int count);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<MessageModel> messages_;
};

}  // namespace nolu
