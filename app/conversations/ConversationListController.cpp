/*
 * Builds the rows of the conversation list and decides when a new order reaches the view. Until
 * the server's list is loaded, rows come from the local sessions grouped by key; afterwards the
 * server's rows are overlaid with local unread counts and joined by local groups the server did
 * not list. While a search text stands, its results take the place of both. Live changes go
 * through publishRows, which can hold rows in their places while reorderTimer_ runs; other
 * rebuilds show at once. The row caches rely on shared list buffers to notice change.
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

ConversationListController::ConversationListController(ConversationListDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      model_(std::make_unique<ConversationListModel>()),
      tracker_(
          [this](std::map<QString, qint64> counts, QString userId) -> QCoro::Task<std::optional<QSet<QString>>> {
            return findUnreadMentionSessions(deps_.db, std::move(counts), std::move(userId));
          },
          [this] { rebuildRows(); }) {
  if (!deps_.host) missingNeighbour("the conversation list's page", std::source_location::current());
  if (!deps_.drafts) missingNeighbour("the chats' drafts", std::source_location::current());
  model_->setPresenter(this);
}

ConversationListController::~ConversationListController() {
  destroying_ = true;
  // Connections and timers capture this object, so they are undone before the model loses its
  // presenter.
  onClose();
  model_->setPresenter(nullptr);
}

// ---- services ----

SessionList& ConversationListController::sessionList() const { return deps_.messaging.sessions; }

// Null while the service is not ready, so callers have to test the pointer on each use.
SessionService* ConversationListController::sessionService() const {
  return deps_.sessionService.ready() ? &deps_.sessionService : nullptr;
}

// Asked for anew on each call rather than kept, and it may be null: the list also works without a
// directory.
ConversationDirectory* ConversationListController::directory() const { return deps_.findDirectory(); }

// Both ids are compared trimmed and the first match wins. A blank id finds nothing, even if an
// agent in the directory has a blank id too.
std::optional<AgentModel> ConversationListController::agentOf(const QString& agentId) const {
  const QString id = agentId.trimmed();
  ConversationDirectory* dir = directory();
  if (id.isEmpty() || !dir) return std::nullopt;
  for (const AgentModel& a : dir->agents()) {
    if (a.id.trimmed() == id) return a;
  }
  return std::nullopt;
}

QList<SessionModel> ConversationListController::localSessions() const { return sessionList().sessions(); }

// The count shown goes through the read states, with the record's own count as input, so a read
// known locally can differ from what the record says.
qint64 ConversationListController::effectiveUnread(const SessionModel& session) const {
  return deps_.messaging.reads.effectiveUnreadCount(session.session_id, session.unread_count);
}

// None means there is no local count and the caller falls back to another source; a value of 0 is
// a real answer and must not be treated as none.
std::optional<qint64> ConversationListController::localUnreadOverrideOf(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return std::nullopt;
  return deps_.messaging.reads.localUnread(sid);
}

qint64 ConversationListController::totalUnreadUnmuted() const { return sessionList().totalUnreadUnmuted(); }

bool ConversationListController::isConversationsTabActive() const { return deps_.host->isConversationsTabActive(); }

// ---- lifecycle ----

void ConversationListController::onInit() {
  rebuildRows();
  const Messaging& m = deps_.messaging;
  // The connections are kept in a list because onClose has to end them while this object may live
  // on.
  connections_.append(connect(&m.sessions, &SessionList::sessionsChanged, this, [this] { onSessionsChanged(); }));
  connections_.append(
      connect(&m.events, &SessionEvents::sessionPurged, this, [this](const QString& sid) { dropPurgedSession(sid); }));
  connections_.append(connect(&m.window, &MessageWindow::currentSessionIdChanged, this, [this] { rebuildRows(); }));
  connections_.append(connect(&m.streams.preview(), &StreamPreview::streamVersionChanged, this,
                              [this] { model_->refreshPresentation(); }));
  // The tiles' activity markers follow the agents' output and the others'
  // typing.
  connections_.append(
      connect(&m.outputs, &AgentOutputStates::changed, this, [this] { model_->refreshPresentation(); }));
  connections_.append(
      connect(&m.activity, &SessionActivities::activitiesChanged, this, [this] { model_->refreshPresentation(); }));
  if (ConversationDirectory* dir = directory()) {
    // Rows of friends take their names from the friend list.
    dir->loadFriendsIfEmpty();
    // A changed name or avatar alters how rows are presented, not which rows there are, so no
    // rebuild is needed.
    connections_.append(connect(dir, &ConversationDirectory::directoryChanged, this, [this] { bumpNames(); }));
    connections_.append(connect(dir, &ConversationDirectory::agentsChanged, this, [this] {
      // Groups with agents build their member entries again with the new
      // agent names and avatars.
      for (const QString& sid : std::as_const(sessionsWithAgentMembers_)) {
        // The entries and their versions go together; a version left behind would describe entries
        // that are no longer held.
        sessionMembers_.remove(sid);
        sessionMemberVersions_.remove(sid);
      }
      sessionsWithAgentMembers_.clear();
      bumpNames();
      // The offer depends on the agent list, so it may have turned on or off.
      emit agentQuickEntryOfferedChanged();
    }));
  }
  loadFavorites();
}

// Ends the connections, timers, queued work and caches. The destructor calls it as well, so it has
// to stand being run a second time.
void ConversationListController::onClose() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  cancelTimer(deferredRefreshTimer_);
  cancelTimer(conversationsFetchTimer_);
  cancelTimer(searchTimer_);
  cancelDeferredReorder();
  detailQueue_.clear();
  queuedDetailIds_.clear();
  keptLocalKeys_.clear();
  tracker_.clear();
  clearRowCaches();
  // Coroutines still suspended hold a guard from here; once it is invalid they return without
  // touching this object.
  alive_.invalidate();
}

bool ConversationListController::agentQuickEntryOffered() const {
  ConversationDirectory* dir = directory();
  // Without an agent service an empty agent list proves nothing, so the offer is made only when
  // the agents are known and none is usable.
  return dir && dir->knowsAgents() && !dir->hasUsableAgents();
}

void ConversationListController::openQuickSetupAndRefresh() { openQuickSetupAndRefreshTask(); }

QCoro::Task<> ConversationListController::openQuickSetupAndRefreshTask() {
  // The guard is taken before the wait, because the page may close or this object may go while the
  // setup is open.
  auto alive = alive_.guard();
  co_await deps_.host->openQuickSetup();
  if (!alive) co_return;
  if (ConversationDirectory* dir = directory(); dir && dir->knowsAgents()) dir->loadAgents();
}

void ConversationListController::setHasSessions(bool value) {
  if (hasSessions_ == value) return;
  hasSessions_ = value;
  emit hasSessionsChanged();
}

void ConversationListController::bumpNames() {
  // The revision gives bindings something to depend on when names change but the rows themselves
  // stay equal.
  ++namesRevision_;
  emit namesRevisionChanged();
  model_->refreshPresentation();
}

// ---- search ----

void ConversationListController::setSearchQuery(const QString& query) {
  if (searchQuery_ == query) return;
  searchQuery_ = query;
  emit searchQueryChanged();
  // Typing rebuilds nothing until the text rests.
  searchTimer_ = deps_.clock.singleShot(kSearchDebounceMs, [this] {
    // The spent timer is dropped first, since onSessionsChanged starts a repeated search only
    // while no timer is held.
    cancelTimer(searchTimer_);
    runSearch();
  });
}

void ConversationListController::runSearch() {
  const QString needle = searchQuery_.trimmed();
  // Raised before the test for an empty text, so clearing the search also makes a database search
  // still under way drop its results.
  ++searchGeneration_;
  if (needle.isEmpty()) {
    rebuildRows();
    return;
  }
  searchRows(needle);
}

bool ConversationListController::isNamedExactly(const ConversationRow& row, const QString& text) {
  // The typed text arrives trimmed from runSearch, so only the names need trimming here.
  const auto same = [&text](const QString& name) { return name.trimmed().compare(text, Qt::CaseInsensitive) == 0; };
  if (same(rowDisplayTitleOf(row))) return true;
  // A row can stand for several sessions, and an exact match on any one of them is enough.
  for (const SessionModel& s : row.sessions)
    if (same(s.title) || same(s.peer_nickname) || same(s.peer_username)) return true;
  return false;
}

// The local session search: titles, peer names and previews of every stored
// session, not only of those the list has loaded.
QCoro::Task<> ConversationListController::searchRows(QString text) {
  // The generation at the start tells this search from later ones. A slow answer to an older text
  // would otherwise replace the rows of a newer one.
  const int generation = searchGeneration_;
  QList<SessionModel> matches;
  {
    auto alive = alive_.guard();
    QStringList keywords;  // built apart: a braced list held across co_await trips GCC
    keywords.append(text);
    DbResult<std::vector<Json>> stored = co_await deps_.db.searchSessions(keywords);
    // The guard is tested first, because reading searchGeneration_ needs this object to exist
    // still.
    if (!alive || generation != searchGeneration_) co_return;
    // A failed search counts as one without matches and shows an empty list.
    for (const Json& row : std::move(stored).valueOr({})) {
      Parsed<SessionModel> parsed = SessionModel::fromJson(row);
      if (!parsed || parsed->session_id.trimmed().isEmpty()) continue;
      // A conversation the list holds is shown as the list shows it: the
      // stored row lags behind its newest message and live changes.
      std::optional<SessionModel> held = sessionList().findSession(parsed->session_id);
      matches.append(held ? *held : *parsed);
    }
  }
  QHash<QString, QList<SessionModel>> groups;
  // The hash has no order of its own, so the keys are listed as first met; this keeps the outcome
  // of the sorts below repeatable for rows that tie.
  QStringList order;
  for (const SessionModel& s : matches) {
    const QString key = sessionListKey(s);
    if (!groups.contains(key)) order.append(key);
    groups[key].append(s);
  }
  QList<ConversationRow> found;
  for (const QString& key : order) found.append(buildRow(key, groups.value(key)));
  convCtlSortRows(found);
  // A conversation named exactly as typed comes first, however old it is.
  std::stable_partition(found.begin(), found.end(),
                        [this, &text](const ConversationRow& row) { return isNamedExactly(row, text); });
  // An order still held back belongs to the normal list; its timer would put those rows over the
  // results.
  cancelDeferredReorder();
  showRows(found);
}

// ---- rows ----

void ConversationListController::updateTracker() {
  QList<ConversationChangeTracker::Entry> entries;
  const QList<SessionModel> sessions = localSessions();
  entries.reserve(sessions.size());
  for (const SessionModel& s : sessions)
    entries.append({s.session_id, s.unread_count, s.last_message_time, s.updated_at});
  tracker_.update(entries, deps_.currentUserId());
}

void ConversationListController::rebuildRows() {
  // While a search text stands, the shown rows belong to the search, and a rebuild from a signal
  // must not replace them.
  if (!searchQuery_.trimmed().isEmpty()) return;
  if (conversationsLoaded_) {
    buildRowsWithVisitorGroup(false);
  } else {
    buildRows();
  }
}

ConversationRow ConversationListController::buildRow(const QString& key, const QList<SessionModel>& sessions) const {
  ConversationRow row;
  row.key = key;
  row.sessions = sessions;
  std::stable_sort(row.sessions.begin(), row.sessions.end(),
                   [](const SessionModel& a, const SessionModel& b) { return SessionModel::compare(a, b) < 0; });
  // The step below dereferences the smallest element, which an empty list does not have.
  if (row.sessions.isEmpty()) return row;
  // The row is represented by the session that compareByActivity puts first, which need not be the
  // first one in the sorted list.
  row.session = *std::min_element(row.sessions.begin(), row.sessions.end(), [](const auto& a, const auto& b) {
    return SessionModel::compareByActivity(a, b) < 0;
  });
  const bool peerPin = key.startsWith(QLatin1String("private:"));
  bool allMuted = true;
  // Without a pin of the contact, a peer row shows the pins of its sessions:
  // the row menu pins a peer row session by session when no contact pin is
  // at hand, and the server's conversation list pins such an entry too.
  bool anySessionPinned = false;
  qint64 sessionsPinnedAt = 0;
  for (const SessionModel& s : row.sessions) {
    const qint64 unread = effectiveUnread(s);
    row.unreadCount += unread;
    // A muted session counts as unread but not towards the badge: 3 unread in a muted session and
    // 2 in another give unread 5 and badge 2.
    if (!s.is_muted) row.badgeCount += unread;
    if (s.is_muted && unread > 0) row.hasMutedUnread = true;
    allMuted = allMuted && s.is_muted;
    // In a peer row the pin belongs to the contact and is read from its sessions; in other rows it
    // is the session's own.
    const bool pinned = peerPin ? s.friend_is_pinned : s.is_pinned;
    if (pinned) {
      row.isPinned = true;
      row.pinnedAt = std::max(row.pinnedAt, peerPin ? s.friend_pinned_at : s.pinned_at);
    }
    anySessionPinned = anySessionPinned || s.is_pinned;
    if (s.is_pinned) sessionsPinnedAt = std::max(sessionsPinnedAt, s.pinned_at);
    if (tracker_.hasUnreadMention(s.session_id)) row.hasMention = true;
  }
  // One session that is not muted is enough to make the whole row count as not muted.
  row.isMuted = allMuted;
  if (peerPin && !row.isPinned && anySessionPinned) {
    row.isPinned = true;
    row.pinnedAt = sessionsPinnedAt;
  }
  return row;
}

// Groups the local sessions by row key and keeps the result until the list changes. The reference
// points into this object's cache, so it must not be used across a later call that may regroup or
// a clearRowCaches.
const ConversationListController::LocalGroups& ConversationListController::localGroups() {
  const QList<SessionModel>& now = sessionList().sessions();
  LocalGroups& g = localGroups_;
  // The cache holds a copy that shares the list's buffer. A write to the list then has to move to
  // a new buffer, so an equal address and size mean equal contents, without comparing records.
  if (now.size() == g.sessions.size() && now.constData() == g.sessions.constData()) return g;
  // Records changed in place (same id, same row key) change only their
  // groups; anything else (a session came, went or moved) groups anew.
  if (g.distinctIds && now.size() == g.sessions.size()) {
    std::vector<qsizetype> changed;
    bool inPlace = true;
    for (qsizetype i = 0; i < now.size() && inPlace; ++i) {
      const SessionModel& was = g.sessions[i];
      const SessionModel& is = now[i];
      if (was == is) continue;
      // A record that keeps its id but gets another row key has moved to another group, and that
      // needs the full regrouping.
      inPlace = was.session_id == is.session_id && sessionListKey(is) == g.keys[size_t(i)];
      changed.push_back(i);
    }
    if (inPlace) {
      for (const qsizetype i : changed) {
        const SessionModel& is = now[i];
        // Writing here detaches the group's list from the copy kept with its built row. The
        // changed address makes builtRowOf rebuild that row, while the rows of untouched groups
        // stay cached.
        for (SessionModel& s : g.groups[g.keys[size_t(i)]]) {
          if (s.session_id == is.session_id) s = is;
        }
      }
      g.sessions = now;
      return g;
    }
  }
  g = LocalGroups{};
  g.sessions = now;
  g.keys.reserve(size_t(now.size()));
  g.groups.reserve(now.size());
  g.lastAt.reserve(now.size());
  for (qsizetype i = 0; i < now.size(); ++i) {
    const SessionModel& s = now[i];
    QString key = sessionListKey(s);
    auto it = g.groups.find(key);
    if (it == g.groups.end()) {
      g.order.append(key);
      it = g.groups.insert(key, {});
    }
    it->append(s);
    // For a repeated id the later position replaces the earlier one, which also leaves this map
    // smaller than the list.
    g.lastAt.insert(s.session_id, i);
    g.keys.push_back(std::move(key));
  }
  g.distinctIds = g.lastAt.size() == now.size();
  // Built rows whose key has no group any more are dropped, or the cache would grow with each
  // conversation that goes.
  for (auto it = builtRows_.begin(); it != builtRows_.end();)
    it = g.groups.contains(it.key()) ? std::next(it) : builtRows_.erase(it);
  return g;
}

void ConversationListController::clearRowCaches() {
  localGroups_ = LocalGroups{};
  builtRows_.clear();
}

// Returns the cached row while its inputs are unchanged: the session buffer, the tracker's
// revision and the effective unread counts. A new input to buildRow must be added to this test, or
// rows go stale.
ConversationRow ConversationListController::builtRowOf(const QString& key, const QList<SessionModel>& sessions) {
  const auto at = builtRows_.constFind(key);
  if (at != builtRows_.constEnd() && at->sessions.constData() == sessions.constData() &&
      at->sessions.size() == sessions.size() && at->mentions == tracker_.revision()) {
    bool same = true;
    // Unread counts are compared one by one because the read states can change them without
    // touching the session records.
    for (qsizetype i = 0; i < sessions.size() && same; ++i) same = effectiveUnread(sessions[i]) == at->unread[i];
    if (same) return at->row;
  }
  QList<qint64> unread;
  unread.reserve(sessions.size());
  for (const SessionModel& s : sessions) unread.append(effectiveUnread(s));
  BuiltRow built{sessions, std::move(unread), tracker_.revision(), buildRow(key, sessions)};
  ConversationRow row = built.row;
  builtRows_.insert(key, std::move(built));
  return row;
}

ConversationRow ConversationListController::rowFromConversation(const Conversation& c) const {
  ConversationRow row;
  row.session = c.toSessionModel();
  row.sessions = {row.session};
  row.key = c.group_key;
  // A local count wins over the server's even when it is lower, so a conversation just read does
  // not show as unread again.
  const std::optional<qint64> local = localUnreadOverrideOf(row.session.session_id);
  row.unreadCount = local.value_or(c.unread);
  row.badgeCount = local ? (c.is_muted ? 0 : *local) : c.badge_unread;
  // Unread messages missing from the badge are those in muted sessions: unread 5 with badge 2 sets
  // this mark.
  row.hasMutedUnread = row.badgeCount < row.unreadCount;
  row.hasMention = row.unreadCount >= 1 && tracker_.hasUnreadMention(row.session.session_id);
  row.isMuted = c.is_muted;
  row.isPinned = c.is_pinned;
  row.pinnedAt = c.pinned_at;
  // A conversation stands for at least one thread, even when the server gives no count.
  row.threadCount = c.thread_count > 0 ? c.thread_count : 1;
  return row;
}

void ConversationListController::buildRows() {
  updateTracker();
  const LocalGroups& local = localGroups();
  setHasSessions(!local.order.isEmpty());
  QList<ConversationRow> next;
  next.reserve(local.order.size());
  for (const QString& key : local.order) next.append(builtRowOf(key, local.groups.value(key)));
  convCtlSortRows(next);
  prefetchRows(next);
  // Equal rows are not handed to the model again, which spares the view an update without effect.
  if (next != rows_) {
    cancelDeferredReorder();
    showRows(next);
  }
}

// Works on copies of the server's rows in this order: fold the visitors, overlay local counts, add
// unlisted local groups, sort and publish. As serverRows_ stays as it was, repeated calls do not
// add counts up.
void ConversationListController::buildRowsWithVisitorGroup(bool live) {
  updateTracker();
  QList<ConversationRow> next;
  next.reserve(serverRows_.size() + 1);
  QList<ConversationRow> visitors;
  for (const ConversationRow& row : serverRows_) {
    (row.session.is_visitor ? visitors : next).append(row);
  }
  if (!visitors.isEmpty()) {
    ConversationRow folded;
    folded.key = kVisitorGroupKey;
    const ConversationRow* newest = &visitors.front();
    qint64 threads = 0;
    bool allMuted = true;
    for (const ConversationRow& v : visitors) {
      // On equal times the earlier row stays, so the folded row does not switch its face between
      // ties.
      if (v.session.activityTime() > newest->session.activityTime()) newest = &v;
      folded.sessions.append(v.sessions);
      folded.unreadCount += v.unreadCount;
      folded.badgeCount += v.badgeCount;
      folded.hasMention = folded.hasMention || v.hasMention;
      folded.hasMutedUnread = folded.hasMutedUnread || v.hasMutedUnread;
      folded.isPinned = folded.isPinned || v.isPinned;
      folded.pinnedAt = std::max(folded.pinnedAt, v.pinnedAt);
      allMuted = allMuted && v.isMuted;
      threads += v.threadCountOrSessions();
    }
    folded.session = newest->session;
    folded.isMuted = allMuted;
    folded.threadCount = threads;
    next.append(folded);
  }
  // Sorted before the local groups join, because the last row is read below as the end of what the
  // server has paged in.
  convCtlSortRows(next);

  const LocalGroups& grouped = localGroups();
  const QHash<QString, QList<SessionModel>>& groups = grouped.groups;

  QSet<QString> rowKeys;
  for (ConversationRow& row : next) {
    rowKeys.insert(row.key);
    qint64 unread = row.unreadCount;
    qint64 badge = row.badgeCount;
    // A local count for the row's own session settles the numbers outright; otherwise the larger
    // of the server's and the local sum is taken.
    if (const std::optional<qint64> local = localUnreadOverrideOf(row.session.session_id)) {
      unread = *local;
      badge = row.isMuted ? 0 : *local;
    } else {
      QList<SessionModel> mine = groups.value(row.key);
      // The server may use a key that no local group has; the row's own session is then looked up
      // by its id.
      if (mine.isEmpty()) {
        const QString rep = row.session.session_id.trimmed();
        if (const auto at = grouped.lastAt.constFind(rep); at != grouped.lastAt.constEnd())
          mine = {grouped.sessions[*at]};
      }
      if (!mine.isEmpty()) {
        qint64 sum = 0;
        qint64 sumUnmuted = 0;
        for (const SessionModel& s : mine) {
          const qint64 n = effectiveUnread(s);
          sum += n;
          if (!s.is_muted) sumUnmuted += n;
        }
        // Either side may lag behind the other: with 3 from the server and 5 summed locally the
        // row shows 5.
        unread = std::max(unread, sum);
        badge = std::max(badge, sumUnmuted);
      }
    }
    const bool mutedUnread = badge < unread;
    bool mention = false;
    // A mention is shown only beside unread messages, so reading the conversation takes the mark
    // away as well.
    if (unread >= 1) {
      for (const SessionModel& s : row.sessions) mention = mention || tracker_.hasUnreadMention(s.session_id);
    }
    if (unread != row.unreadCount || badge != row.badgeCount || mutedUnread != row.hasMutedUnread ||
        mention != row.hasMention) {
      row.unreadCount = unread;
      row.badgeCount = badge;
      row.hasMutedUnread = mutedUnread;
      row.hasMention = mention;
    }
  }

  // A local session the server list does not show appears while it has
  // unread messages that count. While the server has further pages, one
  // that sorts below the last paged row waits for its page: shown now, the
  // rows of the pages between would arrive above it, where a user who
  // scrolled down to it has passed already, and the list's end (where the
  // next page is asked for) would lie beyond the pages not yet loaded.
  const std::optional<ConversationRow> lastPaged =
      next.isEmpty() ? std::nullopt : std::optional<ConversationRow>(next.constLast());
  for (const QString& key : grouped.order) {
    if (rowKeys.contains(key)) continue;
    const QList<SessionModel>& group = *groups.constFind(key);
    // A private conversation without a peer id is left out; the visitor group is exempt from this
    // test.
    if (key != kVisitorGroupKey && convCtlIsPrivateType(group.front()) && group.front().peer_id.trimmed().isEmpty())
      continue;
    qint64 counted = 0;
    for (const SessionModel& s : group) {
      if (!s.is_muted) counted += effectiveUnread(s);
    }
    // Once shown, a conversation stays until its page arrives: opening and
    // reading it must not take it out of the list.
    if (counted < 1 && !keptLocalKeys_.contains(key)) continue;
    ConversationRow row = builtRowOf(key, group);
    // A positive comparison means the row sorts below the last paged one. Keys already kept skip
    // this test, so a shown row does not vanish when its order changes.
    if (conversationsHasMore_ && !keptLocalKeys_.contains(key) && lastPaged &&
        ConversationRow::compare(row, *lastPaged) > 0)
      continue;
    // Remembered from the first showing on, which is what lets the row stay once its unread count
    // drops to 0.
    keptLocalKeys_.insert(key);
    next.append(std::move(row));
  }
  convCtlSortRows(next);
  setHasSessions(!serverRows_.isEmpty());
  prefetchRows(next);
  publishRows(next, live);
}

// Moves the server's rows up to the newest activity known locally, so that a new message lifts its
// row before the next fetch answers.
void ConversationListController::refreshServerRowActivity() {
  if (serverRows_.isEmpty() || localSessions().isEmpty()) return;
  const LocalGroups& local = localGroups();
  QHash<QString, qint64> latest;
  for (qsizetype i = 0; i < local.sessions.size(); ++i) {
    const SessionModel& s = local.sessions[i];
    // Visitors are matched by session id, because serverRows_ holds them one by one and they are
    // folded only when the rows are built.
    const QString& key = s.is_visitor ? s.session_id : local.keys[size_t(i)];
    qint64& newest = latest[key];
    newest = std::max(newest, s.activityTime());
  }
  bool replaced = false;
  for (ConversationRow& row : serverRows_) {
    const QString key = row.session.is_visitor ? row.session.session_id : row.key;
    const auto it = latest.constFind(key);
    // Times only move forward here: a local session older than the server's row leaves it alone.
    if (it == latest.constEnd() || row.session.activityTime() >= *it) continue;
    row.session.updated_at = *it;
    // The row holds its main session twice, and the copy in the list has to carry the same time.
    if (!row.sessions.isEmpty() && row.sessions.front().session_id == row.session.session_id)
      row.sessions.front().updated_at = *it;
    if (!row.threadCount) row.threadCount = qint64(row.sessions.size());
    replaced = true;
  }
  if (replaced) convCtlSortRows(serverRows_);
}

void ConversationListController::showRows(const QList<ConversationRow>& rows) {
  rows_ = rows;
  model_->setRows(rows_);
  emit rowsChanged();
}

QList<ConversationRow> ConversationListController::stableOrdered(const QList<ConversationRow>& rows) const {
  // The positions on screen serve as the tie-break for rows whose activity is nearly the same.
  QHash<QString, int> shownAt;
  for (int i = 0; i < rows_.size(); ++i) shownAt.insert(rows_[i].key, i);
  // Rows of one bucket (pinned apart, the same 2 s of activity, a pin of the
  // same moment) tie: they keep the list's order.
  const auto sameBucket = [](const ConversationRow& a, const ConversationRow& b) {
    return a.isPinned == b.isPinned &&
           a.session.activityTime() / kStableBucketMs == b.session.activityTime() / kStableBucketMs &&
           (!a.isPinned || a.pinnedAt == b.pinnedAt);
  };
  QList<ConversationRow> out = rows;
  std::stable_sort(out.begin(), out.end(), [](const ConversationRow& a, const ConversationRow& b) {
    if (a.isPinned != b.isPinned) return a.isPinned;
    // Whole-number division sets the buckets: at 2000 ms, times 4100 and 5900 both fall in bucket
    // 2, while 6000 falls in 3. Comparing buckets rather than the distance between times keeps the
    // sort order consistent.
    const qint64 ba = a.session.activityTime() / kStableBucketMs;
    const qint64 bb = b.session.activityTime() / kStableBucketMs;
    if (ba != bb) return ba > bb;
    if (a.isPinned && b.isPinned && a.pinnedAt != b.pinnedAt) return a.pinnedAt > b.pinnedAt;
    // Equal for the sort, which is stable and so leaves these rows as the caller ordered them.
    return false;
  });
  // Within a bucket the rows already shown keep their order among
  // themselves, in the places the shown rows take in the list's order; rows
  // not shown yet stay where the list puts them (so a first page that
  // brings newer rows beside shown ones lists them above, as the next page
  // and the next sign-in will).
  for (qsizetype begin = 0; begin < out.size();) {
    qsizetype end = begin + 1;
    while (end < out.size() && sameBucket(out[begin], out[end])) ++end;
    // If a bucket lists A, N, B and the screen shows B above A, with N new, places 0 and 2 are
    // refilled with B and A. The result is B, N, A.
    QList<qsizetype> places;
    QList<ConversationRow> shown;
    for (qsizetype i = begin; i < end; ++i) {
      if (!shownAt.contains(out[i].key)) continue;
      places.append(i);
      shown.append(out[i]);
    }
    std::stable_sort(shown.begin(), shown.end(), [&shownAt](const ConversationRow& a, const ConversationRow& b) {
      return shownAt.value(a.key) < shownAt.value(b.key);
    });
    for (qsizetype j = 0; j < places.size(); ++j) out[places[j]] = std::move(shown[j]);
    begin = end;
  }
  return out;
}

// Shows a new list, at once or with its order held back. Calls that are not live, and live ones
// that add or remove rows, show directly and end a hold. Otherwise the first change of order shows
// and starts the hold, during which contents change but places stay.
void ConversationListController::publishRows(const QList<ConversationRow>& next, bool live) {
  if (next == rows_) {
    // The list is back to what is shown, so an order waiting for the timer is out of date.
    pendingRowOrder_.reset();
    return;
  }
  if (!live) {
    cancelDeferredReorder();
    showRows(next);
    return;
  }
  QSet<QString> shown;
  for (const ConversationRow& row : rows_) shown.insert(row.key);
  // Equal sizes and no unknown key mean the same set of rows, which the index comparisons further
  // down rely on.
  bool setChanged = next.size() != rows_.size();
  for (const ConversationRow& row : next) setChanged = setChanged || !shown.contains(row.key);
  if (setChanged) {
    cancelDeferredReorder();
    // Even with rows added or removed, those already shown keep their order within a bucket; with
    // nothing on screen there is no order to keep.
    showRows(rows_.isEmpty() ? next : stableOrdered(next));
    return;
  }
  const QList<ConversationRow> ordered = stableOrdered(next);
  if (reorderTimer_) {
    // Positions hold; contents change in place.
    QHash<QString, ConversationRow> byKey;
    for (const ConversationRow& row : next) byKey.insert(row.key, row);
    QList<ConversationRow> inPlace;
    inPlace.reserve(rows_.size());
    for (const ConversationRow& row : rows_) inPlace.append(byKey.value(row.key, row));
    bool sameOrder = true;
    for (int i = 0; i < ordered.size() && sameOrder; ++i) sameOrder = ordered[i].key == inPlace[i].key;
    // Only the latest order is kept. If the rows have meanwhile returned to the shown order, the
    // waiting one is dropped.
    pendingRowOrder_ = sameOrder ? std::nullopt : std::optional<QList<ConversationRow>>(ordered);
    showRows(inPlace);
    return;
  }
  bool differs = false;
  // Only a change of places starts a hold; new contents in the same order do not.
  for (int i = 0; i < ordered.size() && !differs; ++i) differs = ordered[i].key != rows_[i].key;
  showRows(ordered);
  if (differs) {
    reorderTimer_ = deps_.clock.singleShot(kReorderHoldMs, [this] { onReorderTimer(); });
  }
}

void ConversationListController::onReorderTimer() {
  cancelTimer(reorderTimer_);
  // With nothing waiting the timer is not started again, so the next live change of order shows at
  // once.
  if (!pendingRowOrder_) return;
  QList<ConversationRow> order = std::move(*pendingRowOrder_);
  pendingRowOrder_.reset();
  QHash<QString, ConversationRow> shown;
  for (const ConversationRow& row : rows_) shown.insert(row.key, row);
  // The held order may carry older contents than the rows updated in place since, so it gives the
  // places and the shown rows give the contents.
  for (ConversationRow& row : order) row = shown.value(row.key, row);
  showRows(order);
  // Showing the held order counts as a move too, so another hold follows and steady traffic
  // reorders the list at most once per interval.
  reorderTimer_ = deps_.clock.singleShot(kReorderHoldMs, [this] { onReorderTimer(); });
}

// Timer and order go together: a timer left running would hold back the next live reorder, and an
// order left behind could be shown over newer rows.
void ConversationListController::cancelDeferredReorder() {
  cancelTimer(reorderTimer_);
  pendingRowOrder_.reset();
}

void ConversationListController::setRowPinned(const QString& key, bool pinned) {
  // Local rows take their pins from their sessions; only the server's rows
  // need the change carried over.
  if (!conversationsLoaded_) return;
  // The local clock gives the time of the pin, which places it among other pinned rows; 0 stands
  // for not pinned.
  const qint64 at = pinned ? deps_.clock.nowMs() : 0;
  const bool visitors = key == kVisitorGroupKey;
  bool changed = false;
  for (ConversationRow& row : serverRows_) {
    // The folded visitor row has no row of its own in serverRows_, so its pin is set on the
    // visitor rows it is made of.
    const bool match = visitors ? row.session.is_visitor : row.key == key;
    if (!match || row.isPinned == pinned) continue;
    if (!row.threadCount) row.threadCount = qint64(row.sessions.size());
    row.isPinned = pinned;
    row.pinnedAt = at;
    changed = true;
    // An ordinary key names a single row, whereas the visitor group has to go through the whole
    // list.
    if (!visitors) break;
  }
  if (!changed) return;
  convCtlSortRows(serverRows_);
  // Not live, so the row the user has just pinned or unpinned moves without waiting for a hold.
  buildRowsWithVisitorGroup(false);
}

// Rebuilds the rows when their badges no longer add up to the session list's total. Search results
// hold just part of the conversations, so the sums are not compared then.
void ConversationListController::reconcileBadgeTotals() {
  if (!searchQuery_.trimmed().isEmpty()) return;
  qint64 sum = 0;
  for (const ConversationRow& row : rows_) sum += row.badgeCount;
  if (sum != totalUnreadUnmuted()) rebuildRows();
}

void ConversationListController::onSessionsChanged() {
  if (!searchQuery_.trimmed().isEmpty()) {
    // The results follow their conversations (a reply, a read, a pin): the
    // search runs again once the changes rest, at most every 200 ms.
    if (!searchTimer_) {
      searchTimer_ = deps_.clock.singleShot(kSearchDebounceMs, [this] {
        cancelTimer(searchTimer_);
        runSearch();
      });
    }
    // The server's rows keep up too, so that clearing the search shows the
    // list as it is now.
    if (conversationsLoaded_) {
      refreshServerRowActivity();
      scheduleConversationsFetch();
    }
    return;
  }
  if (!conversationsLoaded_) {
    buildRows();
    return;
  }
  // Done before the rows are built, since the sort there reads the activity times raised here.
  refreshServerRowActivity();
  // Unread counts and mentions merge at once (the reorder is held back);
  // anything else waits for the server's first page.
  qint64 badges = 0;
  bool mention = false;
  for (const ConversationRow& row : rows_) {
    badges += row.badgeCount;
    mention = mention || row.hasMention;
  }
  // A shown mention forces the merge too, because it can be read away while the badge sum stays
  // the same, as in a muted conversation.
  if (badges != totalUnreadUnmuted() || mention) buildRowsWithVisitorGroup(true);
  scheduleConversationsFetch();
}

}  // namespace nolu
