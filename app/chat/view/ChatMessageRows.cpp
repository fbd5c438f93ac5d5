#include "chat/view/ChatMessageRows.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/view/ChatCtrlRowPeople.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/agents/AgentOutputStates.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"

#include <QDateTime>
#include <QTimeZone>

namespace nolu {

namespace {

// The system zone, read once per change of the rows: a label converted in
// local time looks the zone file up again on every conversion, four or five
// per row. A zone that does not agree with the local time now (a TZ rule the
// zone database does not know) is not used: the labels stay in local time.
QTimeZone localLabelZone(qint64 nowMs) {
  QTimeZone zone = QTimeZone::systemTimeZone();
  if (!zone.isValid()) return {};
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
  return zone.offsetFromUtc(now) == now.offsetFromUtc() ? zone : QTimeZone();
}

}  // namespace

ChatMessageRows::ChatMessageRows(QObject* parent) : QAbstractListModel(parent) {}

void ChatMessageRows::setChat(ChatCtrl* chat) {
  if (chat_ == chat) return;
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  chat_ = chat;
  people_.reset(chat ? new ChatCtrlRowPeople(*chat) : nullptr);
  if (chat) {
    // Labels and time words follow the language.
    connections_ << connect(&chat->services().translations.get(), &Translations::changed, this, &ChatMessageRows::bump);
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
      auto forget = [this] { forgetRows(); };
      connections_ << connect(model, &QAbstractItemModel::rowsInserted, this, forget)
                   << connect(model, &QAbstractItemModel::rowsRemoved, this, forget)
                   << connect(model, &QAbstractItemModel::rowsMoved, this, forget)
                   << connect(model, &QAbstractItemModel::layoutChanged, this, forget)
                   << connect(model, &QAbstractItemModel::dataChanged, this, forget)
                   << connect(model, &QAbstractItemModel::modelReset, this, forget);
    }
    // A chat that goes while its page still animates out shows nothing: the
    // window it followed is another chat's by then.
    connections_ << connect(chat, &QObject::destroyed, this, [this] { follow(nullptr); });
    connections_ << connect(&chat->messaging().streams, &InboundStreams::streamEvent, this, &ChatMessageRows::bump);
    connections_ << connect(&chat->messaging().outputs, &AgentOutputStates::changed, this, &ChatMessageRows::bump);
  }
  inputs_.reset();
  forgetRows();
  shown_.clear();
  follow(chat ? chat->window().model() : nullptr);
  Q_EMIT chatChanged();
  announce();
}

void ChatMessageRows::forgetRows() {
  rows_.clear();
  lastIndex_ = -1;
  lastKey_.clear();
  last_.reset();
}

void ChatMessageRows::bump() {
  inputs_.reset();
  forgetRows();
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
  // The chat's view model is marked stale before the view hears of a change
  // of the window: the rows the view then reads are built from the new
  // window (its first read rebuilds the view model). Read from the old one,
  // every new row would be hidden and zero high until the next turn, and the
  // list would make a delegate for every row of the window to fill its view.
  const auto changed = [this] {
    if (chat_) chat_->markViewModelStale();
  };
  beginResetModel();
  for (const auto& c : sourceConnections_) disconnect(c);
  sourceConnections_.clear();
  source_ = source;
  if (source) {
    using M = QAbstractItemModel;
    sourceConnections_ << connect(source, &M::rowsAboutToBeInserted, this,
                                  [this](const QModelIndex&, int a, int b) { beginInsertRows({}, a, b); })
                       << connect(source, &M::rowsInserted, this,
                                  [this, changed] {
                                    changed();
                                    endInsertRows();
                                  })
                       << connect(source, &M::rowsAboutToBeRemoved, this,
                                  [this](const QModelIndex&, int a, int b) { beginRemoveRows({}, a, b); })
                       << connect(source, &M::rowsRemoved, this,
                                  [this, changed] {
                                    changed();
                                    endRemoveRows();
                                  })
                       << connect(source, &M::rowsAboutToBeMoved, this,
                                  [this](const QModelIndex&, int a, int b, const QModelIndex&, int to) {
                                    beginMoveRows({}, a, b, {}, to);
                                  })
                       << connect(source, &M::rowsMoved, this,
                                  [this, changed] {
                                    changed();
                                    endMoveRows();
                                  })
                       << connect(source, &M::modelAboutToBeReset, this,
                                  [this] {
                                    Q_EMIT windowAboutToBeReplaced();
                                    beginResetModel();
                                  })
                       << connect(source, &M::modelReset, this,
                                  [this, changed] {
                                    changed();
                                    endResetModel();
                                    Q_EMIT windowReplaced();
                                  })
                       << connect(source, &M::layoutAboutToBeChanged, this, [this] { Q_EMIT layoutAboutToBeChanged(); })
                       << connect(source, &M::layoutChanged, this,
                                  [this, changed] {
                                    changed();
                                    Q_EMIT layoutChanged();
                                  })
                       // A rewritten row tells the view the roles that now
                       // differ, if any (a merge may keep every field).
                       << connect(source, &M::dataChanged, this,
                                  [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                    noteRewritten(topLeft.row(), bottomRight.row());
                                  });
  }
  endResetModel();
}

int ChatMessageRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !source_ ? 0 : source_->rowCount();
}

// Told on the next turn, with the rest of the burst: the chat's view model
// may not know of the change yet, and a row computed now would be the old
// one. A row whose key changed in place (a stored copy without the client
// id replacing the acknowledged echo, and back) is not under its new key in
// `shown_`: it is told in full, or its delegate would keep the old row for
// good.
void ChatMessageRows::noteRewritten(int first, int last) {
  for (int i = std::max(0, first); i <= std::min(last, rowCount() - 1); ++i) {
    const QString key = keyAt(i);
    if (!key.isEmpty() && !shown_.contains(key)) retell_.insert(key);
  }
  bump();
}

void ChatMessageRows::refreshShownRows() {
  if (shown_.isEmpty()) {
    retell_.clear();
    return;
  }
  const int count = rowCount();
  QHash<QString, RowPtr> kept;
  kept.reserve(shown_.size());
  std::vector<std::pair<int, QList<int>>> changed;
  std::vector<int> retold;
  for (int i = 0; i < count; ++i) {
    const QString key = keyAt(i);
    if (key.isEmpty()) continue;
    const auto it = shown_.find(key);
    if (it == shown_.end()) {
      if (retell_.contains(key)) retold.push_back(i);
      continue;
    }
    const RowPtr& now = rowFor(i);
    if (now != *it) {
      const QList<ChatRowField> fields = now->differingFields(**it);
      if (!fields.isEmpty()) {
        QList<int> roles;
        roles.reserve(fields.size());
        for (ChatRowField f : fields) roles.append(roleOf(f));
        changed.emplace_back(i, std::move(roles));
      }
      *it = now;
    }
    kept.insert(key, *it);
  }
  // Rows that left the window are forgotten.
  shown_ = std::move(kept);
  retell_.clear();
  // Neighbouring rows that changed the same roles go out as one range.
  for (std::size_t a = 0; a < changed.size();) {
    std::size_t b = a;
    while (b + 1 < changed.size() && changed[b + 1].first == changed[b].first + 1 &&
           changed[b + 1].second == changed[a].second)
      ++b;
    Q_EMIT dataChanged(index(changed[a].first, 0), index(changed[b].first, 0), changed[a].second);
    a = b + 1;
  }
  // Every role of a row under a new key; the view's reads record it.
  for (std::size_t a = 0; a < retold.size();) {
    std::size_t b = a;
    while (b + 1 < retold.size() && retold[b + 1] == retold[b] + 1) ++b;
    Q_EMIT dataChanged(index(retold[a], 0), index(retold[b], 0));
    a = b + 1;
  }
}

QVariant ChatMessageRows::data(const QModelIndex& at, int role) const {
  const int field = role - kFirstFieldRole;
  if (!at.isValid() || !chat_ || at.row() >= rowCount() || field < 0 || field >= kChatRowFieldCount) return {};
  const RowPtr& row = rowFor(at.row());
  if (!lastKey_.isEmpty()) {
    RowPtr& given = shown_[lastKey_];
    if (given != row) given = row;
  }
  return row->value(ChatRowField(field));
}

QHash<int, QByteArray> ChatMessageRows::roleNames() const {
  // The same for every chat's list: made once, shared by each copy asked for.
  static const QHash<int, QByteArray> names = [] {
    QHash<int, QByteArray> made;
    for (int f = 0; f < kChatRowFieldCount; ++f) made.insert(kFirstFieldRole + f, chatRowFieldName(ChatRowField(f)));
    return made;
  }();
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
  Q_ASSERT(chat_ && people_);
  ChatCtrl* c = chat_;
  const AgentOutputStates* runs = &c->messaging().outputs;
  ChatRowInputs in(c->services().translations.get(), *people_, [runs](const MessageModel& m) {
    return isAgentRunActiveFor(m, runs->stateOf(m.session_id.trimmed()));
  });
  in.ownUserId = c->ownId();
  in.isGroup = c->isGroup();
  in.sessionAgentIds = c->sessionAgentIds();
  in.delivery.isGroup = in.isGroup;
  in.delivery.agentMemberIds = c->agentMemberIds();
  in.delivery.nowMs = c->clockRef().nowMs();
  in.streamingIds = c->messaging().streams.streamingMsgIds();
  in.apiBaseUrl = QUrl(c->apiBaseUrl());
  in.tailnetMedia = &c->services().tailnetMedia.get();
  in.zone = localLabelZone(in.delivery.nowMs);
  inputs_ = in;
  return in;
}

ChatRowContext ChatMessageRows::contextAt(int index) const {
  Q_ASSERT(chat_);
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

const ChatMessageRows::RowPtr& ChatMessageRows::rowFor(int index) const {
  if (last_ && index == lastIndex_) return last_;
  lastIndex_ = index;
  lastKey_ = keyAt(index);
  if (!lastKey_.isEmpty()) {
    const auto hit = rows_.constFind(lastKey_);
    if (hit != rows_.cend()) return last_ = *hit;
  }
  auto row = std::make_shared<const ChatRowContext>(contextAt(index));
  // Kept only when the view model has caught up with the window: a row read
  // in between is computed again once it has.
  if (!lastKey_.isEmpty() && lastKey_ == row->rowKey) rows_.insert(lastKey_, row);
  return last_ = std::move(row);
}

void ChatMessageRows::rowPooled(int index, const QString& msgId) {
  // Only when the row at `index` is still the one the delegate showed: after
  // a removal the index may name a neighbour that another delegate shows.
  const QString key = keyAt(index);
  const auto it = key.isEmpty() ? shown_.end() : shown_.find(key);
  if (it != shown_.end() && (*it)->msgId == msgId) shown_.erase(it);
}

QString ChatMessageRows::msgIdAt(int index) const {
  return chat_ && index >= 0 && index < rowCount() ? rowFor(index)->msgId : QString();
}

}  // namespace nolu
