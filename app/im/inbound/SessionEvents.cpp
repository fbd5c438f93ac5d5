/*
 * Applies friend events and changes in session membership or access. Friend events are handed to a
 * callback and tracked by a saved cursor, from which friend_sync asks for page after page until
 * the server has no more or a page brings no progress. Session packets first wait for the pushes
 * stored before them, then raise a version and emit a signal, and go on to add a system row,
 * refresh the list or purge the session. Much of this suspends, so a liveness guard is checked
 * before members are used again after an await.
 */
#include "im/inbound/SessionEvents.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/PreferenceStore.h"
#include "core/text/OutsideText.h"
#include "im/SyncDeps.h"
#include "im/inbound/InboundMessages.h"
#include "im/packets/ImFrame.h"
#include "im/readstate/ReadStates.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/records/MessageModel.h"
#include "im/sessionlist/SessionList.h"
#include "im/sync/SyncContext.h"

#include <QUuid>
#include <exception>
#include <optional>

namespace nolu {
namespace {

// Anything but an array gives an empty set, as does an array of blank ids. Callers read an empty
// set as "the packet named nobody", which for a dissolve means it applies to this user and for a
// remove means the server has to be asked.
QSet<QString> parseIdSet(const Json& value) {
  QSet<QString> out;
  if (!value.is_array()) return out;
  for (const Json& v : value) {
    const QString id = trimmedText(v);
    if (!id.isEmpty()) out.insert(id);
  }
  return out;
}

void logProbeFailure(const QString& sessionId, const QString& error) {
  diagnosticLog(QStringLiteral("Probe session access failed sid=%1 err=%2").arg(sessionId, error));
}

}  // namespace

// The match is exact and case-sensitive. "nickname" passes here but has no branch in
// applySessionMemberChanged, so its effect is the membersChanged signal sent beforehand.
bool isGroupEventAction(const QString& action) {
  static const QStringList actions = {"add",    "remove",   "role",    "transfer_owner",
                                      "rename", "nickname", "convert", "dissolve"};
  return actions.contains(action);
}

// Empty for "rename", "nickname" and unknown actions; addGroupSystemRow takes that as "no row".
QString groupEventSystemText(const QString& action) {
  if (action == QLatin1String("add")) return i18n("chat_system_member_added");
  if (action == QLatin1String("remove")) return i18n("chat_system_member_removed");
  if (action == QLatin1String("role")) return i18n("chat_system_member_role_changed");
  if (action == QLatin1String("transfer_owner")) return i18n("chat_system_owner_transferred");
  if (action == QLatin1String("dissolve")) return i18n("chat_system_group_dissolved");
  if (action == QLatin1String("convert")) return i18n("chat_system_converted_to_group");
  return QString();
}

SessionEvents::SessionEvents(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours,
                             InboundMessages& inbound, SessionList& list, ReadStates& reads, SessionEventsDeps deps,
                             QObject* parent)
    : QObject(parent),
      ctx_(std::move(ctx)),
      neighbours_(std::move(neighbours)),
      inbound_(inbound),
      list_(list),
      reads_(reads),
      deps_(std::move(deps)) {
  InboundRouter& r = ctx_->im.router();
  r.setHandler("friend_event", [this](const InboundPacket& p) -> QCoro::Task<> {
    if (!p.payload.is_object()) co_return;
    // An event whose record cannot be read is not applied, and its sequence
    // stays unnoted, so a later sync brings it again.
    if (!deps_.friendEvent(p.payload)) {
      diagnosticLog(QStringLiteral("❌ Parse error: friend_event record"));
      co_return;
    }
    // Until this link's sync has answered, events older than this one may
    // still be on their way in it: the cursor waits for the sync, which
    // brings this event too.
    if (friendSyncCaughtUp_) noteFriendEventSeq(jsonField(p.payload, "event_seq"));
  });
  r.setHandler("friend_sync_resp", [this](const InboundPacket& p) -> QCoro::Task<> {
    // Cleared before anything else, because sendFriendSync at the end of this handler returns at
    // once while the flag is set.
    friendSyncInFlight_ = false;
    const Json& events = jsonField(p.payload, "events");
    if (events.is_array()) {
      for (const Json& e : events) {
        if (!e.is_object()) continue;
        // The cursor follows each applied event, so an unreadable one ends the page right there.
        // With events 5, 6 and 7 where 6 cannot be read, the cursor stays at 5 and the next sync
        // asks from 5 again.
        if (!deps_.friendEvent(e)) {
          diagnosticLog(QStringLiteral("❌ Parse error: friend_sync_resp event record"));
          co_return;
        }
        noteFriendEventSeq(jsonField(e, "event_seq"));
      }
    }
    // Noted only after the page's events are applied, since it may lie beyond the last of them;
    // noting it earlier would skip events after a failed one.
    noteFriendEventSeq(jsonField(p.payload, "max_event_seq"));
    const Json& more = jsonField(p.payload, "has_more");
    // Only a boolean true asks for another page; a missing or differently typed has_more ends the
    // sync.
    if (!more.is_boolean() || !more.get<bool>()) {
      friendSyncCaughtUp_ = true;
      co_return;
    }
    // "More" only counts when this page moved the cursor: a server that
    // keeps answering has_more at the same place would be asked forever.
    // The next authentication of the link syncs again.
    if (friendEventSeq_ <= friendSyncSentAt_) {
      diagnosticLog(QStringLiteral("⚠️ friend_sync_resp has_more without progress: seq=%1").arg(friendEventSeq_));
      friendSyncCaughtUp_ = true;
      co_return;
    }
    // Reached only after progress: a sync sent at 40 whose page moved the cursor to 60 goes on
    // from 60, while one still at 40 has stopped above.
    sendFriendSync();
  });
  // Both come after the pushes that arrived before them: those are stored first.
  r.setHandler("session_member_changed", [this](const InboundPacket& p) -> QCoro::Task<> {
    // Copied because the handler suspends in flushPushes, and a coroutine keeps only the reference
    // to its packet, not the packet itself.
    const Json payload = p.payload;
    co_await inbound_.flushPushes();
    const QString sid = trimmedText(jsonField(payload, "session_id"));
    if (sid.isEmpty()) co_return;
    // Done before the action is looked at, so listeners hear of a change even when
    // applySessionMemberChanged ignores it.
    noteMembersChanged(sid);
    co_await applySessionMemberChanged(sid, payload);
  });
  r.setHandler("session_access_revoked", [this](const InboundPacket& p) -> QCoro::Task<> {
    const Json payload = p.payload;
    co_await inbound_.flushPushes();
    const QString sid = trimmedText(jsonField(payload, "session_id"));
    if (sid.isEmpty()) co_return;
    const Json& reason = jsonField(payload, "reason");
    // The reason is recorded and sessionGone emitted before the purge, so listeners hear of the
    // loss ahead of sessionPurged. An absent reason becomes "revoked".
    noteSessionGone(sid, reason.is_null() ? QStringLiteral("revoked") : trimmedText(reason));
    co_await markSessionRevoked(sid);
  });
}

// ---------------------------------------------------------------- friends

void SessionEvents::loadFriendEventSeq() {
  // The saved cursor is read once and then kept in memory until resetForSignOut drops the flag.
  // With no preference store or no saved value it starts at 0.
  if (friendEventSeqLoaded_) return;
  friendEventSeq_ = 0;
  if (PreferenceStore* prefs = ctx_->userPrefs()) {
    friendEventSeq_ = prefs->getInt(ctx_->userKey(QStringLiteral("friend_event_seq_"))).value_or(0);
  }
  friendEventSeqLoaded_ = true;
}

// Moves the cursor forward only and saves each move. Loading comes first, so the comparison is
// with the saved value and not an unset 0: at 12, a 9 or a 12 is ignored and a 15 is stored.
void SessionEvents::noteFriendEventSeq(const Json& value) {
  loadFriendEventSeq();
  const qint64 seq = readJsonInt(value);
  if (seq <= friendEventSeq_) return;
  friendEventSeq_ = seq;
  if (PreferenceStore* prefs = ctx_->userPrefs())
    prefs->setInt(ctx_->userKey(QStringLiteral("friend_event_seq_")), seq);
}

// Keeps one sync under way at a time. The flag is raised before sending and taken back when the
// packet is refused, so a later call can try again; otherwise the answer or a lost link clears it.
void SessionEvents::sendFriendSync() {
  if (friendSyncInFlight_) return;
  loadFriendEventSeq();
  if (!ctx_->linkReady()) return;
  friendSyncInFlight_ = true;
  // The starting point of this request, against which the answer is measured for progress.
  friendSyncSentAt_ = friendEventSeq_;
  const Json payload{{"last_event_seq", QString::number(friendEventSeq_).toStdString()}};
  if (!ctx_->im.sendPacket(makeImFrame(QStringLiteral("friend_sync"), ctx_->nowMs(), payload), true)) {
    friendSyncInFlight_ = false;
  }
}

// ---------------------------------------------------------------- sessions

void SessionEvents::noteMembersChanged(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  // Raised before the signal, so a slot that reads the version already sees the new one; a
  // session's first change gives 1.
  memberChangeVersions_[sid] += 1;
  Q_EMIT membersChanged(sid);
}

// A repeated call replaces the reason and raises the version again: "revoked" followed by
// "dissolve" leaves "dissolve" at version 2. Both are stored before the signal, so slots can read
// them.
void SessionEvents::noteSessionGone(const QString& sessionId, const QString& reason) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  sessionGoneReasons_.insert(sid, reason.trimmed());
  sessionGoneVersions_[sid] += 1;
  Q_EMIT sessionGone(sid);
}

// Works out what a group event means for this user and does nothing for an unknown action or while
// no user id is set. The arguments are taken by value, so they stay valid across the awaits.
QCoro::Task<> SessionEvents::applySessionMemberChanged(QString sessionId, Json payload) {
  const QString sid = sessionId.trimmed();
  const QString action = trimmedText(jsonField(payload, "action"));
  const QString self = ctx_->userId();
  if (!isGroupEventAction(action) || self.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  const QSet<QString> removed = parseIdSet(jsonField(payload, "removed_user_ids"));
  if (action == QLatin1String("dissolve")) {
    // A dissolve that names users counts only if this user is among them; one that names nobody
    // applies to everyone who receives it.
    if (!removed.isEmpty() && !removed.contains(self)) co_return;
    noteSessionGone(sid, QStringLiteral("dissolve"));
    co_await resetSessionHistory(sid);
  } else if (action == QLatin1String("rename")) {
    if (!list().isKnownSession(sid)) co_return;
    const Json& t = jsonField(payload, "title");
    const QString title = t.is_null() ? QString() : cleanOutsideText(jsonTextForm(t));
    // The type already known is passed along, so that a rename changes the title and not the kind
    // of session.
    const QString type = list().resolveSessionType(sid);
    co_await list().upsertSessionMeta(sid, title, type);
    if (!alive) co_return;
    // When no usable title is left, the name has to come from a sync of the session list.
    if (changedTextOrEmpty(sid, title).isEmpty()) co_await neighbours_->syncSessionsFromServer(true);
  } else if (action == QLatin1String("convert")) {
    // The session must be in the list before its type is set to "group". The system row comes
    // last, after the sync, so it is added to the converted session.
    const bool known = co_await ensureSessionKnown(sid);
    if (!alive || !known) co_return;
    const Json& t = jsonField(payload, "title");
    co_await list().upsertSessionMeta(sid, t.is_null() ? QString() : cleanOutsideText(jsonTextForm(t)),
                                      QStringLiteral("group"));
    if (!alive) co_return;
    co_await neighbours_->syncSessionsFromServer(true);
    if (!alive) co_return;
    co_await addGroupSystemRow(sid, action, payload);
  } else if (action == QLatin1String("add")) {
    const bool known = co_await ensureSessionKnown(sid);
    if (!alive || !known) co_return;
    co_await addGroupSystemRow(sid, action, payload);
  } else if (action == QLatin1String("role") || action == QLatin1String("transfer_owner")) {
    // No server sync is made for these: addGroupSystemRow looks for an unlisted session in the
    // local store and gives up when it is not there.
    co_await addGroupSystemRow(sid, action, payload);
  } else if (action == QLatin1String("remove")) {
    // Three cases: this user is named and the session is purged; only others are named and a row
    // is added; nobody is named and a probe finds out whether this user still has access.
    if (!removed.isEmpty()) {
      if (removed.contains(self)) {
        noteSessionGone(sid, QStringLiteral("removed"));
        co_await resetSessionHistory(sid);
      } else {
        co_await addGroupSystemRow(sid, action, payload);
      }
      co_return;
    }
    if (!list().isKnownSession(sid)) co_return;
    co_await probeSessionAccess(sid);
    if (!alive) co_return;
    // A probe that found access lost has purged the session from the list, so no row is added. A
    // failed probe leaves the session listed, and the row is added then too.
    if (list().isKnownSession(sid)) co_await addGroupSystemRow(sid, action, payload);
  }
}

QCoro::Task<> SessionEvents::addGroupSystemRow(QString sessionId, QString action, Json payload) {
  const QString sid = sessionId.trimmed();
  const LivenessGuard alive = alive_.guard();
  if (!list().isKnownSession(sid)) {
    const bool restored = co_await list().restoreSessionFromStore(sid);
    if (!alive || !restored) co_return;
  }
  const QString text = groupEventSystemText(action);
  if (text.isEmpty()) co_return;
  qint64 at = normalizeEpochMillis(readJsonInt(jsonField(payload, "updated_at")));
  // A missing or unusable updated_at falls back to the current time, which keeps the row from
  // sorting at the start of the chat.
  if (at < 1) at = ctx_->nowMs();
  Json row = Json::object();
  // The id is made locally with a random part, so each call adds a row of its own.
  row["msg_id"] = (QStringLiteral("sys_evt_") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdString();
  row["session_id"] = sid.toStdString();
  row["sender_id"] = "0";
  row["msg_type"] = 3;
  row["content"] = text.toStdString();
  row["created_at"] = at;
  // Through the guard like every other inbound store write: a stuck store
  // must not hold the main chain.
  Parsed<MessageRow> message = MessageRow::fromJson(row);
  if (!message) co_return;
  // Copied before the row is moved into the store call, because the session entry is updated from
  // it afterwards.
  const MessageModel record = message->message;
  const bool stored = co_await ctx_->guard.write(ctx_->db.storeNewMessage(std::move(message).value()),
                                                 QStringLiteral("upsertMessage(system_row)"));
  // The session entry is touched only once the row is stored, so it does not point to a message
  // the store lacks.
  if (!alive || !stored) co_return;
  co_await list().touchSessionForMessage(record, !list().isCurrentSession(sid));
}

// Tries the list in memory, then a server sync, then the local store. It also answers false when
// this object is gone after the sync, so callers stop there.
QCoro::Task<bool> SessionEvents::ensureSessionKnown(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return false;
  if (list().isKnownSession(sid)) co_return true;
  const LivenessGuard alive = alive_.guard();
  co_await neighbours_->syncSessionsFromServer(true);
  if (!alive) co_return false;
  if (list().isKnownSession(sid)) co_return true;
  co_return co_await list().restoreSessionFromStore(sid);
}

QCoro::Task<> SessionEvents::resetSessionHistory(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  // One moment serves both the local deletion mark and the reset sent to the server, so the two
  // agree.
  const qint64 now = ctx_->nowMs();
  reads().markDeleted(sid, now);
  reads().sendSessionHistoryReset(sid, now);
  // Its store read is queued before the purge, so it still sees the rows.
  reads().markSessionRead(sid);
  co_await purgeSessionLocally(sid, false);
}

// Unlike resetSessionHistory, this sends no history reset and no read mark; it notes the
// revocation locally and removes the session.
QCoro::Task<> SessionEvents::markSessionRevoked(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  reads().markRevoked(sid, ctx_->nowMs());
  co_await purgeSessionLocally(sid, true);
}

// Runs in a fixed order: store, open chat, list, activities, leaving the session if it is the
// current one. sessionPurged is emitted last, so its listeners find the session already removed
// from the list.
QCoro::Task<> SessionEvents::purgeSessionLocally(QString sessionId, bool revoked) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  if (revoked) {
    co_await ctx_->guard.write(ctx_->db.deleteSession(sid), QStringLiteral("deleteSession(revoked)"));
  } else {
    co_await ctx_->guard.write(ctx_->db.deleteSessionWithMessages(sid),
                               QStringLiteral("deleteSessionWithMessages(reset)"));
  }
  if (!alive) co_return;
  // The rows are gone from the store; the open chat and its cache follow.
  if (!revoked) ctx_->im.openChat().forgetHistory(sid);
  list().removeSession(sid);
  neighbours_->removeSessionActivities(sid);
  if (list().isCurrentSession(sid)) reads().leaveSession(sid);
  Q_EMIT sessionPurged(sid);
}

QCoro::Task<> SessionEvents::probeSessionAccess(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || accessProbesInFlight_.contains(sid)) co_return;
  // A second probe of the same session returns at once while the first is waiting, so one answer
  // is not acted on twice.
  accessProbesInFlight_.insert(sid);
  const LivenessGuard alive = alive_.guard();
  // A copy: the call may outlive this object.
  const auto fetch = deps_.sessionDetailCode;
  // Holds the error text until the liveness check below has passed; exceptions from the reset
  // inside the try end up here as well.
  std::optional<QString> failure;
  try {
    const qint64 code = co_await fetch(sid);
    // Only these two codes count as lost access; any other answer leaves the session as it is.
    if (alive && (code == 4003 || code == 4004)) {
      noteSessionGone(sid, QStringLiteral("revoked"));
      co_await resetSessionHistory(sid);
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!alive) co_return;
  if (failure) logProbeFailure(sid, *failure);
  // Removed after success and failure alike, otherwise this session could not be probed again
  // before sign-out.
  accessProbesInFlight_.remove(sid);
}

void SessionEvents::onLinkLost(bool takenDown) {
  (void)takenDown;
  // The answer of a sync in flight went with the link: the next link's
  // post-auth sync is written again, and catches up before live events
  // move the cursor.
  friendSyncInFlight_ = false;
  friendSyncCaughtUp_ = false;
}

// Forgets what belongs to the signed-in user. The saved cursor stays in the preferences, and
// dropping the loaded flag makes the next use read it again under the key of whoever is signed in
// then.
void SessionEvents::resetForSignOut() {
  friendSyncCaughtUp_ = false;
  friendSyncInFlight_ = false;
  friendSyncSentAt_ = 0;
  friendEventSeqLoaded_ = false;
  friendEventSeq_ = 0;
  memberChangeVersions_.clear();
  sessionGoneVersions_.clear();
  sessionGoneReasons_.clear();
  accessProbesInFlight_.clear();
}

}  // namespace nolu
