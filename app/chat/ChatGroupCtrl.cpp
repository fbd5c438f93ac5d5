/*
 * Reads the session detail from the server and passes it on as signals, and carries out the exit
 * when the user has lost the group. refreshSessionDetail() keeps no result itself: it sorts the
 * reply into lost access, failure, private chat or group and emits accordingly, with member lists
 * prepared by buildGroupMemberMaps(). leaveLostGroup() shares leaving_ and lostWhileLeaving_ with
 * leaveGroup(), so that a loss announced during the user's own leave is not handled twice. Both
 * coroutines test the page's guard after waiting, as the chat can close meanwhile.
 */
#include "chat/ChatGroupCtrl.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/routes/RouteArguments.h"
#include "im/inbound/SessionEvents.h"
#include "im/sessionlist/SessionList.h"
#include "sessions/rest/SessionService.h"

#include <QHash>
#include <QRegularExpression>

namespace nolu {

QString normaliseSpaces(const QString& text) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QStringList parts;
  for (const QString& p : text.split(spaces)) {
    if (!p.trimmed().isEmpty()) parts.append(p.trimmed());
  }
  return parts.join(QLatin1Char(' '));
}

// Two passes, since a nickname is known to be shared only after the whole list was read. With the
// title "Team", two members called "Team" both lose the nickname, a single "Team" keeps it, and
// two called "Ann" keep theirs. The comparison uses the normalised form, while the output keeps
// the inner spacing.
std::vector<Json> buildGroupMemberMaps(const Json& members, const QSet<QString>& titleNames) {
  std::vector<Json> out;
  if (!members.is_array()) return out;
  QHash<QString, int> nicknameCounts;
  for (const Json& m : members) {
    if (!m.is_object()) continue;
    const QString n = normaliseSpaces(jsonTextOrEmpty(jsonField(m, "nickname")));
    if (!n.isEmpty()) nicknameCounts[n] += 1;
  }
  for (const Json& m : members) {
    if (!m.is_object()) continue;
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (id.isEmpty()) continue;
    QString nickname = jsonTextOrEmpty(jsonField(m, "nickname")).trimmed();
    const QString normalised = normaliseSpaces(nickname);
    if (normalised.isEmpty() || (nicknameCounts.value(normalised) > 1 && titleNames.contains(normalised)))
      nickname.clear();
    Json map = Json::object();
    map["member_id"] = id.toStdString();
    map["member_type"] = readJsonInt(jsonField(m, "member_type"));
    map["role"] = readJsonInt(jsonField(m, "role"));
    map["last_read_msg_id"] = jsonTextOrEmpty(jsonField(m, "last_read_msg_id")).trimmed().toStdString();
    map["agent_receive_mode"] = readJsonInt(jsonField(m, "agent_receive_mode"));
    map["agent_receive_backlog_count"] = readJsonInt(jsonField(m, "agent_receive_backlog_count"));
    map["agent_receive_editable"] = readJsonBool(jsonField(m, "agent_receive_editable"));
    map["is_speak_muted"] = readJsonBool(jsonField(m, "is_speak_muted"));
    map["can_speak_when_all_muted"] = readJsonBool(jsonField(m, "can_speak_when_all_muted"));
    map["nickname"] = nickname.toStdString();
    map["group_nickname"] = jsonTextOrEmpty(jsonField(m, "group_nickname")).trimmed().toStdString();
    out.push_back(std::move(map));
  }
  return out;
}

QCoro::Task<> ChatGroupCtrl::refreshSessionDetail(bool force) {
  const QString sid = d_.page.sessionId().trimmed();
  // force reads the detail even when the page does not count as a group.
  if (sid.isEmpty() || (!d_.page.isGroup() && !force)) co_return;
  SessionService* sessions = &d_.sessionService;
  auto alive = d_.page.guard();
  const SessionDetailResult result = co_await sessions->fetchSessionDetail(sid);
  if (!alive) co_return;
  // Only the server's own business codes say the user lost the group; the
  // session service never turns a bare HTTP 403/404 into them.
  if (d_.page.isGroup() && result.accessLost()) {
    co_await leaveLostGroup();
    co_return;
  }
  // A failed fetch emits no groupDetailRead, so nothing here replaces known group fields with
  // zeros.
  if (!result.succeeded()) {
    Q_EMIT visitorDetailRead(std::nullopt);
    co_return;
  }
  const Json& data = *result.data;
  Q_EMIT visitorDetailRead(data);
  const qint64 type = readJsonInt(jsonField(data, "session_type"));
  if (type == 1) {
    Q_EMIT turnedPrivate();
    co_return;
  }
  if (type != 2) co_return;
  ChatGroupDetail detail{int(readJsonInt(jsonField(data, "member_count"))),
                         readJsonBool(jsonField(data, "all_members_muted")),
                         readJsonBool(jsonField(data, "allow_member_invite")),
                         int(readJsonInt(jsonField(data, "member_invite_threshold"))), std::nullopt};
  const Json& members = jsonField(data, "members");
  // An absent list leaves members unset, while an empty array gives an empty list; receivers can
  // tell the two apart.
  if (members.is_array()) {
    QSet<QString> titles;
    auto addTitle = [&](const QString& t) {
      const QString n = normaliseSpaces(t);
      if (!n.isEmpty()) titles.insert(n);
    };
    const QString routeTitle = d_.page.routeTitle();
    addTitle(jsonTextOrEmpty(jsonField(data, "title")));
    addTitle(routeTitle);
    addTitle(d_.sessions.sessionDisplayTitle(sid, routeTitle));
    detail.members = buildGroupMemberMaps(members, titles);
  }
  Q_EMIT groupDetailRead(detail);
}

// 0 means no role: no group, no own id, or the user is not in the loaded member list.
int ChatGroupCtrl::myRole() const {
  const QString own = d_.page.ownId();
  if (!d_.page.isGroup() || own.isEmpty()) return 0;
  const Json* m = d_.page.findHumanMember(own);
  return m ? int(readJsonInt(jsonField(*m, "role"))) : 0;
}

QCoro::Task<> ChatGroupCtrl::leaveLostGroup() {
  if (d_.lostGroupHandled()) co_return;
  // The server tells every member of a leave, the one leaving too, often
  // before it answers the leave itself: that answer decides.
  if (leaving_) {
    lostWhileLeaving_ = true;
    co_return;
  }
  // Counted before the signal, so a directly connected slot that reads leaveCount() sees this exit
  // included.
  ++leaveCount_;
  Q_EMIT lostGroup();
  const QString sid = d_.page.sessionId();
  auto alive = d_.page.guard();
  SessionEvents& events = d_.events;
  const QString reason = events.sessionGoneReason(sid);
  co_await events.markSessionRevoked(sid);
  if (!alive) co_return;
  d_.showToast(reason == QLatin1String("group_banned") ? i18n(QStringLiteral("chat_group_banned"))
                                                       : i18n(QStringLiteral("chat_removed_from_group")),
               false);
  ChatNavigation& nav = d_.navigation;
  const QString route = nav.currentRoute();
  // Goes back one page only if the chat is on top with something beneath it. A user who has moved
  // on to a home tab stays there; any other route restarts at /home.
  if (routePathOf(route) == QLatin1String("/chat") && nav.canPop()) {
    nav.pop();
    co_return;
  }
  if (!nav.isHomeTabRoute(routePathOf(route))) nav.resetTo(QStringLiteral("/home"));
}

}  // namespace nolu
