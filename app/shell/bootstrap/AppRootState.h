#pragma once

#include "core/Liveness.h"
#include "core/bootstrap/BootstrapPlan.h"
#include "core/bootstrap/BootstrapResult.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace nolu {

// The root view's state: runs the bootstrap and publishes loading / error /
// result. The root view shows the start-up screen until `ready`, then the
// application on `initialRoute`.
class AppRootState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppRoot)
  QML_SINGLETON
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY changed)
  Q_PROPERTY(QString savedLocale READ savedLocale NOTIFY changed)

 public:
  // QML: the current shell's instance (C++-owned).
  static AppRootState* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  // `quit` ends the program (the root view's Ctrl+Q). `holdLeave` is asked
  // before the window closes or the program quits: true when unsaved work
  // holds it there; it then calls its argument once the user let it go.
  using HoldLeave = std::function<bool(std::function<void()> proceed)>;
  AppRootState(BootstrapPlan plan, std::function<void()> quit, HoldLeave holdLeave, QObject* parent = nullptr);

  // The init hook: starts the bootstrap (not awaited).
  void start() { runBootstrap(); }

  // Runs the bootstrap and publishes its outcome; also the retry action.
  // Ignored while a run is in progress.
  Q_INVOKABLE void runBootstrap();
  Q_INVOKABLE void quit();
  // The window is closing: true when unsaved work holds it open; then
  // closeReleased follows once the user let that work go.
  Q_INVOKABLE bool holdClose();

  bool loading() const { return loading_; }
  QString errorText() const { return error_.value_or(QString()); }
  // An error text of only blanks shows no failure.
  bool hasError() const { return error_ && !error_->trimmed().isEmpty(); }
  bool canRetry() const { return !loading_; }
  bool ready() const { return !loading_ && result_.has_value(); }
  // The start decision: the result's route, else by the signed-in state.
  QString initialRoute() const;
  QString savedLocale() const { return result_ && result_->savedLocale ? *result_->savedLocale : QString(); }
  const std::optional<BootstrapResult>& result() const { return result_; }

 Q_SIGNALS:
  void changed();
  void finished(bool ok);
  void closeReleased();

 private:
  QCoro::Task<> run();

  BootstrapPlan plan_;
  std::function<void()> quit_;
  HoldLeave holdLeave_;
  bool loading_ = true;
  bool running_ = false;
  std::optional<QString> error_;
  std::optional<BootstrapResult> result_;
  AliveFlag alive_;
};

}  // namespace nolu
