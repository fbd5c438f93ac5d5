/*
 * Turns a session's queue into rows, and clicks, keyboard moves and drags into requests. A change
 * of the mirror runs `refresh`, which hands the sorted queue to the row model; no button edits a
 * row itself. A drag runs `beginDrag`, then `moveDrag` calls, then `drop` or `cancelDrag`, and
 * relies on the row positions given to `setRowBox`. Keyboard moves and drops between rows both end
 * in `reorderByDrop`, while a drop on the middle of a suitable row goes to `confirmQueueMerge`.
 */
#include "agent_chat/queue/QueuedMessagesSheet.h"

#include "agent_chat/queue/AgentWorkQueue.h"
#include "core/i18n/Translations.h"
#include "im/agents/AgentQueueRequests.h"

#include <QSet>
#include <algorithm>

namespace nolu {
namespace {

// The first `n` UTF-16 units and "..." when longer; a pair is never split.
QString queueCutWithDots(const QString& text, qsizetype n) {
  if (text.size() <= n) return text;
  // A high surrogate as the last kept unit would lose its partner, so the cut moves back by one:
  // with n = 20 and a pair at indexes 19 and 20, 19 units stay.
  qsizetype cut = n;
  if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
  return text.left(cut) + QStringLiteral("...");
}

QString queueManualReason() { return QStringLiteral("manual"); }

}  // namespace

QString queueRowTitle(const QueueItem& item) {
  for (const QString& t : {item.content_preview, item.client_msg_id, item.trigger_msg_id, item.event_id}) {
    if (!t.isEmpty()) return queueCutWithDots(t, 48);
  }
  return QString();
}

QString queueRowPlace(const QueueItem& item) {
  return item.hasPlace() ? QStringLiteral("#") + QString::number(item.queue_position) : QStringLiteral("-");
}

QString queueRowBadge(const QueueItem& item) {
  if (!item.held) return QString();
  return item.held_reason == QLatin1String("editing") ? i18n("chat_queue_editing_badge")
                                                      : i18n("chat_queue_held_badge");
}

QString queueRowStatusLine(const QueueItem& item) {
  QString line = item.state + QStringLiteral("  ") + queueRowPlace(item);
  if (item.held) line += QStringLiteral("  ") + queueRowBadge(item);
  return line;
}

QString queueMergeShortText(const QueueItem& item) {
  // Trimmed first, so that a body of blanks counts as empty and the question shows the event id
  // instead.
  QString text = item.bodyText().trimmed();
  if (text.isEmpty()) text = item.event_id;
  return queueCutWithDots(text, 20);
}

// ---------------------------------------------------------------- rows

QVariant QueuedMessagesRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= items_.size()) return {};
  const QueueItem& item = items_[index.row()];
  switch (role) {
    case EventIdRole:
      return item.event_id;
    case TitleRole:
      return queueRowTitle(item);
    case StatusLineRole:
      return queueRowStatusLine(item);
    case StateRole:
      return item.state;
    case PlaceRole:
      return queueRowPlace(item);
    case BadgeRole:
      return queueRowBadge(item);
    case HeldRole:
      return item.held;
    case HasPlaceRole:
      return item.hasPlace();
    case CancellableRole:
      return item.isCancellable();
    case HoldLabelRole:
      return item.held ? i18n("chat_queue_resume") : i18n("chat_queue_hold");
    case AccessibleNameRole:
      return queueRowTitle(item) + QStringLiteral(", ") + queueRowStatusLine(item);
    case CanMoveUpRole:
      // Placed rows come first in sheet order, so a placed row below the top has a placed row
      // above it. Downwards the neighbour must be checked, because the row below can be the
      // running item.
      return item.hasPlace() && index.row() > 0;
    case CanMoveDownRole:
      return item.hasPlace() && index.row() + 1 < items_.size() && items_[index.row() + 1].hasPlace();
    default:
      return {};
  }
}

QHash<int, QByteArray> QueuedMessagesRows::roleNames() const {
  return {{EventIdRole, "eventId"},
          {TitleRole, "title"},
          {StatusLineRole, "statusLine"},
          {StateRole, "state"},
          {PlaceRole, "place"},
          {BadgeRole, "badge"},
          {HeldRole, "held"},
          {HasPlaceRole, "hasPlace"},
          {CancellableRole, "cancellable"},
          {HoldLabelRole, "holdLabel"},
          {AccessibleNameRole, "accessibleName"},
          {CanMoveUpRole, "canMoveUp"},
          {CanMoveDownRole, "canMoveDown"}};
}

void QueuedMessagesRows::setItems(QList<QueueItem> items) {
  if (items == items_) return;
  QSet<QString> before, after;
  for (const QueueItem& i : items_) before.insert(i.event_id);
  for (const QueueItem& i : items) after.insert(i.event_id);
  // The size checks catch repeated ids: 3 items that give a set of 2 contain a duplicate. The move
  // loop below needs the same unique ids on both sides, since its search has no end check.
  if (before != after || before.size() != items_.size() || after.size() != items.size()) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    Q_EMIT countChanged();
    return;
  }
  // The same messages in another order: moved row by row, so the rows on
  // screen (and the one holding the keyboard) stay the same items.
  for (qsizetype target = 0; target < items.size(); ++target) {
    // Rows before `target` are already right, so the search starts here. From A B C to C A B, C
    // moves from 2 to 0; A and B then match and stay.
    qsizetype from = target;
    while (items_[from].event_id != items[target].event_id) ++from;
    if (from == target) continue;
    beginMoveRows({}, int(from), int(from), {}, int(target));
    items_.move(from, target);
    endMoveRows();
  }
  // The moves carried the old records along; the new ones replace them here. The whole range is
  // announced, because a row that did not move can still have a new place, badge or move flag.
  items_ = std::move(items);
  Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
}

// ---------------------------------------------------------------- sheet

QueuedMessagesSheet::QueuedMessagesSheet(QueuedMessagesSheetDeps deps, QObject* parent)
    : QObject(parent), d_(std::move(deps)), rows_(this) {
  const QString sid = d_.sessionId.trimmed();
  connect(&d_.queue, &AgentWorkQueue::changed, this, [this, sid](const QString& changed) {
    if (changed.isEmpty() || changed == sid) refresh();
  });
  refresh();
}

// Coroutines still waiting for an answer hold a guard of this flag and check it before they touch
// the sheet again.
QueuedMessagesSheet::~QueuedMessagesSheet() { alive_.invalidate(); }

QList<QueueItem> QueuedMessagesSheet::sheetItems() const {
  const QString sid = d_.sessionId.trimmed();
  if (sid.isEmpty()) return {};
  return sheetOrderedQueueItems(d_.queue.queueOf(sid));
}

void QueuedMessagesSheet::refresh() {
  // `count` and `title` depend on the number of rows alone; a reorder or a new hold state reaches
  // the view through the model's own signals.
  const int before = rows_.count();
  rows_.setItems(sheetItems());
  if (before != rows_.count()) Q_EMIT changed();
}

QString QueuedMessagesSheet::title() const {
  return i18n("chat_queue_title") + QStringLiteral(" (") + QString::number(rows_.count()) + QStringLiteral(")");
}

std::optional<QueueItem> QueuedMessagesSheet::itemAt(int row) const {
  if (row < 0 || row >= rows_.count()) return std::nullopt;
  return rows_.items()[row];
}

void QueuedMessagesSheet::toast(const QString& text) const { d_.toast(text, true); }

// ---------------------------------------------------------------- buttons

void QueuedMessagesSheet::toggleHold(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  if (!item || !item->hasPlace()) return;
  // Shown at once; the sheet does not wait for the answer.
  d_.requests.setEventHold(item->event_id, !item->held, queueManualReason(), d_.sessionId);
}

void QueuedMessagesSheet::edit(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  if (!item || !item->hasPlace()) return;
  startQueueItemEdit(*item);
}

QCoro::Task<> QueuedMessagesSheet::startQueueItemEdit(QueueItem item) {
  // Taken before the first wait. The item comes by value because the coroutine outlives the
  // caller's local copy. If the edit did not start, the sheet stays open.
  const LivenessGuard alive = alive_.guard();
  auto starting = d_.startEdit(item.event_id, item.bodyText());
  const bool started = co_await std::move(starting);
  if (alive && started) Q_EMIT closeRequested();
}

void QueuedMessagesSheet::remove(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  // Asks for an allowed action, not for a place, so the running item can be removed too when its
  // actions include "stop".
  if (!item || !item->isCancellable()) return;
  d_.queue.sendEventCancel(*item, d_.sessionId);
}

void QueuedMessagesSheet::clearAll() {
  if (rows_.count() == 0) return;
  // Every waiting message goes at once: asked first.
  auto run = [](QueuedMessagesSheet* self, LivenessGuard alive) -> QCoro::Task<> {
    // The lambda captures nothing: captures live in the lambda object, which is gone once
    // `clearAll` returns, while parameters are copied into the coroutine's frame. After the
    // answer, `alive` is checked before `self` is used.
    auto asking = self->d_.confirm(i18n("chat_queue_clear_confirm_title"), i18n("chat_queue_clear_confirm_message"),
                                   i18n("chat_queue_clear"), true);
    const bool confirmed = co_await std::move(asking);
    if (alive && confirmed) self->d_.queue.sendQueueClear(self->d_.sessionId);
  };
  run(this, alive_.guard());
}

bool QueuedMessagesSheet::moveUp(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  if (!item || !item->hasPlace() || row == 0) return false;
  reorderByDrop(*item, 0, row - 1);
  Q_EMIT rowMoved(row - 1);
  return true;
}

bool QueuedMessagesSheet::moveDown(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  const std::optional<QueueItem> below = itemAt(row + 1);
  if (!item || !item->hasPlace() || !below || !below->hasPlace()) return false;
  // Gap `row + 1` is the item's own lower edge and would move nothing, so the gap below the
  // neighbour is used: from row 1 that is gap 3, which becomes row 2 once the item has left its
  // old row.
  reorderByDrop(*item, 0, row + 2);
  Q_EMIT rowMoved(row + 1);
  return true;
}

// ---------------------------------------------------------------- drag

void QueuedMessagesSheet::setRowBox(const QString& eventId, double top, double height) {
  if (!eventId.isEmpty()) boxes_.insert(eventId, Box{top, height});
}

void QueuedMessagesSheet::forgetRowBox(const QString& eventId) { boxes_.remove(eventId); }

void QueuedMessagesSheet::setHoverGap(int gap) {
  if (gap == hoverGapIndex_) return;
  hoverGapIndex_ = gap;
  Q_EMIT dragChanged();
}

void QueuedMessagesSheet::setMergeTarget(const QString& eventId) {
  if (eventId == mergeTargetEventId_) return;
  mergeTargetEventId_ = eventId;
  Q_EMIT dragChanged();
}

// Gap j lies above row j, and the list's size is the gap after the last row. The middle half of a
// row belongs to merging and gives -1. For row 2 with top 100 and height 40, y 105 gives gap 2, y
// 120 gives -1 and y 135 gives gap 3.
int QueuedMessagesSheet::gapIndexAt(double y) const {
  const QList<QueueItem> items = sheetItems();
  for (qsizetype j = 0; j < items.size(); ++j) {
    const auto box = boxes_.constFind(items[j].event_id);
    if (box == boxes_.constEnd()) continue;
    const double d = y - box->top;
    const double h = box->height;
    if (d < 0) return int(j);
    if (d <= h) {
      if (d >= 0.25 * h && d <= 0.75 * h) return -1;
      return d > 0.75 * h ? int(j) + 1 : int(j);
    }
  }
  return int(items.size());
}

bool QueuedMessagesSheet::isInMergeZone(const QString& eventId, double y) const {
  const auto box = boxes_.constFind(eventId);
  if (box == boxes_.constEnd()) return false;
  const double d = y - box->top;
  return d >= 0.25 * box->height && d <= 0.75 * box->height;
}

QString QueuedMessagesSheet::mergeTargetAt(const QueueItem& dragged, double y) const {
  // A merge cancels the dragged message afterwards, so it must be cancellable, and it needs text
  // to add.
  if (!dragged.isCancellable() || dragged.bodyText().trimmed().isEmpty()) return QString();
  for (const QueueItem& item : sheetItems()) {
    if (item.hasPlace() && item.event_id != dragged.event_id && isInMergeZone(item.event_id, y)) return item.event_id;
  }
  return QString();
}

bool QueuedMessagesSheet::acceptsDrop(const QueueItem& target, const QueueItem& dragged) const {
  return target.hasPlace() && dragged.hasPlace() && dragged.isCancellable() && target.event_id != dragged.event_id &&
         !dragged.bodyText().trimmed().isEmpty();
}

bool QueuedMessagesSheet::beginDrag(int row) {
  const std::optional<QueueItem> item = itemAt(row);
  if (!item || !item->hasPlace()) return false;
  // A copy of the record, so the drag keeps its item when the rows change meanwhile; later steps
  // find its row again by event id.
  dragged_ = item;
  lastDragY_.reset();
  hoverGapIndex_ = -1;
  mergeTargetEventId_.clear();
  Q_EMIT dragChanged();
  return true;
}

void QueuedMessagesSheet::moveDrag(double y) {
  if (!dragged_) return;
  lastDragY_ = y;
  setMergeTarget(mergeTargetAt(*dragged_, y));
  int gap = gapIndexAt(y);
  const QList<QueueItem> items = sheetItems();
  int a = -1;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i].event_id == dragged_->event_id) a = int(i);
  }
  // The gaps right above and below the row itself move nothing.
  if (a >= 0 && (gap == a || gap == a + 1)) gap = -1;
  setHoverGap(gap);
}

void QueuedMessagesSheet::cancelDrag() {
  dragged_.reset();
  lastDragY_.reset();
  hoverGapIndex_ = -1;
  mergeTargetEventId_.clear();
  Q_EMIT dragChanged();
}

void QueuedMessagesSheet::drop(double y) {
  if (!dragged_) return;
  const QueueItem dragged = *dragged_;
  // The last position seen by `moveDrag` wins, so the drop matches the highlight on screen; `y`
  // counts only when no move came.
  const double p = lastDragY_.value_or(y);
  // The row under the drop, when it takes the dragged item.
  std::optional<QueueItem> target;
  for (const QueueItem& item : sheetItems()) {
    const auto box = boxes_.constFind(item.event_id);
    if (box != boxes_.constEnd() && p >= box->top && p <= box->top + box->height && acceptsDrop(item, dragged)) {
      target = item;
    }
  }
  if (target && isInMergeZone(target->event_id, p)) {
    hoverGapIndex_ = -1;
    mergeTargetEventId_.clear();
    dragged_.reset();
    lastDragY_.reset();
    Q_EMIT dragChanged();
    confirmQueueMerge(dragged, *target);
    return;
  }
  // With -1, `reorderByDrop` takes the gap last highlighted or, without one, the gap under `p`.
  reorderByDrop(dragged, p, -1);
  dragged_.reset();
  lastDragY_.reset();
  Q_EMIT dragChanged();
}

void QueuedMessagesSheet::reorderByDrop(const QueueItem& dragged, double y, int gap) {
  int g = gap >= 0 ? gap : hoverGapIndex_;
  hoverGapIndex_ = -1;
  mergeTargetEventId_.clear();
  Q_EMIT dragChanged();
  const QList<QueueItem> items = sheetItems();
  int a = -1;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i].event_id == dragged.event_id) a = int(i);
  }
  if (g < 0) g = gapIndexAt(y);
  if (a < 0 || g < 0 || g == a || g == a + 1) return;
  QList<QueueItem> placed;
  for (const QueueItem& item : items) {
    if (item.hasPlace()) placed.append(item);
  }
  const int m = int(placed.size());
  // Placed items come first in the sheet, so `a` means the same row in `placed`; an index past its
  // end is an item without a place.
  if (a >= m) return;
  // Taking the item out shifts the rows below it up, so a gap further down loses 1. With A B C D
  // and A dragged to gap 3, the target is 2 and the result B C A D, sent below as D, A, C, B. The
  // clamp keeps a gap below the running item within the placed rows.
  const int target = std::clamp(a < g ? g - 1 : g, 0, m - 1);
  if (target == a) return;
  placed.move(a, target);
  // Read from the bottom up: the first id runs next.
  QStringList ordered;
  for (auto it = placed.crbegin(); it != placed.crend(); ++it) ordered.append(it->event_id);
  d_.queue.sendQueueReorder(ordered, d_.sessionId);
}

QCoro::Task<> QueuedMessagesSheet::confirmQueueMerge(QueueItem dragged, QueueItem target) {
  // Taken out of the sheet before the first wait, because the sheet may be gone while the merge
  // goes on. Code after a `co_await` must use these and no member.
  AgentWorkQueue& queue = d_.queue;
  AgentQueueRequests& requests = d_.requests;
  const QString sid = d_.sessionId;
  const auto toastText = d_.toast;
  {
    const QString message = i18n("chat_queue_merge_confirm")
                                .replace(QStringLiteral("@dragged"), queueMergeShortText(dragged))
                                .replace(QStringLiteral("@target"), queueMergeShortText(target));
    auto asking = d_.confirm(i18n("chat_queue_merge_title"), message, i18n("chat_queue_merge"), true);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed) co_return;
  }
  const QString merged = (dragged.bodyText().trimmed() + QStringLiteral("\n") + target.bodyText().trimmed()).trimmed();
  // The queue and the requests live with the IM service, longer than the sheet.
  auto editing = requests.queueEdit(merged, target.event_id, sid);
  const QueueRequestResult edited = co_await std::move(editing);
  // The edit comes before the cancel, so a failed edit ends the merge with the dragged message
  // still in the queue.
  if (!edited.ok) {
    toastText(i18n("chat_queue_merge_failed"), true);
    co_return;
  }
  if (target.held) {
    requests.setEventHold(target.event_id, true,
                          target.held_reason.isEmpty() ? queueManualReason() : target.held_reason, sid);
  }
  auto cancelling = queue.cancelAndConfirm(dragged, sid);
  const AgentWorkQueue::CancelOutcome cancelled = co_await std::move(cancelling);
  // Only a refusal leads to the rollback; after any other outcome the merged text stays in the
  // target.
  if (cancelled != AgentWorkQueue::CancelOutcome::Refused) co_return;
  // The dragged message still runs: the target gets its own text back, so
  // nothing runs twice and nothing is lost.
  toastText(i18n("chat_queue_merge_cancel_failed"), true);
  auto restoring = requests.queueEdit(target.bodyText(), target.event_id, sid);
  co_await std::move(restoring);
}

}  // namespace nolu
