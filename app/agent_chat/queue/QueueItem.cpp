/*
 * Turns queue JSON into items and defines their order. Single events go through fromEvent, which
 * needs a session, an event id and a state; readQueueSnapshot uses it for event lists and builds
 * items itself from the running and queued lists. What these sources yield adds up in one list,
 * sorted at the end. The functions keep no state, so the current time is passed in for entries
 * that get their time from the reader.
 */
#include "agent_chat/queue/QueueItem.h"

#include "core/json/JsonReaders.h"

#include <QHash>
#include <algorithm>

namespace nolu {
namespace {

// Items without a place come after every placed one.
constexpr qint64 kQueuePlacelessRank = 1048576;

// A position of 0 or less means no place, and would sort first if compared as it is. Positions 0,
// 2 and 1 thus come out as 1, 2, 0. This holds as long as real positions stay below the constant.
qint64 queuePlaceRank(const QueueItem& item) {
  return item.queue_position <= 0 ? kQueuePlacelessRank : item.queue_position;
}

// The first present one of the keys, trimmed; a present empty value counts.
QString queueFirstPreview(const Json& object) {
  for (const char* key : {"content_preview", "title", "summary"}) {
    const Json& value = jsonField(object, key);
    if (!value.is_null()) return trimmedText(value);
  }
  return QString();
}

}  // namespace

bool isTerminalQueueState(const QString& state) {
  const QString s = state.trimmed();
  return s == QLatin1String("responded") || s == QLatin1String("completed") || s == QLatin1String("failed") ||
         s == QLatin1String("timeout") || s == QLatin1String("canceled");
}

// An action may be a plain text or an object with a "type". Repeats are dropped and the first
// order kept: "stop", {"type": "stop"}, {"type": "cancel"} gives stop and cancel. A value that is
// no list gives no actions.
QStringList parseQueueActions(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    const QString text = trimmedText(element.is_object() ? jsonField(element, "type") : element);
    if (!text.isEmpty() && !out.contains(text)) out.append(text);
  }
  return out;
}

std::optional<QueueItem> QueueItem::fromEvent(const Json& object, const QString& sessionId) {
  QueueItem item;
  // A session id from the caller wins over the one in the object, so the entries of a snapshot all
  // belong to the snapshot's session.
  item.session_id = sessionId.isEmpty() ? trimmedText(jsonField(object, "session_id")) : sessionId;
  item.event_id = trimmedText(jsonField(object, "event_id"));
  item.state = trimmedText(jsonField(object, "state"));
  if (item.session_id.isEmpty() || item.event_id.isEmpty() || item.state.isEmpty()) return std::nullopt;
  item.trigger_msg_id = trimmedText(jsonField(object, "trigger_msg_id"));
  item.client_msg_id = trimmedText(jsonField(object, "client_msg_id"));
  item.content_preview = trimmedText(jsonField(object, "content_preview"));
  item.held_reason = trimmedText(jsonField(object, "held_reason"));
  item.queue_position = readJsonInt(jsonField(object, "queue_position"));
  item.updated_at = readJsonInt(jsonField(object, "updated_at"));
  item.actions = parseQueueActions(jsonField(object, "actions"));
  item.content = jsonTextOrEmpty(jsonField(object, "content"));
  // Content that is missing or blank falls back to the preview, so it is empty only when both are.
  if (item.content.trimmed().isEmpty()) item.content = item.content_preview;
  item.held = jsonField(object, "held") == Json(true);
  return item;
}

void sortQueueItems(QList<QueueItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const QueueItem& a, const QueueItem& b) {
    const qint64 ra = queuePlaceRank(a), rb = queuePlaceRank(b);
    if (ra != rb) return ra < rb;
    if (a.updated_at != b.updated_at) return a.updated_at < b.updated_at;
    // The event id settles what place and time leave equal, so the order doesn't depend on how the
    // items arrived.
    return a.event_id < b.event_id;
  });
}

void renumberQueueItems(QList<QueueItem>& items) {
  // Sorting first makes the new numbers follow the run order: places 2, 5 and 0 become 1, 2 and 3.
  // Items that had no place get one too, after the others.
  sortQueueItems(items);
  qint64 place = 1;
  for (QueueItem& item : items) item.queue_position = place++;
}

QList<QueueItem> sheetOrderedQueueItems(QList<QueueItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const QueueItem& a, const QueueItem& b) {
    // The reverse of the run order, except that the raw position is compared here. Items at 0
    // therefore stay at the end: 1, 0 and 3 come out as 3, 1, 0.
    if (a.queue_position != b.queue_position) return a.queue_position > b.queue_position;
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.event_id > b.event_id;
  });
  return items;
}

QueueSnapshot readQueueSnapshot(const Json& payload, qint64 nowMs) {
  QueueSnapshot snapshot;
  snapshot.sessionId = trimmedText(jsonField(payload, "session_id"));
  if (snapshot.sessionId.isEmpty()) return snapshot;
  const QString sid = snapshot.sessionId;

  // The event form: the first present list key decides, even when it holds
  // no list.
  for (const char* key : {"items", "events", "queue"}) {
    const Json& value = jsonField(payload, key);
    if (value.is_null()) continue;
    if (value.is_array()) {
      for (const Json& element : value) {
        if (!element.is_object()) continue;
        std::optional<QueueItem> item = QueueItem::fromEvent(element, sid);
        // Entries that are incomplete or have already ended are left out without failing the rest.
        if (item && !isTerminalQueueState(item->state)) snapshot.items.append(std::move(*item));
      }
    }
    break;
  }

  // The running list is read as bare ids, so their previews are collected by id beforehand. An id
  // without an entry gets an empty preview.
  QHash<QString, QString> runningPreviews;
  if (const Json& list = jsonField(payload, "running_items"); list.is_array()) {
    for (const Json& entry : list) {
      if (!entry.is_object()) continue;
      const QString id = trimmedText(jsonField(entry, "event_id"));
      if (!id.isEmpty()) runningPreviews.insert(id, queueFirstPreview(entry));
    }
  }
  if (const Json& running = jsonField(payload, "running"); running.is_array()) {
    // Counts the raw list, so it can be higher than the number of items added when an id is empty.
    // The queued count works the same way.
    snapshot.runningCount = int(running.size());
    for (const Json& element : running) {
      QueueItem item;
      item.event_id = trimmedText(element);
      if (item.event_id.isEmpty()) continue;
      item.session_id = sid;
      item.content_preview = runningPreviews.value(item.event_id);
      item.state = QStringLiteral("running");
      item.actions = QStringList{QStringLiteral("stop")};
      item.updated_at = nowMs;
      snapshot.items.append(std::move(item));
    }
  }
  if (const Json& queued = jsonField(payload, "queued"); queued.is_array()) {
    snapshot.queuedCount = int(queued.size());
    for (const Json& entry : queued) {
      if (!entry.is_object()) continue;
      QueueItem item;
      item.event_id = trimmedText(jsonField(entry, "event_id"));
      if (item.event_id.isEmpty()) continue;
      item.session_id = sid;
      item.content_preview = queueFirstPreview(entry);
      item.state = QStringLiteral("queued");
      item.queue_position = readJsonInt(jsonField(entry, "position"));
      item.actions = parseQueueActions(jsonField(entry, "actions"));
      // A queued entry that names no usable action can still be cancelled.
      if (item.actions.isEmpty()) item.actions = QStringList{QStringLiteral("cancel")};
      // All queued entries get the same time, so between equal positions the event id decides.
      item.updated_at = nowMs;
      item.content = jsonTextOrEmpty(jsonField(entry, "content"));
      if (item.content.trimmed().isEmpty()) item.content = item.content_preview;
      item.held = jsonField(entry, "held") == Json(true);
      item.held_reason = trimmedText(jsonField(entry, "held_reason"));
      snapshot.items.append(std::move(item));
    }
  }
  sortQueueItems(snapshot.items);
  return snapshot;
}

}  // namespace nolu
