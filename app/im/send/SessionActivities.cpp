/*
 * Keeps two sides of who is viewing or composing: what the user does, announced to the server and
 * repeated by timers, and what others do, held per session in activities_. Packets enter through
 * two router handlers, one merging a single activity and one replacing a session's whole list.
 * Changes to the others' lists go through setList, which emits activitiesChanged, and are followed
 * by scheduleActivityExpiry, which keeps one timer for all sessions. The end of composing is also
 * reported to the inbound bookkeeping, so that a list arriving late cannot bring back a composing
 * entry that is already over.
 */
#include "im/send/SessionActivities.h"

#include "core/json/JsonReaders.h"
#include "im/packets/ImFrame.h"

#include <algorithm>

namespace nolu {
namespace {

const QString kViewing = QStringLiteral("viewing");
const QString kComposing = QStringLiteral("composing");

// A number as its integer text, a text trimmed, anything else empty.
QString identifierText(const Json& value) {
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  // Only a floating point number gets this far; the cast drops its fraction, so 42.9 becomes "42".
  if (value.is_number()) return QString::number(qint64(value.get<double>()));
  if (value.is_string()) return trimmedText(value);
  return QString();
}

// Unlike identifierText this does not convert numbers: a session_id sent as 42 reads as empty, and
// applyActivity then ignores the activity.
QString text(const Json& value) { return value.is_string() ? trimmedText(value) : QString(); }

// Oldest update first; entries with equal times keep the order they had.
void sortByUpdate(std::vector<SessionActivity>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const SessionActivity& a, const SessionActivity& b) { return a.updated_at < b.updated_at; });
}

}  // namespace

SessionActivity SessionActivity::fromJson(const Json& map) {
  SessionActivity a;
  a.session_id = text(jsonField(map, "session_id"));
  a.kind = text(jsonField(map, "kind"));
  const Json& active = jsonField(map, "active");
  // Only a JSON true counts as active; 1, "true" or a missing field all read as inactive.
  a.active = active.is_boolean() && active.get<bool>();
  a.actor_id = identifierText(jsonField(map, "actor_id"));
  a.actor_type = text(jsonField(map, "actor_type"));
  a.executor_id = identifierText(jsonField(map, "executor_id"));
  a.executor_type = text(jsonField(map, "executor_type"));
  a.source = text(jsonField(map, "source"));
  a.ref_msg_id = identifierText(jsonField(map, "ref_msg_id"));
  a.ref_event_id = identifierText(jsonField(map, "ref_event_id"));
  a.status_text = text(jsonField(map, "status_text"));
  a.updated_at = readJsonInt(jsonField(map, "updated_at"));
  a.expires_at = readJsonInt(jsonField(map, "expires_at"));
  return a;
}

// Uses the same keys as fromJson. Ids are written as text even if they arrived as numbers, and
// identifierText reads "42" and 42 alike, so a map read back gives the same activity.
Json SessionActivity::toMap() const {
  Json m = Json::object();
  m["session_id"] = session_id.toStdString();
  m["kind"] = kind.toStdString();
  m["active"] = active;
  m["actor_id"] = actor_id.toStdString();
  m["actor_type"] = actor_type.toStdString();
  m["executor_id"] = executor_id.toStdString();
  m["executor_type"] = executor_type.toStdString();
  m["source"] = source.toStdString();
  m["ref_msg_id"] = ref_msg_id.toStdString();
  m["ref_event_id"] = ref_event_id.toStdString();
  m["status_text"] = status_text.toStdString();
  m["updated_at"] = updated_at;
  m["expires_at"] = expires_at;
  return m;
}

// The type is compared without regard to case or outer spaces. The stored ids are compared as they
// are, which works for activities from fromJson because it has trimmed them. An empty id or kind
// matches nothing, so an activity without an executor is not hit by an empty search.
bool SessionActivity::matchesActor(const QString& id, const QString& kindText) const {
  const QString who = id.trimmed();
  const QString k = kindText.trimmed().toLower();
  if (who.isEmpty() || k.isEmpty()) return false;
  return (actor_type.trimmed().toLower() == k && actor_id == who) ||
         (executor_type.trimmed().toLower() == k && executor_id == who);
}

MentionMember MentionMember::fromJson(const Json& map) {
  MentionMember m;
  m.member_id = trimmedText(jsonField(map, "member_id"));
  m.member_type = readJsonInt(jsonField(map, "member_type"));
  m.display_name = outsideNameText(jsonField(map, "display_name"));
  m.avatar_url = trimmedText(jsonField(map, "avatar_url"));
  return m;
}

Json MentionMember::toMap() const {
  return Json{{"member_id", member_id.toStdString()},
              {"member_type", member_type},
              {"display_name", display_name.toStdString()},
              {"avatar_url", avatar_url.toStdString()}};
}

SessionActivities::SessionActivities(ImService& im, ActivityDeps deps) : im_(im), links_(std::move(deps)) {
  im_.router().setHandler(QStringLiteral("session_activity_sync"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyActivity(SessionActivity::fromJson(p.payload));
    co_return;
  });
  im_.router().setHandler(QStringLiteral("session_activity_list_resp"),
                          [this](const InboundPacket& p) -> QCoro::Task<> {
                            std::vector<SessionActivity> list;
                            const Json& items = jsonField(p.payload, "activities");
                            // Items that are not objects are skipped. If "activities" is not an
                            // array the list stays empty, and replaceActivities then clears what
                            // was held for the session.
                            if (items.is_array()) {
                              for (const Json& item : items) {
                                if (item.is_object()) list.push_back(SessionActivity::fromJson(item));
                              }
                            }
                            replaceActivities(trimmedText(jsonField(p.payload, "session_id")), list);
                            co_return;
                          });
}

SessionActivities::~SessionActivities() {
  for (auto* t : {&expiryTimer_, &viewingTimer_, &composingRefreshTimer_, &composingStopTimer_}) {
    if (*t) (*t)->stop();
  }
}

void SessionActivities::resetForSignOut() {
  for (auto* t : {&expiryTimer_, &viewingTimer_, &composingRefreshTimer_, &composingStopTimer_}) cancelTimer(*t);
  activities_.clear();
  viewingSessionId_.clear();
  viewingActive_ = false;
  composingSessionId_.clear();
  composingActive_ = false;
}

// The session ids and active flags stay, so the state survives a lost link. The missing timers
// make the next markSessionViewing or setComposing announce the activity again at once. The expiry
// timer keeps running, because the others' activities lapse with or without a link.
void SessionActivities::onLinkLost(bool) {
  cancelTimer(viewingTimer_);
  cancelTimer(composingRefreshTimer_);
  cancelTimer(composingStopTimer_);
}

// ---------------------------------------------------------------- own activity

void SessionActivities::sendSessionActivity(const QString& sessionId, bool active, const QString& kind,
                                            bool reconnectIfDown) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const Json payload{{"session_id", sid.toStdString()}, {"kind", kind.toStdString()}, {"active", active}};
  const bool written =
      im_.sendPacket(makeImFrame(QStringLiteral("session_activity_set"), clock().nowMs(), payload), true);
  // A reconnect is asked for only when the link is really down and an address is known; a packet
  // refused on a live connection is just dropped. The timer refreshes leave reconnectIfDown false,
  // so they do not keep asking for a reconnect.
  if (!written && reconnectIfDown && !im_.isConnected() && !im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
}

void SessionActivities::markSessionViewing(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  // One session is viewed at a time: the server is told that the old one ended before the new one
  // starts.
  if (!viewingSessionId_.isEmpty() && viewingSessionId_ != sid) stopViewing(viewingSessionId_);
  // The timer is part of the test because onLinkLost cancels it while leaving the flag set;
  // without it, viewing would not be announced at once after a lost link.
  const bool already = viewingSessionId_ == sid && viewingActive_ && viewingTimer_;
  viewingSessionId_ = sid;
  viewingActive_ = true;
  if (!already) sendSessionActivity(sid, true, kViewing, true);
  // The timer is made anew on each call, also when nothing was sent, so the next refresh comes
  // 4000 ms after the latest call. Its callback checks the session again before sending.
  cancelTimer(viewingTimer_);
  viewingTimer_ = clock().createTimer();
  connect(viewingTimer_.get(), &Timer::timeout, this, [this, sid] {
    if (viewingActive_ && viewingSessionId_ == sid) sendSessionActivity(sid, true, kViewing);
  });
  viewingTimer_->start(kViewingRefreshMs);
}

void SessionActivities::resendComposing(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (!sid.isEmpty() && composingActive_ && composingSessionId_ == sid) sendSessionActivity(sid, true, kComposing);
}

void SessionActivities::setComposing(const QString& sessionId, bool active) {
  const QString sid = sessionId.trimmed();
  if (!active) {
    stopComposing(sid);
    return;
  }
  if (sid.isEmpty()) return;
  if (!composingSessionId_.isEmpty() && composingSessionId_ != sid) stopComposing(composingSessionId_);
  // While the refresh timer runs, further calls send nothing and only push back the stop timer
  // below. With steady typing the server thus hears from the 2000 ms refresh, not from each
  // keystroke.
  const bool already = composingSessionId_ == sid && composingActive_ && composingRefreshTimer_;
  composingSessionId_ = sid;
  composingActive_ = true;
  if (!already) {
    sendSessionActivity(sid, true, kComposing, true);
    composingRefreshTimer_ = clock().createTimer();
    connect(composingRefreshTimer_.get(), &Timer::timeout, this, [this, sid] {
      if (composingActive_ && composingSessionId_ == sid) sendSessionActivity(sid, true, kComposing);
    });
    composingRefreshTimer_->start(kComposingRefreshMs);
  }
  // Each call restarts the 60000 ms countdown. With calls at 0 s and 50 s, composing ends at 110 s
  // unless stopComposing comes first.
  cancelTimer(composingStopTimer_);
  composingStopTimer_ = clock().singleShot(kComposingStopMs, [this, sid] {
    cancelTimer(composingStopTimer_);
    stopComposing(sid);
  });
}

void SessionActivities::stopViewing(const QString& sessionId) {
  // trimmed() makes a copy, which matters because markSessionViewing passes viewingSessionId_
  // itself by reference and that member is cleared below. An empty argument means the session
  // being viewed now.
  QString target = sessionId.trimmed();
  if (target.isEmpty()) target = viewingSessionId_.trimmed();
  const bool tell = viewingActive_ || viewingSessionId_.trimmed() == target;
  cancelTimer(viewingTimer_);
  viewingActive_ = false;
  viewingSessionId_.clear();
  if (!target.isEmpty() && tell) sendSessionActivity(target, false, kViewing);
}

void SessionActivities::stopComposing(const QString& sessionId) {
  cancelTimer(composingStopTimer_);
  QString target = sessionId.trimmed();
  if (target.isEmpty()) target = composingSessionId_.trimmed();
  // Has to be worked out before the flag and the id are cleared below. When nothing is being
  // composed, a call with an empty id has no target and sends nothing.
  const bool tell = composingActive_ || composingSessionId_.trimmed() == target;
  cancelTimer(composingRefreshTimer_);
  composingActive_ = false;
  composingSessionId_.clear();
  if (!target.isEmpty() && tell) sendSessionActivity(target, false, kComposing);
}

// ---------------------------------------------------------------- others' activity

void SessionActivities::setList(const QString& sessionId, std::vector<SessionActivity> list) {
  // A session without activities has no key at all, so contains() in removeSessionActivities means
  // there is at least one entry. The signal goes out even if the new list equals the old one, so
  // callers that may change nothing check that first.
  if (list.empty()) {
    activities_.remove(sessionId);
  } else {
    activities_.insert(sessionId, std::move(list));
  }
  Q_EMIT activitiesChanged(sessionId);
}

void SessionActivities::applyActivity(const SessionActivity& activity) {
  const QString sid = activity.session_id.trimmed();
  if (sid.isEmpty()) return;
  const qint64 now = clock().nowMs();
  // The end of composing counts as a sighting of both the actor and the executor. Without a usable
  // updated_at the current time stands in, because a time of 0 would read as never seen.
  if (!activity.active && activity.kind.trimmed() == kComposing) {
    const qint64 at = activity.updated_at < 1 ? now : activity.updated_at;
    links_.recordSenderSeen(sid, activity.actor_id, activity.actor_type, at);
    links_.recordSenderSeen(sid, activity.executor_id, activity.executor_type, at);
  }
  std::vector<SessionActivity> list;
  for (const SessionActivity& a : activities_.value(sid)) {
    // Actor type, actor id and kind identify an entry. An update therefore replaces the old entry
    // instead of adding a second one, and an inactive or expired update just removes it.
    if (a.actor_type == activity.actor_type && a.actor_id == activity.actor_id && a.kind == activity.kind) continue;
    list.push_back(a);
  }
  if (activity.active && !activity.isExpired(now)) {
    list.push_back(activity);
    sortByUpdate(list);
  }
  setList(sid, std::move(list));
  scheduleActivityExpiry();
}

void SessionActivities::replaceActivities(const QString& sessionId, const std::vector<SessionActivity>& activities) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const qint64 now = clock().nowMs();
  auto seenSince = [&](const SessionActivity& a, const QString& type, const QString& id) {
    if (type.isEmpty() || id.isEmpty()) return false;
    const qint64 seen = links_.senderSeenAt(a.session_id.isEmpty() ? sid : a.session_id, id, type);
    // Equality counts as overtaken: an entry updated at 5000 goes if its sender was seen at 5000
    // or later and stays if last seen at 4999. A sighting of 0 never overtakes.
    return seen > 0 && seen >= a.updated_at;
  };
  std::vector<SessionActivity> kept;
  for (const SessionActivity& a : activities) {
    if (!a.active || a.isExpired(now)) continue;
    // Only composing can be overtaken by a message or a stop, and only if the entry has an update
    // time to compare. Either the actor or the executor being seen is enough.
    const bool overtaken = a.kind == kComposing && a.updated_at > 0 &&
                           (seenSince(a, a.actor_type, a.actor_id) || seenSince(a, a.executor_type, a.executor_id));
    if (!overtaken) kept.push_back(a);
  }
  sortByUpdate(kept);
  setList(sid, std::move(kept));
  scheduleActivityExpiry();
}

void SessionActivities::clearComposingActivityOf(const QString& sessionId, const QString& msgId,
                                                 const QString& senderId, qint64 senderType) {
  const QString sid = sessionId.trimmed();
  const QString mid = msgId.trimmed();
  const QString sender = senderId.trimmed();
  // Type 2 is an agent and every other value is treated as human, to fit the type texts that
  // matchesActor compares.
  const QString kind = senderType == 2 ? QStringLiteral("agent") : QStringLiteral("human");
  if (sid.isEmpty() || activities_.value(sid).empty()) return;
  std::vector<SessionActivity> remaining;
  bool removed = false;
  for (const SessionActivity& a : activities_.value(sid)) {
    // A composing entry goes if it refers to the arrived message or belongs to its sender, so
    // either id may be empty. Viewing entries stay.
    const bool goes = a.kind == kComposing && ((!mid.isEmpty() && a.ref_msg_id.trimmed() == mid) ||
                                               (!sender.isEmpty() && a.matchesActor(sender, kind)));
    if (goes) {
      removed = true;
    } else {
      remaining.push_back(a);
    }
  }
  // Returning here avoids a signal and a new timer when the message ended nobody's composing.
  if (!removed) return;
  setList(sid, std::move(remaining));
  scheduleActivityExpiry();
}

void SessionActivities::removeSessionActivities(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (!activities_.contains(sid)) return;
  setList(sid, {});
  scheduleActivityExpiry();
}

void SessionActivities::scheduleActivityExpiry() {
  cancelTimer(expiryTimer_);
  expiryDelayMs_ = 0;
  qint64 earliest = 0;
  for (const auto& list : std::as_const(activities_)) {
    for (const SessionActivity& a : list) {
      // Entries with expires_at 0 never lapse and must not take part, or 0 would be taken for the
      // earliest time.
      if (a.active && a.expires_at > 0 && (earliest == 0 || a.expires_at < earliest)) earliest = a.expires_at;
    }
  }
  if (earliest == 0) return;
  // An expiry 30 ms ahead, or already past, waits 100 ms. One 300 s ahead waits 120 s; expireNow
  // then finds nothing to remove and arms the timer again for the rest.
  expiryDelayMs_ = std::clamp(earliest - clock().nowMs(), kExpiryMinMs, kExpiryMaxMs);
  expiryTimer_ = clock().singleShot(expiryDelayMs_, [this] { expireNow(); });
}

void SessionActivities::expireNow() {
  cancelTimer(expiryTimer_);
  const qint64 now = clock().nowMs();
  // The keys are copied first because setList may remove the session from the hash during the
  // loop.
  const QStringList sessions = activities_.keys();
  for (const QString& sid : sessions) {
    std::vector<SessionActivity> kept;
    for (const SessionActivity& a : activities_.value(sid)) {
      if (a.active && (a.expires_at == 0 || !a.isExpired(now))) kept.push_back(a);
    }
    // Entries are only ever dropped here, so equal sizes mean an unchanged list and no signal is
    // sent.
    if (kept.size() != activities_.value(sid).size()) setList(sid, std::move(kept));
  }
  scheduleActivityExpiry();
}

}  // namespace nolu
