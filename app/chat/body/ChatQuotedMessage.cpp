/*
 * Turns a chat, a message id and an optional known text into a plain preview and a loading flag.
 * Each changed input runs refresh(), which waits for componentComplete(), then settles at once for
 * an empty id or a known text and otherwise reads the message window's store. That read is a
 * coroutine, and generation_ ties its answer to the inputs it was started for.
 */
#include "chat/body/ChatQuotedMessage.h"

#include "chat/ChatCtrl.h"
#include "im/window/MessageWindow.h"
#include "markdown/preview/MarkdownPlainPreview.h"

#include <QCoroTask>

namespace nolu {

void ChatQuotedMessage::setChat(ChatCtrl* chat) {
  if (chat_ == chat) return;
  chat_ = chat;
  loadedId_.clear();
  Q_EMIT inputsChanged();
  refresh();
}

void ChatQuotedMessage::setMessageId(const QString& id) {
  if (messageId_ == id) return;
  messageId_ = id;
  Q_EMIT inputsChanged();
  refresh();
}

void ChatQuotedMessage::setKnownText(const QString& text) {
  if (knownText_ == text) return;
  knownText_ = text;
  Q_EMIT inputsChanged();
  refresh();
}

void ChatQuotedMessage::setState(const QString& preview, bool loading) {
  if (preview_ == preview && loading_ == loading) return;
  preview_ = preview;
  loading_ = loading;
  Q_EMIT stateChanged();
}

void ChatQuotedMessage::componentComplete() {
  complete_ = true;
  refresh();
}

void ChatQuotedMessage::refresh() {
  if (!complete_) return;
  // From here on a store read still under way is stale, so its late answer can't overwrite a known
  // text or the preview of a newer id.
  ++generation_;
  const QString id = messageId_.trimmed();
  if (id.isEmpty()) {
    loadedId_.clear();
    setState(QString(), false);
    return;
  }
  if (!knownText_.isEmpty()) {
    // The labels of the preview come from the chat's texts.
    setState(chat_ ? markdownPlainPreviewText(*chat_->services().translations, knownText_) : QString(), false);
    return;
  }
  if (loadedId_ == id) {
    setState(preview_, false);
    return;
  }
  loadFromStore();
}

void ChatQuotedMessage::loadFromStore() {
  MessageWindow* window = chat_ ? &chat_->window() : nullptr;
  if (!window) {
    setState(QString(), false);
    return;
  }
  setState(QString(), true);
  const int generation = generation_;
  const QString id = messageId_.trimmed();
  // The id, the generation and the guard are parameters, not captures: parameters are copied into
  // the coroutine's frame, while the closure is gone when this statement ends. The guard is tested
  // before self is touched.
  [](ChatQuotedMessage* self, MessageWindow* window, QString id, int generation, LivenessGuard alive) -> QCoro::Task<> {
    std::optional<MessageModel> found = co_await window->storedMessage(id);
    if (!alive || generation != self->generation_) co_return;
    QString preview;
    // A quote never shows a message of another chat.
    if (found && self->chat_ && found->session_id.trimmed() == self->chat_->sessionId())
      preview = markdownPlainPreviewText(*self->chat_->services().translations,
                                         self->chat_->expandMentionsForDisplay(found->content));
    self->loadedId_ = id;
    self->setState(preview, false);
  }(this, window, id, generation, alive_.guard());
}

}  // namespace nolu
