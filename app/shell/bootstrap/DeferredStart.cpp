#include "shell/bootstrap/DeferredStart.h"

#include "core/DiagnosticLog.h"

#include <QStringList>

namespace nolu {

const QStringList& deferredGroupNames() {
  static const QStringList names{
      QStringLiteral("LinkSafetyService"),
      QStringLiteral("PushRegistrationService"),
      QStringLiteral("NetworkReconnectService"),
      QStringLiteral("FriendQrService"),
      QStringLiteral("GroupQrService"),
      QStringLiteral("QrLoginService"),
      QStringLiteral("EggMarketService"),
      QStringLiteral("UserSettingsService"),
      QStringLiteral("NotificationPrefsService"),
      QStringLiteral("AvatarCropperService"),
      QStringLiteral("InAppNotificationService"),
      QStringLiteral("AppUpdateService"),
      QStringLiteral("DesktopAutoUpdaterService"),
  };
  return names;
}

const QStringList& deferredSequentialNames() {
  static const QStringList names{QStringLiteral("DeepLinkService"), QStringLiteral("PushTapHandler"),
                                 QStringLiteral("OssService")};
  return names;
}

QCoro::Task<> DeferredStart::run(DeferredPlan plan) {
  if (started_) co_return;
  started_ = true;
  diagnosticLog(QStringLiteral("🔄 Deferred init started"));

  std::vector<QCoro::Task<StepOutcome>> group;
  group.reserve(plan.group.size());
  for (const InitStepSpec& step : plan.group) group.push_back(runInitStep(clock_, step));
  co_await waitAllIgnoringErrors(std::move(group));

  for (const InitStepSpec& step : plan.sequential) {
    const StepOutcome outcome = co_await runInitStep(clock_, step);
    if (!outcome.ok) co_return;  // logged by the step; the rest is skipped
  }
  diagnosticLog(QStringLiteral("✅ Deferred init completed"));
}

}  // namespace nolu
