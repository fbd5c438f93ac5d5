/*
 * Loads one group's detail and turns its members into rows for the page. onInit takes the id and
 * title from the route, connects to the friend service and agent directory, and starts load, which
 * fetches the detail, keeps the raw members and then fills the profile cache. rebuild derives the
 * rows from those members with buildEntry, and runs again whenever friends, profiles or agents
 * change. The mosaic and the profile navigation read the finished rows, so they show the same
 * names as the list. One signal, changed, covers all properties.
 */
#include "social/groups/GroupInfoController.h"

#include "chat/ChatServices.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/views/AvatarRules.h"
#include "sessions/rest/SessionRestResults.h"
#include "social/friends/FriendService.h"

namespace nolu {
namespace {

// The route argument wins over the query; a missing or blank argument counts as absent. With the
// argument " " and the query "42" the result is "42".
QString routeValue(const QVariantMap& arguments, const QVariantMap& query, const char* key) {
  const QString k = QLatin1String(key);
  const QString a = arguments.value(k).toString().trimmed();
  return a.isEmpty() ? query.value(k).toString().trimmed() : a;
}

}  // namespace

QList<GroupInfoMember> parseGroupInfoMembers(const Json& members) {
  QList<GroupInfoMember> out;
  if (!members.is_array()) return out;
  for (const Json& m : members) {
    if (!m.is_object()) continue;
    GroupInfoMember g;
    g.memberId = trimmedText(jsonField(m, "member_id"));
    if (g.memberId.isEmpty()) continue;
    // A missing or unreadable type becomes 0. Such a member is named along the person path in
    // buildEntry, but openMemberProfile accepts only type 1.
    g.memberType = int(readJsonIntOr(jsonField(m, "member_type"), 0));
    g.role = int(readJsonIntOr(jsonField(m, "role"), 0));
    g.nickname = outsideNameText(jsonField(m, "nickname"));
    out.append(g);
  }
  return out;
}

// friends_ and agents_ are read from deps_ after it has been moved into place, so deps_ must stay
// declared before them. As QPointers they turn null when their object is destroyed, hence the null
// checks throughout.
GroupInfoController::GroupInfoController(GroupInfoDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), friends_(&deps_.friends.get()), agents_(&deps_.agents.get()) {}

// Call it once per controller: each call would add the connections again and rebuild would run
// several times per signal.
void GroupInfoController::onInit(const QVariantMap& arguments, const QVariantMap& query) {
  sessionId_ = routeValue(arguments, query, "session_id");
  title_ = routeValue(arguments, query, "title");
  // A provisional title for the time before the answer; load replaces it when the detail names the
  // group.
  if (title_.isEmpty()) title_ = deps_.sessionTitle(sessionId_).trimmed();
  // Names follow the friend list and the agents while the page is open.
  if (friends_) {
    connect(friends_, &FriendService::friendsChanged, this, &GroupInfoController::rebuild);
    connect(friends_, &FriendService::profileVersionChanged, this, &GroupInfoController::rebuild);
  }
  if (agents_) {
    connect(agents_, &ChatAgentDirectory::ownAgentsChanged, this, &GroupInfoController::rebuild);
    connect(agents_, &ChatAgentDirectory::sharedAgentsChanged, this, &GroupInfoController::rebuild);
  }
  Q_EMIT changed();
  load();
}

QCoro::Task<> GroupInfoController::load() {
  // loading_ also works as the gate against a second run, so a retry during a load does nothing.
  // Every exit below that leaves the controller alive must therefore clear it, or later retries
  // would be ignored.
  if (loading_) co_return;
  if (sessionId_.isEmpty()) {
    error_ = i18n("session_error_session_id_required");
    Q_EMIT changed();
    co_return;
  }
  auto alive = alive_.guard();
  loading_ = true;
  error_.clear();
  Q_EMIT changed();
  const SessionDetailResult detail = co_await deps_.fetchDetail(sessionId_);
  // The page can close while the request runs; past this point members may be touched only if the
  // controller still exists. The same check is needed after the second await.
  if (!alive) co_return;
  if (!detail.data || detail.code != 0) {
    loading_ = false;
    error_ = detail.message.trimmed().isEmpty() ? i18n("common_unknown_error") : detail.message.trimmed();
    Q_EMIT changed();
    co_return;
  }
  const Json& d = *detail.data;
  // Only a detail of type 2 is shown as a group; a missing type reads as 0 and ends in the error
  // as well.
  if (readJsonIntOr(jsonField(d, "session_type"), 0) != 2) {
    loading_ = false;
    error_ = i18n("common_error");
    Q_EMIT changed();
    co_return;
  }
  QString name = trimmedText(jsonField(d, "group_name"));
  if (name.isEmpty()) name = trimmedText(jsonField(d, "title"));
  if (!name.isEmpty()) title_ = name;
  // Stored while loading_ is still true: rebuild lets non-empty members through, so rows can
  // already appear as profiles arrive during the prefetch below.
  members_ = parseGroupInfoMembers(jsonField(d, "members"));
  QStringList people;
  bool anyAgent = false;
  for (const GroupInfoMember& m : members_) {
    if (m.memberType == 2)
      anyAgent = true;
    else
      people << m.memberId;
  }
  // Agents are requested only when both lists are empty, and the result is not awaited; the rows
  // take up the names through the agent signals connected in onInit.
  if (anyAgent && agents_ && agents_->ownAgents().isEmpty() && agents_->sharedAgents().isEmpty()) agents_->loadAgents();
  if (friends_ && !people.isEmpty()) co_await friends_->prefetchProfiles(people);
  if (!alive) co_return;
  // Cleared before rebuild, which returns without a signal while loading with no members. In the
  // other order an empty group would keep showing as loading.
  loading_ = false;
  rebuild();
}

QVariantMap GroupInfoController::buildEntry(const GroupInfoMember& m) const {
  QString name, username, avatar;
  bool isMe = false, isFriend = false;
  if (m.memberType == 2) {
    name = m.nickname;
    if (agents_) {
      // The nickname from the group goes first; the agent's own name only fills a gap. Agent ids
      // are trimmed because the member ids were trimmed when parsed.
      for (const QList<AgentModel>& list : {agents_->ownAgents(), agents_->sharedAgents()})
        for (const AgentModel& a : list)
          if (a.id.trimmed() == m.memberId) {
            if (name.isEmpty()) name = a.agent_name.trimmed();
            avatar = a.profile.avatar_url.trimmed();
          }
    }
    if (name.isEmpty()) name = QStringLiteral("Agent");
  } else {
    const QString me = deps_.myId().trimmed();
    // An empty own id matches nobody, so no row is marked as me while the user is unknown.
    isMe = !me.isEmpty() && me == m.memberId;
    if (isMe) {
      username = deps_.myUsername().trimmed();
      name = !m.nickname.isEmpty() ? m.nickname : deps_.myNickname().trimmed();
      if (name.isEmpty()) name = username;
      avatar = deps_.myAvatarUrl().trimmed();
    } else if (friends_) {
      // The nickname set in the group outranks the name this user knows the friend by, while
      // username and avatar come from the directory.
      name = !m.nickname.isEmpty() ? m.nickname : friends_->displayNameOf(m.memberId).value_or(QString()).trimmed();
      username = friends_->userNameOf(m.memberId).value_or(QString()).trimmed();
      avatar = friends_->avatarUrlOf(m.memberId).value_or(QString()).trimmed();
    } else {
      name = m.nickname;
    }
    isFriend = friends_ && friends_->isFriend(m.memberId);
  }
  // The last resort, so that a row has a name even before its profile arrives; a later rebuild
  // replaces the id.
  if (name.isEmpty()) name = m.memberId;
  // A person with username "ann" gets "@ann", one of type 1 without a username gets the bare id,
  // and an agent, whose username stays empty, gets "AI".
  const QString subtitle = !username.isEmpty() ? QStringLiteral("@") + username
                           : m.memberType == 1 ? m.memberId
                                               : QStringLiteral("AI");
  return {{QStringLiteral("memberId"), m.memberId}, {QStringLiteral("memberType"), m.memberType},
          {QStringLiteral("role"), m.role},         {QStringLiteral("name"), name},
          {QStringLiteral("username"), username},   {QStringLiteral("avatarUrl"), avatar},
          {QStringLiteral("isFriend"), isFriend},   {QStringLiteral("isMe"), isMe},
          {QStringLiteral("subtitle"), subtitle}};
}

void GroupInfoController::rebuild() {
  // During a first load there is nothing to show yet, so early friend or agent signals are
  // ignored. On a reload the earlier members remain and their rows are still refreshed.
  if (loading_ && members_.isEmpty()) return;
  QVariantList rows;
  for (const GroupInfoMember& m : members_) rows.append(buildEntry(m));
  rows_ = std::move(rows);
  Q_EMIT changed();
}

QVariantList GroupInfoController::avatarMembers() const {
  QVariantList out;
  // The explicit qsizetype makes std::min compare one type, whatever integer type the limit has.
  for (qsizetype i = 0; i < std::min<qsizetype>(rows_.size(), kAvatarMaxMembers); ++i) {
    const QVariantMap row = rows_.at(i).toMap();
    out.append(QVariantMap{{QStringLiteral("member_id"), row.value(QStringLiteral("memberId"))},
                           {QStringLiteral("member_type"), row.value(QStringLiteral("memberType"))},
                           {QStringLiteral("display_name"), row.value(QStringLiteral("name"))},
                           {QStringLiteral("avatar_url"), row.value(QStringLiteral("avatarUrl"))}});
  }
  return out;
}

void GroupInfoController::openMemberProfile(int index) {
  // The index comes from QML and may be stale after a rebuild, so one out of range is ignored.
  if (index < 0 || index >= rows_.size()) return;
  const QVariantMap row = rows_.at(index).toMap();
  const QString id = row.value(QStringLiteral("memberId")).toString().trimmed();
  if (row.value(QStringLiteral("memberType")).toInt() != 1 || id.isEmpty()) return;
  const QString name = row.value(QStringLiteral("name")).toString();
  // The id and type go into both maps, so the target can be identified from the query alone; names
  // and avatar travel only as arguments.
  deps_.navigate(QStringLiteral("/account-info"),
                 {{QStringLiteral("peer_id"), id},
                  {QStringLiteral("peer_type"), QStringLiteral("1")},
                  {QStringLiteral("nickname"), name},
                  {QStringLiteral("username"), row.value(QStringLiteral("username"))},
                  {QStringLiteral("avatar_url"), row.value(QStringLiteral("avatarUrl"))},
                  {QStringLiteral("title"), name}},
                 {{QStringLiteral("peer_id"), id}, {QStringLiteral("peer_type"), QStringLiteral("1")}});
}

}  // namespace nolu
