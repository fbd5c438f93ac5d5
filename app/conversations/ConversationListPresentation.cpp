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

// ---- names, titles, avatars, members ----

bool ConversationListController::isPrivateRow(const ConversationRow& row) const {
  // Either sign is enough: a row whose key lacks the private prefix still counts as private when
  // its session's type says so.
  return row.key.startsWith(QLatin1String("private:")) || row.session.type == QLatin1String("private");
}

// Gives the user on the other side of a private session, or an empty string while unknown. A user
// id carried by the session is also remembered in peerUserIds_, so that a later copy of the
// session without peer_id still resolves. The map is filled as well by fetchDetailForPeerless and
// resolveEntryPeer.
QString ConversationListController::peerUserIdOf(const SessionModel& session) {
  const QString peer = session.peer_id.trimmed();
  // Peer type 2 is an agent, whose id must not get into a map of users; agent callers read peer_id
  // themselves.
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
  // A title that merely repeats the session id counts as none, and the empty result lets
  // sessionTitleOf go on to the untitled text.
  if (own.isEmpty() || own == session.session_id) return {};
  if (session.peer_type == 2) {
    // Name and title pass through the same preview conversion before they are compared, so markup
    // alone cannot make equal texts look different.
    const QString name = cachedMarkdownPlainPreview(deps_.translations, convCtlNameOrFallback(session), true).trimmed();
    if (own == name) return {};
  }
  return own;
}

// A group uses its own title. A private session is named after its peer: the names on the session
// come first, then displayNames_, then the directory, and only then the session's own title. Not
// const, because a miss fills caches and starts lookups.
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
      // Without any peer id there is no one to look up, so the session's detail is queued and its
      // member list tells who the peer is. A session that has a peer_id but no user, as with an
      // agent, gains nothing from this and is left out.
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
  // An id used as title is skipped at both steps: session "s1" titled "s1" whose display title is
  // also "s1" ends up with its last message, or with the untitled text if that is empty.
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

// Picks one line in a fixed order: streaming reply, draft, last message of an unread session, last
// message of the row's own session. The first source that has text ends the search.
QString ConversationListController::rowPreviewText(const ConversationRow& row) {
  // A reply streaming in any session of the row wins; the latest one first.
  {
    const StreamPreview& preview = deps_.messaging.streams.preview();
    QString best;
    qint64 bestAt = -1;
    // The row's sessions and the local group under its key can overlap; each id is asked for its
    // stream once.
    QSet<QString> seen;
    auto consider = [&](const SessionModel& s) {
      if (seen.contains(s.session_id)) return;
      seen.insert(s.session_id);
      const QString text = preview.liveStreamText(s.session_id);
      if (text.isEmpty()) return;
      const qint64 at = preview.streamTextAtMs(s.session_id);
      // Starting from -1 lets a stream stamped 0 be taken. With streams at 100 and 250 the one at
      // 250 wins; at equal times the one considered later replaces the earlier.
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
  for (const SessionModel* s : rowSessionsMainFirst(row)) {
    // The row's own session is asked first, so its draft hides those of the other sessions. A
    // draft of blanks only is passed over.
    const QString draft = deps_.drafts->draftText(s->session_id).trimmed();
    if (!draft.isEmpty()) return cachedMarkdownPlainPreview(deps_.translations, draft, false);
  }
  QString text = row.session.last_message;
  if (row.unreadCount > 0) {
    // The unread badge may come from another session than the row's own, and the text should
    // belong to it. If A is the row's session with 0 unread and B has 2, B's message is shown.
    // When no listed session has unread messages, the row's own text stays.
    const SessionModel* pick = nullptr;
    for (const SessionModel& s : row.sessions) {
      if (s.unread_count <= 0) continue;
      // Among several unread sessions the one that compareByActivity orders first is kept.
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
  // Expanding mentions walks members and local sessions for each id, so a text without an @ skips
  // it.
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
    // Blank names, repeats and the bare id itself are dropped, so an empty list means that no real
    // name is known.
    if (!name.isEmpty() && name != key && !names.contains(name)) names.append(name);
  };
  if (key.isEmpty()) return names;
  // The order of these sources matters, since mentionDisplayNameOf shows the first name found:
  // cached name, directory, agent name, stored group members, session peers.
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

// Returns nullopt rather than an empty string when no name is known, so the caller can tell the
// two apart.
std::optional<QString> ConversationListController::mentionDisplayNameOf(const QString& id) const {
  const QStringList names = mentionAliasesOf(id);
  if (names.isEmpty()) return std::nullopt;
  return names.first();
}

// Fetches one user's profile into displayNames_ and avatarUrls_. The id is taken by value because
// the coroutine outlives the caller's string. Reads of many tiles may ask for the same user, and
// nameLookupsInFlight_ lets only one request per id run.
QCoro::Task<> ConversationListController::resolveUserName(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty() || nameLookupsInFlight_.contains(id)) co_return;
  ConversationDirectory* dir = directory();
  if (!dir) co_return;
  nameLookupsInFlight_.insert(id);
  auto alive = alive_.guard();
  const QString name = (co_await dir->fetchUserProfile(id)).trimmed();
  if (!alive) co_return;
  // Cleared whether or not a name came back, so a failed lookup can be tried again by a later
  // read.
  nameLookupsInFlight_.remove(id);
  bool changed = false;
  if (!name.isEmpty() && displayNames_.value(id) != name) {
    displayNames_.insert(id, name);
    changed = true;
  }
  // The directory is asked for again, as the pointer taken before the wait may no longer be the
  // current one.
  dir = directory();
  const QString url = dir ? dir->avatarUrlOf(id).trimmed() : QString();
  if (!url.isEmpty() && avatarUrls_.value(id) != url) {
    avatarUrls_.insert(id, url);
    changed = true;
  }
  // An empty or unchanged profile announces nothing, which spares the tiles a refresh with the
  // same content.
  if (changed) bumpNames();
}

// Gives the clock time for today, a weekday name for the days before and month with day for older
// ones. Zero, negative and too large stamps give an empty label.
QString ConversationListController::formatConversationTime(qint64 epochMs) const {
  if (epochMs <= 0 || epochMs > 8'640'000'000'000'000LL) return {};
  const qint64 now = deps_.clock.nowMs();
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime();
  const QDateTime current = QDateTime::fromMSecsSinceEpoch(now).toLocalTime();
  // Counts full spans of 24 hours, not calendar days: 601,200,000 ms (6 days 23 hours) divides to
  // 6 and still gets a weekday, while 604,800,000 ms gives 7 and gets MM/dd.
  const qint64 wholeDays = (now - epochMs) / 86'400'000;
  const QLocale locale;
  // The day check is needed because less than 24 hours can cross midnight: a message from 23:00
  // read at 01:00 has wholeDays 0 but another date, and falls through to the weekday name.
  if (wholeDays == 0 && at.date().day() == current.date().day()) return locale.toString(at, QStringLiteral("HH:mm"));
  if (wholeDays > 6) return locale.toString(at, QStringLiteral("MM/dd"));
  static const char* const kDays[] = {"time_monday", "time_tuesday",  "time_wednesday", "time_thursday",
                                      "time_friday", "time_saturday", "time_sunday"};
  // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the minus one into a table that starts
  // with Monday.
  return i18n(kDays[at.date().dayOfWeek() - 1]);
}

// Groups and the visitor row get an empty url here; group tiles draw their avatars from
// rowMembersOf. For a private row an empty result means not known yet or none, and the needed
// lookup has been started where one is possible.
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
  // resolveUserName stores the avatar along with the name, so one request serves both the title
  // and the picture.
  if (url.isEmpty()) {
    resolveUserName(user);
    return {};
  }
  avatarUrls_.insert(user, url);
  return url;
}

// Returns the stored members as maps for the view. An empty list can also mean that they are still
// being fetched; setSessionMembers then refreshes MembersRole and the view reads again.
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

// The row's own session is asked separately because row.sessions can be empty.
bool ConversationListController::rowHasDraft(const ConversationRow& row) const {
  if (deps_.drafts->hasDraft(row.session.session_id)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this](const SessionModel& s) { return deps_.drafts->hasDraft(s.session_id); });
}

void ConversationListController::draftsChanged() { model_->refreshPresentation(); }

bool ConversationListController::rowHasDelegatedCall(const ConversationRow& row) const {
  if (deps_.hasDelegatedCall(row.session.session_id)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this](const SessionModel& s) { return deps_.hasDelegatedCall(s.session_id); });
}

void ConversationListController::delegatedCallsChanged() { model_->refreshPresentation(); }

// Looks at the row's own session alone, the one toggleFavoriteAt changes, whereas a draft, a
// delegated call or live activity in any session marks the row.
bool ConversationListController::rowIsFavorite(const ConversationRow& row) const {
  return isFavorite(row.session.session_id);
}

bool ConversationListController::rowIsActive(const ConversationRow& row) const {
  const QString me = deps_.currentUserId();
  if (hasLiveActivity(deps_.messaging, row.session.session_id, me)) return true;
  return std::any_of(row.sessions.begin(), row.sessions.end(),
                     [this, &me](const SessionModel& s) { return hasLiveActivity(deps_.messaging, s.session_id, me); });
}

// Builds a member from a detail entry with whatever is known now and starts no lookup. The group
// nickname comes before the person's or agent's general name; a user without any name shows the
// id, an agent the word Agent.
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

// Stores a group's members and refreshes the tiles affected. The store must come before the
// refreshes, since the model's readers take names and avatars from it.
void ConversationListController::setSessionMembers(const QString& sessionId, const QList<MentionMember>& members) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  sessionMembers_.insert(sid, members.mid(0, kMaxGroupMembers));
  // Kept beside the members so that rowMembersOf can notice a later membership change: when the
  // versions differ, it drops both entries and fetches again.
  sessionMemberVersions_.insert(sid, deps_.messaging.events.memberChangeVersion(sid));
  // Tested on the full list, not on the shortened one stored above, so an agent far down a large
  // group still counts.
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
  // Rows that show the group itself were refreshed just before and are left out here.
  model_->refreshRowsWhere([&](const ConversationRow& row) { return !shows(row) && mentions(row); },
                           {ConversationListModel::PreviewRole});
}

// Queues details for the first rows of a list, so that their peers and group members are on the
// way before the tiles ask. Rows whose data is already known are skipped, as are agents, which
// need no peer lookup.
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

// Adds a session to the detail queue unless it is blank, already waiting or there is no service.
// An id refused because the queue is full is not marked as queued, so a later read can ask again.
void ConversationListController::enqueueDetail(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || queuedDetailIds_.contains(sid) || !sessionService()) return;
  if (detailQueue_.size() >= kDetailQueueLimit) return;
  queuedDetailIds_.insert(sid);
  detailQueue_.append(sid);
  drainDetailQueue();
}

// The single worker of the detail queue. A call made while it runs returns at once, and the
// running loop picks up the new id because it tests the queue anew on each turn.
QCoro::Task<> ConversationListController::drainDetailQueue() {
  if (detailQueueRunning_) co_return;
  detailQueueRunning_ = true;
  auto alive = alive_.guard();
  while (!detailQueue_.isEmpty()) {
    const QString sid = detailQueue_.takeFirst();
    const std::optional<SessionModel> s = sessionList().findSession(sid);
    if (!s) {
      // The session has left the list meanwhile; freeing its id lets it be queued again if it
      // comes back.
      queuedDetailIds_.remove(sid);
      continue;
    }
    if (convCtlIsPrivateType(*s)) {
      // Not awaited, unlike the group branch: the fetch proceeds on its own, with
      // detailFetchesInFlight_ guarding against a second one for the same session.
      fetchDetailForPeerless(sid);
    } else {
      co_await refreshGroupMembers(sid);
      if (!alive) co_return;
    }
    queuedDetailIds_.remove(sid);
    if (!detailQueue_.isEmpty()) {
      // Spaces out the requests; the pause is skipped after the last id.
      co_await sleepFor(deps_.clock, kDetailQueuePauseMs);
      if (!alive) co_return;
    }
  }
  detailQueueRunning_ = false;
}

// Handles a detail request answered with access lost or not found: drops what is cached for the
// session, takes it out of the queue and resets its history. Any other code changes nothing and
// gives false, so callers still have to check for success themselves.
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

// Learns the user behind a private session that came without a peer id, from the member list of
// its detail.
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
  // The clean-up above waits too, so the guard is tested once more before the result is used.
  if (!alive || lost || !detail.succeeded()) co_return;
  const Json& data = *detail.data;
  const Json& members = jsonField(data, "members");
  if (readJsonInt(jsonField(data, "session_type")) != 1 || !members.is_array()) co_return;
  const QString me = deps_.currentUserId().trimmed();
  for (const Json& m : members) {
    if (!m.is_object() || readJsonInt(jsonField(m, "member_type")) != 1) continue;
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    // The list includes the signed-in user; the first other person is the peer, and the loop stops
    // there.
    if (id.isEmpty() || id == me) continue;
    peerUserIds_.insert(sid, id);
    bumpNames();
    if (displayNames_.value(id).isEmpty()) resolveUserName(id);
    break;
  }
}

// Fetches a group's detail and stores its members. Does nothing while members are stored or a
// fetch is running, so a forced reload must first remove the sessionMembers_ entry, as
// rowMembersOf does.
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
    // Agents need no user profile, and someone whose avatar the directory already has needs no
    // request. The lookups run one after another.
    if (e.type == 2 || !directory() || !directory()->avatarUrlOf(e.id).trimmed().isEmpty()) continue;
    co_await resolveUserName(e.id);
    if (!alive) co_return;
  }
  QList<MentionMember> members;
  // The whole list is handed over, although only the first entries were looked up:
  // setSessionMembers needs all of it for its agent check and does the shortening itself.
  for (const Entry& e : entries) members.append(memberFromEntry(e.id, e.type, e.nickname));
  setSessionMembers(sid, members);
}

}  // namespace nolu
