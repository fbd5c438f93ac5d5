/*
 * Leaves the chat page, or ends the message selection instead while one is active, and passes
 * selection changes on as allowsPop changes.
 */
#include "chat/view/ChatPageBackGuard.h"

#include "chat/ChatCtrl.h"

namespace nolu {

void ChatPageBackGuard::setController(ChatCtrl* controller) {
  if (controller_ == controller) return;
  // Without this, the previous controller's selection would still signal here after the swap.
  disconnect(selection_);
  controller_ = controller;
  if (controller)
    selection_ = connect(controller, &ChatCtrl::selectionChanged, this, &ChatPageBackGuard::allowsPopChanged);
  Q_EMIT controllerChanged();
  Q_EMIT allowsPopChanged();
}

bool ChatPageBackGuard::allowsPop() const { return !controller_ || !controller_->selectionMode(); }

bool ChatPageBackGuard::back() {
  if (!controller_) return false;
  if (controller_->selectionMode()) {
    controller_->exitChatSelection();
    return false;
  }
  controller_->goBack();
  return true;
}

}  // namespace nolu
