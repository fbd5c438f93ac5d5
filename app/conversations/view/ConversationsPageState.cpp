#include "conversations/view/ConversationsPageState.h"

#include "conversations/ConversationListController.h"
#include "conversations/view/ConversationScrollRules.h"
#include "core/DiagnosticLog.h"

namespace nolu {

ConversationsPageState::ConversationsPageState(QObject* parent) : QObject(parent) {}

// A plain coroutine taking its argument by value: a capturing coroutine
// lambda would read its captures from a lambda that may be gone.
static QCoro::Task<void> pageStateLoadMore(QPointer<ConversationListController> list) {
  if (list) co_await list->loadMoreIfNeeded();
}

void ConversationsPageState::setListController(QObject* controller) {
  if (listController_ == controller) return;
  listController_ = controller;
  QPointer<ConversationListController> list(qobject_cast<ConversationListController*>(controller));
  if (list) {
    loadMore_ = [list] { return pageStateLoadMore(list); };
  } else {
    loadMore_ = nullptr;
  }
  Q_EMIT listControllerChanged();
}

int ConversationsPageState::jumpDurationMs() const { return conversation_scroll::kJumpMs; }

bool ConversationsPageState::onScroll(bool hasHomeController, int homeTabIndex, double maxOffset, double offset) {
  conversation_scroll::LoadMoreInputs in;
  in.hasHomeController = hasHomeController;
  in.homeTabIndex = homeTabIndex;
  in.busy = loadMoreBusy_;
  in.maxOffset = maxOffset;
  in.offset = offset;
  // A scroll that came while a request ran is looked at again when it ends:
  // the list may rest at its end by then, where no scroll follows.
  if (loadMoreBusy_) scrolledWhileBusy_ = true;
  if (!conversation_scroll::shouldLoadMore(in)) return false;
  setBusy(true);
  runLoadMore();
  return true;
}

QCoro::Task<void> ConversationsPageState::runLoadMore() {
  auto alive = alive_.guard();
  if (loadMore_) co_await loadMore_();
  // The page may have gone while the request ran.
  if (!alive) co_return;
  setBusy(false);
  if (scrolledWhileBusy_) {
    scrolledWhileBusy_ = false;
    Q_EMIT recheckWanted();
  }
}

void ConversationsPageState::setBusy(bool busy) {
  if (loadMoreBusy_ == busy) return;
  loadMoreBusy_ = busy;
  Q_EMIT loadMoreBusyChanged();
}

bool ConversationsPageState::runSessionAction(QObject* controller, const QString& sessionId, const QString& action,
                                              bool wasPinned, bool wasMuted) {
  auto* list = qobject_cast<ConversationListController*>(controller);
  if (!list || sessionId.trimmed().isEmpty()) return false;
  if (action == QLatin1String("pin")) {
    list->setSessionPinnedById(sessionId, !wasPinned);
  } else if (action == QLatin1String("mute")) {
    list->setSessionMutedById(sessionId, !wasMuted);
  } else if (action == QLatin1String("favorite")) {
    list->toggleFavoriteById(sessionId);
  } else {
    return false;
  }
  return true;
}

void ConversationsPageState::onAddMenu(const QString& action) {
  // The scanner and the contact dialogs belong to the contacts, which this
  // client does not have yet.
  diagnosticLog(QStringLiteral("⚠️ Add menu %1 not available yet").arg(action));
}

int ConversationsPageState::firstUnreadIndex(QAbstractItemModel* model, const QString& unreadRole) {
  if (!model) return -1;
  const int role = model->roleNames().key(unreadRole.toUtf8(), -1);
  if (role < 0) return -1;
  // A fixed copy of the counts: the rows may change while the jump runs.
  QList<int> counts;
  const int rows = model->rowCount();
  counts.reserve(rows);
  for (int i = 0; i < rows; ++i) counts << model->index(i, 0).data(role).toInt();
  return conversation_scroll::firstUnreadIndex(counts);
}

double ConversationsPageState::guessedOffsetOf(int index, double minOffset, double maxOffset) {
  return conversation_scroll::guessedOffsetOf(index, minOffset, maxOffset);
}

double ConversationsPageState::revealOffset(double itemTop, double minOffset, double maxOffset) {
  return conversation_scroll::revealOffset(itemTop, minOffset, maxOffset);
}

bool ConversationsPageState::worthScrolling(double from, double to) {
  return conversation_scroll::worthScrolling(from, to);
}

}  // namespace nolu
