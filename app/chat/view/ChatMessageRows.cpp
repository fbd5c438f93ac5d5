#include "chat/view/ChatMessageRows.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/agents/AgentOutputStates.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"

namespace nolu {

ChatMessageRows::ChatMessageRows(QObject* parent) : QAbstractListModel(parent) {
  // Labels and time words follow the language.
  connect(&Translations::app(), &Translations::changed, this, &ChatMessageRows::bump);
}

void ChatMessageRows::setChat(ChatCtrl* chat) {
  if (chat_ == chat) return;
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  chat_ = chat;
  if (chat) {
    connections_ << connect(chat, &ChatCtrl::viewModelChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::pagingChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::sessionTypeChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::groupMembersChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::peerChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::senderRevisionChanged, this, &ChatMessageRows::bump)
                 << connect(chat, &ChatCtrl::selectionChanged, this, &ChatMessageRows::bump);
    // Rows read between a window change and the view model's announcement
    // must not come from the cache of the old neighbours. Connected before
    // the model becomes the source, so the cache is gone before the view
    // hears of the change and creates delegates.
    {
      auto* model = chat->window().model();
      auto forget = [this] { rows_.clear(); };
      connections_ << connect(model, &QAbstractItemModel::rowsInserted, this, forget)
                   << connect(model, &QAbstractItemModel::rowsRemoved, this, forget)
                   << connect(model, &QAbstractItemModel::dataChanged, this, forget)
                   << connect(model, &QAbstractItemModel::modelReset, this, forget);
    }
    connections_ << connect(&chat->messaging().streams, &InboundStreams::streamEvent, this, &ChatMessageRows::bump);
    connections_ << connect(&chat->messaging().outputs, &AgentOutputStates::changed, this, &ChatMessageRows::bump);
  }
  inputs_.reset();
  rows_.clear();
  shown_.clear();
  follow(chat ? chat->window().model() : nullptr);
  Q_EMIT chatChanged();
  announce();
}

void ChatMessageRows::bump() {
  inputs_.reset();
  rows_.clear();
  if (announcePending_) return;
  announcePending_ = true;
  QMetaObject::invokeMethod(this, &ChatMessageRows::announce, Qt::QueuedConnection);
}

void ChatMessageRows::announce() {
  announcePending_ = false;
  ++revision_;
  refreshShownRows();
  Q_EMIT revisionChanged();
}

QString ChatMessageRows::keyAt(int index) const {
  if (!chat_) return {};
  const auto& window = chat_->windowMessages();
  return index >= 0 && std::size_t(index) < window.size() ? messageRowKey(window[std::size_t(index)]) : QString();
}

// The window's rows, one for one: the view sees the same inserts, removals
// and resets as on the window itself.
void ChatMessageRows::follow(QAbstractItemModel* source) {
  beginResetModel();
  for (const auto& c : sourceConnections_) disconnect(c);
  sourceConnections_.clear();
  source_ = source;
  if (source) {
    using M = QAbstractItemModel;
    sourceConnections_ << connect(source, &M::rowsAboutToBeInserted, this,
                                  [this](const QModelIndex&, int a, int b) { beginInsertRows({}, a, b); })
                       << connect(source, &M::rowsInserted, this, [this] { endInsertRows(); })
                       << connect(source, &M::rowsAboutToBeRemoved, this,
                                  [this](const QModelIndex&, int a, int b) { beginRemoveRows({}, a, b); })
                       << connect(source, &M::rowsRemoved, this, [this] { endRemoveRows(); })
                       << connect(source, &M::rowsAboutToBeMoved, this,
                                  [this](const QModelIndex&, int a, int b, const QModelIndex&, int to) {
                                    beginMoveRows({}, a, b, {}, to);
                                  })
                       << connect(source, &M::rowsMoved, this, [this] { endMoveRows(); })
                       << connect(source, &M::modelAboutToBeReset, this, [this] { beginResetModel(); })
                       << connect(source, &M::modelReset, this, [this] { endResetModel(); })
                       << connect(source, &M::layoutAboutToBeChanged, this, [this] { Q_EMIT layoutAboutToBeChanged(); })
                       << connect(source, &M::layoutChanged, this, [this] { Q_EMIT layoutChanged(); })
                       << connect(source, &M::dataChanged, this, &ChatMessageRows::onSourceDataChanged);
  }
  endResetModel();
}

int ChatMessageRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !source_ ? 0 : source_->rowCount();
}

// The window rewrites rows whose record did not change for the view (a
// merge that keeps every field): the fields go on as they are, the context
// only where it differs.
void ChatMessageRows::onSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QList<int>& roles) {
  QList<int> sourceRoles = roles;
  if (sourceRoles.isEmpty() && source_) sourceRoles = source_->roleNames().keys();
  sourceRoles.removeAll(RowContextRole);
  if (!sourceRoles.isEmpty()) Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), 0), sourceRoles);
  refreshShownRows(topLeft.row(), bottomRight.row());
}

void ChatMessageRows::refreshShownRows(int first, int last) {
  if (shown_.isEmpty()) return;
  const int count = rowCount();
  const bool whole = first <= 0 && last < 0;
  if (last < 0 || last >= count) last = count - 1;
  QHash<QString, ChatRowContext> kept;
  if (whole) kept.reserve(shown_.size());
  std::vector<int> changed;
  for (int i = std::max(0, first); i <= last; ++i) {
    const QString key = keyAt(i);
    const auto it = shown_.find(key);
    if (key.isEmpty() || it == shown_.end()) continue;
    const ChatRowContext& now = rowFor(i).context;
    if (!now.showsTheSameAs(*it)) {
      changed.push_back(i);
      *it = now;
    }
    if (whole) kept.insert(key, std::move(*it));
  }
  // Rows that left the window are forgotten.
  if (whole) shown_ = std::move(kept);
  // Neighbouring changed rows go out as one range.
  for (std::size_t a = 0; a < changed.size();) {
    std::size_t b = a;
    while (b + 1 < changed.size() && changed[b + 1] == changed[b] + 1) ++b;
    Q_EMIT dataChanged(index(changed[a], 0), index(changed[b], 0), {RowContextRole});
    a = b + 1;
  }
}

QVariant ChatMessageRows::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || !source_ || at.row() >= rowCount()) return {};
  if (role != RowContextRole) return source_->data(source_->index(at.row(), 0), role);
  if (!chat_) return QVariantMap();
  Row& row = rowFor(at.row());
  if (!row.map) row.map = row.context.toVariantMap();
  const QString key = keyAt(at.row());
  if (!key.isEmpty()) shown_.insert(key, row.context);
  return *row.map;
}

QHash<int, QByteArray> ChatMessageRows::roleNames() const {
  QHash<int, QByteArray> names = source_ ? source_->roleNames() : QHash<int, QByteArray>();
  names.insert(RowContextRole, QByteArrayLiteral("rowContext"));
  return names;
}

bool ChatMessageRows::loadingOlder() const { return chat_ && chat_->loadingOlder(); }

bool ChatMessageRows::historyHeaderVisible() const {
  return chat_ && (chat_->loadingOlder() || !chat_->hasMoreOlder());
}

QString ChatMessageRows::historyHeaderText() const {
  return loadingOlder() ? i18n("chat_loading_older") : i18n("chat_loaded_top_reached");
}

bool ChatMessageRows::empty() const { return !chat_ || chat_->viewModel().messages.empty(); }

ChatRowInputs ChatMessageRows::inputs() const {
  if (inputs_) return *inputs_;
  ChatRowInputs in;
  if (!chat_) return in;
  ChatCtrl* c = chat_;
  in.ownUserId = c->ownId();
  in.isGroup = c->isGroup();
  in.sessionAgentIds = c->sessionAgentIds();
  in.delivery.isGroup = in.isGroup;
  in.delivery.agentMemberIds = c->agentMemberIds();
  in.delivery.nowMs = c->clockRef().nowMs();
  const AgentOutputStates* runs = &c->messaging().outputs;
  in.delivery.agentRunActive = [runs](const MessageModel& m) {
    return isAgentRunActiveFor(m, runs->stateOf(m.session_id.trimmed()));
  };
  in.streamingIds = c->messaging().streams.streamingMsgIds();
  const bool group = in.isGroup;
  in.senderName = [c, group](bool own, const QString& id, qint64 type) {
    return c->names().senderDisplayName(group, own, id, type);
  };
  in.avatarUrl = [c, group](bool own, const QString& id, qint64 type) {
    return c->names().senderAvatarUrl(group, own, id, type);
  };
  in.expandMentions = [c](const MessageModel& m) { return c->expandMentionsForDisplay(m.content); };
  in.visibleToNames = [c](const QStringList& ids, const QString& sender) { return c->visibleToNamesText(ids, sender); };
  inputs_ = in;
  return in;
}

ChatRowContext ChatMessageRows::contextAt(int index) const {
  if (!chat_) return {};
  const ChatViewModel& vm = chat_->viewModel();
  const auto& window = chat_->windowMessages();
  // The window may have moved on before the view model's rebuild: find the
  // row by its key.
  int at = index;
  if (index >= 0 && std::size_t(index) < window.size()) {
    const auto it = vm.indexByRowKey.constFind(messageRowKey(window[std::size_t(index)]));
    at = it == vm.indexByRowKey.cend() ? -1 : *it;
  }
  return buildChatRowContext(vm, at, inputs());
}

void ChatMessageRows::mentionSender(bool own, const QString& senderId, const QString& senderName, int senderType) {
  if (!chat_ || (senderType != 1 && senderType != 2)) return;
  chat_->mention().mentionSender(own, senderId, senderName, senderType);
}

ChatMessageRows::Row& ChatMessageRows::rowFor(int index) const {
  const QString key = keyAt(index);
  if (!key.isEmpty()) {
    const auto hit = rows_.find(key);
    if (hit != rows_.end()) return *hit;
  }
  Row row{contextAt(index), std::nullopt};
  // Kept only when the view model has caught up with the window: a row read
  // in between is computed again once it has.
  if (!key.isEmpty() && key == row.context.rowKey) return *rows_.insert(key, std::move(row));
  uncached_ = std::move(row);
  return uncached_;
}

QVariantMap ChatMessageRows::rowAt(int index) const {
  if (!chat_) return {};
  Row& row = rowFor(index);
  if (!row.map) row.map = row.context.toVariantMap();
  return *row.map;
}

}  // namespace nolu
