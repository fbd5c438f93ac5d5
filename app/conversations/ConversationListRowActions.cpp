/*
 * Carries out what the user does to a conversation row: opening it, pinning, muting, marking read,
 * favoriting, deleting, or starting another session with the same peer. Entry points take an index
 * or a key, find the row in rows_ and pass a copy to a coroutine, because rows_ can be rebuilt
 * while it waits. Pin, mute and favorite changes reach local state only after their request
 * succeeds; they then go to the session list, the store or the favorites set, and the rows are
 * refreshed. Coming back to the app or to the conversations tab reloads from the server.
 */
#include "conversations/ConversationListController.h"

#include "conversations/ConversationListRowHelpers.h"
#include "conversations/MessagePreview.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/text/MentionTokens.h"
#include "im/Messaging.h"
#include "im/agents/AgentOutputStates.h"
#include "im/inbound/SessionEvents.h"
#include "im/readstate/ReadStates.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "sessions/rest/SessionService.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <vector>

namespace nolu {

// ---- row actions ----

QList<SessionModel> ConversationListController::sessionsOfEntry(const ConversationRow& row) const {
  QList<SessionModel> out;
  QSet<QString> seen;
  const QString key = row.key.trimmed();
  for (const SessionModel& s : localSessions()) {
    // The visitor row has no key of its own among the sessions, so it collects them by their
    // visitor flag; other rows match by list key.
    const bool match = key == kVisitorGroupKey ? s.is_visitor : sessionListKey(s) == key;
    if (!match || seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    out.append(s);
  }
  // A row known from the server may have no local sessions yet; the ones it carries stand in, and
  // the result is empty only if it has none either.
  if (out.isEmpty()) out = row.sessions;
  // The sort is stable, so sessions that compare equal keep their list order.
  std::stable_sort(out.begin(), out.end(),
                   [](const SessionModel& a, const SessionModel& b) { return compareSessionsByPinAndTime(a, b) < 0; });
  return out;
}

void ConversationListController::openSession(const SessionModel& session, const ConversationRow& row) {
  if (session.session_id.trimmed().isEmpty()) return;
  ChatSessionArguments args;
  args.session_id = session.session_id;
  args.type = convCtlIsPrivateType(session) ? QStringLiteral("private") : QStringLiteral("group");
  args.title = sessionTitleOf(session);
  // Gives the chat the group members already stored, without fetching; the list is empty if none
  // are known yet.
  if (!isPrivateRow(row)) args.initial_group_avatar_members = sessionMembers_.value(session.session_id.trimmed());
  deps_.host->openChat(args);
}

// Decides between opening a chat directly and letting the user choose. With two or more sessions
// the chat opens at once only if exactly one has unread messages: counts 0, 4, 0 open the middle
// one, while 4, 2 or 0, 0 bring up the chooser.
QCoro::Task<> ConversationListController::openConversation(ConversationRow row) {
  // The short way for a plain single conversation, which avoids walking all local sessions. The
  // visitor row is kept out since its sessions must be collected first.
  if (row.threadCountOrSessions() <= 1 && row.sessions.size() <= 1 && row.key != kVisitorGroupKey) {
    openSession(row.session, row);
    co_return;
  }
  const QList<SessionModel> sessions = sessionsOfEntry(row);
  if (sessions.size() >= 2) {
    const SessionModel* single = nullptr;
    int unread = 0;
    for (const SessionModel& s : sessions) {
      if (s.unread_count > 0) {
        ++unread;
        single = &s;
      }
    }
    if (unread == 1) {
      openSession(*single, row);
      co_return;
    }
    // The index is looked up by key at this moment; if the row has gone, sessionsAt gets -1 and
    // returns an empty list.
    emit sessionChooserRequested(row.key, sessionsAt(model_->indexOfKey(row.key)));
    co_return;
  }
  // The row may claim several threads while just one is held locally; that one is opened, or the
  // row's own session if there is none.
  openSession(sessions.size() == 1 ? sessions.front() : row.session, row);
}

// Writes the session to both the list in memory and the stored row, so that the two do not drift
// apart.
void ConversationListController::replaceLocalSession(const SessionModel& session) {
  sessionList().replaceSession(session);
  deps_.db.upsertSessionRow(session.toMap());
}

// Pins or unpins one session on the server and then locally. It does not rebuild the rows: pinRow
// calls setRowPinned and setSessionPinnedById rebuilds them, and a new caller has to do likewise.
// False covers a missing service, a refusal and a controller that is gone.
QCoro::Task<bool> ConversationListController::setSessionPinned(QString sessionId, bool pinned) {
  SessionService* service = sessionService();
  if (!service) co_return false;
  auto alive = alive_.guard();
  const SessionActionResult result = co_await postSessionPinned(*service, sessionId, pinned);
  if (!alive || !result.ok()) co_return false;
  // Only an accepted pin reaches the list and the store.
  if (auto s = sessionList().findSession(sessionId)) {
    // The server's pin time is preferred; the local clock fills in when the answer has none, and
    // unpinning stores 0.
    const qint64 at = pinned ? (result.pinnedAt > 0 ? result.pinnedAt : deps_.clock.nowMs()) : 0;
    replaceLocalSession(s->copyWith({.is_pinned = pinned, .pinned_at = at}));
  }
  co_return true;
}

// Mutes or unmutes one session. Unlike setSessionPinned it rebuilds the rows itself, so
// setSessionMutedById needs nothing more.
QCoro::Task<bool> ConversationListController::setSessionMuted(QString sessionId, bool muted) {
  SessionService* service = sessionService();
  if (!service) co_return false;
  auto alive = alive_.guard();
  const SessionActionResult result = co_await postSessionMuted(*service, sessionId, muted);
  if (!alive || !result.ok()) co_return false;
  if (auto s = sessionList().findSession(sessionId)) replaceLocalSession(s->copyWith({.is_muted = muted}));
  // The rows held from the server carry their own mute flags, which must change too, or the
  // rebuild below would start from the old values.
  for (ConversationRow& row : serverRows_) {
    if (row.session.session_id != sessionId.trimmed()) continue;
    row.isMuted = muted;
    row.session.is_muted = muted;
  }
  rebuildRows();
  co_return true;
}

// Pins a whole row, either through the friend or session by session, and shows the error toast
// itself, so callers can ignore the result.
QCoro::Task<bool> ConversationListController::pinRow(ConversationRow row, bool pinned) {
  auto alive = alive_.guard();
  const QList<SessionModel> members = row.sessions.isEmpty() ? QList<SessionModel>{row.session} : row.sessions;
  // A friend's row is pinned with the friend: one change for all of the
  // friend's conversations.
  const QString peer = peerIdFromGroupKey(row.key);
  ConversationDirectory* dir = directory();
  // Only a row of a user peer who is a friend takes this way; agents, groups and people who are
  // not friends are pinned through their sessions.
  if (row.key.startsWith(QLatin1String("private:1:")) && dir && dir->isFriend(peer)) {
    const bool ok = co_await dir->setFriendPinned(peer, pinned);
    if (!alive) co_return false;
    if (!ok) {
      deps_.host->showErrorToast(i18n("conversations_pin_failed"));
      co_return false;
    }
    const qint64 at = pinned ? deps_.clock.nowMs() : 0;
    for (const SessionModel& s : members) {
      // Each session is looked up anew after the wait, so the pin fields go onto its current state
      // and not onto the older copy in the row.
      if (auto now = sessionList().findSession(s.session_id))
        replaceLocalSession(now->copyWith({.friend_is_pinned = pinned, .friend_pinned_at = at}));
    }
    setRowPinned(row.key, pinned);
    co_return true;
  }
  // Each session is a request of its own and some may fail. If 2 of 3 pins are accepted, the row
  // is shown as pinned because one pinned session is enough, yet the toast appears and the result
  // is false.
  int accepted = 0;
  for (const SessionModel& s : members) {
    const bool ok = co_await setSessionPinned(s.session_id, pinned);
    if (!alive) co_return false;
    if (ok) ++accepted;
  }
  if (accepted == members.size()) {
    setRowPinned(row.key, pinned);
    co_return true;
  }
  // Some refused: the row shows what the server holds now.
  bool anyPinned = false;
  for (const SessionModel& s : members) {
    const std::optional<SessionModel> now = sessionList().findSession(s.session_id);
    anyPinned = anyPinned || (now ? now->is_pinned : (s.is_pinned && !pinned));
  }
  // With nothing accepted no session changed, so the row's pin mark is left as it was.
  if (accepted > 0) setRowPinned(row.key, anyPinned);
  deps_.host->showErrorToast(i18n("conversations_pin_failed"));
  co_return false;
}

// Mutes every session of the row that is not yet in the wanted state and goes on after a failure.
// It reports the failure by its result alone; toggleMuteAt shows the toast.
QCoro::Task<bool> ConversationListController::setRowMuted(ConversationRow row, bool muted) {
  auto alive = alive_.guard();
  const QList<SessionModel> members = row.sessions.isEmpty() ? QList<SessionModel>{row.session} : row.sessions;
  bool failed = false;
  for (const SessionModel& s : members) {
    if (s.is_muted == muted) continue;
    const bool ok = co_await setSessionMuted(s.session_id, muted);
    if (!alive) co_return false;
    failed = failed || !ok;
  }
  if (!failed) co_return true;
  // After a partial failure the sessions are synced again before false is returned, since some may
  // have changed and others not.
  co_await deps_.messaging.sessionSync.ensureSessionsSynced(true, false);
  if (!alive) co_return false;
  co_return false;
}

// Adds or removes one favorite, changing the local set only once the server has accepted.
QCoro::Task<bool> ConversationListController::toggleFavorite(QString sessionId) {
  SessionService* service = sessionService();
  const QString sid = sessionId.trimmed();
  if (!service || sid.isEmpty()) co_return false;
  auto alive = alive_.guard();
  // The direction is fixed before the request and reused after it, so the local change matches
  // what was sent even if favoriteIds_ was replaced meanwhile.
  const bool add = !favoriteIds_.contains(sid);
  const bool ok = co_await postSessionFavorite(*service, sid, add);
  if (!alive || !ok) co_return false;
  if (add) {
    favoriteIds_.insert(sid);
  } else {
    favoriteIds_.remove(sid);
  }
  ++favoritesRevision_;
  emit favoritesChanged();
  model_->refreshPresentation();
  co_return true;
}

// Replaces the whole favorites set with the server's. When the fetch fails the set in use stays,
// as an empty optional is not the same as an empty set.
QCoro::Task<> ConversationListController::loadFavorites() {
  SessionService* service = sessionService();
  if (!service) co_return;
  auto alive = alive_.guard();
  const std::optional<QSet<QString>> ids = co_await fetchFavoriteSessionIds(*service);
  if (!alive || !ids) co_return;
  favoriteIds_ = *ids;
  ++favoritesRevision_;
  emit favoritesChanged();
  model_->refreshPresentation();
}

// Resets the history of all sessions behind a row and takes the row out of the list. It asks for
// no confirmation; confirmAndDeleteRow does that before calling it.
QCoro::Task<> ConversationListController::deleteRowHistory(ConversationRow row) {
  auto alive = alive_.guard();
  // Every session the row folds, so that none of them brings the row back.
  QList<SessionModel> members = sessionsOfEntry(row);
  for (const SessionModel& s : row.sessions) {
    if (std::none_of(members.begin(), members.end(),
                     [&s](const SessionModel& m) { return m.session_id == s.session_id; }))
      members.append(s);
  }
  QSet<QString> ids;
  SessionEvents& events = deps_.messaging.events;
  for (const SessionModel& s : members) {
    const QString sid = s.session_id.trimmed();
    if (sid.isEmpty()) continue;
    ids.insert(sid);
    // Resets run one at a time, and a controller destroyed in between ends the loop with the later
    // sessions untouched.
    co_await events.resetSessionHistory(sid);
    if (!alive) co_return;
  }
  // The key must go before the rebuild, otherwise the list would still be told to keep this row
  // from local data.
  keptLocalKeys_.remove(row.key);
  const qsizetype before = serverRows_.size();
  // Matches by session id as well as by key, so a server row for one of the deleted sessions goes
  // even when it is listed under another key.
  serverRows_.erase(std::remove_if(serverRows_.begin(), serverRows_.end(),
                                   [&](const ConversationRow& r) {
                                     return r.key == row.key || ids.contains(r.session.session_id.trimmed());
                                   }),
                    serverRows_.end());
  if (serverRows_.size() != before || !conversationsLoaded_) rebuildRows();
}

// Expects an id without surrounding blanks: the row's id is trimmed for the comparison, the
// argument is not.
void ConversationListController::dropPurgedSession(const QString& sessionId) {
  // A paged row stands for its conversation until the next first page; a
  // conversation of one session whose rows went (a group left or lost, a
  // deleted history) goes from the list now, not at the next sign-in.
  const qsizetype before = serverRows_.size();
  serverRows_.erase(std::remove_if(serverRows_.begin(), serverRows_.end(),
                                   [&](const ConversationRow& r) {
                                     // A row with several threads stays, because its other
                                     // sessions still stand for the conversation.
                                     return r.threadCountOrSessions() <= 1 &&
                                            r.session.session_id.trimmed() == sessionId;
                                   }),
                    serverRows_.end());
  // Nothing is built when no row was removed, when no conversations are loaded yet or while a
  // search is on; the removal from serverRows_ itself stands in each case.
  if (serverRows_.size() == before || !conversationsLoaded_ || !searchQuery_.trimmed().isEmpty()) return;
  // rows_ still holds the list as last built, which is where the key of the purged session can be
  // found; this has to happen before the build below replaces it.
  for (const ConversationRow& r : rows_)
    if (r.session.session_id.trimmed() == sessionId) keptLocalKeys_.remove(r.key);
  buildRowsWithVisitorGroup(true);
}

QString ConversationListController::deleteConfirmText() const {
  return i18n("conversations_delete_confirm") + QLatin1Char('\n') + i18n("conversations_delete_clears_history");
}

// True means that the user agreed and the deletion ran to its end with the controller still there;
// a cancelled dialog gives false.
QCoro::Task<bool> ConversationListController::confirmAndDeleteRow(ConversationRow row) {
  auto alive = alive_.guard();
  const bool confirmed =
      co_await deps_.host->confirm(i18n("common_confirm"), deleteConfirmText(), i18n("common_delete"));
  if (!alive || !confirmed) co_return false;
  co_await deleteRowHistory(std::move(row));
  co_return bool(alive);
}

// ---- QML entry points ----

int ConversationListController::indexOfRow(int index) const { return index >= 0 && index < rows_.size() ? index : -1; }

// Starts the coroutine without waiting for it. The row is copied into its frame, so later changes
// to rows_ do not affect it.
void ConversationListController::openRow(int index) {
  if (indexOfRow(index) < 0) return;
  openConversation(rows_[index]);
}

void ConversationListController::openProfile(int index) {
  if (indexOfRow(index) < 0) return;
  // A copy, so that the row stays valid through the calls and signals below, whatever they do to
  // rows_.
  const ConversationRow row = rows_[index];
  const QString sid = row.session.session_id.trimmed();
  if (row.isVisitorGroup() || sid.isEmpty()) return;
  const QString title = rowDisplayTitleOf(row);
  if (!isPrivateRow(row)) {
    emit profileRequested(QStringLiteral("/group-info"), {{"session_id", sid}, {"title", title}});
    return;
  }
  // An agent's id is read straight from the session, since peerUserIdOf answers for users only.
  const QString peer = row.session.peer_type == 2 ? row.session.peer_id.trimmed() : peerUserIdOf(row.session);
  // The profile opens even without a known peer, with an empty peer_id; the queued detail makes
  // the id available for a later call.
  if (peer.isEmpty()) enqueueDetail(sid);
  emit profileRequested(QStringLiteral("/account-info"), {{"group_key", row.key},
                                                          {"session_id", sid},
                                                          {"peer_id", peer},
                                                          {"peer_type", QString::number(row.session.peer_type)},
                                                          {"nickname", rowTitleOf(row)},
                                                          {"username", row.session.peer_username.trimmed()},
                                                          {"avatar_url", rowAvatarUrlOf(row)},
                                                          {"title", title}});
}

// Tells whether the action can be offered, without any request. A true result does not promise
// success: startNewSessionForEntry can still fail to find the peer.
bool ConversationListController::canStartNewSession(const ConversationRow& row) const {
  const SessionModel& s = row.session;
  if (!sessionService() || !row.key.startsWith(QLatin1String("private:")) || s.peer_type <= 0) return false;
  if (s.peer_type == 2) return !s.peer_id.trimmed().isEmpty();
  // For a user a session id is enough, because resolveEntryPeer can fetch the detail and find the
  // peer in it. An agent has no such way and needs its peer_id.
  return !s.peer_id.trimmed().isEmpty() || !peerUserIds_.value(s.session_id.trimmed()).isEmpty() ||
         !s.session_id.trimmed().isEmpty();
}

// Finds the peer of a private session: an agent by its id, a user by the known id or else from the
// session's detail. Gives nullopt for other session types, and when the peer cannot be determined.
QCoro::Task<std::optional<PeerRef>> ConversationListController::resolveEntryPeer(SessionModel session) {
  if (session.type.trimmed().toLower() != QLatin1String("private") || session.peer_type <= 0) co_return std::nullopt;
  if (session.peer_type == 2) {
    const QString agent = session.peer_id.trimmed();
    if (agent.isEmpty()) co_return std::nullopt;
    co_return PeerRef{agent, 2};
  }
  const QString known = peerUserIdOf(session);
  if (!known.isEmpty()) co_return PeerRef{known, session.peer_type};
  SessionService* service = sessionService();
  const QString me = deps_.currentUserId().trimmed();
  // Without the own user id the member list could not tell the peer from the signed-in user, so
  // the search ends here.
  if (!service || me.isEmpty()) co_return std::nullopt;
  auto alive = alive_.guard();
  const SessionDetailResult detail = co_await service->fetchSessionDetail(session.session_id);
  if (!alive || !detail.data || !detail.data->is_object()) co_return std::nullopt;
  const Json& data = *detail.data;
  if (readJsonIntValue(jsonField(data, "session_type")).value_or(0) != 1) co_return std::nullopt;
  const Json& members = jsonField(data, "members");
  if (!members.is_array()) co_return std::nullopt;
  for (const Json& m : members) {
    // The member must be of the session's peer type. A missing type reads as -1 and cannot match,
    // since peer_type was checked to be above 0.
    if (!m.is_object() || readJsonIntValue(jsonField(m, "member_type")).value_or(-1) != session.peer_type) continue;
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (id.isEmpty() || id == me) continue;
    // Remembered for the titles, avatars and later calls, which then need no request.
    peerUserIds_.insert(session.session_id.trimmed(), id);
    co_return PeerRef{id, session.peer_type};
  }
  co_return std::nullopt;
}

// Resolves the row's peer and opens a new private chat with it. An unknown peer and a chat that
// could not be made end in the same error toast.
QCoro::Task<bool> ConversationListController::startNewSessionForEntry(ConversationRow row) {
  if (!canStartNewSession(row)) co_return false;
  auto alive = alive_.guard();
  const std::optional<PeerRef> peer = co_await resolveEntryPeer(row.session);
  if (!alive) co_return false;
  if (peer) {
    // The refresh callback is handed away and may run after this controller is gone, so it holds a
    // QPointer and tests it instead of capturing this.
    QPointer<ConversationListController> self(this);
    PeerChatDeps chats{
        .service = sessionService(),
        .sessions = &sessionList(),
        .openChat = [host = deps_.host](const ChatSessionArguments& arguments) { host->openChat(arguments); },
        .refreshSessions =
            [self] {
              if (self) self->refreshList();
            },
    };
    QString title = rowDisplayTitleOf(row).trimmed();
    for (const QString& fallback : {row.session.peer_nickname, row.session.peer_username, row.session.peer_id})
      if (title.isEmpty()) title = fallback.trimmed();
    // The returned string is the sign of success; an empty one falls through to the toast.
    const QString made = co_await openPrivateChatWithPeer(std::move(chats), title, peer->id, peer->type);
    if (!alive) co_return false;
    if (!made.isEmpty()) co_return true;
  }
  deps_.host->showErrorToast(i18n("contacts_create_session_failed"));
  co_return false;
}

// The index comes from the model but is used on rows_, so both must list the rows in the same
// order; the bounds test covers a difference in length only.
bool ConversationListController::canStartNewSessionForKey(const QString& key) const {
  const int index = model_->indexOfKey(key);
  return index >= 0 && index < rows_.size() && canStartNewSession(rows_[index]);
}

void ConversationListController::startNewSessionForKey(const QString& key) {
  const int index = model_->indexOfKey(key);
  if (index >= 0 && index < rows_.size()) startNewSessionForEntry(rows_[index]);
}

// Runs a menu action by name. The row is found by key when the action runs, so one that has moved
// since the menu opened is still the right one. Unknown keys and actions do nothing.
void ConversationListController::runRowAction(const QString& key, const QString& action) {
  const int index = model_->indexOfKey(key);
  if (index < 0) return;
  const ConversationRow& row = rows_[index];
  if (action == QLatin1String("pin")) {
    togglePinAt(index);
  } else if (action == QLatin1String("read")) {
    // One entry serves both ways: a row with unread messages is marked read, a row without any is
    // marked unread.
    setRowRead(row, row.unreadCount > 0);
  } else if (action == QLatin1String("mute")) {
    toggleMuteAt(index);
  } else if (action == QLatin1String("favorite")) {
    toggleFavoriteAt(index);
  } else if (action == QLatin1String("delete")) {
    deleteAt(index);
  }
}

// Marks a row read or unread. The coroutine has no wait in it, so it has finished when the call
// returns, and rebuildRows may replace rows_ because the row is a copy.
QCoro::Task<> ConversationListController::setRowRead(ConversationRow row, bool read) {
  ReadStates& reads = deps_.messaging.reads;
  SessionList& list = sessionList();
  if (!read) {
    const QString sid = row.session.session_id.trimmed();
    if (sid.isEmpty()) co_return;
    // Unread is set on the row's own session alone, while reading clears all sessions of the row.
    list.markSessionUnreadLocally(sid);
    for (ConversationRow& server : serverRows_) {
      // Raises the count to at least 1 and keeps a larger one: 0 becomes 1, 5 stays 5.
      if (server.session.session_id == sid) server.unreadCount = std::max<qint64>(server.unreadCount, 1);
    }
    rebuildRows();
    co_return;
  }
  // As entering each session would: the stored count, the local read state
  // and the list go to 0, and the server hears of the read.
  for (const SessionModel& s : sessionsOfEntry(row)) reads.clearUnreadOnEnter(s.session_id);
  for (ConversationRow& server : serverRows_) {
    // The server row holds its own counts and marks, which would bring the badge back at the
    // rebuild if they were left.
    if (server.key != row.key) continue;
    server.unreadCount = 0;
    server.badgeCount = 0;
    server.hasMutedUnread = false;
    server.hasMention = false;
  }
  rebuildRows();
}

// Opens one session picked from the row. An id that no longer belongs to the row is ignored.
void ConversationListController::openSessionOfRow(int index, const QString& sessionId) {
  if (indexOfRow(index) < 0) return;
  const ConversationRow& row = rows_[index];
  for (const SessionModel& s : sessionsOfEntry(row)) {
    if (s.session_id == sessionId) {
      openSession(s, row);
      return;
    }
  }
}

void ConversationListController::togglePinAt(int index) {
  if (indexOfRow(index) < 0) return;
  pinRow(rows_[index], !rows_[index].isPinned);
}

void ConversationListController::toggleMuteAt(int index) {
  if (indexOfRow(index) < 0) return;
  // The coroutine lambda takes its data as parameters, which are copied into its frame. Captures
  // would live in the temporary closure, which is gone once the first wait hands control back.
  [](ConversationListController* self, ConversationRow row) -> QCoro::Task<> {
    auto alive = self->alive_.guard();
    // Read before the row is moved into the call below, after which its fields can no longer be
    // relied on.
    const bool target = !row.isMuted;
    const bool ok = co_await self->setRowMuted(std::move(row), target);
    if (alive && !ok) self->deps_.host->showErrorToast(i18n("chat_notification_update_failed"));
  }(this, rows_[index]);
}

void ConversationListController::toggleFavoriteAt(int index) {
  if (indexOfRow(index) < 0) return;
  toggleFavorite(rows_[index].session.session_id);
}

void ConversationListController::deleteAt(int index) {
  if (indexOfRow(index) < 0) return;
  confirmAndDeleteRow(rows_[index]);
}

void ConversationListController::setSessionPinnedById(const QString& sessionId, bool pinned) {
  // Written with parameters and without captures for the same reason as in toggleMuteAt: the
  // closure does not live as long as the coroutine.
  [](ConversationListController* self, QString sid, bool target) -> QCoro::Task<> {
    auto alive = self->alive_.guard();
    const bool ok = co_await self->setSessionPinned(sid, target);
    if (!alive) co_return;
    if (ok) {
      // setSessionPinned changes the session but not the rows, so the new order appears only
      // through this rebuild.
      self->rebuildRows();
    } else {
      self->deps_.host->showErrorToast(i18n("conversations_pin_failed"));
    }
  }(this, sessionId, pinned);
}

void ConversationListController::setSessionMutedById(const QString& sessionId, bool muted) {
  setSessionMuted(sessionId, muted);
}

void ConversationListController::toggleFavoriteById(const QString& sessionId) { toggleFavorite(sessionId); }

// Lists a row's sessions for the chooser, in the order of sessionsOfEntry. A bad index gives an
// empty list, and a session without an activity time gets an empty label.
QVariantList ConversationListController::sessionsAt(int index) const {
  QVariantList out;
  if (indexOfRow(index) < 0) return out;
  auto* self = const_cast<ConversationListController*>(this);
  for (const SessionModel& s : sessionsOfEntry(rows_[index])) {
    out.append(QVariantMap{
        {QStringLiteral("sessionId"), s.session_id},
        {QStringLiteral("title"), self->threadTitleOf(s)},
        {QStringLiteral("preview"), conversationPreviewText(s.last_message)},
        {QStringLiteral("timeLabel"), s.activityTime() > 0 ? formatConversationTime(s.activityTime()) : QString()},
        {QStringLiteral("unreadCount"), effectiveUnread(s)},
        {QStringLiteral("isPinned"), s.is_pinned},
        {QStringLiteral("isMuted"), s.is_muted},
        {QStringLiteral("isFavorite"), isFavorite(s.session_id)},
    });
  }
  return out;
}

// Gives the first row with unread messages in the order shown, or -1 if there is none.
int ConversationListController::firstUnreadIndex() const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].unreadCount > 0) return i;
  }
  return -1;
}

void ConversationListController::loadMore() { loadMoreIfNeeded(); }

void ConversationListController::refreshList() { refresh(); }

// Reloads when the app becomes active after having been in any other state. Repeated active
// signals do nothing, as the flag is cleared on the first.
void ConversationListController::onApplicationStateChanged(int state) {
  if (state != Qt::ApplicationActive) {
    wasInBackground_ = true;
    return;
  }
  if (!wasInBackground_) return;
  // Cleared even when another tab is showing; the reload then comes from onHomeTabChanged once the
  // user goes back to the conversations.
  wasInBackground_ = false;
  if (isConversationsTabActive()) refreshFromServer();
}

void ConversationListController::onHomeTabChanged(int tab) {
  // Has to be worked out before shownTab_ is overwritten. Going from tab 2 to 0 counts as coming
  // back, while 0 to 0 does not and triggers no reload.
  const bool back = tab == 0 && shownTab_ != 0;
  shownTab_ = tab;
  if (back && isConversationsTabActive()) refreshFromServer();
}

}  // namespace nolu
