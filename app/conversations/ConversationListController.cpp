#include "conversations/ConversationListController.h"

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
namespace {

bool convCtlIsPrivateType(const SessionModel& s) {
  if (s.type == QLatin1String("private")) return true;
  if (s.type == QLatin1String("group")) return false;
  return s.type.trimmed().toLower() == QLatin1String("private");
}

QString convCtlNameOrFallback(const SessionModel& s) {
  const QString nick = s.peer_nickname.trimmed();
  return nick.isEmpty() ? s.peer_username.trimmed() : nick;
}

// Sorts row indices and moves each row once: rows are large.
void convCtlSortRows(QList<ConversationRow>& rows) {
  std::vector<int> order(size_t(rows.size()));
  for (int i = 0; i < int(order.size()); ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&rows](int a, int b) { return ConversationRow::compare(rows[a], rows[b]) < 0; });
  bool sorted = true;
  for (size_t i = 0; i < order.size() && sorted; ++i) sorted = order[i] == int(i);
  if (sorted) return;
  QList<ConversationRow> out;
  out.reserve(rows.size());
  for (int i : order) out.append(std::move(rows[i]));
  rows = std::move(out);
}

}  // namespace

ConversationListController::ConversationListController(ConversationListDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      model_(std::make_unique<ConversationListModel>()),
      tracker_(
          [this](std::map<QString, qint64> counts, QString userId) -> QCoro::Task<std::optional<QSet<QString>>> {
            if (!deps_.db) return []() -> QCoro::Task<std::optional<QSet<QString>>> { co_return QSet<QString>{}; }();
            return findUnreadMentionSessions(*deps_.db, std::move(counts), std::move(userId));
          },
          [this] { rebuildRows(); }) {
  model_->setPresenter(this);
}

ConversationListController::~ConversationListController() {
  destroying_ = true;
  onClose();
  model_->setPresenter(nullptr);
}

// ---- services ----

SessionList& ConversationListController::sessionList() const { return deps_.messaging.sessions; }

SessionService* ConversationListController::sessionService() const {
  SessionService* service = deps_.findSessionService ? deps_.findSessionService() : nullptr;
  return service && service->ready() ? service : nullptr;
}

ConversationDirectory* ConversationListController::directory() const {
  return deps_.findDirectory ? deps_.findDirectory() : nullptr;
}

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

qint64 ConversationListController::effectiveUnread(const SessionModel& session) const {
  return deps_.messaging.reads.effectiveUnreadCount(session.session_id, session.unread_count);
}

std::optional<qint64> ConversationListController::localUnreadOverrideOf(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return std::nullopt;
  return deps_.messaging.reads.localUnread(sid);
}

qint64 ConversationListController::totalUnreadUnmuted() const { return sessionList().totalUnreadUnmuted(); }

bool ConversationListController::isConversationsTabActive() const {
  return !deps_.isConversationsTabActive || deps_.isConversationsTabActive();
}

// ---- lifecycle ----

void ConversationListController::onInit() {
  rebuildRows();
  const Messaging& m = deps_.messaging;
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
    connections_.append(connect(dir, &ConversationDirectory::directoryChanged, this, [this] { bumpNames(); }));
    connections_.append(connect(dir, &ConversationDirectory::agentsChanged, this, [this] {
      // Groups with agents build their member entries again with the new
      // agent names and avatars.
      for (const QString& sid : std::as_const(sessionsWithAgentMembers_)) {
        sessionMembers_.remove(sid);
        sessionMemberVersions_.remove(sid);
      }
      sessionsWithAgentMembers_.clear();
      bumpNames();
      emit agentQuickEntryOfferedChanged();
    }));
  }
  loadFavorites();
}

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
  alive_.invalidate();
}

bool ConversationListController::agentQuickEntryOffered() const {
  ConversationDirectory* dir = directory();
  return deps_.openQuickSetup && dir && dir->knowsAgents() && !dir->hasUsableAgents();
}

void ConversationListController::openQuickSetupAndRefresh() { openQuickSetupAndRefreshTask(); }

QCoro::Task<> ConversationListController::openQuickSetupAndRefreshTask() {
  if (!deps_.openQuickSetup) co_return;
  auto alive = alive_.guard();
  co_await deps_.openQuickSetup();
  if (!alive) co_return;
  if (ConversationDirectory* dir = directory(); dir && dir->knowsAgents()) dir->loadAgents();
}

void ConversationListController::setHasSessions(bool value) {
  if (hasSessions_ == value) return;
  hasSessions_ = value;
  emit hasSessionsChanged();
}

void ConversationListController::bumpNames() {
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
    cancelTimer(searchTimer_);
    runSearch();
  });
}

void ConversationListController::runSearch() {
  const QString needle = searchQuery_.trimmed();
  ++searchGeneration_;
  if (needle.isEmpty()) {
    rebuildRows();
    return;
  }
  searchRows(needle);
}

bool ConversationListController::isNamedExactly(const ConversationRow& row, const QString& text) {
  const auto same = [&text](const QString& name) { return name.trimmed().compare(text, Qt::CaseInsensitive) == 0; };
  if (same(rowDisplayTitleOf(row))) return true;
  for (const SessionModel& s : row.sessions)
    if (same(s.title) || same(s.peer_nickname) || same(s.peer_username)) return true;
  return false;
}

// The local session search: titles, peer names and previews of every stored
// session, not only of those the list has loaded.
QCoro::Task<> ConversationListController::searchRows(QString text) {
  const int generation = searchGeneration_;
  QList<SessionModel> matches;
  if (deps_.db) {
    auto alive = alive_.guard();
    QStringList keywords;  // built apart: a braced list held across co_await trips GCC
    keywords.append(text);
    DbResult<std::vector<Json>> stored = co_await deps_.db->searchSessions(keywords);
    if (!alive || generation != searchGeneration_) co_return;
    for (const Json& row : std::move(stored).valueOr({})) {
      Parsed<SessionModel> parsed = SessionModel::fromJson(row);
      if (!parsed || parsed->session_id.trimmed().isEmpty()) continue;
      // A conversation the list holds is shown as the list shows it: the
      // stored row lags behind its newest message and live changes.
      std::optional<SessionModel> held = sessionList().findSession(parsed->session_id);
      matches.append(held ? *held : *parsed);
    }
  } else {
    for (const SessionModel& s : localSessions()) {
      const QString hay = s.title + QLatin1Char('\n') + s.peer_nickname + QLatin1Char('\n') + s.peer_username +
                          QLatin1Char('\n') + s.last_message;
      if (hay.contains(text, Qt::CaseInsensitive)) matches.append(s);
    }
  }
  QHash<QString, QList<SessionModel>> groups;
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
  tracker_.update(entries, deps_.currentUserId ? deps_.currentUserId() : QString());
}

void ConversationListController::rebuildRows() {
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
  if (row.sessions.isEmpty()) return row;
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
    if (!s.is_muted) row.badgeCount += unread;
    if (s.is_muted && unread > 0) row.hasMutedUnread = true;
    allMuted = allMuted && s.is_muted;
    const bool pinned = peerPin ? s.friend_is_pinned : s.is_pinned;
    if (pinned) {
      row.isPinned = true;
      row.pinnedAt = std::max(row.pinnedAt, peerPin ? s.friend_pinned_at : s.pinned_at);
    }
    anySessionPinned = anySessionPinned || s.is_pinned;
    if (s.is_pinned) sessionsPinnedAt = std::max(sessionsPinnedAt, s.pinned_at);
    if (tracker_.hasUnreadMention(s.session_id)) row.hasMention = true;
  }
  row.isMuted = allMuted;
  if (peerPin && !row.isPinned && anySessionPinned) {
    row.isPinned = true;
    row.pinnedAt = sessionsPinnedAt;
  }
  return row;
}

const ConversationListController::LocalGroups& ConversationListController::localGroups() {
  const QList<SessionModel>& now = sessionList().sessions();
  LocalGroups& g = localGroups_;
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
      inPlace = was.session_id == is.session_id && sessionListKey(is) == g.keys[size_t(i)];
      changed.push_back(i);
    }
    if (inPlace) {
      for (const qsizetype i : changed) {
        const SessionModel& is = now[i];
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
    g.lastAt.insert(s.session_id, i);
    g.keys.push_back(std::move(key));
  }
  g.distinctIds = g.lastAt.size() == now.size();
  for (auto it = builtRows_.begin(); it != builtRows_.end();)
    it = g.groups.contains(it.key()) ? std::next(it) : builtRows_.erase(it);
  return g;
}

void ConversationListController::clearRowCaches() {
  localGroups_ = LocalGroups{};
  builtRows_.clear();
}

ConversationRow ConversationListController::builtRowOf(const QString& key, const QList<SessionModel>& sessions) {
  const auto at = builtRows_.constFind(key);
  if (at != builtRows_.constEnd() && at->sessions.constData() == sessions.constData() &&
      at->sessions.size() == sessions.size() && at->mentions == tracker_.revision()) {
    bool same = true;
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
  const std::optional<qint64> local = localUnreadOverrideOf(row.session.session_id);
  row.unreadCount = local.value_or(c.unread);
  row.badgeCount = local ? (c.is_muted ? 0 : *local) : c.badge_unread;
  row.hasMutedUnread = row.badgeCount < row.unreadCount;
  row.hasMention = row.unreadCount >= 1 && tracker_.hasUnreadMention(row.session.session_id);
  row.isMuted = c.is_muted;
  row.isPinned = c.is_pinned;
  row.pinnedAt = c.pinned_at;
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
  if (next != rows_) {
    cancelDeferredReorder();
    showRows(next);
  }
}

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
  convCtlSortRows(next);

  const LocalGroups& grouped = localGroups();
  const QHash<QString, QList<SessionModel>>& groups = grouped.groups;

  QSet<QString> rowKeys;
  for (ConversationRow& row : next) {
    rowKeys.insert(row.key);
    qint64 unread = row.unreadCount;
    qint64 badge = row.badgeCount;
    if (const std::optional<qint64> local = localUnreadOverrideOf(row.session.session_id)) {
      unread = *local;
      badge = row.isMuted ? 0 : *local;
    } else {
      QList<SessionModel> mine = groups.value(row.key);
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
        unread = std::max(unread, sum);
        badge = std::max(badge, sumUnmuted);
      }
    }
    const bool mutedUnread = badge < unread;
    bool mention = false;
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
    if (conversationsHasMore_ && !keptLocalKeys_.contains(key) && lastPaged &&
        ConversationRow::compare(row, *lastPaged) > 0)
      continue;
    keptLocalKeys_.insert(key);
    next.append(std::move(row));
  }
  convCtlSortRows(next);
  setHasSessions(!serverRows_.isEmpty());
  prefetchRows(next);
  publishRows(next, live);
}

void ConversationListController::refreshServerRowActivity() {
  if (serverRows_.isEmpty() || localSessions().isEmpty()) return;
  const LocalGroups& local = localGroups();
  QHash<QString, qint64> latest;
  for (qsizetype i = 0; i < local.sessions.size(); ++i) {
    const SessionModel& s = local.sessions[i];
    const QString& key = s.is_visitor ? s.session_id : local.keys[size_t(i)];
    qint64& newest = latest[key];
    newest = std::max(newest, s.activityTime());
  }
  bool replaced = false;
  for (ConversationRow& row : serverRows_) {
    const QString key = row.session.is_visitor ? row.session.session_id : row.key;
    const auto it = latest.constFind(key);
    if (it == latest.constEnd() || row.session.activityTime() >= *it) continue;
    row.session.updated_at = *it;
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
  QHash<QString, int> shownAt;
  for (int i = 0; i < rows_.size(); ++i) shownAt.insert(rows_[i].key, i);
  QList<ConversationRow> out = rows;
  std::stable_sort(out.begin(), out.end(), [&shownAt](const ConversationRow& a, const ConversationRow& b) {
    if (a.isPinned != b.isPinned) return a.isPinned;
    const qint64 ba = a.session.activityTime() / kStableBucketMs;
    const qint64 bb = b.session.activityTime() / kStableBucketMs;
    if (ba != bb) return ba > bb;
    if (a.isPinned && b.isPinned && a.pinnedAt != b.pinnedAt) return a.pinnedAt > b.pinnedAt;
    const int ia = shownAt.value(a.key, 1 << 30);
    const int ib = shownAt.value(b.key, 1 << 30);
    if (ia != ib) return ia < ib;
    return a.key < b.key;
  });
  return out;
}

void ConversationListController::publishRows(const QList<ConversationRow>& next, bool live) {
  if (next == rows_) {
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
  bool setChanged = next.size() != rows_.size();
  for (const ConversationRow& row : next) setChanged = setChanged || !shown.contains(row.key);
  if (setChanged) {
    cancelDeferredReorder();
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
    pendingRowOrder_ = sameOrder ? std::nullopt : std::optional<QList<ConversationRow>>(ordered);
    showRows(inPlace);
    return;
  }
  bool differs = false;
  for (int i = 0; i < ordered.size() && !differs; ++i) differs = ordered[i].key != rows_[i].key;
  showRows(ordered);
  if (differs) {
    reorderTimer_ = deps_.clock.singleShot(kReorderHoldMs, [this] { onReorderTimer(); });
  }
}

void ConversationListController::onReorderTimer() {
  cancelTimer(reorderTimer_);
  if (!pendingRowOrder_) return;
  QList<ConversationRow> order = std::move(*pendingRowOrder_);
  pendingRowOrder_.reset();
  QHash<QString, ConversationRow> shown;
  for (const ConversationRow& row : rows_) shown.insert(row.key, row);
  for (ConversationRow& row : order) row = shown.value(row.key, row);
  showRows(order);
  reorderTimer_ = deps_.clock.singleShot(kReorderHoldMs, [this] { onReorderTimer(); });
}

void ConversationListController::cancelDeferredReorder() {
  cancelTimer(reorderTimer_);
  pendingRowOrder_.reset();
}

void ConversationListController::setRowPinned(const QString& key, bool pinned) {
  // Local rows take their pins from their sessions; only the server's rows
  // need the change carried over.
  if (!conversationsLoaded_) return;
  const qint64 at = pinned ? deps_.clock.nowMs() : 0;
  const bool visitors = key == kVisitorGroupKey;
  bool changed = false;
  for (ConversationRow& row : serverRows_) {
    const bool match = visitors ? row.session.is_visitor : row.key == key;
    if (!match || row.isPinned == pinned) continue;
    if (!row.threadCount) row.threadCount = qint64(row.sessions.size());
    row.isPinned = pinned;
    row.pinnedAt = at;
    changed = true;
    if (!visitors) break;
  }
  if (!changed) return;
  convCtlSortRows(serverRows_);
  buildRowsWithVisitorGroup(false);
}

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
  refreshServerRowActivity();
  // Unread counts and mentions merge at once (the reorder is held back);
  // anything else waits for the server's first page.
  qint64 badges = 0;
  bool mention = false;
  for (const ConversationRow& row : rows_) {
    badges += row.badgeCount;
    mention = mention || row.hasMention;
  }
  if (badges != totalUnreadUnmuted() || mention) buildRowsWithVisitorGroup(true);
  scheduleConversationsFetch();
}

// ---- server pages ----

QCoro::Task<bool> ConversationListController::loadConversations() {
  SessionService* service = sessionService();
  if (!service) co_return false;
  if (conversationsLoading_) co_return conversationsLoaded_;
  if (deps_.clock.nowMs() < nextConversationsRequestAt_) co_return false;
  auto alive = alive_.guard();
  conversationsLoading_ = true;
  emit pagingChanged();
  ConversationPageResult page = co_await fetchConversationPage(*service, QString());
  if (!alive) co_return false;
  conversationsLoading_ = false;
  if (!page.ok) {
    if (page.rateLimited) nextConversationsRequestAt_ = deps_.clock.nowMs() + kRateLimitBlockMs;
    const bool wasLoaded = conversationsLoaded_;
    conversationsLoaded_ = false;
    emit pagingChanged();
    // Back to the session list.
    if (wasLoaded) rebuildRows();
    co_return false;
  }
  // A fresh first page after later pages keeps the place reached: going back
  // to the second page would make the next scroll to the end fetch every
  // page already shown again before a new row comes.
  const bool pagedFurther = conversationsLoaded_ && pagedBeyondFirst_;
  conversationsLoaded_ = true;
  if (!pagedFurther || !page.hasMore) {
    conversationsHasMore_ = page.hasMore;
    conversationsCursor_ = page.nextCursor;
    pagedBeyondFirst_ = false;
  }
  nextConversationsRequestAt_ = deps_.clock.nowMs() + kConversationsCooldownMs;
  QHash<QString, qsizetype> shownAt;
  shownAt.reserve(serverRows_.size());
  for (qsizetype i = 0; i < serverRows_.size(); ++i) shownAt.insert(serverRows_[i].key, i);
  QList<ConversationRow> fresh;
  QSet<QString> keys;
  for (const Conversation& c : page.conversations) {
    ConversationRow row = rowFromConversation(c);
    if (keys.contains(row.key)) continue;
    keys.insert(row.key);
    if (const auto at = shownAt.constFind(row.key); at != shownAt.constEnd()) keepShownTexts(row, serverRows_[*at]);
    fresh.append(std::move(row));
  }
  for (const ConversationRow& row : serverRows_) {
    if (!keys.contains(row.key)) fresh.append(row);
  }
  convCtlSortRows(fresh);
  serverRows_ = std::move(fresh);
  emit pagingChanged();
  if (searchQuery_.trimmed().isEmpty()) buildRowsWithVisitorGroup(true);
  co_return true;
}

QCoro::Task<bool> ConversationListController::loadNextConversations() {
  SessionService* service = sessionService();
  if (!conversationsLoaded_ || !conversationsHasMore_ || conversationsLoading_ || !service) co_return false;
  if (deps_.clock.nowMs() < nextConversationsRequestAt_) co_return false;
  auto alive = alive_.guard();
  conversationsLoading_ = true;
  emit pagingChanged();
  ConversationPageResult page = co_await fetchConversationPage(*service, conversationsCursor_);
  if (!alive) co_return false;
  conversationsLoading_ = false;
  if (!page.ok) {
    if (page.rateLimited) nextConversationsRequestAt_ = deps_.clock.nowMs() + kRateLimitBlockMs;
    emit pagingChanged();
    co_return false;
  }
  conversationsHasMore_ = page.hasMore;
  conversationsCursor_ = page.nextCursor;
  pagedBeyondFirst_ = true;
  nextConversationsRequestAt_ = deps_.clock.nowMs() + kConversationsCooldownMs;
  QSet<QString> keys;
  for (const ConversationRow& row : serverRows_) keys.insert(row.key);
  for (const Conversation& c : page.conversations) {
    ConversationRow row = rowFromConversation(c);
    if (keys.contains(row.key)) continue;
    keys.insert(row.key);
    serverRows_.append(std::move(row));
  }
  convCtlSortRows(serverRows_);
  emit pagingChanged();
  if (searchQuery_.trimmed().isEmpty()) buildRowsWithVisitorGroup(false);
  co_return true;
}

QCoro::Task<> ConversationListController::loadMoreIfNeeded() {
  if (destroying_ || !isConversationsTabActive() || !searchQuery_.trimmed().isEmpty()) co_return;
  auto alive = alive_.guard();
  if (!conversationsLoaded_) {
    const bool more = co_await refreshSessionsThrottled();
    if (alive && more) rebuildRows();
    co_return;
  }
  // The end of the list was reached: the next rows come, however soon after
  // the last page. A page whose conversations were all shown already (with
  // unread messages) adds nothing the view could scroll to, so paging goes
  // on until a row is added or the server has no more.
  while (conversationsLoaded_ && conversationsHasMore_) {
    const qint64 wait = nextConversationsRequestAt_ - deps_.clock.nowMs();
    if (wait > 0) {
      co_await sleepFor(deps_.clock, wait);
      if (!alive) co_return;
      if (!isConversationsTabActive() || !searchQuery_.trimmed().isEmpty()) co_return;
    }
    if (conversationsLoading_) {
      // The first page is being fetched again; the next one follows it.
      co_await sleepFor(deps_.clock, kLoadingPollMs);
      if (!alive) co_return;
      continue;
    }
    const qsizetype shown = rows_.size();
    const bool loaded = co_await loadNextConversations();
    if (!alive || !loaded || rows_.size() > shown) co_return;
  }
}

QCoro::Task<bool> ConversationListController::refreshSessionsThrottled() {
  SessionService* service = sessionService();
  SessionSync* sync = deps_.messaging.sessionSync;
  SessionList& list = sessionList();
  if (!service || !sync || sessionPageLoading_) co_return false;
  // Until the list pages itself, the session sync's listing tells where it
  // stopped.
  const bool hasMore = sessionPageHasMore_.value_or(sync->listedHasMore() && sync->listedOffset() > 0);
  const qint64 offset = std::max(sessionPageOffset_, sync->listedOffset());
  if (!hasMore) co_return false;
  if (deps_.clock.nowMs() < nextSessionPageAt_) co_return false;
  auto alive = alive_.guard();
  sessionPageLoading_ = true;
  SessionListResult page = co_await service->fetchSessionPage(offset);
  if (!alive) co_return false;
  if (!page.ok) {
    nextSessionPageAt_ = deps_.clock.nowMs() + (page.rateLimited ? kRateLimitBlockMs : kSessionPageRetryMs);
    sessionPageLoading_ = false;
    co_return false;
  }
  co_await sync->upsertSessionsIntoStore(page.items);
  if (!alive) co_return false;
  const qint64 pageEnd = offset + qint64(page.items.size());
  sessionPageOffset_ = std::max(sessionPageOffset_, pageEnd);
  sessionPageHasMore_ = page.hasMore;
  co_await list.reloadSessionsFromStore(false);
  if (!alive) co_return false;
  nextSessionPageAt_ = page.hasMore ? deps_.clock.nowMs() + kSessionPageCooldownMs : 0;
  sessionPageLoading_ = false;
  co_return !page.items.isEmpty();
}

QCoro::Task<> ConversationListController::topUpSessions() {
  if (conversationsLoaded_ || !searchQuery_.trimmed().isEmpty() || rows_.size() >= kTopUpRowCount) co_return;
  auto alive = alive_.guard();
  const bool more = co_await refreshSessionsThrottled();
  if (alive && more) rebuildRows();
}

QCoro::Task<> ConversationListController::refresh() {
  rebuildRows();
  co_await refreshFromServer();
}

QCoro::Task<> ConversationListController::refreshFromServer() {
  if (!isConversationsTabActive() || refreshRunning_) co_return;
  reconcileBadgeTotals();
  if (deps_.messaging.window.isBusyForRefresh()) {
    if (!deferredRefreshTimer_) {
      deferredRefreshTimer_ = deps_.clock.singleShot(kRefreshRetryMs, [this] {
        cancelTimer(deferredRefreshTimer_);
        if (isConversationsTabActive()) refreshFromServer();
      });
    }
    co_return;
  }
  cancelTimer(deferredRefreshTimer_);
  auto alive = alive_.guard();
  refreshRunning_ = true;
  const bool loaded = co_await loadConversations();
  if (!alive) co_return;
  if (!loaded) {
    if (SessionSync* sync = deps_.messaging.sessionSync) {
      if (!localSessions().isEmpty()) {
        co_await sync->refreshSessionsIfStale();
      } else {
        co_await sync->ensureSessionsSynced(true, false);
      }
      if (!alive) co_return;
    }
    reconcileBadgeTotals();
    co_await topUpSessions();
    if (!alive) co_return;
  }
  refreshRunning_ = false;
}

void ConversationListController::scheduleConversationsFetch() {
  if (!isConversationsTabActive() || conversationsLoading_ || conversationsFetchTimer_) return;
  conversationsFetchTimer_ = deps_.clock.singleShot(kConversationsFetchDelayMs, [this] {
    cancelTimer(conversationsFetchTimer_);
    if (!isConversationsTabActive() || !conversationsLoaded_) return;
    [](ConversationListController* self) -> QCoro::Task<> {
      auto alive = self->alive_.guard();
      const bool loaded = co_await self->loadConversations();
      if (alive && !loaded && self->conversationsLoaded_) self->scheduleConversationsFetch();
    }(this);
  });
}

// ---- row actions ----

QList<SessionModel> ConversationListController::sessionsOfEntry(const ConversationRow& row) const {
  QList<SessionModel> out;
  QSet<QString> seen;
  const QString key = row.key.trimmed();
  for (const SessionModel& s : localSessions()) {
    const bool match = key == kVisitorGroupKey ? s.is_visitor : sessionListKey(s) == key;
    if (!match || seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    out.append(s);
  }
  if (out.isEmpty()) out = row.sessions;
  std::stable_sort(out.begin(), out.end(),
                   [](const SessionModel& a, const SessionModel& b) { return compareSessionsByPinAndTime(a, b) < 0; });
  return out;
}

void ConversationListController::openSession(const SessionModel& session, const ConversationRow& row) {
  if (!deps_.openChat || session.session_id.trimmed().isEmpty()) return;
  ChatSessionArguments args;
  args.session_id = session.session_id;
  args.type = convCtlIsPrivateType(session) ? QStringLiteral("private") : QStringLiteral("group");
  args.title = sessionTitleOf(session);
  if (!isPrivateRow(row)) args.initial_group_avatar_members = sessionMembers_.value(session.session_id.trimmed());
  deps_.openChat(args);
}

QCoro::Task<> ConversationListController::openConversation(ConversationRow row) {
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
    emit sessionChooserRequested(row.key, sessionsAt(model_->indexOfKey(row.key)));
    co_return;
  }
  openSession(sessions.size() == 1 ? sessions.front() : row.session, row);
}

void ConversationListController::replaceLocalSession(const SessionModel& session) {
  sessionList().replaceSession(session);
  if (deps_.db) deps_.db->upsertSessionRow(session.toMap());
}

QCoro::Task<bool> ConversationListController::setSessionPinned(QString sessionId, bool pinned) {
  SessionService* service = sessionService();
  if (!service) co_return false;
  auto alive = alive_.guard();
  const SessionActionResult result = co_await postSessionPinned(*service, sessionId, pinned);
  if (!alive || !result.ok()) co_return false;
  // Only an accepted pin reaches the list and the store.
  if (auto s = sessionList().findSession(sessionId)) {
    const qint64 at = pinned ? (result.pinnedAt > 0 ? result.pinnedAt : deps_.clock.nowMs()) : 0;
    replaceLocalSession(s->copyWith({.is_pinned = pinned, .pinned_at = at}));
  }
  co_return true;
}

QCoro::Task<bool> ConversationListController::setSessionMuted(QString sessionId, bool muted) {
  SessionService* service = sessionService();
  if (!service) co_return false;
  auto alive = alive_.guard();
  const SessionActionResult result = co_await postSessionMuted(*service, sessionId, muted);
  if (!alive || !result.ok()) co_return false;
  if (auto s = sessionList().findSession(sessionId)) replaceLocalSession(s->copyWith({.is_muted = muted}));
  for (ConversationRow& row : serverRows_) {
    if (row.session.session_id != sessionId.trimmed()) continue;
    row.isMuted = muted;
    row.session.is_muted = muted;
  }
  rebuildRows();
  co_return true;
}

QCoro::Task<bool> ConversationListController::pinRow(ConversationRow row, bool pinned) {
  auto alive = alive_.guard();
  const QList<SessionModel> members = row.sessions.isEmpty() ? QList<SessionModel>{row.session} : row.sessions;
  // A friend's row is pinned with the friend: one change for all of the
  // friend's conversations.
  const QString peer = peerIdFromGroupKey(row.key);
  ConversationDirectory* dir = directory();
  if (row.key.startsWith(QLatin1String("private:1:")) && dir && dir->isFriend(peer)) {
    const bool ok = co_await dir->setFriendPinned(peer, pinned);
    if (!alive) co_return false;
    if (!ok) {
      if (deps_.showErrorToast) deps_.showErrorToast(i18n("conversations_pin_failed"));
      co_return false;
    }
    const qint64 at = pinned ? deps_.clock.nowMs() : 0;
    for (const SessionModel& s : members) {
      if (auto now = sessionList().findSession(s.session_id))
        replaceLocalSession(now->copyWith({.friend_is_pinned = pinned, .friend_pinned_at = at}));
    }
    setRowPinned(row.key, pinned);
    co_return true;
  }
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
  if (accepted > 0) setRowPinned(row.key, anyPinned);
  if (deps_.showErrorToast) deps_.showErrorToast(i18n("conversations_pin_failed"));
  co_return false;
}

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
  if (SessionSync* sync = deps_.messaging.sessionSync) {
    co_await sync->ensureSessionsSynced(true, false);
    if (!alive) co_return false;
  }
  co_return false;
}

QCoro::Task<bool> ConversationListController::toggleFavorite(QString sessionId) {
  SessionService* service = sessionService();
  const QString sid = sessionId.trimmed();
  if (!service || sid.isEmpty()) co_return false;
  auto alive = alive_.guard();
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
    co_await events.resetSessionHistory(sid);
    if (!alive) co_return;
  }
  keptLocalKeys_.remove(row.key);
  const qsizetype before = serverRows_.size();
  serverRows_.erase(std::remove_if(serverRows_.begin(), serverRows_.end(),
                                   [&](const ConversationRow& r) {
                                     return r.key == row.key || ids.contains(r.session.session_id.trimmed());
                                   }),
                    serverRows_.end());
  if (serverRows_.size() != before || !conversationsLoaded_) rebuildRows();
}

void ConversationListController::dropPurgedSession(const QString& sessionId) {
  // A paged row stands for its conversation until the next first page; a
  // conversation of one session whose rows went (a group left or lost, a
  // deleted history) goes from the list now, not at the next sign-in.
  const qsizetype before = serverRows_.size();
  serverRows_.erase(std::remove_if(serverRows_.begin(), serverRows_.end(),
                                   [&](const ConversationRow& r) {
                                     return r.threadCountOrSessions() <= 1 &&
                                            r.session.session_id.trimmed() == sessionId;
                                   }),
                    serverRows_.end());
  if (serverRows_.size() == before || !conversationsLoaded_ || !searchQuery_.trimmed().isEmpty()) return;
  for (const ConversationRow& r : rows_)
    if (r.session.session_id.trimmed() == sessionId) keptLocalKeys_.remove(r.key);
  buildRowsWithVisitorGroup(true);
}

QString ConversationListController::deleteConfirmText() const {
  return i18n("conversations_delete_confirm") + QLatin1Char('\n') + i18n("conversations_delete_clears_history");
}

QCoro::Task<bool> ConversationListController::confirmAndDeleteRow(ConversationRow row) {
  auto alive = alive_.guard();
  bool confirmed = true;
  if (deps_.confirm) {
    auto asked = deps_.confirm(i18n("common_confirm"), deleteConfirmText(), i18n("common_delete"));
    confirmed = co_await std::move(asked);
  }
  if (!alive || !confirmed) co_return false;
  co_await deleteRowHistory(std::move(row));
  co_return bool(alive);
}

// ---- QML entry points ----

int ConversationListController::indexOfRow(int index) const { return index >= 0 && index < rows_.size() ? index : -1; }

void ConversationListController::openRow(int index) {
  if (indexOfRow(index) < 0) return;
  openConversation(rows_[index]);
}

void ConversationListController::openProfile(int index) {
  if (indexOfRow(index) < 0) return;
  const ConversationRow row = rows_[index];
  const QString sid = row.session.session_id.trimmed();
  if (row.isVisitorGroup() || sid.isEmpty()) return;
  const QString title = rowDisplayTitleOf(row);
  if (!isPrivateRow(row)) {
    emit profileRequested(QStringLiteral("/group-info"), {{"session_id", sid}, {"title", title}});
    return;
  }
  const QString peer = row.session.peer_type == 2 ? row.session.peer_id.trimmed() : peerUserIdOf(row.session);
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

bool ConversationListController::canStartNewSession(const ConversationRow& row) const {
  const SessionModel& s = row.session;
  if (!sessionService() || !row.key.startsWith(QLatin1String("private:")) || s.peer_type <= 0) return false;
  if (s.peer_type == 2) return !s.peer_id.trimmed().isEmpty();
  return !s.peer_id.trimmed().isEmpty() || !peerUserIds_.value(s.session_id.trimmed()).isEmpty() ||
         !s.session_id.trimmed().isEmpty();
}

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
  const QString me = deps_.currentUserId ? deps_.currentUserId().trimmed() : QString();
  if (!service || me.isEmpty()) co_return std::nullopt;
  auto alive = alive_.guard();
  const SessionDetailResult detail = co_await service->fetchSessionDetail(session.session_id);
  if (!alive || !detail.data || !detail.data->is_object()) co_return std::nullopt;
  const Json& data = *detail.data;
  if (readJsonIntValue(jsonField(data, "session_type")).value_or(0) != 1) co_return std::nullopt;
  const Json& members = jsonField(data, "members");
  if (!members.is_array()) co_return std::nullopt;
  for (const Json& m : members) {
    if (!m.is_object() || readJsonIntValue(jsonField(m, "member_type")).value_or(-1) != session.peer_type) continue;
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (id.isEmpty() || id == me) continue;
    peerUserIds_.insert(session.session_id.trimmed(), id);
    co_return PeerRef{id, session.peer_type};
  }
  co_return std::nullopt;
}

QCoro::Task<bool> ConversationListController::startNewSessionForEntry(ConversationRow row) {
  if (!canStartNewSession(row)) co_return false;
  auto alive = alive_.guard();
  const std::optional<PeerRef> peer = co_await resolveEntryPeer(row.session);
  if (!alive) co_return false;
  if (peer) {
    PeerChatDeps chats;
    chats.service = sessionService();
    chats.sessions = &sessionList();
    chats.openChat = deps_.openChat;
    QPointer<ConversationListController> self(this);
    chats.refreshSessions = [self] {
      if (self) self->refreshList();
    };
    QString title = rowDisplayTitleOf(row).trimmed();
    for (const QString& fallback : {row.session.peer_nickname, row.session.peer_username, row.session.peer_id})
      if (title.isEmpty()) title = fallback.trimmed();
    const QString made = co_await openPrivateChatWithPeer(std::move(chats), title, peer->id, peer->type);
    if (!alive) co_return false;
    if (!made.isEmpty()) co_return true;
  }
  if (deps_.showErrorToast) deps_.showErrorToast(i18n("contacts_create_session_failed"));
  co_return false;
}

bool ConversationListController::canStartNewSessionForKey(const QString& key) const {
  const int index = model_->indexOfKey(key);
  return index >= 0 && index < rows_.size() && canStartNewSession(rows_[index]);
}

void ConversationListController::startNewSessionForKey(const QString& key) {
  const int index = model_->indexOfKey(key);
  if (index >= 0 && index < rows_.size()) startNewSessionForEntry(rows_[index]);
}

void ConversationListController::runRowAction(const QString& key, const QString& action) {
  const int index = model_->indexOfKey(key);
  if (index < 0) return;
  const ConversationRow& row = rows_[index];
  if (action == QLatin1String("pin")) {
    togglePinAt(index);
  } else if (action == QLatin1String("read")) {
    setRowRead(row, row.unreadCount > 0);
  } else if (action == QLatin1String("mute")) {
    toggleMuteAt(index);
  } else if (action == QLatin1String("favorite")) {
    toggleFavoriteAt(index);
  } else if (action == QLatin1String("delete")) {
    deleteAt(index);
  }
}

QCoro::Task<> ConversationListController::setRowRead(ConversationRow row, bool read) {
  ReadStates& reads = deps_.messaging.reads;
  SessionList& list = sessionList();
  if (!read) {
    const QString sid = row.session.session_id.trimmed();
    if (sid.isEmpty()) co_return;
    list.markSessionUnreadLocally(sid);
    for (ConversationRow& server : serverRows_) {
      if (server.session.session_id == sid) server.unreadCount = std::max<qint64>(server.unreadCount, 1);
    }
    rebuildRows();
    co_return;
  }
  // As entering each session would: the stored count, the local read state
  // and the list go to 0, and the server hears of the read.
  for (const SessionModel& s : sessionsOfEntry(row)) reads.clearUnreadOnEnter(s.session_id);
  for (ConversationRow& server : serverRows_) {
    if (server.key != row.key) continue;
    server.unreadCount = 0;
    server.badgeCount = 0;
    server.hasMutedUnread = false;
    server.hasMention = false;
  }
  rebuildRows();
}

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
  [](ConversationListController* self, ConversationRow row) -> QCoro::Task<> {
    auto alive = self->alive_.guard();
    const bool target = !row.isMuted;
    const bool ok = co_await self->setRowMuted(std::move(row), target);
    if (alive && !ok && self->deps_.showErrorToast) self->deps_.showErrorToast(i18n("chat_notification_update_failed"));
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
  [](ConversationListController* self, QString sid, bool target) -> QCoro::Task<> {
    auto alive = self->alive_.guard();
    const bool ok = co_await self->setSessionPinned(sid, target);
    if (!alive) co_return;
    if (ok) {
      self->rebuildRows();
    } else if (self->deps_.showErrorToast) {
      self->deps_.showErrorToast(i18n("conversations_pin_failed"));
    }
  }(this, sessionId, pinned);
}

void ConversationListController::setSessionMutedById(const QString& sessionId, bool muted) {
  setSessionMuted(sessionId, muted);
}

void ConversationListController::toggleFavoriteById(const QString& sessionId) { toggleFavorite(sessionId); }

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

int ConversationListController::firstUnreadIndex() const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].unreadCount > 0) return i;
  }
  return -1;
}

void ConversationListController::loadMore() { loadMoreIfNeeded(); }

void ConversationListController::refreshList() { refresh(); }

void ConversationListController::onApplicationStateChanged(int state) {
  if (state != Qt::ApplicationActive) {
    wasInBackground_ = true;
    return;
  }
  if (!wasInBackground_) return;
  wasInBackground_ = false;
  if (isConversationsTabActive()) refreshFromServer();
}

void ConversationListController::onHomeTabChanged(int tab) {
  const bool back = tab == 0 && shownTab_ != 0;
  shownTab_ = tab;
  if (back && isConversationsTabActive()) refreshFromServer();
}

// ---- names, titles, avatars, members ----

bool ConversationListController::isPrivateRow(const ConversationRow& row) const {
  return row.key.startsWith(QLatin1String("private:")) || row.session.type == QLatin1String("private");
}

QString ConversationListController::peerUserIdOf(const SessionModel& session) {
  const QString peer = session.peer_id.trimmed();
  if (!peer.isEmpty() && session.peer_type != 2) {
    peerUserIds_.insert(session.session_id.trimmed(), peer);
    return peer;
  }
  return peerUserIds_.value(session.session_id.trimmed()).trimmed();
}

QString ConversationListController::ownSessionTitleOf(const SessionModel& session) const {
  // An agent session titled only with the agent's name has no title of its
  // own; the rule compares with the names the session carries.
  const QString own = cachedMarkdownPlainPreview(deps_.translations, session.title, true).trimmed();
  if (own.isEmpty() || own == session.session_id) return {};
  if (session.peer_type == 2) {
    const QString name = cachedMarkdownPlainPreview(deps_.translations, convCtlNameOrFallback(session), true).trimmed();
    if (own == name) return {};
  }
  return own;
}

QString ConversationListController::sessionTitleOf(const SessionModel& session) {
  if (!convCtlIsPrivateType(session)) {
    const QString title = cachedMarkdownPlainPreview(deps_.translations, session.title, true).trimmed();
    return title.isEmpty() ? i18n("conversations_thread_untitled") : title;
  }
  QString name = convCtlNameOrFallback(session);
  if (name.isEmpty()) {
    const QString user = peerUserIdOf(session);
    if (!user.isEmpty()) {
      name = displayNames_.value(user).trimmed();
      ConversationDirectory* dir = directory();
      if (name.isEmpty() && dir) {
        name = dir->displayNameOf(user).trimmed();
        if (name.isEmpty()) {
          resolveUserName(user);
        } else {
          displayNames_.insert(user, name);
        }
      }
    } else if (session.peer_id.trimmed().isEmpty()) {
      enqueueDetail(session.session_id);
    }
  }
  if (!name.isEmpty()) return name;
  const QString own = ownSessionTitleOf(session);
  return own.isEmpty() ? i18n("conversations_thread_untitled") : own;
}

QString ConversationListController::threadTitleOf(const SessionModel& session) const {
  // The sessions of one peer are told apart by their own titles; the peer's
  // name and then the last message stand in for a session without one.
  const QString sid = session.session_id.trimmed();
  const auto plain = [this](const QString& text) {
    return cachedMarkdownPlainPreview(deps_.translations, text, true).trimmed();
  };
  const QString own = plain(session.title);
  if (!own.isEmpty() && own != sid) return own;
  const QString shown = plain(sessionList().sessionDisplayTitle(sid, session.title));
  if (!shown.isEmpty() && shown != sid) return shown;
  const QString last = conversationPreviewText(session.last_message).trimmed();
  return last.isEmpty() ? i18n("conversations_thread_untitled") : last;
}

QString ConversationListController::rowTitleOf(const ConversationRow& row) { return sessionTitleOf(row.session); }

QString ConversationListController::rowDisplayTitleOf(const ConversationRow& row) {
  if (row.isVisitorGroup()) return i18n("conversations_visitor_group_title");
  return rowTitleOf(row);
}

// The row's own session, then its others.
static QList<const SessionModel*> rowSessionsMainFirst(const ConversationRow& row) {
  QList<const SessionModel*> out{&row.session};
  for (const SessionModel& s : row.sessions)
    if (s.session_id != row.session.session_id) out.append(&s);
  return out;
}

QString ConversationListController::rowPreviewText(const ConversationRow& row) {
  // A reply streaming in any session of the row wins; the latest one first.
  {
    const StreamPreview& preview = deps_.messaging.streams.preview();
    QString best;
    qint64 bestAt = -1;
    QSet<QString> seen;
    auto consider = [&](const SessionModel& s) {
      if (seen.contains(s.session_id)) return;
      seen.insert(s.session_id);
      const QString text = preview.liveStreamText(s.session_id);
      if (text.isEmpty()) return;
      const qint64 at = preview.streamTextAtMs(s.session_id);
      if (at >= bestAt) {
        best = text;
        bestAt = at;
      }
    };
    for (const SessionModel& s : row.sessions) consider(s);
    // The local sessions under the row's key, in list order: the groups kept
    // between builds (every shown tile reads its preview again on a refresh).
    const QHash<QString, QList<SessionModel>>& groups = localGroups().groups;
    if (const auto mine = groups.constFind(row.key); mine != groups.constEnd()) {
      for (const SessionModel& s : *mine) consider(s);
    }
    if (!best.isEmpty()) return best;
  }
  // A draft is what the user left there: the tile reads it back (its chip
  // says it is one).
  if (deps_.draftText) {
    for (const SessionModel* s : rowSessionsMainFirst(row)) {
      const QString draft = deps_.draftText(s->session_id).trimmed();
      if (!draft.isEmpty()) return cachedMarkdownPlainPreview(deps_.translations, draft, false);
    }
  }
  QString text = row.session.last_message;
  if (row.unreadCount > 0) {
    const SessionModel* pick = nullptr;
    for (const SessionModel& s : row.sessions) {
      if (s.unread_count <= 0) continue;
      if (!pick || SessionModel::compareByActivity(s, *pick) < 0) pick = &s;
    }
    if (pick) text = pick->last_message;
  }
  return conversationPreviewText(text);
}

QString ConversationListController::conversationPreviewText(const QString& text) const {
  // A text that is only a card link (the server's preview may be one) shows
  // the card's one line, never its address.
  if (isCardLinkOnly(text)) return messageCardPreviewLine(deps_.translations, text);
  const QString expanded = text.contains(QLatin1Char('@'))
                               ? expandMentionTokens(
                                     text, [this](const QString& id) { return mentionDisplayNameOf(id); },
                                     [this](const QString& id) { return mentionAliasesOf(id); })
                               : text;
  return cachedMarkdownPlainPreview(deps_.translations, expanded, false);
}

QStringList ConversationListController::mentionAliasesOf(const QString& id) const {
  // Every name the list knows for the id: what the directories say, the
  // stored group members and the peers of the sessions.
  const QString key = id.trimmed();
  QStringList names;
  const auto add = [&names, &key](const QString& raw) {
    const QString name = raw.trimmed();
    if (!name.isEmpty() && name != key && !names.contains(name)) names.append(name);
  };
  if (key.isEmpty()) return names;
  add(displayNames_.value(key));
  if (ConversationDirectory* dir = directory()) add(dir->displayNameOf(key));
  if (const std::optional<AgentModel> agent = agentOf(key)) add(agent->agent_name);
  for (const QList<MentionMember>& members : sessionMembers_) {
    for (const MentionMember& m : members) {
      if (m.member_id.trimmed() == key) add(m.display_name);
    }
  }
  for (const SessionModel& s : localSessions()) {
    if (s.peer_id.trimmed() == key) add(convCtlNameOrFallback(s));
  }
  return names;
}

std::optional<QString> ConversationListController::mentionDisplayNameOf(const QString& id) const {
  const QStringList names = mentionAliasesOf(id);
  if (names.isEmpty()) return std::nullopt;
  return names.first();
}

QCoro::Task<> ConversationListController::resolveUserName(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty() || nameLookupsInFlight_.contains(id)) co_return;
  ConversationDirectory* dir = directory();
  if (!dir) co_return;
  nameLookupsInFlight_.insert(id);
  auto alive = alive_.guard();
  const QString name = (co_await dir->fetchUserProfile(id)).trimmed();
  if (!alive) co_return;
  nameLookupsInFlight_.remove(id);
  bool changed = false;
  if (!name.isEmpty() && displayNames_.value(id) != name) {
    displayNames_.insert(id, name);
    changed = true;
  }
  dir = directory();
  const QString url = dir ? dir->avatarUrlOf(id).trimmed() : QString();
  if (!url.isEmpty() && avatarUrls_.value(id) != url) {
    avatarUrls_.insert(id, url);
    changed = true;
  }
  if (changed) bumpNames();
}

QString ConversationListController::formatConversationTime(qint64 epochMs) const {
  if (epochMs <= 0 || epochMs > 8'640'000'000'000'000LL) return {};
  const qint64 now = deps_.clock.nowMs();
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime();
  const QDateTime current = QDateTime::fromMSecsSinceEpoch(now).toLocalTime();
  const qint64 wholeDays = (now - epochMs) / 86'400'000;
  const QLocale locale;
  if (wholeDays == 0 && at.date().day() == current.date().day()) return locale.toString(at, QStringLiteral("HH:mm"));
  if (wholeDays > 6) return locale.toString(at, QStringLiteral("MM/dd"));
  static const char* const kDays[] = {"time_monday", "time_tuesday",  "time_wednesday", "time_thursday",
                                      "time_friday", "time_saturday", "time_sunday"};
  return i18n(kDays[at.date().dayOfWeek() - 1]);
}

QString ConversationListController::rowAvatarUrlOf(const ConversationRow& row) {
  if (row.isVisitorGroup() || !isPrivateRow(row)) return {};
  const SessionModel& s = row.session;
  ConversationDirectory* dir = directory();
  const QString peer = s.peer_id.trimmed();
  if (s.peer_type == 2 && !peer.isEmpty()) {
    if (const std::optional<AgentModel> agent = agentOf(peer)) return agent->profile.avatar_url.trimmed();
    // One load per list: an agent missing from a loaded list stays without.
    if (dir && dir->agents().isEmpty() && !agentsLoadAsked_) {
      agentsLoadAsked_ = true;
      dir->loadAgents();
    }
    return {};
  }
  const QString user = peerUserIdOf(s);
  if (user.isEmpty()) {
    enqueueDetail(s.session_id);
    return {};
  }
  if (const QString known = avatarUrls_.value(user); !known.isEmpty()) return known;
  if (!dir) return {};
  const QString url = dir->avatarUrlOf(user).trimmed();
  if (url.isEmpty()) {
    resolveUserName(user);
    return {};
  }
  avatarUrls_.insert(user, url);
  return url;
}

QVariantList ConversationListController::rowMembersOf(const ConversationRow& row) {
  QVariantList out;
  const QString sid = row.session.session_id.trimmed();
  if (isPrivateRow(row) || sid.isEmpty()) return out;
  // Members stored before a membership change are fetched again, past the
  // detail cached before the change.
  if (const auto it = sessionMemberVersions_.constFind(sid); it != sessionMemberVersions_.constEnd()) {
    if (deps_.messaging.events.memberChangeVersion(sid) != *it) {
      sessionMembers_.remove(sid);
      sessionMemberVersions_.remove(sid);
      if (SessionService* service = sessionService()) service->dropCachedDetail(sid);
    }
  }
  if (!sessionMembers_.contains(sid)) {
    // Later, not here: a cached detail answers at once, and its change
    // signal would fire while the view is still reading this row.
    QMetaObject::invokeMethod(
        this, [this, sid] { refreshGroupMembers(sid); }, Qt::QueuedConnection);
    return out;
  }
  for (const MentionMember& m : sessionMembers_.value(sid)) {
    out.append(QVariantMap{
        {QStringLiteral("member_id"), m.member_id},
        {QStringLiteral("member_type"), m.member_type},
        {QStringLiteral("display_name"), m.display_name},
        {QStringLiteral("avatar_url"), m.avatar_url},
    });
  }
  return out;
}

bool ConversationListController::rowHasDraft(const ConversationRow& row) const {
  if (!deps_.hasDraft) return false;
  if (deps_.hasDraft(row.session.session_id)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this](const SessionModel& s) { return deps_.hasDraft(s.session_id); });
}

void ConversationListController::draftsChanged() { model_->refreshPresentation(); }

bool ConversationListController::rowHasDelegatedCall(const ConversationRow& row) const {
  if (!deps_.hasDelegatedCall) return false;
  if (deps_.hasDelegatedCall(row.session.session_id)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this](const SessionModel& s) { return deps_.hasDelegatedCall(s.session_id); });
}

void ConversationListController::delegatedCallsChanged() { model_->refreshPresentation(); }

bool ConversationListController::rowIsFavorite(const ConversationRow& row) const {
  return isFavorite(row.session.session_id);
}

bool ConversationListController::rowIsActive(const ConversationRow& row) const {
  const QString me = deps_.currentUserId ? deps_.currentUserId() : QString();
  if (hasLiveActivity(deps_.messaging, row.session.session_id, me)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this, &me](const SessionModel& s) { return hasLiveActivity(deps_.messaging, s.session_id, me); });
}

MentionMember ConversationListController::memberFromEntry(const QString& id, qint64 type,
                                                          const QString& nickname) const {
  MentionMember m;
  m.member_id = id;
  m.member_type = type;
  const QString nick = nickname.trimmed();
  if (type == 2) {
    const std::optional<AgentModel> agent = agentOf(id);
    const QString agentName = agent ? agent->agent_name.trimmed() : QString();
    m.display_name = !nick.isEmpty() ? nick : (!agentName.isEmpty() ? agentName : QStringLiteral("Agent"));
    m.avatar_url = agent ? agent->profile.avatar_url.trimmed() : QString();
    return m;
  }
  ConversationDirectory* dir = directory();
  QString name = nick;
  if (name.isEmpty()) name = displayNames_.value(id).trimmed();
  if (name.isEmpty() && dir) name = dir->displayNameOf(id).trimmed();
  m.display_name = name.isEmpty() ? id : name;
  m.avatar_url = avatarUrls_.value(id);
  if (m.avatar_url.isEmpty() && dir) m.avatar_url = dir->avatarUrlOf(id).trimmed();
  return m;
}

void ConversationListController::setSessionMembers(const QString& sessionId, const QList<MentionMember>& members) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  sessionMembers_.insert(sid, members.mid(0, kMaxGroupMembers));
  sessionMemberVersions_.insert(sid, deps_.messaging.events.memberChangeVersion(sid));
  const bool withAgent =
      std::any_of(members.begin(), members.end(), [](const MentionMember& m) { return m.member_type == 2; });
  if (withAgent) {
    sessionsWithAgentMembers_.insert(sid);
  } else {
    sessionsWithAgentMembers_.remove(sid);
  }
  // Only the tiles that can show them: the group's own (its avatars) and
  // those whose preview may write a mention as a name (any known member's).
  const auto mentions = [](const ConversationRow& row) {
    const auto names = [](const SessionModel& s) { return s.last_message.contains(QLatin1Char('@')); };
    return names(row.session) || std::any_of(row.sessions.begin(), row.sessions.end(), names);
  };
  const auto shows = [&sid](const ConversationRow& row) { return row.session.session_id.trimmed() == sid; };
  model_->refreshRowsWhere(shows, {ConversationListModel::MembersRole, ConversationListModel::PreviewRole});
  model_->refreshRowsWhere([&](const ConversationRow& row) { return !shows(row) && mentions(row); },
                           {ConversationListModel::PreviewRole});
}

void ConversationListController::prefetchRows(const QList<ConversationRow>& rows) {
  const int n = std::min<int>(kPrefetchRowCount, int(rows.size()));
  for (int i = 0; i < n; ++i) {
    const ConversationRow& row = rows[i];
    if (row.isVisitorGroup()) continue;
    if (isPrivateRow(row)) {
      if (peerUserIdOf(row.session).isEmpty() && row.session.peer_type != 2) enqueueDetail(row.session.session_id);
    } else if (sessionService() && !sessionMembers_.contains(row.session.session_id.trimmed())) {
      enqueueDetail(row.session.session_id);
    }
  }
}

void ConversationListController::enqueueDetail(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || queuedDetailIds_.contains(sid) || !sessionService()) return;
  if (detailQueue_.size() >= kDetailQueueLimit) return;
  queuedDetailIds_.insert(sid);
  detailQueue_.append(sid);
  drainDetailQueue();
}

QCoro::Task<> ConversationListController::drainDetailQueue() {
  if (detailQueueRunning_) co_return;
  detailQueueRunning_ = true;
  auto alive = alive_.guard();
  while (!detailQueue_.isEmpty()) {
    const QString sid = detailQueue_.takeFirst();
    const std::optional<SessionModel> s = sessionList().findSession(sid);
    if (!s) {
      queuedDetailIds_.remove(sid);
      continue;
    }
    if (convCtlIsPrivateType(*s)) {
      fetchDetailForPeerless(sid);
    } else {
      co_await refreshGroupMembers(sid);
      if (!alive) co_return;
    }
    queuedDetailIds_.remove(sid);
    if (!detailQueue_.isEmpty()) {
      co_await sleepFor(deps_.clock, kDetailQueuePauseMs);
      if (!alive) co_return;
    }
  }
  detailQueueRunning_ = false;
}

QCoro::Task<bool> ConversationListController::forgetLostSession(QString sessionId, qint64 code) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || (code != kSessionCodeAccessLost && code != kSessionCodeNotFound)) co_return false;
  sessionMembers_.remove(sid);
  sessionMemberVersions_.remove(sid);
  peerUserIds_.remove(sid);
  queuedDetailIds_.remove(sid);
  detailQueue_.removeAll(sid);
  co_await deps_.messaging.events.resetSessionHistory(sid);
  co_return true;
}

QCoro::Task<> ConversationListController::fetchDetailForPeerless(QString sessionId) {
  const QString sid = sessionId.trimmed();
  SessionService* service = sessionService();
  if (sid.isEmpty() || !service || detailFetchesInFlight_.contains(sid)) co_return;
  detailFetchesInFlight_.insert(sid);
  auto alive = alive_.guard();
  const SessionDetailResult detail = co_await service->fetchSessionDetail(sid);
  if (!alive) co_return;
  detailFetchesInFlight_.remove(sid);
  const bool lost = co_await forgetLostSession(sid, detail.code);
  if (!alive || lost || !detail.succeeded()) co_return;
  const Json& data = *detail.data;
  const Json& members = jsonField(data, "members");
  if (readJsonInt(jsonField(data, "session_type")) != 1 || !members.is_array()) co_return;
  const QString me = deps_.currentUserId ? deps_.currentUserId().trimmed() : QString();
  for (const Json& m : members) {
    if (!m.is_object() || readJsonInt(jsonField(m, "member_type")) != 1) continue;
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (id.isEmpty() || id == me) continue;
    peerUserIds_.insert(sid, id);
    bumpNames();
    if (displayNames_.value(id).isEmpty()) resolveUserName(id);
    break;
  }
}

QCoro::Task<> ConversationListController::refreshGroupMembers(QString sessionId) {
  const QString sid = sessionId.trimmed();
  SessionService* service = sessionService();
  if (sid.isEmpty() || !service || sessionMembers_.contains(sid) || membersFetchesInFlight_.contains(sid)) co_return;
  membersFetchesInFlight_.insert(sid);
  auto alive = alive_.guard();
  const SessionDetailResult detail = co_await service->fetchSessionDetail(sid);
  if (!alive) co_return;
  membersFetchesInFlight_.remove(sid);
  const bool lost = co_await forgetLostSession(sid, detail.code);
  if (!alive || lost || !detail.succeeded()) co_return;
  const Json& data = *detail.data;
  if (readJsonInt(jsonField(data, "session_type")) != 2) co_return;
  struct Entry {
    QString id;
    qint64 type = 0;
    QString nickname;
  };
  QList<Entry> entries;
  const Json& list = jsonField(data, "members");
  if (list.is_array()) {
    for (const Json& m : list) {
      if (!m.is_object()) continue;
      const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
      if (id.isEmpty()) continue;
      entries.append(
          {id, readIntLenient(jsonField(m, "member_type")), jsonTextOrEmpty(jsonField(m, "nickname")).trimmed()});
    }
  }
  // The people the avatar shows are looked up first, so that their
  // entries carry names and avatars.
  for (const Entry& e : entries.mid(0, kMaxGroupMembers)) {
    if (e.type == 2 || !directory() || !directory()->avatarUrlOf(e.id).trimmed().isEmpty()) continue;
    co_await resolveUserName(e.id);
    if (!alive) co_return;
  }
  QList<MentionMember> members;
  for (const Entry& e : entries) members.append(memberFromEntry(e.id, e.type, e.nickname));
  setSessionMembers(sid, members);
}

}  // namespace nolu
