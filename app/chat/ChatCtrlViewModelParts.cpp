/*
 * Builds the view model from the window's messages when it is read while stale, and announces it
 * to the rest of the chat. Row signals of the window model are recorded as edits, and the next
 * build replays them on the previous messages instead of copying the whole window. Marking the
 * model stale queues one flush, which drops state of rows and senders no longer present, syncs the
 * cards, emits the change and schedules the prewarming. Paging flags and the scroll surface are
 * set here too.
 */
#include "chat/ChatCtrl.h"
#include "chat/view/ChatAttachmentMenuRules.h"

#include <algorithm>

#include "media/MessageMediaPolicy.h"

#include "chat/actions/ChatActionsCtrl.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/ChatCardStates.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentWorkingState.h"
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/body/ChatRenderPrewarm.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/theme/AppTheme.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SessionActivities.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "sessions/rest/SessionService.h"

#include <QRegularExpression>

namespace nolu {

// ---------------------------------------------------------------- view model

const ChatViewModel& ChatCtrl::viewModel() const {
  if (viewModelStale_) buildViewModelNow();
  return viewModel_;
}

// Runs from const readers, so the caches it writes are mutable. replayWindowEdits may move the
// messages out of viewModel_ and empties the edit list, so its result has to become the new view
// model, as it does here.
void ChatCtrl::buildViewModelNow() const {
  viewModel_ = builder_.build(replayWindowEdits(), ownId(), sessionAgentIds());
  viewModelStale_ = false;
  viewModelBuiltAt_ = windowChanges_;
  ++viewModelBuilds_;
}

void ChatCtrl::followWindowEdits(MessageWindowModel* model) {
  using M = QAbstractItemModel;
  const MessageWindowModel* rows = model;
  // Rows are copied when the signal arrives, since later edits may change them or shift their
  // numbers. last is inclusive, hence the + 1.
  auto copyOf = [rows](int first, int last) {
    const auto& all = rows->messages();
    return std::vector<MessageModel>(all.begin() + first, all.begin() + last + 1);
  };
  auto lost = [this] {
    windowEdits_.clear();
    windowEditsComplete_ = false;
  };
  // An edit is a first row, a count of removed rows and the rows put in their place. Inserting
  // rows 3 to 4 gives {3, 0, two rows}, removing them {3, 2, none}, and changing row 5 {5, 1, one
  // row}.
  addWorker(connect(model, &M::rowsInserted, this, [this, copyOf](const QModelIndex&, int first, int last) {
    if (!viewModelHoldsWindow()) noteWindowEdit({first, 0, copyOf(first, last)});
  }));
  addWorker(connect(model, &M::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    if (!viewModelHoldsWindow()) noteWindowEdit({first, last - first + 1, {}});
  }));
  addWorker(connect(model, &M::dataChanged, this, [this, copyOf](const QModelIndex& from, const QModelIndex& to) {
    if (!viewModelHoldsWindow()) noteWindowEdit({from.row(), to.row() - from.row() + 1, copyOf(from.row(), to.row())});
  }));
  // A change the view model was already built after (the list's rows read
  // it first) is in its messages: nothing to replay.
  auto changedAll = [this, lost] {
    if (!viewModelHoldsWindow()) lost();
  };
  // Moves, layout changes and resets are not expressed as edits, so they drop the history and the
  // next build copies the window.
  addWorker(connect(model, &M::rowsMoved, this, changedAll));
  addWorker(connect(model, &M::layoutChanged, this, changedAll));
  addWorker(connect(model, &M::modelReset, this, changedAll));
  addWorker([this, lost] {
    windowEditsFollowed_ = false;
    lost();
  });
  windowEditsFollowed_ = true;
  // The recording starts out incomplete, as there is no build yet that the edits could apply to.
  // The first build copies the window and turns recording on.
  lost();
}

void ChatCtrl::noteWindowEdit(WindowEdit edit) {
  if (!windowEditsComplete_) return;
  windowEdits_.push_back(std::move(edit));
  // More edits than a copy of the window costs: copied at the next build.
  std::size_t held = 0;
  // Each edit counts its rows plus one. In a window of 20 messages, ten single-row changes hold 20
  // and are kept; the eleventh makes 22 and drops them all.
  for (const WindowEdit& e : windowEdits_) held += e.rows.size() + 1;
  if (held > window().model()->messages().size()) {
    windowEdits_.clear();
    windowEditsComplete_ = false;
  }
}

// The view model's messages brought up to the window: the last build's with
// the edits since replayed, else a copy of the window.
std::vector<MessageModel> ChatCtrl::replayWindowEdits() const {
  const std::vector<MessageModel>& window = windowMessages();
  // The edits describe the model's own list, so they count only if the messages shown are that
  // very list, compared by address.
  const bool tracked = windowEditsFollowed_ && &window == &this->window().model()->messages();
  std::vector<MessageModel> rows;
  bool replayed = tracked && windowEditsComplete_;
  if (replayed) {
    rows = std::move(viewModel_.messages);
    for (WindowEdit& e : windowEdits_) {
      if (e.first < 0 || std::size_t(e.first) + std::size_t(e.removed) > rows.size()) {
        replayed = false;
        break;
      }
      // Edits are applied in the order they came, as each one's row numbers assume those before
      // it. On A B C, the edit {1, 1, B2 X} gives A B2 X C.
      const auto at = rows.erase(rows.begin() + e.first, rows.begin() + e.first + e.removed);
      rows.insert(at, std::make_move_iterator(e.rows.begin()), std::make_move_iterator(e.rows.end()));
    }
    // Never another window than the one shown: the same rows, or a copy.
    replayed = replayed && rows.size() == window.size() &&
               std::equal(rows.begin(), rows.end(), window.begin(), [](const MessageModel& a, const MessageModel& b) {
                 return a.msg_id == b.msg_id && a.created_at == b.created_at && a.content == b.content;
               });
  }
  // A failed replay may leave the rows half changed, so they are replaced whole.
  if (!replayed) rows = window;
  windowEdits_.clear();
  windowEditsComplete_ = tracked;
  return rows;
}

// Each change of the window is told here more than once (by the list's rows,
// which read the view model for it at once, and by this chat's own
// reaction): a view model built after the change is not built again.
void ChatCtrl::markViewModelStale() {
  if (!viewModelHoldsWindow()) viewModelStale_ = true;
  if (viewModelFlushPending_) return;
  viewModelFlushPending_ = true;
  QMetaObject::invokeMethod(this, &ChatCtrl::flushViewModel, Qt::QueuedConnection);
}

void ChatCtrl::flushViewModel() {
  // Cleared first, so that a change marked during the announcement queues another flush.
  viewModelFlushPending_ = false;
  if (!isClosed()) announceViewModel();
}

void ChatCtrl::scheduleRenderPrewarm() {
  if (isClosed() || sessionId_.isEmpty()) return;
  const QSet<QString> streaming = messaging().streams.streamingMsgIds();
  const ChatPrewarmPick pick = pickPrewarmTexts(services_.prewarm->rendering().cache, windowMessages(), streaming,
                                                [this](const MessageModel& m) { return bodyTextOf(m); });
  services_.prewarm->schedule(clock(), sessionId_, pick);
}

// Builds even if the window is unchanged, and announces at once instead of through the queue. The
// own id and the agent ids go into a build as well.
void ChatCtrl::rebuildViewModel() {
  viewModelStale_ = true;
  announceViewModel();
}

void ChatCtrl::announceViewModel() {
  const auto& list = windowMessages();
  const ChatViewModel& vm = viewModel();
  ++viewModelRevision_;
  if (!selectedKeys_.isEmpty() || !rowFlags_.isEmpty()) {
    const auto& keys = vm.indexByRowKey;
    for (auto it = selectedKeys_.begin(); it != selectedKeys_.end();) {
      if (keys.contains(*it)) {
        ++it;
        continue;
      }
      rowFlags_.remove(*it);
      it = selectedKeys_.erase(it);
    }
    // Entries that are off and whose row is gone are dropped; an entry still on is kept.
    for (auto it = rowFlags_.begin(); it != rowFlags_.end();) {
      if (!keys.contains(it.key()) && !it.value())
        it = rowFlags_.erase(it);
      else
        ++it;
    }
    if (selectedKeys_.isEmpty()) setSelectionMode(false);
  }
  if (!senderRevisions_.isEmpty()) {
    QSet<QString> keys;
    for (const MessageModel& m : list) keys.insert(senderKey(isOwnMessage(m, ownId()), m.sender_id, m.sender_type));
    for (auto it = senderRevisions_.begin(); it != senderRevisions_.end();) {
      // "self" stays even when the window holds no own message.
      if (it.key() != QLatin1String("self") && !keys.contains(it.key()))
        it = senderRevisions_.erase(it);
      else
        ++it;
    }
  }
  if (!senderSnapshots_.isEmpty()) {
    const QSet<QString> humans = humanSendersOfWindow();
    for (auto it = senderSnapshots_.begin(); it != senderSnapshots_.end();) {
      if (!humans.contains(it.key()))
        it = senderSnapshots_.erase(it);
      else
        ++it;
    }
  }
  // Cards are synced before the signal, so its listeners find states that match the new view
  // model.
  syncCardStates();
  Q_EMIT viewModelChanged();
  scheduleRenderPrewarm();
}

void ChatCtrl::setLoadingOlder(bool v) {
  if (loadingOlder_ == v) return;
  loadingOlder_ = v;
  Q_EMIT pagingChanged();
}

void ChatCtrl::setHasMoreOlder(bool v) {
  if (hasMoreOlder_ == v) return;
  hasMoreOlder_ = v;
  Q_EMIT pagingChanged();
}

void ChatCtrl::mirrorHasMoreOlder() {
  const MessageWindow& w = window();
  // The window may currently hold another session, whose paging state must not be taken over.
  if (w.isCurrentSession(sessionId_)) setHasMoreOlder(w.windowHasOlder());
}

void ChatCtrl::setScrollSurface(ChatScrollSurface* surface) {
  surface_ = surface;
  lifecycle().attach(surface);
}

}  // namespace nolu
