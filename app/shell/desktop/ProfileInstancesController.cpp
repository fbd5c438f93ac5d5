/*
 * Backs the desktop settings panel with two switches and a list of profiles. Completion of the QML
 * component looks up the services, copies their state into cached fields and starts the first
 * listing. After that the setters change the cache first and then pass the value on, while opening
 * a profile ends in a new listing. The coroutines can outlive the panel, so a liveness guard is
 * tested after a wait before members are touched.
 */
#include "shell/desktop/ProfileInstancesController.h"

#include "core/Clock.h"
#include "core/Container.h"
#include "core/desktop/DesktopWindowService.h"
#include "core/desktop/LaunchAtStartupService.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

#include <QVariantMap>

namespace nolu {
namespace {

template <class T>
T* registered(Container& c) {
  return c.isRegistered<T>() ? c.find<T>() : nullptr;
}

// How long a new profile's process is given before the list looks for it.
constexpr qint64 kNewInstanceSettleMs = 1000;

}  // namespace

ProfileInstancesController::ProfileInstancesController(QObject* parent) : QObject(parent) {}

void ProfileInstancesController::componentComplete() {
  Container& c = Container::app();
  window_ = registered<DesktopWindowService>(c);
  launch_ = registered<LaunchAtStartupService>(c);
  // Written straight to the fields, since the setters would send the services' own values back to
  // them. Without a service the defaults stay: close to tray on, launch at login off.
  if (window_) closeToTray_ = window_->closeToTray();
  if (launch_) autoStart_ = launch_->enabled();
  Q_EMIT closeToTrayChanged();
  Q_EMIT autoStartChanged();
  loadProfiles();
}

void ProfileInstancesController::setCloseToTray(bool on) {
  if (on == closeToTray_) return;
  closeToTray_ = on;
  Q_EMIT closeToTrayChanged();
  if (window_) window_->setCloseToTray(on);
  if (PreferenceStore* prefs = Platform::app().get<PreferenceStore>(); prefs && prefs->isAvailable())
    prefs->setBool(QString::fromLatin1(DesktopWindowService::kCloseToTrayKey), on);
}

void ProfileInstancesController::setAutoStart(bool on) {
  if (on == autoStart_) return;
  autoStart_ = on;
  Q_EMIT autoStartChanged();
  // A refused change is logged by the service; the switch stays where the
  // user put it.
  if (launch_) launch_->setEnabled(on);
}

QCoro::Task<> ProfileInstancesController::reload() {
  const auto alive = alive_.guard();
  // If listing 1 finishes after listing 2 has started, it finds the counter at 2 and drops its
  // rows. The guard is tested before the counter because the counter is itself a member.
  const quint64 generation = ++generation_;
  const std::vector<ProfileInstanceInfo> list = co_await listProfileInstances();
  if (!alive || generation != generation_) co_return;
  QVariantList rows;
  for (const ProfileInstanceInfo& info : list) {
    rows.append(QVariantMap{{QStringLiteral("name"), info.name},
                            {QStringLiteral("displayName"), info.displayName.value_or(QString()).trimmed()},
                            {QStringLiteral("isCurrent"), info.isCurrent},
                            {QStringLiteral("isRunning"), info.isRunning}});
  }
  instances_ = std::move(rows);
  loaded_ = true;
  Q_EMIT instancesChanged();
}

void ProfileInstancesController::loadProfiles() {
  // Letting go of the task does not cancel it; the listing runs on and reports through
  // instancesChanged.
  QCoro::Task<> run = reload();
  Q_UNUSED(run);
}

void ProfileInstancesController::openInstance(const QString& name) {
  // The lambda captures nothing and takes its values as parameters: these are copied into the
  // coroutine frame, while captures would die with the temporary lambda at the first suspension.
  [](ProfileInstancesController* self, QString name, LivenessGuard alive) -> QCoro::Task<> {
    co_await openProfileInstance(name, self->spawn_);
    if (alive) self->loadProfiles();
  }(this, name, alive_.guard());
}

void ProfileInstancesController::openNewInstance() {
  [](ProfileInstancesController* self, LivenessGuard alive) -> QCoro::Task<> {
    const std::optional<QString> started = co_await openNewProfileInstance(self->spawn_);
    if (!alive || !started) co_return;
    co_await sleepFor(Clock::app(), kNewInstanceSettleMs);
    if (alive) self->loadProfiles();
  }(this, alive_.guard());
}

}  // namespace nolu
