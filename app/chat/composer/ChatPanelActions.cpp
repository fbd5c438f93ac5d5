/*
 * Holds the state behind two chat panels: one binds a directory to the chat, the other copies a
 * long text. browseDirectory waits for a picked path and hands it to bindDirectory, which counts
 * as busy until the bind ends.
 */
#include "chat/composer/ChatPanelActions.h"

#include "core/platform/Clipboard.h"

#include <QPointer>

namespace nolu {

QuickBindPanelState::QuickBindPanelState(Browse browse, Bind bind, QObject* parent)
    : QObject(parent), browse_(std::move(browse)), bind_(std::move(bind)) {}

void QuickBindPanelState::setState(bool binding, const QString& path) {
  isBinding_ = binding;
  bindingPath_ = path;
  Q_EMIT changed();
}

QCoro::Task<> QuickBindPanelState::browseDirectory() {
  if (isBinding_ || !browse_) co_return;
  QPointer<QuickBindPanelState> self(this);
  // A browser that failed answers none, like a cancelled one.
  const std::optional<QString> picked = co_await browse_();
  if (!self) co_return;
  const QString path = picked.value_or(QString()).trimmed();
  if (!path.isEmpty()) co_await bindDirectory(path);
}

QCoro::Task<> QuickBindPanelState::bindDirectory(QString path) {
  if (isBinding_ || !bind_) co_return;
  QPointer<QuickBindPanelState> self(this);
  // Set before the wait, so that a second browse or bind started meanwhile returns at once.
  setState(true, path);
  // The bind reports its own failure; the panel goes back to idle either way.
  co_await bind_(path);
  if (self) setState(false, QString());
}

LongMessageViewerState::LongMessageViewerState(QString fullText, Clipboard* clipboard, QObject* parent)
    : QObject(parent), fullText_(std::move(fullText)), clipboard_(clipboard) {}

void LongMessageViewerState::copyAll() {
  if (!clipboard_) return;
  clipboard_->setText(fullText_);
  // Each call copies again, but the signal fires only the first time, as copied_ never goes back
  // to false.
  if (!copied_) {
    copied_ = true;
    Q_EMIT copiedChanged();
  }
}

}  // namespace nolu
