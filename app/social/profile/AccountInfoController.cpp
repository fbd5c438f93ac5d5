/*
 * Drives the profile page of one peer: it fills the peer's fields in args_ from the route, the
 * session list, the session detail and the friend and agent lists, then derives the texts,
 * permissions and history rows from them. onInit must run first; it applies what is known locally,
 * connects to the services' signals and starts loadPeer for the rest. The displayed values are
 * computed on read, so a change of state has to be followed by changed, and by
 * historyResultsChanged where the rows depend on it. Server actions share busy_, which lets one of
 * them run at a time. Coroutines take a guard before they wait and test it afterwards, because the
 * page may have closed in the meantime.
 */
#include "social/profile/AccountInfoController.h"

#include "agent_chat/cards/CardPayloads.h"
#include "agent_chat/cards/ChatCard.h"
#include "chat/view/ChatRowRules.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "sessions/rest/SessionService.h"
#include "social/friends/FriendService.h"

#include <QSet>
#include <algorithm>

namespace nolu {
namespace {

// Gives the first value that is neither blank nor equal to except, trimmed. The comparison is made
// after trimming, so except has to be passed trimmed too. With the default except just the blanks
// are skipped.
QString firstNonBlank(std::initializer_list<QString> values, const QString& except = {}) {
  for (const QString& v : values) {
    const QString t = v.trimmed();
    if (!t.isEmpty() && t != except) return t;
  }
  return {};
}

// The later of the two timestamps: updated_at 100 and last_message_time 140 give 140. Sorting and
// the time label both use it, so the order of the rows agrees with the times they show.
qint64 activityOf(const SessionModel& s) { return std::max(s.updated_at, s.last_message_time); }

}  // namespace

// friends_ is read from deps_ and not from the parameter, which has been moved from by then. This
// relies on deps_ being declared before friends_ in the class. friends_ is a QPointer and turns
// null when the service is destroyed, which is why the methods copy it to a local and test it.
AccountInfoController::AccountInfoController(Clock& clock, SessionList& sessions, LocalDb& store, AccountInfoDeps deps,
                                             QObject* parent)
    : PageController(clock, parent),
      sessions_(sessions),
      store_(store),
      deps_(std::move(deps)),
      friends_(&deps_.friends.get()) {}

// The order matters: the session may supply the peer id and type that the two refresh calls look
// up. The first changed shows what is known locally, before loadPeer waits for anything.
void AccountInfoController::onInit(const QVariantMap& arguments, const QVariantMap& parameters) {
  args_ = AccountInfoArguments::read(arguments, parameters);
  applyLoadedSession();
  refreshPeerDisplay();
  refreshAgentDisplay();
  if (FriendService* f = friends_) {
    addWorker(connect(f, &FriendService::friendsChanged, this, [this] { onFriendsChanged(); }));
    addWorker(connect(f, &FriendService::profileVersionChanged, this, [this] {
      refreshPeerDisplay();
      Q_EMIT changed();
    }));
  }
  // A change of the session list renews the history rows but does not read the peer's fields
  // again.
  addWorker(connect(&sessions_, &SessionList::sessionsChanged, this, &AccountInfoController::historyResultsChanged));
  Q_EMIT changed();
  loadPeer();
}

void AccountInfoController::onClose() {
  searchDebounce_ = nullptr;  // the base stops and destroys it
  PageController::onClose();
}

// Both signals are needed: the header and menu follow changed, while historyRows depends on
// isFriend through canViewHistory and is announced by historyResultsChanged.
void AccountInfoController::onFriendsChanged() {
  ++friendsRevision_;
  refreshPeerDisplay();
  Q_EMIT changed();
  Q_EMIT historyResultsChanged();
}

// The agent lists changed (the composition connects their signal here).
void AccountInfoController::onAgentsChanged() {
  ++agentsRevision_;
  refreshAgentDisplay();
  Q_EMIT changed();
  Q_EMIT historyResultsChanged();
}

// ---------------------------------------------------------------- the peer

std::optional<SessionModel> AccountInfoController::loadSession() const {
  return args_.loadSession(sessions_.sessions());
}

// Lets the listed session fill gaps in the route's arguments. The session id is taken over as it
// is, the group key and title only where they are blank. Without a matching session the arguments
// stay untouched.
void AccountInfoController::applyLoadedSession() {
  const std::optional<SessionModel> session = loadSession();
  if (!session) return;
  args_.sessionId = session->session_id;
  if (args_.groupKey.trimmed().isEmpty()) args_.groupKey = sessionRouteKey(*session);
  // When the route named the peer itself, none of the session's peer fields are mixed in, so the
  // id of one peer cannot end up beside the name of another.
  if (!args_.peerIdGiven) {
    // Fills blanks and keeps what is there, the reverse of take in refreshPeerDisplay, which
    // overwrites.
    auto fill = [](QString& field, const QString& value) {
      if (field.trimmed().isEmpty() && !value.trimmed().isEmpty()) field = value.trimmed();
    };
    fill(args_.peerId, session->peer_id);
    fill(args_.nickname, session->peer_nickname);
    fill(args_.username, session->peer_username);
    if (session->peer_type > 0) args_.peerType = session->peer_type;
  }
  if (args_.title.trimmed().isEmpty()) args_.title = sessions_.sessionDisplayTitle(session->session_id, session->title);
}

QString AccountInfoController::routeKey() const { return args_.routeKey(sessions_.sessions()); }

// Applies to people (peerType 1) with a known id. A value the friend service lacks or has blank
// leaves the field as it was, so a name that was shown does not vanish when a lookup comes back
// empty.
void AccountInfoController::refreshPeerDisplay() {
  FriendService* f = friends_;
  const QString id = args_.peerId.trimmed();
  if (args_.peerType != 1 || !f || id.isEmpty()) return;
  auto take = [](QString& field, const std::optional<QString>& value) {
    if (value && !value->trimmed().isEmpty()) field = value->trimmed();
  };
  // What the server knows of a person (the friend list, the public profile)
  // replaces what the route's arguments said: a link may name anybody.
  take(args_.nickname, f->displayNameOf(id));
  take(args_.username, f->userNameOf(id));
  take(args_.avatarUrl, f->avatarUrlOf(id));
  take(args_.introduction, f->introductionOf(id));
  // Once the peer is a friend the pending mark has served its purpose. If it stayed, actionKind
  // would answer "requestSent" instead of "addFriend" after the friendship ended.
  if (f->isFriend(id)) friendRequestSent_ = false;
}

// Finds the agent whose id equals the peer id, both trimmed. A blank peer id matches nothing, not
// even an agent with a blank id.
std::optional<AgentModel> AccountInfoController::agentById(const QList<AgentModel>& agents) const {
  const QString id = args_.peerId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  for (const AgentModel& a : agents)
    if (a.id.trimmed() == id) return a;
  return std::nullopt;
}

// The user's own agents are searched first, the shared ones only when that finds nothing; the two
// records are not merged. Blank fields of the agent keep the present value, and the username is
// left alone.
void AccountInfoController::refreshAgentDisplay() {
  if (args_.peerType != 2) return;
  std::optional<AgentModel> agent = agentById(deps_.ownAgents());
  if (!agent) agent = agentById(deps_.sharedAgents());
  if (!agent) return;
  if (!agent->agent_name.trimmed().isEmpty()) args_.nickname = agent->agent_name.trimmed();
  if (!agent->profile.avatar_url.trimmed().isEmpty()) args_.avatarUrl = agent->profile.avatar_url.trimmed();
  if (!agent->introduction.trimmed().isEmpty()) args_.introduction = agent->introduction.trimmed();
}

// Asks the server for the session's detail and picks the peer out of its members. Anything that
// prevents an answer, such as no session id, an error code or data that is not an object, yields
// nullopt, which loadPeer treats as "peer still unknown".
QCoro::Task<std::optional<PeerMember>> AccountInfoController::resolvePeerFromDetail() {
  SessionService* service = &deps_.sessionService.get();
  if (!service) co_return std::nullopt;
  const std::optional<SessionModel> session = loadSession();
  const QString sid = session ? session->session_id : args_.sessionId.trimmed();
  if (sid.isEmpty()) co_return std::nullopt;
  const auto alive = guard();
  const SessionDetailResult detail = co_await service->fetchSessionDetail(sid);
  // alive comes first because the lines below read deps_ and args_, which are gone with the
  // controller.
  if (!alive || detail.code != 0 || !detail.data || !detail.data->is_object()) co_return std::nullopt;
  // Only session_type 1 goes on to the members. A missing type reads as 0 and is turned away like
  // any other.
  if (readJsonIntOr(detail.data->value("session_type", Json()), 0) != 1) co_return std::nullopt;
  const QString me = deps_.currentUserId();
  co_return pickPeerMember(detail.data->value("members", Json()), me, args_.peerType);
}

// Works in two stages: first find out who the peer is, if the id or type is missing, then load
// what is still lacking about an agent or a person. loading_ is set around each wait and cleared
// after it, but not once the controller is gone.
QCoro::Task<> AccountInfoController::loadPeer() {
  const auto alive = guard();
  if (args_.peerId.trimmed().isEmpty() || args_.peerType < 1) {
    loading_ = true;
    Q_EMIT changed();
    const std::optional<PeerMember> member = co_await resolvePeerFromDetail();
    if (!alive) co_return;
    loading_ = false;
    if (member) {
      args_.peerId = member->member_id;
      if (member->member_type > 0) args_.peerType = member->member_type;
      // The member's names fill blanks only. The refresh calls that follow may still replace them
      // with what the friend service or the agent lists say.
      if (args_.nickname.trimmed().isEmpty()) args_.nickname = member->nickname;
      if (args_.username.trimmed().isEmpty()) args_.username = member->username;
    }
    refreshPeerDisplay();
    refreshAgentDisplay();
    Q_EMIT changed();
    // The peer's id and type decide whether history may be seen, so the rows are announced as well
    // as the header.
    Q_EMIT historyResultsChanged();
  }
  const QString id = args_.peerId.trimmed();
  if (args_.peerType == 2) {
    const bool loaded = deps_.agentsLoaded();
    const bool empty = deps_.ownAgents().isEmpty();
    // Loads when the agents were never loaded and the own list is empty. With a list already at
    // hand, refreshAgentDisplay has used it and no request is needed.
    if (!loaded && empty) {
      loading_ = true;
      Q_EMIT changed();
      co_await deps_.loadAgents();
      if (!alive) co_return;
      loading_ = false;
      refreshAgentDisplay();
      Q_EMIT changed();
    }
    // Agents end here; the friend service's public profiles below are not consulted for them.
    co_return;
  }
  FriendService* f = friends_;
  if (!f || id.isEmpty()) co_return;
  // A person who is no friend: the public profile is asked for even when
  // the arguments named them, so the page shows what the server knows.
  const bool incomplete = args_.nickname.trimmed().isEmpty() || args_.username.trimmed().isEmpty() ||
                          args_.introduction.trimmed().isEmpty();
  // A friend with nickname, username and introduction needs no request. A friend without an
  // introduction counts as incomplete and goes on, as does anyone who is not a friend.
  if (!incomplete && f->isFriend(id)) co_return;
  // A cached profile spares the request; the earlier refreshPeerDisplay has already had the chance
  // to use it.
  if (f->profileCache().contains(id)) co_return;
  loading_ = true;
  Q_EMIT changed();
  co_await f->fetchUserProfile(id);
  if (!alive) co_return;
  loading_ = false;
  refreshPeerDisplay();
  Q_EMIT changed();
}

// ---------------------------------------------------------------- texts

QString AccountInfoController::sessionTitle() const {
  const std::optional<SessionModel> s = loadSession();
  if (!s) return {};
  return sessions_.sessionDisplayTitle(s->session_id, s->title);
}

// Takes the first usable name in the order listed, with the peer id as the last resort before the
// "untitled" text. The session id is excluded because a title may be nothing but that id: with
// blank names, both titles "s1", session id "s1" and peer id "42", the result is "42".
QString AccountInfoController::displayTitle() const {
  const QString t = firstNonBlank({args_.nickname, args_.username, args_.title, sessionTitle(), args_.peerId},
                                  args_.sessionId.trimmed());
  return t.isEmpty() ? i18n("conversations_thread_untitled") : t;
}

// The username with "@" in front, else the bare peer id, else "-" as a placeholder.
QString AccountInfoController::accountLine() const {
  if (!args_.username.trimmed().isEmpty()) return QStringLiteral("@") + args_.username.trimmed();
  if (!args_.peerId.trimmed().isEmpty()) return args_.peerId.trimmed();
  return QStringLiteral("-");
}

// The "-" returned for an unknown id is also what copyUserId tests for, so the two have to change
// together.
QString AccountInfoController::userIdLine() const {
  const QString id = args_.peerId.trimmed();
  return id.isEmpty() ? QStringLiteral("-") : id;
}

// Keeps the first paragraph: "A\nB\n\nC" becomes "A\nB". The text is trimmed before it is split,
// otherwise a leading blank line would end the loop at once and leave nothing.
QString AccountInfoController::introductionPreview() const {
  const QStringList lines = args_.introduction.trimmed().split(u'\n');
  QStringList kept;
  for (const QString& line : lines) {
    if (line.trimmed().isEmpty()) break;
    kept << line;
  }
  return kept.join(u'\n').trimmed();
}

QString AccountInfoController::currentRemark() const {
  FriendService* f = friends_;
  const QString id = args_.peerId.trimmed();
  if (!f || id.isEmpty()) return {};
  return f->remarkNameOf(id).value_or(QString()).trimmed();
}

// Prefers ids to the displayed name, so the seed stays the same when a nickname is loaded or
// changed later.
QString AccountInfoController::avatarSeed() const {
  if (!args_.peerId.trimmed().isEmpty()) return args_.peerId.trimmed();
  if (!args_.sessionId.trimmed().isEmpty()) return args_.sessionId.trimmed();
  return displayTitle();
}

// ---------------------------------------------------------------- rules

bool AccountInfoController::isSelf() const {
  const QString me = deps_.currentUserId().trimmed();
  const QString id = args_.peerId.trimmed();
  // Both ids must be present; otherwise a missing user id and a missing peer id would compare
  // equal and pass for the user's own profile.
  return !me.isEmpty() && !id.isEmpty() && me == id;
}

bool AccountInfoController::isFriend() const {
  (void)friendsRevision_;
  FriendService* f = friends_;
  // Without a friend service nobody counts as a friend, which also closes the history and the
  // friend entries of the menu.
  return f && !args_.peerId.trimmed().isEmpty() && f->isFriend(args_.peerId);
}

// Being in the own list is not enough: the agent's owner_id must be the current user as well.
bool AccountInfoController::isMyAgent() const {
  (void)agentsRevision_;
  const QString me = deps_.currentUserId().trimmed();
  if (me.isEmpty() || args_.peerId.trimmed().isEmpty()) return false;
  const std::optional<AgentModel> agent = agentById(deps_.ownAgents());
  return agent && agent->owner_id.trimmed() == me;
}

bool AccountInfoController::isSharedAgent() const {
  (void)agentsRevision_;
  if (args_.peerId.trimmed().isEmpty()) return false;
  return agentById(deps_.sharedAgents()).has_value();
}

// The central rule for conversations: friends, and agents that are the user's own or shared.
// startChat and historyRows rely on it, so a change here affects the button, the body and the rows
// alike. The user's own profile is excluded before the type is looked at.
bool AccountInfoController::canViewHistory() const {
  if (isSelf()) return false;
  if (args_.peerType == 1) return isFriend();
  if (args_.peerType == 2) return isMyAgent() || isSharedAgent();
  return false;
}

// A blank peer id does not make this false, so addFriend tests the id separately before it sends
// anything.
bool AccountInfoController::canAddFriend() const {
  return !isSelf() && args_.peerType == 1 && !isFriend() && !friendRequestSent_;
}

bool AccountInfoController::canManageFriend() const { return !isSelf() && args_.peerType == 1 && isFriend(); }

bool AccountInfoController::canReport() const {
  return !isSelf() && args_.peerType == 1 && !args_.peerId.trimmed().isEmpty();
}

// isSelf is not consulted, so users can forward their own card too.
bool AccountInfoController::canForward() const {
  return (args_.peerType == 1 || args_.peerType == 2) && !args_.peerId.trimmed().isEmpty() &&
         !displayTitle().trimmed().isEmpty();
}

// The order decides. History comes first, so a friend gets "startChat" even while a request mark
// is still set; the mark comes before "addFriend" so that a second request is not offered. An
// agent that is neither own nor shared gets no action.
QString AccountInfoController::actionKind() const {
  if (canViewHistory()) return QStringLiteral("startChat");
  if (friendRequestSent_) return QStringLiteral("requestSent");
  if (canAddFriend()) return QStringLiteral("addFriend");
  return {};
}

QString AccountInfoController::bodyKind() const {
  if (canViewHistory()) return QStringLiteral("history");
  if (args_.peerType == 1) return QStringLiteral("notFriend");
  return {};
}

// Entries appear in the order they are added. With a known peer id a friend gets all four, a
// stranger gets forward and report, and an agent or the user's own profile gets forward alone.
QVariantList AccountInfoController::menuEntries() const {
  QVariantList out;
  auto add = [&](const char* action, const char* key, bool destructive) {
    out << QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                       {QStringLiteral("textKey"), QString::fromLatin1(key)},
                       {QStringLiteral("destructive"), destructive}};
  };
  if (canForward()) add("forward", textKey("chat_forward"), false);
  if (canManageFriend()) add("editRemark", textKey("account_info_edit_remark"), false);
  if (canReport()) add("report", textKey("account_info_report_user"), true);
  if (canManageFriend()) add("deleteFriend", textKey("account_info_delete_friend"), true);
  return out;
}

// ---------------------------------------------------------------- header

void AccountInfoController::setCompactHeader(bool compact) {
  if (compactHeader_ == compact) return;
  compactHeader_ = compact;
  Q_EMIT changed();
}

void AccountInfoController::onHeaderMeasured(double height) {
  // Differences below 0.5 are ignored, so tiny layout shifts do not trigger another evaluation.
  if (std::abs(height - headerHeight_) < 0.5) return;
  headerHeight_ = height;
  // A new height moves the threshold, so the last offset is judged again. Before the first
  // onScroll there is no real offset to judge.
  if (scrollAttached_) onScroll(scrollOffset_);
}

void AccountInfoController::onScroll(double offset) {
  scrollAttached_ = true;
  scrollOffset_ = offset;
  // The header turns compact 8 units before it has scrolled away: at a height of 120 the threshold
  // is 112, so offset 112 keeps it full and 113 makes it compact. The lower bound of 0 covers a
  // header not yet measured or lower than 8, which would otherwise be compact at offset 0.
  const double threshold = std::max(0.0, headerHeight_ - 8);
  setCompactHeader(offset > threshold);
}

// ---------------------------------------------------------------- history

void AccountInfoController::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  // Announced before the search runs because historyMatches changes its source as soon as the text
  // is no longer blank. Until new results arrive the rows come from the previous historyResults_.
  Q_EMIT historyResultsChanged();
  // Each change restarts the wait, so the store is asked once typing has paused for
  // kSearchDebounceMs.
  if (searchDebounce_) cancelTimer(searchDebounce_);
  searchDebounce_ = startSingleShot(kSearchDebounceMs, [this] {
    // The timer has fired, so the pointer is dropped first; a later setSearchText must not cancel
    // a timer that is already done.
    searchDebounce_ = nullptr;
    const QString trimmed = searchText_.trimmed();
    if (trimmed.isEmpty()) {
      ++historySearchGeneration_;  // a search still running is stale now
      clearHistory();
    } else {
      searchHistory(trimmed);
    }
  });
}

// Emits nothing when there was nothing to clear, which spares the page a needless rebuild.
void AccountInfoController::clearHistory() {
  if (historyResults_.isEmpty()) return;
  historyResults_.clear();
  Q_EMIT historyResultsChanged();
}

// Each search takes a new generation number, and a result counts only while its number is still
// the latest. If search 4 returns after search 5 has started, 4 is dropped whichever finishes
// first. The text is passed by value because the coroutine outlives the caller's string.
QCoro::Task<> AccountInfoController::searchHistory(QString text) {
  const int generation = ++historySearchGeneration_;
  // The key and session id are read before the wait, so the rows are matched against the peer the
  // search was started for.
  const QString key = routeKey();
  const QString sid = args_.sessionId.trimmed();
  const auto alive = guard();
  const QStringList keywords = dedupeKeywords({text});
  DbResult<std::vector<Json>> rows = DbResult<std::vector<Json>>::of({});
  // The limit goes to the store before the filter by peer below, so fewer than kHistoryLimit rows
  // may remain. With no keywords left the store is not asked and the result is empty.
  if (!keywords.isEmpty()) rows = co_await store_.searchSessions(keywords, kHistoryLimit);
  if (!alive || generation != historySearchGeneration_) co_return;
  QList<SessionModel> found;
  QSet<QString> seen;
  // A failed read is treated like an empty one: the previous results are replaced by none.
  const std::vector<Json> storedRows = std::move(rows).valueOr({});
  for (const Json& row : storedRows) {
    Parsed<SessionModel> parsed = SessionModel::fromJson(row);
    // A row that cannot be parsed is skipped, and the rest of the results survive.
    if (!parsed) continue;
    const SessionModel& s = *parsed;
    if (seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    // The route key decides when there is one, which can match several conversations with the
    // peer. The session id is the fallback and matches a single one.
    const bool mine = !key.isEmpty() ? sessionRouteKey(s) == key : (!sid.isEmpty() && s.session_id.trimmed() == sid);
    if (mine) found << s;
  }
  // A negative comparison puts a first. The sort is stable, so equal sessions keep the order the
  // store gave them.
  std::stable_sort(found.begin(), found.end(),
                   [](const SessionModel& a, const SessionModel& b) { return compareSessionsByPinAndTime(a, b) < 0; });
  historyResults_ = std::move(found);
  Q_EMIT historyResultsChanged();
}

// With a query it returns the finished search's results, else the listed sessions that belong to
// the peer, each id once. historyCount counts these directly, without asking canViewHistory.
QList<SessionModel> AccountInfoController::historyMatches() const {
  if (!searchText_.trimmed().isEmpty()) return historyResults_;
  const QString key = routeKey();
  const QString sid = args_.sessionId.trimmed();
  QList<SessionModel> out;
  QSet<QString> seen;
  for (const SessionModel& s : sessions_.sessions()) {
    if (seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    const bool mine = !key.isEmpty() ? sessionRouteKey(s) == key : (!sid.isEmpty() && s.session_id == sid);
    if (mine) out << s;
  }
  return out;
}

QList<SessionModel> AccountInfoController::historyEntries() const {
  QList<SessionModel> out = historyMatches();
  // Search results were sorted by searchHistory; only the listed sessions still need an order.
  if (!searchText_.trimmed().isEmpty()) return out;
  std::stable_sort(out.begin(), out.end(), [](const SessionModel& a, const SessionModel& b) {
    // Pinned goes before activity: a pinned session last active at 100 stands above an unpinned
    // one at 500.
    if (a.is_pinned != b.is_pinned) return a.is_pinned;
    return activityOf(a) > activityOf(b);
  });
  return out;
}

QVariantList AccountInfoController::historyRows() const {
  // The permission is applied here and not in historyEntries, so callers of the latter have to
  // check it themselves.
  if (!canViewHistory()) return {};
  QVariantList out;
  for (const SessionModel& s : historyEntries()) {
    // A search result is a copy from the store and may lag behind. The session list's record is
    // used when there is one, so pin, mute and unread marks match the rest of the app.
    const std::optional<SessionModel> listed = sessions_.findSession(s.session_id);
    const SessionModel& now = listed ? *listed : s;
    QString title;
    // A title that is merely the session id is left empty, so the page does not present the raw id
    // as a name.
    if (!now.title.trimmed().isEmpty() && now.title.trimmed() != now.session_id)
      title = cachedMarkdownPlainPreview(*deps_.texts, now.title, true);
    const QString preview = markdownPlainPreviewText(*deps_.texts, now.last_message);
    out << QVariantMap{{QStringLiteral("sessionId"), now.session_id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("preview"), preview},
                       {QStringLiteral("timeLabel"), formatChatTimeLabel(activityOf(now))},
                       {QStringLiteral("isPinned"), now.is_pinned},
                       {QStringLiteral("isMuted"), now.is_muted},
                       {QStringLiteral("unreadCount"), int(now.unread_count)},
                       {QStringLiteral("type"), now.type},
                       {QStringLiteral("opened"), now.session_id == openedSessionId_}};
  }
  return out;
}

QVariantList AccountInfoController::historyResultMaps() const {
  QVariantList out;
  out.reserve(historyResults_.size());
  for (const SessionModel& s : historyResults_) {
    out << QVariantMap{{QStringLiteral("sessionId"), s.session_id},
                       {QStringLiteral("title"), sessions_.sessionDisplayTitle(s.session_id, s.title)},
                       {QStringLiteral("lastMessage"), s.last_message},
                       {QStringLiteral("isPinned"), s.is_pinned}};
  }
  return out;
}

void AccountInfoController::openResult(int index) {
  // The index counts in historyResults_, the search's results, and not in the rows shown when
  // there is no query. An index out of range is ignored.
  if (index < 0 || index >= historyResults_.size()) return;
  openHistorySession(historyResults_.at(index).session_id);
}

// Looks in the session list first and then in the search results, since a stored conversation may
// not be listed. An id found in neither is ignored.
void AccountInfoController::openHistorySession(const QString& sessionId) {
  if (sessionId.trimmed().isEmpty()) return;
  const std::optional<SessionModel> listed = sessions_.findSession(sessionId);
  SessionModel s;
  if (listed) {
    s = *listed;
  } else {
    const auto it = std::find_if(historyResults_.begin(), historyResults_.end(),
                                 [&](const SessionModel& r) { return r.session_id == sessionId; });
    if (it == historyResults_.end()) return;
    s = *it;
  }
  // Remembering the id sets the "opened" mark of its row, hence the signal on the next line.
  openedSessionId_ = s.session_id;
  Q_EMIT historyResultsChanged();
  // Only "group", in any letter case, opens as a group; an empty or unknown type opens as a
  // private chat.
  ChatSessionArguments args;
  args.session_id = s.session_id;
  args.title = sessions_.sessionDisplayTitle(s.session_id, s.title);
  args.type =
      s.type.trimmed().toLower() == QLatin1String("group") ? QStringLiteral("group") : QStringLiteral("private");
  deps_.openChat(args);
}

// ---------------------------------------------------------------- actions

void AccountInfoController::runAction() {
  // The action is worked out again at the time of the press, not taken from the page.
  // "requestSent" and the empty kind do nothing.
  const QString kind = actionKind();
  if (kind == QLatin1String("startChat"))
    startChat();
  else if (kind == QLatin1String("addFriend"))
    addFriend();
}

// Three outcomes: the peer became a friend at once and the chat opens, the request is pending and
// the mark is set, or it failed and the state stays as before. The checks repeat what the button
// already implies, because the state may have changed since it was drawn.
QCoro::Task<> AccountInfoController::addFriend() {
  FriendService* f = friends_;
  const QString id = args_.peerId.trimmed();
  if (!canAddFriend() || !f || id.isEmpty() || busy_) co_return;
  const auto alive = guard();
  busy_ = true;
  Q_EMIT changed();
  const FriendRequestOutcome outcome = co_await f->sendRequest(id);
  if (!alive) co_return;
  if (outcome.ok && outcome.becameFriends) {
    refreshPeerDisplay();
    // Calls openChatWith and not startChat: busy_ is still set here, and startChat would return
    // without doing anything.
    co_await openChatWith(id, 1);
    if (!alive) co_return;
  } else if (outcome.ok) {
    friendRequestSent_ = true;
    deps_.toast(i18n("account_info_friend_request_sent"), false);
  }
  busy_ = false;
  Q_EMIT changed();
}

// Leaves busy_ to its callers, addFriend and startChat, which hold it for the whole wait. An empty
// session id means failure and brings up the error toast.
QCoro::Task<> AccountInfoController::openChatWith(QString peerId, qint64 peerType) {
  const auto alive = guard();
  const QString sid = co_await deps_.openPrivateChatWithPeer(displayTitle(), peerId, peerType);
  if (!alive) co_return;
  if (sid.trimmed().isEmpty()) deps_.toast(i18n("contacts_create_session_failed"), true);
}

QCoro::Task<> AccountInfoController::startChat() {
  const QString id = args_.peerId.trimmed();
  if (!canViewHistory() || id.isEmpty() || args_.peerType <= 0 || busy_) co_return;
  const auto alive = guard();
  busy_ = true;
  Q_EMIT changed();
  co_await openChatWith(id, args_.peerType);
  if (!alive) co_return;
  busy_ = false;
  Q_EMIT changed();
}

void AccountInfoController::onMenuAction(const QString& action) {
  // While an action is running the whole menu is ignored, including forward and report.
  if (busy_) return;
  if (action == QLatin1String("forward")) {
    forwardUserCard();
  } else if (action == QLatin1String("editRemark")) {
    // Checked again because the friendship may have ended while the menu was open.
    if (canManageFriend()) deps_.showRemarkDialog(this, currentRemark());
  } else if (action == QLatin1String("report")) {
    openReportPage();
  } else if (action == QLatin1String("deleteFriend")) {
    confirmDeleteFriend();
  }
}

// busy_ is not set while the dialog waits for the user. deleteFriend therefore tests the
// friendship and busy_ itself after the answer, when either may have changed.
QCoro::Task<> AccountInfoController::confirmDeleteFriend() {
  const auto alive = guard();
  const bool confirmed = co_await deps_.confirmDestructive(
      i18n("account_info_delete_friend"), i18n("account_info_delete_friend_confirm").arg(displayTitle()),
      i18n("common_delete"));
  if (!alive || !confirmed) co_return;
  const bool ok = co_await deleteFriend();
  if (!alive) co_return;
  if (ok) deps_.toast(i18n("account_info_delete_friend_success"), false);
}

QCoro::Task<bool> AccountInfoController::deleteFriend() {
  FriendService* f = friends_;
  const QString id = args_.peerId.trimmed();
  if (!canManageFriend() || !f || id.isEmpty() || busy_) co_return false;
  const auto alive = guard();
  busy_ = true;
  Q_EMIT changed();
  const bool ok = co_await f->deleteFriend(id);
  // ok is a local of the coroutine and can still be returned after the controller is gone; members
  // may no longer be touched.
  if (!alive) co_return ok;
  if (ok) {
    friendRequestSent_ = false;
    refreshPeerDisplay();
    // The sessions are synced while busy_ is still set, so no other action starts before the list
    // reflects the removal.
    co_await deps_.forceSessionSync();
    if (!alive) co_return ok;
  }
  busy_ = false;
  Q_EMIT changed();
  co_return ok;
}

QCoro::Task<> AccountInfoController::saveRemarkFromDialog(QString remark) {
  const auto alive = guard();
  const bool ok = co_await saveRemark(remark);
  // On failure remarkSaved is not emitted, so the dialog stays open with the user's text.
  if (!alive || !ok) co_return;
  Q_EMIT remarkSaved();
  deps_.toast(i18n("account_info_remark_updated"), false);
}

QCoro::Task<bool> AccountInfoController::saveRemark(QString remark) {
  FriendService* f = friends_;
  const QString id = args_.peerId.trimmed();
  if (!canManageFriend() || !f || id.isEmpty() || busy_) co_return false;
  const auto alive = guard();
  busy_ = true;
  Q_EMIT changed();
  // Cuts the remark to 50 UTF-16 units: of 60 plain letters the first 50 are sent. A blank remark
  // is passed on and not refused here.
  const bool ok = co_await f->updateRemark(id, remark.left(kRemarkMaxLength));
  if (!alive) co_return ok;
  if (ok) {
    refreshPeerDisplay();
    co_await deps_.forceSessionSync();
    if (!alive) co_return ok;
  }
  busy_ = false;
  Q_EMIT changed();
  co_return ok;
}

QVariantList AccountInfoController::forwardTargetMaps() const {
  QVariantList out;
  for (const ProfileForwardTarget& t : deps_.forwardTargets()) {
    // "colour" carries the session id rather than a colour value, which gives a target the same
    // key each time the list is built.
    out << QVariantMap{{QStringLiteral("sessionId"), t.sessionId},
                       {QStringLiteral("title"), t.title},
                       {QStringLiteral("isGroup"), t.isGroup},
                       {QStringLiteral("avatarUrl"), t.avatarUrl},
                       {QStringLiteral("colour"), t.sessionId}};
  }
  return out;
}

// Runs in two steps. Without a picked session it hands the targets to the page's picker and ends;
// forwardTo then calls it again with the chosen id, and that call sends the card.
QCoro::Task<> AccountInfoController::forwardUserCard(std::optional<QString> pickedSessionId) {
  if (!pickedSessionId) {
    const QVariantList targets = forwardTargetMaps();
    if (targets.isEmpty()) {
      deps_.toast(i18n("chat_forward_no_target"), true);
      co_return;
    }
    // The page's picker answers with forwardTo().
    Q_EMIT forwardPickerRequested(targets);
    co_return;
  }
  const int count = sendUserCard(*pickedSessionId);
  if (count > 0)
    deps_.toast(i18nPlural("chat_forward_queued", count).arg(count), false);
  else
    deps_.toast(i18n("chat_forward_failed"), true);
}

// Returns the number of messages handed over, 0 or 1, which forwardUserCard uses to choose its
// toast. It counts the handover to sendChatMessage, not a delivery.
int AccountInfoController::sendUserCard(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (!canForward() || sid.isEmpty()) return 0;
  const UserProfileCardText card = buildUserProfileCard(args_.avatarUrl, displayTitle(), peerType(), args_.peerId);
  if (!card.ok()) return 0;
  deps_.sendChatMessage(sid, card.text, Json::object());
  return 1;
}

void AccountInfoController::openReportPage() {
  if (!canReport()) return;
  const QVariantMap args{{QStringLiteral("target_type"), QStringLiteral("user")},
                         {QStringLiteral("target_user_id"), args_.peerId.trimmed()},
                         {QStringLiteral("target_session_id"), QString()},
                         {QStringLiteral("source_session_id"), args_.sessionId.trimmed()},
                         {QStringLiteral("title"), displayTitle()},
                         {QStringLiteral("subtitle"), accountLine()},
                         {QStringLiteral("avatar_url"), args_.avatarUrl.trimmed()}};
  deps_.navigate(QStringLiteral("/report"), args, {});
}

void AccountInfoController::copyUserId() {
  const QString value = userIdLine();
  // "-" stands for a missing id and must not reach the clipboard.
  if (value == QLatin1String("-")) return;
  deps_.copyToClipboard(value);
  deps_.toast(i18n("chat_copy_success"), false);
}

void AccountInfoController::requestSessionMenu(const QString& sessionId) {
  const std::optional<SessionModel> s = sessions_.findSession(sessionId);
  if (!s) return;
  // The lambda captures nothing and receives its state as parameters. Parameters are copied into
  // the coroutine's frame, whereas captures would live in the temporary lambda, which is destroyed
  // at the end of this statement while the coroutine is still waiting.
  [](AccountInfoController* self, SessionModel session, LivenessGuard alive) -> QCoro::Task<> {
    bool favorite = false;
    const std::optional<QStringList> ids = co_await self->deps_.favoriteIds();
    if (!alive) co_return;
    // If the favourites could not be read, the session counts as not marked and the menu opens all
    // the same.
    favorite = ids && ids->contains(session.session_id);
    Q_EMIT self->sessionMenuReady(session.session_id, session.is_pinned, session.is_muted, favorite);
  }(this, *s, guard());
}

void AccountInfoController::toggleSessionPin(const QString& sessionId, bool pinned) {
  [](AccountInfoController* self, QString sid, bool pin, LivenessGuard alive) -> QCoro::Task<> {
    const bool ok = co_await self->deps_.setSessionPinned(sid, pin);
    // A refused change needs no sync, since the session list still holds the old state.
    if (!alive || !ok) co_return;
    co_await self->deps_.forceSessionSync();
  }(this, sessionId, pinned, guard());
}

void AccountInfoController::toggleSessionMute(const QString& sessionId, bool muted) {
  [](AccountInfoController* self, QString sid, bool mute, LivenessGuard alive) -> QCoro::Task<> {
    const bool ok = co_await self->deps_.setSessionMuted(sid, mute);
    if (!alive || !ok) co_return;
    co_await self->deps_.forceSessionSync();
  }(this, sessionId, muted, guard());
}

void AccountInfoController::toggleSessionFavorite(const QString& sessionId, bool favorite) {
  [](AccountInfoController* self, QString sid, bool fav, LivenessGuard alive) -> QCoro::Task<> {
    co_await self->deps_.setFavorite(sid, fav);
    if (!alive) co_return;
    // Favourites are announced through their own callback; unlike pin and mute, no session sync
    // follows.
    self->deps_.favoritesChanged();
  }(this, sessionId, favorite, guard());
}

// ---------------------------------------------------------------- card

UserProfileCardText buildUserProfileCard(const QString& avatarUrl, const QString& nickname, int peerType,
                                         const QString& userId) {
  // The arguments are checked in the order id, name, type, and the first error is the one
  // reported: id "42" with a blank name gives errorArgument "nickname" whatever the type is. On an
  // error the text stays empty, so callers have to test ok() before they use it.
  UserProfileCardText out;
  const QString id = userId.trimmed();
  const QString name = nickname.trimmed();
  if (id.isEmpty()) {
    out.errorArgument = QStringLiteral("userId");
    out.errorMessage = QStringLiteral("must not be empty");
    return out;
  }
  if (name.isEmpty()) {
    out.errorArgument = QStringLiteral("nickname");
    out.errorMessage = QStringLiteral("must not be empty");
    return out;
  }
  // The type goes through the cards' own reading of peer types, so a value that cards do not
  // accept is reported here before a card is built.
  const std::optional<int> type = cardPeerTypeOf(Json(peerType));
  if (!type) {
    out.errorArgument = QStringLiteral("peerType");
    out.errorMessage = QStringLiteral("must be 1 or 2");
    return out;
  }
  UserProfileCard card;
  card.user_id = id;
  card.nickname = name;
  card.avatar_url = avatarUrl.trimmed();
  card.peer_type = *type;
  const OutgoingCardMessage message = cardMarkdownLink(card);
  out.text = message.content;
  out.extra = message.extra;
  return out;
}

}  // namespace nolu
