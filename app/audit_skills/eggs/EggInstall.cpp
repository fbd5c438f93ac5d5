/*
 * Picks the agents an egg can be installed to, labels them, and runs the install request with its
 * retries. Client types are trimmed and lower-cased before an agent is matched. The request loop
 * goes back to the market service as long as the reply asks for an executor and names one not yet
 * tried.
 */
#include "audit_skills/eggs/EggInstall.h"

#include "core/i18n/Translations.h"

#include <QSet>

namespace nolu {
namespace {

const QStringList& skillTypes() {
  static const QStringList types = {QStringLiteral("claude"),   QStringLiteral("codex"),   QStringLiteral("gemini"),
                                    QStringLiteral("qwen"),     QStringLiteral("gantrel"), QStringLiteral("deepseek"),
                                    QStringLiteral("opencode"), QStringLiteral("kiro"),    QStringLiteral("copilot"),
                                    QStringLiteral("kimi")};
  return types;
}

QString typeOf(const EggAgent& a) { return a.clientType.trimmed().toLower(); }

}  // namespace

// The match is exact, so an agent's type has to go through typeOf first.
bool isSkillClientType(const QString& type) { return skillTypes().contains(type); }

QList<EggAgent> eggAgentsOfKind(const QList<EggAgent>& agents, const QString& kind) {
  QList<EggAgent> out;
  for (const EggAgent& a : agents) {
    // Both kinds need provider type 3 and status 1. An unknown kind matches neither test below and
    // gives an empty list.
    if (a.providerType != 3 || a.status != 1) continue;
    const QString type = typeOf(a);
    if (kind == QLatin1String("agent") && a.isMain && (type == u"openclaw" || type == u"hermes")) out << a;
    // Any non-empty type passes here; eggInstallCandidates narrows the result to the skill types.
    if (kind == QLatin1String("skill") && !type.isEmpty()) out << a;
  }
  return out;
}

QList<EggAgent> eggInstallCandidates(const EggItem& egg, const QList<EggAgent>& agents) {
  const QStringList& types = egg.existingAgentClientTypes;
  // An egg that can create an agent wants an executor even if it lists no client types.
  const bool wantsExecutor =
      egg.canCreateAgent || types.contains(QStringLiteral("openclaw")) || types.contains(QStringLiteral("hermes"));
  bool wantsSkill = false;
  for (const QString& t : types) wantsSkill = wantsSkill || isSkillClientType(t);
  QList<EggAgent> out;
  QSet<QString> seen;
  // Keeps the first agent with a given id, so an id that appears twice in the input is offered
  // once.
  auto add = [&](const EggAgent& a) {
    if (seen.contains(a.id)) return;
    seen.insert(a.id);
    out << a;
  };
  if (wantsExecutor)
    for (const EggAgent& a : eggAgentsOfKind(agents, QStringLiteral("agent"))) add(a);
  if (wantsSkill)
    for (const EggAgent& a : eggAgentsOfKind(agents, QStringLiteral("skill")))
      if (isSkillClientType(typeOf(a))) add(a);
  return out;
}

QString eggAgentOptionLabel(const EggAgent& agent) {
  QString name = agent.name.trimmed();
  const QString type = typeOf(agent);
  const QString key = QStringLiteral("ai_agent_client_type_") + type;
  QString label = i18n(key);
  // Getting the key itself back is taken as having no translation, and the raw type is shown. With
  // no type either, the name stands alone, as in "#42" for a nameless agent with id 42.
  if (label == key) label = type;
  if (name.isEmpty()) name = QStringLiteral("#") + agent.id.trimmed();
  return label.isEmpty() ? name : label + QStringLiteral(": ") + name;
}

// The arguments are copies the coroutine owns across its waits, but `market` is a reference and
// must outlive the task. Every attempt sends the same key.
QCoro::Task<ApiResult<EggInstallResult>> requestEggInstall(EggMarketService& market, EggItem egg, QString executorId,
                                                           QString key, QString mode, QString targetId) {
  QSet<QString> tried;
  for (;;) {
    // Recording the id before sending is what ends the loop. If the replies keep naming a and b, a
    // first call without an executor is followed by a, then b, then the failure.
    if (!executorId.trimmed().isEmpty()) tried.insert(executorId.trimmed());
    QCoro::Task<ApiResult<EggInstallResult>> request =
        market.install(egg.id, executorId, key, mode, targetId, egg.version);
    ApiResult<EggInstallResult> r = co_await std::move(request);
    // Failures and any other status go straight back to the caller; `data` is read only once the
    // reply is known to be ok.
    if (!r.ok || r.data->status.trimmed().toLower() != u"choose_executor") co_return r;
    QString next;
    for (const QString& candidate : r.data->candidates)
      if (const QString id = candidate.trimmed(); !id.isEmpty() && !tried.contains(id)) {
        next = id;
        break;
      }
    if (next.isEmpty())
      co_return ApiResult<EggInstallResult>::failure(kApiCodeNoBusinessCode, r.statusCode,
                                                     i18n("eggs_pond_install_choose_executor_missing"));
    executorId = next;
  }
}

}  // namespace nolu
