#pragma once

#include "core/wiring/Callback.h"
#include "system/clients/AgentClientTypes.h"
#include "system/shell/EnvironmentChecks.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class Clipboard;
class SystemTabController;
class Translations;

// The install dialog of one agent client's program: the prerequisite check,
// then the connector's installation, each step with its phase, status line,
// progress and detail. Clients installed by a downloaded script are never
// installed from here: the dialog offers the command to copy instead.
class CliInstallDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by SystemViews.cliInstall")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  // The platform has a clipboard: the script's command can be copied.
  Q_PROPERTY(bool canCopy READ canCopy CONSTANT)

 public:
  enum Phase { Idle, Checking, PrerequisiteMissing, Installing, Done, Error, CopyCommand };
  Q_ENUM(Phase)

  // clipboard: null when the platform has none (the command is then only
  // shown, selectable).
  CliInstallDialogState(SystemTabController& controller, const Translations& texts, Clipboard* clipboard,
                        AgentClientTypeInfo row, Callback<void()> completion, QObject* parent = nullptr);

  Phase phase() const { return phase_; }
  QString title() const;
  QString statusText() const;
  double progress() const { return progress_; }
  QString detail() const { return detail_; }
  bool canCopy() const { return clipboard_ != nullptr; }
  int generation() const { return generation_; }

  // Start, re-check and retry.
  Q_INVOKABLE void start();
  Q_INVOKABLE void cancel();
  // Back to idle from an error, keeping the generation.
  Q_INVOKABLE void backToIdle();
  Q_INVOKABLE void copyInstallCommand();

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<> run(QPointer<CliInstallDialogState> dialog, int generation);
  void set(Phase phase, QString status, QString detail);
  QString text(const char* key) const;

  SystemTabController& controller_;
  const Translations& texts_;
  Clipboard* clipboard_;
  AgentClientTypeInfo row_;
  Callback<void()> completion_;
  Phase phase_ = Idle;
  QString status_;
  double progress_ = 0;
  QString detail_;
  int generation_ = 0;
  std::optional<EnvironmentCheckResult> lastCheck_;
};

}  // namespace nolu
