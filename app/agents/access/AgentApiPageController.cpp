/*
 * Keeps the target of an agent page (id, name, provider type) along with its loading and busy
 * flags. The route's arguments fill the target first; resolveTarget() then asks the service when
 * the provider type is still 0, so readRouteArguments() has to run before it.
 */
#include "agents/access/AgentApiPageController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

#include <cmath>

namespace nolu {

// Reads 3, 3.9 and " 3 " as 3, while "3.9", a bool or an invalid variant gives 0, which
// resolveTarget() takes as unknown.
int lenientProviderType(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      return int(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      return std::isfinite(d) ? int(std::trunc(d)) : 0;
    }
    case QMetaType::QString: {
      bool ok = false;
      const int n = value.toString().trimmed().toInt(&ok, 10);
      return ok ? n : 0;
    }
    default:
      return 0;
  }
}

// The base is built before deps_, so deps.clock is read before the move.
AgentApiPageController::AgentApiPageController(AgentAccessPageDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

void AgentApiPageController::readRouteArguments() {
  const QVariantMap args = deps_.arguments.toMap();
  agentId_ = args.value(QStringLiteral("agent_id")).toString().trimmed();
  agentName_ = args.value(QStringLiteral("agent_name")).toString().trimmed();
  providerType_ = lenientProviderType(args.value(QStringLiteral("provider_type")));
  Q_EMIT targetChanged();
}

QCoro::Task<> AgentApiPageController::resolveTarget() {
  if (agentId_.isEmpty() || providerType_ != 0) co_return;
  const LivenessGuard alive = guard();
  resolving_ = true;
  Q_EMIT targetChanged();
  const std::optional<AgentModel> agent = co_await deps_.service.getAgent(agentId_);
  // The page may be destroyed during the request, so no member is touched before this check.
  if (!alive) co_return;
  resolving_ = false;
  // Without an agent the type stays 0 and isAgentApi() stays false; a name given by the route wins
  // over the server's.
  if (agent) {
    providerType_ = int(agent->provider_type);
    if (agentName_.isEmpty()) agentName_ = agent->agent_name;
  }
  Q_EMIT targetChanged();
}

void AgentApiPageController::openWith(const char* invalidKey, std::function<QCoro::Task<>()> load) {
  readRouteArguments();
  if (agentId_.isEmpty()) {
    toast(text(invalidKey), true);
    closePage();
  }
  // QCoro tasks start at once, so the dropped task runs on by itself.
  load();
}

void AgentApiPageController::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
}

void AgentApiPageController::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void AgentApiPageController::toast(const QString& text, bool error) const { deps_.toast(text, error); }

QString AgentApiPageController::text(const char* key) const { return deps_.texts.text(QLatin1String(key)); }

void AgentApiPageController::closePage(const QVariant& result) const { deps_.close(result); }

}  // namespace nolu
