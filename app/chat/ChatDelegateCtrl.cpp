/*
 * Works out the one line of text a chat shows about ongoing activity, and keeps the page's reply
 * limit in step with the session's delegate entry. Nothing is cached here: the page, the agent
 * runs, the streams and the activities are read again on every call, so an answer holds only for
 * the moment it is given. activityText() is the top of the chain; it prefers agent work over
 * people composing and goes through several name sources before it gives up. syncLimit() works
 * apart from that and reports through stateSynced.
 */
#include "chat/ChatDelegateCtrl.h"

#include "im/streams/InboundStreams.h"

#include "chat/ChatNamesCtrl.h"
#include "chat/ChatServices.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
#include "im/window/MessageWindow.h"

#include <algorithm>

namespace nolu {
namespace {

// A text equal to its own key counts as no translation; callers then get an empty string and use
// their own fixed word.
QString delegateDefaultNickname() {
  const QString key = QStringLiteral("profile_default_nickname");
  const QString text = i18n(QStringLiteral("profile_default_nickname"));
  return !text.isEmpty() && text != key ? text : QString();
}

}  // namespace

std::optional<Json> ChatDelegateCtrl::entry() const { return d_.replies.delegateOf(d_.page.sessionId()); }

QString ChatDelegateCtrl::agentId() const {
  const auto e = entry();
  return e ? trimmedText(jsonField(*e, "agent_id")) : QString();
}

// No entry, or a stored value of 0 or less, gives kDefaultLimit: 0 becomes 10, 25 stays 25.
int ChatDelegateCtrl::maxConsecutiveReplies() const {
  const auto e = entry();
  if (!e) return kDefaultLimit;
  const qint64 v = readJsonInt(jsonField(*e, "max_consecutive_replies"));
  return v > 0 ? int(v) : kDefaultLimit;
}

void ChatDelegateCtrl::syncLimit() {
  // Without a delegate, an unsaved edit is dropped and the panel is reported closed.
  if (!entry()) {
    Q_EMIT stateSynced({kDefaultLimit, false, false});
    return;
  }
  const ChatDelegateState now = d_.state();
  // An unsaved edit survives the sync, but its dirty flag is worked out again: with 20 on the page
  // and an entry that now also says 20, dirty turns false.
  if (now.dirty) {
    Q_EMIT stateSynced({now.limit, now.limit != maxConsecutiveReplies(), now.panelOpen});
    return;
  }
  Q_EMIT stateSynced({maxConsecutiveReplies(), false, now.panelOpen});
}

QString ChatDelegateCtrl::delegateAgentName() const {
  const QString id = agentId();
  if (id.isEmpty()) return QString();
  const QString name = d_.page.agentNameOf(id);
  return name.isEmpty() ? QStringLiteral("Agent ") + id : name;
}

QString ChatDelegateCtrl::runAgentId() const {
  const auto state = d_.outputs.stateOf(d_.page.sessionId());
  return state ? trimmedText(jsonField(*state, "agent_id")) : QString();
}

QString ChatDelegateCtrl::agentName(const QString& id) const { return d_.page.agentNameOf(id); }

QString ChatDelegateCtrl::streamingAgent() const {
  InboundStreams& streams = d_.streams;
  auto isStreaming = [&streams](const QString& id) { return streams.streamingMsgIds().contains(id); };
  const MessageModel* last = nullptr;
  for (const MessageModel& m : d_.page.windowMessages()) {
    if (m.sender_type != 2 || m.msg_type != 4 || m.msg_id.trimmed().isEmpty()) continue;
    if (!(m.is_thinking || isStreaming(m.msg_id.trimmed()))) continue;
    // Keeps the newest match whatever order the window is in; on a tie the later one in the list
    // wins.
    if (!last || compareMessageOrder(*last, m) <= 0) last = &m;
  }
  return last ? last->sender_id.trimmed() : QString();
}

// A known name beats a raw id: if the run's agent "a7" has no name but the delegate is called
// "Bo", the result is "Bo", and "a7" shows only when there is no delegate.
QString ChatDelegateCtrl::activeAgentName() const {
  QString id = runAgentId();
  if (id.isEmpty()) id = streamingAgent();
  if (!id.isEmpty()) {
    const QString name = agentName(id);
    if (!name.isEmpty()) return name;
  }
  const QString delegateName = delegateAgentName();
  if (!delegateName.isEmpty()) return delegateName;
  if (!id.isEmpty()) return id;
  const QString fallback = delegateDefaultNickname();
  return fallback.isEmpty() ? QStringLiteral("Agent") : fallback;
}

std::vector<SessionActivity> ChatDelegateCtrl::composingActivities() const {
  std::vector<SessionActivity> out;
  const QString sid = d_.page.sessionId().trimmed();
  if (sid.isEmpty()) return out;
  const qint64 now = d_.clock.nowMs();
  const QString own = d_.page.ownId();
  for (const SessionActivity& a : d_.activity.activitiesOf(sid)) {
    if (!a.active || a.isExpired(now) || a.kind != QLatin1String("composing")) continue;
    // The user's own typing is left out, but an agent with the same id stays. Without an own id
    // nothing can be matched, so nobody is dropped on this ground.
    if (!own.isEmpty() && a.actor_type == QLatin1String("human") && a.actor_id.trimmed() == own) continue;
    out.push_back(a);
  }
  return out;
}

// A name equal to the id counts as no name, so the search moves on. In a group the member name
// comes before the friend list; an empty result tells composerName() to use its fallback.
QString ChatDelegateCtrl::humanName(const QString& userId) const {
  const QString id = userId.trimmed();
  if (id.isEmpty()) return QString();
  ChatNamesCtrl& names = d_.names;
  if (id == d_.page.ownId()) return names.selfDisplayName();
  if (d_.page.isGroup()) {
    if (const Json* m = d_.page.findHumanMember(id)) {
      const QString name = names.memberDisplayName(*m);
      if (!name.isEmpty() && name != id) return name;
    }
  }
  {
    const ChatFriendDirectory* f = &d_.friends;
    const QString display = f->displayNameOf(id).trimmed();
    if (!display.isEmpty()) return display;
    const QString user = f->usernameOf(id).trimmed();
    if (!user.isEmpty()) return user;
  }
  if (!d_.page.isGroup()) {
    const QString name = names.senderDisplayName(false, false, id, 1);
    if (!name.isEmpty() && name != id) return name;
  }
  return QString();
}

QString ChatDelegateCtrl::composerName(const SessionActivity& a) const {
  if (a.actor_type.trimmed().toLower() == QLatin1String("agent")) {
    const QString name = agentName(a.actor_id);
    return name.isEmpty() ? QStringLiteral("Agent") : name;
  }
  const QString name = humanName(a.actor_id);
  if (!name.isEmpty()) return name;
  const QString fallback = delegateDefaultNickname();
  return fallback.isEmpty() ? QStringLiteral("User") : fallback;
}

QString ChatDelegateCtrl::composingText() const {
  const auto list = composingActivities();
  if (list.empty()) return QString();
  if (list.size() == 1) return i18n(QStringLiteral("chat_composing_named")).arg(composerName(list.front()));
  return i18n(QStringLiteral("chat_composing_multi")).arg(list.size());
}

std::optional<QString> ChatDelegateCtrl::activityText() const {
  const bool running = d_.outputs.contains(d_.page.sessionId());
  // contains() also covers a run whose state names no agent; activeAgentName() then looks for
  // another name.
  if (!running && streamingAgent().isEmpty()) {
    if (!isAnyoneComposing()) return std::nullopt;
    const QString text = composingText().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  }
  const QString name = activeAgentName().trimmed();
  return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

}  // namespace nolu
