/*
 * Drives the install dialog for one client type as a small state machine: check the prerequisites,
 * then either offer a command to copy or ask the controller to install, then probe the agents and
 * call the completion. The work happens in the coroutine run, which outlives neither a cancel nor
 * a restart in effect: each raises the generation, and a run that holds an older number stops
 * touching the dialog. Views follow it through the changed signal.
 */
#include "system/views/CliInstallDialogState.h"

#include "core/i18n/Translations.h"
#include "core/platform/Clipboard.h"
#include "system/connector/SystemTabController.h"

namespace nolu {

CliInstallDialogState::CliInstallDialogState(SystemTabController& controller, const Translations& texts,
                                             Clipboard* clipboard, AgentClientTypeInfo row, Callback<void()> completion,
                                             QObject* parent)
    : QObject(parent),
      controller_(controller),
      texts_(texts),
      clipboard_(clipboard),
      row_(std::move(row)),
      completion_(std::move(completion)) {}

QString CliInstallDialogState::text(const char* key) const { return texts_.text(QString::fromLatin1(key)); }

QString CliInstallDialogState::title() const { return text(textKey("system_cli_install_title")).arg(row_.label); }

QString CliInstallDialogState::statusText() const {
  if (phase_ == Idle) return text(textKey("system_cli_install_ready")).arg(row_.label);
  return status_;
}

// The signal goes out from here, so progress_ and lastCheck_ have to be assigned before the call
// for listeners to read matching values.
void CliInstallDialogState::set(Phase phase, QString status, QString detail) {
  phase_ = phase;
  status_ = std::move(status);
  detail_ = std::move(detail);
  Q_EMIT changed();
}

void CliInstallDialogState::start() {
  ++generation_;
  lastCheck_.reset();
  set(Checking, text(textKey("system_cli_checking")), {});
  run(this, generation_);
}

// This detaches the dialog from a running request; it does not tell the controller to stop one.
void CliInstallDialogState::cancel() {
  ++generation_;
  progress_ = 0;
  lastCheck_.reset();
  set(Idle, {}, {});
}

void CliInstallDialogState::backToIdle() { set(Idle, {}, {}); }

void CliInstallDialogState::copyInstallCommand() {
  const auto it = supportedCliClients().constFind(row_.id);
  // Nothing is copied without a clipboard, or for npm and manual rows, whose Unix command is
  // empty.
  if (clipboard_ && it != supportedCliClients().constEnd() && !it->unixInstallCommand.isEmpty())
    clipboard_->setText(it->unixInstallCommand);
}

QCoro::Task<> CliInstallDialogState::run(QPointer<CliInstallDialogState> dialog, int generation) {
  // Taken before the first suspension, so that they can be used without going through a dialog
  // that may be gone.
  SystemTabController& controller = dialog->controller_;
  const QString typeId = dialog->row_.id;
  // Tested after each co_await. If start made the generation 4 and cancel then made it 5, the run
  // holding 4 ends here; a destroyed dialog makes the QPointer null.
  const auto current = [&] { return dialog && dialog->generation_ == generation; };
  const EnvironmentCheckResult check = co_await controller.checkInstallPrerequisites(typeId);
  if (!current()) co_return;
  dialog->lastCheck_ = check;
  if (!check.ok) {
    dialog->set(PrerequisiteMissing, check.message.value_or(dialog->text(textKey("system_cli_prerequisite_missing"))),
                check.hint.value_or(QString()));
    co_return;
  }
  // A client whose installer is a downloaded script is not installed from
  // here: the user gets the command to read and run themselves.
  const auto supported = supportedCliClients().constFind(typeId);
  if (supported != supportedCliClients().constEnd() && supported->method == InstallMethod::script) {
    dialog->set(CopyCommand, dialog->text(textKey("system_cli_script_note")), supported->unixInstallCommand);
    co_return;
  }
  dialog->progress_ = 0;
  dialog->set(Installing, dialog->text(textKey("system_cli_submitting")), {});
  dialog->set(Installing, dialog->text(textKey("system_cli_installing")).arg(dialog->row_.label), {});
  const bool ok = co_await controller.requestCliInstall(typeId);
  if (!current()) co_return;
  if (!ok) {
    const QString why = controller.errorText();
    // The status line keeps the installing text.
    dialog->set(Error, dialog->status_,
                why.isEmpty() ? dialog->text(textKey("system_cli_install_request_failed")) : why);
    co_return;
  }
  dialog->progress_ = 1.0;
  dialog->set(Done, dialog->text(textKey("system_cli_install_done")), {});
  // Done is already showing during the probe, and a cancel or restart in that time keeps the
  // completion from being called.
  co_await controller.probeAgents(true);
  if (current()) dialog->completion_();
}

}  // namespace nolu
