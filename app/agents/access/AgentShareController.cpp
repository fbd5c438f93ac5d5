/*
 * Keeps the list of users an agent is shared with and sends grants and revocations. shares_ is
 * written only by load; change sends one request and, if it succeeds, runs load again to pick up
 * the result. Names and avatars are looked up through the friend callbacks each time rows or
 * candidates are built. busy_ and loading_ are separate, so the list can be read while a change is
 * pending.
 */
#include "agents/access/AgentShareController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

#include <QSet>

namespace nolu {

QString shareCandidateName(const ShareFriend& f) {
  const QString remark = f.remarkName.trimmed();
  if (!remark.isEmpty()) return remark;
  const QString nick = f.nickname.trimmed();
  if (!nick.isEmpty()) return nick;
  return f.userId;
}

QString letterOf(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("?");
  // A whole character, also outside the basic plane.
  return name.at(0).isHighSurrogate() && name.size() > 1 ? name.left(2) : name.left(1);
}

namespace {

QVariantMap personRow(const QString& userId, const QString& name, const QString& avatarUrl) {
  return {{QStringLiteral("userId"), userId},
          {QStringLiteral("name"), name},
          {QStringLiteral("avatarUrl"), avatarUrl},
          {QStringLiteral("letter"), letterOf(name)}};
}

}  // namespace

AgentShareController::AgentShareController(AgentShareDeps deps, QString agentId, QString agentName, QObject* parent)
    : PageController(deps.clock, parent),
      deps_(std::move(deps)),
      agentId_(std::move(agentId)),
      agentName_(std::move(agentName)) {}

void AgentShareController::onInit() { load(); }

QVariantList AgentShareController::rows() const {
  QVariantList out;
  for (const QString& id : shares_) {
    const QString name = deps_.friends.displayNameOf(id).value_or(QString()).trimmed();
    const QString avatar = deps_.friends.avatarUrlOf(id).value_or(QString()).trimmed();
    out.append(personRow(id, name.isEmpty() ? id : name, avatar));
  }
  return out;
}

QVariantList AgentShareController::candidates() const {
  QVariantList out;
  const QSet<QString> shared(shares_.cbegin(), shares_.cend());
  for (const ShareFriend& f : deps_.friends.friends())
    if (!shared.contains(f.userId)) out.append(personRow(f.userId, shareCandidateName(f), f.avatarUrl.trimmed()));
  return out;
}

QCoro::Task<> AgentShareController::load() {
  const LivenessGuard alive = guard();
  // Each load takes a number, and only the newest one started may publish. If load 1 returns after
  // load 2 began, loads_ is 2 and load 1 leaves without touching the list or loading_, which load
  // 2 clears.
  const int mine = ++loads_;
  loading_ = true;
  Q_EMIT stateChanged();
  const std::optional<QStringList> ids = co_await deps_.service.listAgentShares(agentId_);
  if (!alive) co_return;
  if (ids && !ids->isEmpty()) {
    // Awaited before the list is published, as rows() falls back to the bare id for a person
    // without a name.
    co_await deps_.friends.prefetchProfiles(*ids);
    if (!alive) co_return;
  }
  // The last load to finish decides, as the server's list may have moved.
  if (mine != loads_) co_return;
  loading_ = false;
  loadFailed_ = !ids.has_value();
  // Compared before shares_ is overwritten. A failed read gives no list, so the old rows stay and
  // loadFailed_ alone tells of it.
  const bool changed = ids && *ids != shares_;
  if (ids) shares_ = *ids;
  Q_EMIT stateChanged();
  if (changed) Q_EMIT rowsChanged();
}

QCoro::Task<> AgentShareController::grant(QString userId) { return change(std::move(userId), true); }

QCoro::Task<> AgentShareController::revoke(QString userId) { return change(std::move(userId), false); }

QCoro::Task<> AgentShareController::change(QString userId, bool share) {
  // One change at a time: a second grant or revoke is dropped, not queued.
  if (busy_) co_return;
  const LivenessGuard alive = guard();
  busy_ = true;
  Q_EMIT stateChanged();
  const bool ok = share ? co_await deps_.service.shareAgentTo(agentId_, userId)
                        : co_await deps_.service.revokeAgentShare(agentId_, userId);
  if (!alive) co_return;
  busy_ = false;
  Q_EMIT stateChanged();
  if (ok) {
    co_await load();
  } else {
    deps_.toast(deps_.texts.text(QLatin1String(share ? textKey("ai_agent_share_grant_failed")
                                                     : textKey("ai_agent_share_revoke_failed"))),
                true);
  }
}

}  // namespace nolu
