/*
 * Edits the vector of messages behind a Qt list model and serves their fields to views by role.
 * Each structural edit touches the vector only between Qt's matching begin and end calls, because
 * attached views rely on that bracket to keep their rows in step. The count signal follows the end
 * call, so its listeners already see the finished list. Among the edits only moveRow checks its
 * rows against the list; callers of the others must pass valid ones.
 */
#include "im/window/MessageWindowModel.h"

#include "core/json/JsonVariant.h"

#include <algorithm>

namespace nolu {

// Compares the count from before the swap with the new one, so replacing 120 messages by another
// 120 resets the views without a count signal.
void MessageWindowModel::resetTo(std::vector<MessageModel> messages) {
  const int before = count();
  beginResetModel();
  messages_ = std::move(messages);
  endResetModel();
  if (before != count()) Q_EMIT countChanged();
}

void MessageWindowModel::insertAt(int row, MessageModel message) {
  beginInsertRows({}, row, row);
  messages_.insert(messages_.begin() + row, std::move(message));
  endInsertRows();
  Q_EMIT countChanged();
}

void MessageWindowModel::insertRange(int row, std::vector<MessageModel> messages) {
  // An empty page would announce a last row before the first, which is no valid range for Qt.
  if (messages.empty()) return;
  // Qt takes an inclusive last row: 40 messages put before row 0 are announced as rows 0 to 39.
  beginInsertRows({}, row, row + int(messages.size()) - 1);
  messages_.insert(messages_.begin() + row, std::make_move_iterator(messages.begin()),
                   std::make_move_iterator(messages.end()));
  endInsertRows();
  Q_EMIT countChanged();
}

void MessageWindowModel::replaceAt(int row, MessageModel message) {
  messages_[std::size_t(row)] = std::move(message);
  const QModelIndex i = index(row);
  // No role list is given, which tells views that every role of the row may have changed.
  Q_EMIT dataChanged(i, i);
}

void MessageWindowModel::moveRow(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= count() || to >= count()) return;
  // Qt names the destination as the row the moved one goes before.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  // Rotating shifts the rows in between by one without a second copy of the list. With A B C D,
  // moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C.
  auto it = messages_.begin();
  if (from < to)
    std::rotate(it + from, it + from + 1, it + to + 1);
  else
    std::rotate(it + to, it + from, it + from + 1);
  endMoveRows();
}

void MessageWindowModel::removeAt(int row) { removeSpan(row, 1); }

void MessageWindowModel::removeSpan(int first, int n) {
  if (n <= 0) return;
  beginRemoveRows({}, first, first + n - 1);
  messages_.erase(messages_.begin() + first, messages_.begin() + first + n);
  endRemoveRows();
  Q_EMIT countChanged();
}

// A flat list has children only under the invalid root index; a valid parent is a row and has
// none.
int MessageWindowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant MessageWindowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const MessageModel& m = at(index.row());
  switch (role) {
    case MsgIdRole:
      return m.msg_id;
    case ClientMsgIdRole:
      // An absent optional reaches views as an empty string, so they can't tell it from a present
      // but empty one.
      return m.client_msg_id.value_or(QString());
    case SessionIdRole:
      return m.session_id;
    case SenderIdRole:
      return m.sender_id;
    case SenderTypeRole:
      return m.sender_type;
    case MsgTypeRole:
      return m.msg_type;
    case ContentRole:
      return m.content;
    case ExtraRole:
      return jsonToVariant(m.extra);
    case CreatedAtRole:
      return m.created_at;
    case StatusRole:
      return m.status.value_or(QString());
    case DeliveryStatusRole:
      return m.agent_delivery_status.value_or(QString());
    case QuotedMessageIdRole:
      return m.quoted_message_id.value_or(QString());
    case VisibleToRole:
      return m.visible_to.value_or(QStringList());
    case IsThinkingRole:
      return m.is_thinking;
    default:
      return {};
  }
}

// Delegates reach a role by these names, so a role added to data() also needs an entry here.
QHash<int, QByteArray> MessageWindowModel::roleNames() const {
  return {
      {MsgIdRole, "msgId"},
      {ClientMsgIdRole, "clientMsgId"},
      {SessionIdRole, "sessionId"},
      {SenderIdRole, "senderId"},
      {SenderTypeRole, "senderType"},
      {MsgTypeRole, "msgType"},
      {ContentRole, "content"},
      {ExtraRole, "extra"},
      {CreatedAtRole, "createdAt"},
      {StatusRole, "status"},
      {DeliveryStatusRole, "deliveryStatus"},
      {QuotedMessageIdRole, "quotedMessageId"},
      {VisibleToRole, "visibleTo"},
      {IsThinkingRole, "isThinking"},
  };
}

}  // namespace nolu
