#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// One work item of an agent's queue in a session: the running item or a
// message waiting for its turn. Immutable: a change makes a new record.
struct QueueItem {
  QString event_id;  // never empty
  QString session_id;
  QString trigger_msg_id;
  QString client_msg_id;
  QString content_preview;
  QString state;  // "queued", "running" or what the server reports
  // Place in the run order from 1 (runs next); 0 or less: no place (the
  // running item, or none sent).
  qint64 queue_position = 0;
  QStringList actions;  // what the server allows ("cancel", "stop"), no duplicates
  qint64 updated_at = 0;
  QString content;  // the full text
  bool held = false;
  QString held_reason;  // "manual", "editing" or the server's; empty when not held

  // The full text when there is one, else the preview.
  QString bodyText() const { return content.isEmpty() ? content_preview : content; }
  bool isCancellable() const {
    return actions.contains(QStringLiteral("cancel")) || actions.contains(QStringLiteral("stop"));
  }
  bool hasPlace() const { return queue_position >= 1; }

  // The event form of an item; none without a session, an event id or a
  // state. A given session id wins over the object's own.
  static std::optional<QueueItem> fromEvent(const Json& object, const QString& sessionId = QString());

  bool operator==(const QueueItem&) const = default;
};

// "responded", "completed", "failed", "timeout" or "canceled" (trimmed).
bool isTerminalQueueState(const QString& state);
// The operations of an item: texts, or objects' `type`, trimmed, empty ones
// and repeats left out; empty for anything but a list.
QStringList parseQueueActions(const Json& value);

// Run order: by place (no place after every placed item), then by update
// time, then by event id.
void sortQueueItems(QList<QueueItem>& items);
// Run order, then places 1, 2, 3, ... for every item, placeless ones too.
void renumberQueueItems(QList<QueueItem>& items);
// The queued messages sheet's order: the last to run at the top, down to the
// next one, then the items without a place (the running one).
QList<QueueItem> sheetOrderedQueueItems(QList<QueueItem> items);

// A `queue_snapshot` read into the session's items, in run order: the event
// lists (`items`, else `events`, else `queue`), then `running` ids (with the
// previews of `running_items`) and `queued` entries, as sent. Items built
// here without a time of their own take `nowMs`.
struct QueueSnapshot {
  QString sessionId;  // empty: not a snapshot
  QList<QueueItem> items;
  int runningCount = 0;  // elements of `running`
  int queuedCount = 0;   // elements of `queued`
};
QueueSnapshot readQueueSnapshot(const Json& payload, qint64 nowMs);

}  // namespace nolu
