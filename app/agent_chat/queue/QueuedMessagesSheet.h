#pragma once

#include "agent_chat/queue/QueueItem.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class AgentQueueRequests;
class AgentWorkQueue;

// The texts a queue row shows.
QString queueRowTitle(const QueueItem& item);
QString queueRowPlace(const QueueItem& item);
// "held" / "editing" badge text, empty when not held.
QString queueRowBadge(const QueueItem& item);
QString queueRowStatusLine(const QueueItem& item);
// At most 20 characters of the body (else the event id) for the merge question.
QString queueMergeShortText(const QueueItem& item);

struct QueuedMessagesSheetDeps {
  AgentWorkQueue& queue;
  AgentQueueRequests& requests;
  QString sessionId;
  // Starts editing the item in the composer (hold "editing" first); true
  // when the composer now edits it.
  Callback<QCoro::Task<bool>(QString eventId, QString text)> startEdit;
  // Asks the user (title, message, confirm label, destructive).
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, bool destructive)> confirm;
  Callback<void(const QString& text, bool error)> toast;
};

// The rows of the sheet, in sheet order.
class QueuedMessagesRows : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    EventIdRole = Qt::UserRole + 1,  // the item's event id
    TitleRole,                       // one line, at most 48 characters and "..."
    StatusLineRole,                  // state, place and badge
    StateRole,                       // the item's state
    PlaceRole,                       // "#3", or "-" without a place
    BadgeRole,                       // held / editing badge, "" when not held
    HeldRole,                        // on hold
    HasPlaceRole,                    // in the run order: may be dragged, held and edited
    CancellableRole,                 // may be deleted
    HoldLabelRole,                   // "Hold" or "Resume"
    AccessibleNameRole,              // title and status for screen readers
    CanMoveUpRole,                   // a keyboard move up changes the order
    CanMoveDownRole,                 // a keyboard move down changes the order
  };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(items_.size()); }
  const QList<QueueItem>& items() const { return items_; }
  void setItems(QList<QueueItem> items);

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QueueItem> items_;
};

// The queued messages sheet of a chat: the session's queue from the last to
// run down to the running item, with hold and resume, edit in the composer,
// delete, clear (asked first), drag to a new place (or keyboard moves), and a
// drag onto another message to merge the two. It keeps no copy of the queue:
// rows follow the mirror, and every drop reads it afresh.
class QueuedMessagesSheet : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(int hoverGapIndex READ hoverGapIndex NOTIFY dragChanged)
  Q_PROPERTY(QString mergeTargetEventId READ mergeTargetEventId NOTIFY dragChanged)
  Q_PROPERTY(QString draggedEventId READ draggedEventId NOTIFY dragChanged)

 public:
  explicit QueuedMessagesSheet(QueuedMessagesSheetDeps deps, QObject* parent = nullptr);
  ~QueuedMessagesSheet() override;

  QObject* rowsObject() { return &rows_; }
  QueuedMessagesRows& rows() { return rows_; }
  int count() const { return rows_.count(); }
  QString title() const;
  int hoverGapIndex() const { return hoverGapIndex_; }
  QString mergeTargetEventId() const { return mergeTargetEventId_; }
  QString draggedEventId() const { return dragged_ ? dragged_->event_id : QString(); }
  // The sheet's list, read from the mirror now.
  QList<QueueItem> sheetItems() const;

  // ---- row buttons ----
  Q_INVOKABLE void toggleHold(int row);
  Q_INVOKABLE void edit(int row);
  Q_INVOKABLE void remove(int row);
  Q_INVOKABLE void clearAll();
  // Keyboard moves in the sheet: up runs the message later, down sooner.
  Q_INVOKABLE bool moveUp(int row);
  Q_INVOKABLE bool moveDown(int row);

  // ---- drag (vertical positions in the list's own coordinates) ----
  // Where each laid-out row is; rows without a box are skipped.
  Q_INVOKABLE void setRowBox(const QString& eventId, double top, double height);
  Q_INVOKABLE void forgetRowBox(const QString& eventId);
  Q_INVOKABLE bool beginDrag(int row);
  Q_INVOKABLE void moveDrag(double y);
  // The drop at y (the last move's position when no move was seen).
  Q_INVOKABLE void drop(double y);
  Q_INVOKABLE void cancelDrag();

  // ---- rules ----
  int gapIndexAt(double y) const;
  bool isInMergeZone(const QString& eventId, double y) const;
  QString mergeTargetAt(const QueueItem& dragged, double y) const;
  bool acceptsDrop(const QueueItem& target, const QueueItem& dragged) const;
  // Moves the dragged item to gap g (or the gap under y when g < 0).
  void reorderByDrop(const QueueItem& dragged, double y, int gap);
  QCoro::Task<> confirmQueueMerge(QueueItem dragged, QueueItem target);
  QCoro::Task<> startQueueItemEdit(QueueItem item);

 Q_SIGNALS:
  void changed();
  void dragChanged();
  // The sheet should close (an edit started).
  void closeRequested();
  // A keyboard move finished: the moved item's new row.
  void rowMoved(int row);

 private:
  struct Box {
    double top = 0;
    double height = 0;
  };
  void refresh();
  std::optional<QueueItem> itemAt(int row) const;
  void setHoverGap(int gap);
  void setMergeTarget(const QString& eventId);
  void toast(const QString& text) const;

  QueuedMessagesSheetDeps d_;
  QueuedMessagesRows rows_;
  QHash<QString, Box> boxes_;
  std::optional<QueueItem> dragged_;
  std::optional<double> lastDragY_;
  int hoverGapIndex_ = -1;
  QString mergeTargetEventId_;
  AliveFlag alive_;
};

}  // namespace nolu
