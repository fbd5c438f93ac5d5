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

ChatMessageRows::ChatMessageRows(QObject* parent) : QObject(parent) {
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
    // must not come from the cache of the old neighbours.
    if (MessageWindow* window = chat->window()) {
      auto* model = window->model();
      auto forget = [this] { rows_.clear(); };
      connections_ << connect(model, &QAbstractItemModel::rowsInserted, this, forget)
                   << connect(model, &QAbstractItemModel::rowsRemoved, this, forget)
                   << connect(model, &QAbstractItemModel::dataChanged, this, forget)
                   << connect(model, &QAbstractItemModel::modelReset, this, forget);
    }
    if (auto* streams = chat->im().feature<InboundStreams>())
      connections_ << connect(streams, &InboundStreams::streamEvent, this, &ChatMessageRows::bump);
    if (auto* runs = chat->im().feature<AgentOutputStates>())
      connections_ << connect(runs, &AgentOutputStates::changed, this, &ChatMessageRows::bump);
  }
  Q_EMIT chatChanged();
  inputs_.reset();
  rows_.clear();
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
  Q_EMIT revisionChanged();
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
  auto* runs = c->im().feature<AgentOutputStates>();
  in.delivery.agentRunActive = [runs](const MessageModel& m) {
    return runs && isAgentRunActiveFor(m, runs->stateOf(m.session_id.trimmed()));
  };
  if (auto* streams = c->im().feature<InboundStreams>()) in.streamingIds = streams->streamingMsgIds();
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

QVariantMap ChatMessageRows::rowAt(int index) const {
  if (!chat_) return {};
  const auto& window = chat_->windowMessages();
  const QString key =
      index >= 0 && std::size_t(index) < window.size() ? messageRowKey(window[std::size_t(index)]) : QString();
  if (!key.isEmpty()) {
    const auto hit = rows_.constFind(key);
    if (hit != rows_.cend()) return *hit;
  }
  const ChatRowContext c = contextAt(index);
  const ChatViewModel& vm = chat_->viewModel();
  const auto it = vm.indexByRowKey.constFind(c.rowKey);
  const QVariantMap out =
      c.toVariantMap(it == vm.indexByRowKey.cend() ? MessageModel{} : vm.messages[std::size_t(*it)]);
  if (!key.isEmpty() && key == c.rowKey) rows_.insert(key, out);
  return out;
}

}  // namespace nolu
