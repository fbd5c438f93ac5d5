/*
 * Turns the connector controller's state into the texts, colour and rows of the status tab, and
 * runs install, start and update as coroutines. The values are worked out from the controller at
 * each read and not kept here; a change of the controller or of the language is passed on as one
 * signal. The three actions share one busy mark: the plain method tests it, the coroutine sets it
 * before its first wait and clears it at the end. The tab can be destroyed during a wait, so the
 * coroutines hold it by a QPointer and test that before touching it again.
 */
#include "system/views/ConnectorStatusTabState.h"

#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "system/connector/ConnectorRules.h"
#include "system/connector/SystemTabController.h"

#include <QPointer>

namespace nolu {

ConnectorStatusTabState::ConnectorStatusTabState(SystemTabController& controller, ToastService& toasts,
                                                 DialogService& dialogs, const Translations& texts, QObject* parent)
    : QObject(parent), controller_(controller), toasts_(toasts), dialogs_(dialogs), texts_(texts) {
  connect(&controller_, &SystemTabController::changed, this, &ConnectorStatusTabState::changed);
  // Texts are translated when read, so a new language must signal a change too, or the card would
  // stay in the old one.
  connect(&texts_, &Translations::changed, this, &ConnectorStatusTabState::changed);
}

QString ConnectorStatusTabState::text(const char* key) const { return texts_.text(QString::fromLatin1(key)); }

// Tests running before installed, as title() does, so that dot and title name the same state.
QColor ConnectorStatusTabState::dotColor() const {
  if (controller_.running()) return QColor::fromRgba(0xFF4CAF50);
  if (controller_.installed()) return QColor::fromRgba(0xFFFF9800);
  return QColor::fromRgba(0xFFF44336);
}

QString ConnectorStatusTabState::title() const {
  if (controller_.running()) return text(textKey("system_status_running"));
  if (controller_.installed()) return text(textKey("system_status_stopped"));
  return text(textKey("system_status_not_installed"));
}

// The rows depend on two separate questions. Running and installed with a known latest version
// gives five rows; stopped with no latest version known gives one.
QVariantList ConnectorStatusTabState::infoRows() const {
  QVariantList rows;
  const auto row = [&rows](const QString& label, const QString& value) {
    rows.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
  };
  if (controller_.running()) {
    row(QStringLiteral("PID"), QString::number(controller_.pid()));
    row(text(textKey("system_uptime")), formatUptime(controller_.uptime()));
    row(text(textKey("system_agent_count")), QString::number(controller_.connectorAgentCount()));
  }
  if (controller_.installed()) {
    const QString installed = controller_.installedVersion();
    // An unknown installed version keeps its row and shows a dash, while an unknown latest version
    // gets no row.
    row(text(textKey("system_installed_version")), installed.isEmpty() ? QStringLiteral("\u2014") : installed);
    if (!controller_.latestVersion().isEmpty())
      row(text(textKey("system_latest_version")), controller_.latestVersion());
  }
  return rows;
}

// A stopped connector has something to offer, install or start; a running one only an update.
bool ConnectorStatusTabState::showActions() const { return !controller_.running() || controller_.isUpdateAvailable(); }

QString ConnectorStatusTabState::primaryAction() const {
  if (!controller_.installed()) return QStringLiteral("install");
  if (!controller_.running()) return QStringLiteral("start");
  return {};
}

bool ConnectorStatusTabState::showUpdate() const { return controller_.installed() && controller_.isUpdateAvailable(); }

bool ConnectorStatusTabState::upgradeQueued() const { return controller_.isUpgradeQueued(); }

QString ConnectorStatusTabState::updateLabel() const {
  return text(textKey("system_update_to")).arg(controller_.latestVersion());
}

QString ConnectorStatusTabState::queuedHint() const {
  return text(textKey("system_upgrade_queued_hint")).arg(controller_.latestVersion());
}

QString ConnectorStatusTabState::errorText() const { return controller_.errorText(); }

// Signals only a real change, so setting the same value twice is harmless.
void ConnectorStatusTabState::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void ConnectorStatusTabState::refresh() { controller_.loadAll(); }

void ConnectorStatusTabState::install() {
  if (!busy_) runInstall(this);
}
void ConnectorStatusTabState::start() {
  if (!busy_) runStart(this);
}
void ConnectorStatusTabState::update() {
  if (!busy_) runUpdate(this);
}

// Asks, installs, then starts. A refusal, or a tab gone while the dialog was open, ends it before
// anything is installed; a tab gone during the installation does not keep the connector from being
// started.
QCoro::Task<> ConnectorStatusTabState::runInstall(QPointer<ConnectorStatusTabState> tab) {
  // Taken out before the first wait, because the tab may be null afterwards while the controller
  // is still needed.
  SystemTabController& controller = tab->controller_;
  // A QCoro task runs at once up to its first wait, so the mark is set before install() returns
  // and a second click finds it.
  tab->setBusy(true);
  // Nothing is installed without the user seeing what will run.
  const bool agreed = co_await tab->dialogs_.showConfirmDialog(
      tab->text(textKey("system_install_connector_confirm")).arg(controller.installCommandLine()),
      tab->text(textKey("system_install_connector")), {}, tab->text(textKey("system_install")));
  // Installed at the user's word, it is started as well.
  if (agreed && tab && co_await controller.installConnector()) co_await controller.startConnector();
  if (tab) tab->setBusy(false);
}

QCoro::Task<> ConnectorStatusTabState::runStart(QPointer<ConnectorStatusTabState> tab) {
  SystemTabController& controller = tab->controller_;
  tab->setBusy(true);
  co_await controller.startConnector();
  if (tab) tab->setBusy(false);
}

QCoro::Task<> ConnectorStatusTabState::runUpdate(QPointer<ConnectorStatusTabState> tab) {
  SystemTabController& controller = tab->controller_;
  ToastService& toasts = tab->toasts_;
  tab->setBusy(true);
  const ConnectorUpgradeOutcome outcome = co_await controller.startUpgrade();
  // With the tab gone there is neither a toast to show nor a busy mark to clear.
  if (!tab) co_return;
  switch (outcome) {
    case ConnectorUpgradeOutcome::queued:
      toasts.show(tab->text(textKey("system_upgrade_queued_toast")), false);
      break;
    case ConnectorUpgradeOutcome::installed:
      toasts.show(tab->text(textKey("system_upgrade_installed_toast")), false);
      break;
    case ConnectorUpgradeOutcome::failed:
      toasts.show(tab->text(textKey("system_upgrade_failed")).arg(controller.errorText()), true);
      break;
  }
  tab->setBusy(false);
}

}  // namespace nolu
