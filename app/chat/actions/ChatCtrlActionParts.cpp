#include "chat/ChatCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatSelectionCtrl.h"

namespace nolu {

// Parts made on first use, owned through the object tree.
ChatActionsCtrl& ChatCtrl::actions() {
  if (!actions_) actions_ = new ChatActionsCtrl(*this);
  return *actions_;
}

ChatSelectionCtrl& ChatCtrl::selection() {
  if (!selection_) selection_ = new ChatSelectionCtrl(*this);
  return *selection_;
}

}  // namespace nolu
