#pragma once

#include "core/Liveness.h"
#include "shell/desktop/ProfileInstances.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

namespace nolu {

class DesktopWindowService;
class LaunchAtStartupService;

// The desktop settings panel: the profiles of this machine (switch to a
// running one, start one, open a new one), close to tray and launch at
// login. Finds the window and launch services in the app's container when
// the panel is made.
class ProfileInstancesController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool closeToTray READ closeToTray WRITE setCloseToTray NOTIFY closeToTrayChanged)
  Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY autoStartChanged)
  // Rows: {name, displayName (empty: not signed in), isCurrent, isRunning}.
  Q_PROPERTY(QVariantList instances READ instances NOTIFY instancesChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY instancesChanged)

 public:
  explicit ProfileInstancesController(QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  bool closeToTray() const { return closeToTray_; }
  // Takes effect at the window's next close; stored for the next start.
  void setCloseToTray(bool on);
  bool autoStart() const { return autoStart_; }
  void setAutoStart(bool on);
  QVariantList instances() const { return instances_; }
  bool loaded() const { return loaded_; }

  Q_INVOKABLE void loadProfiles();
  Q_INVOKABLE void openInstance(const QString& name);
  Q_INVOKABLE void openNewInstance();

  // How another profile is started (the program itself by default).
  void setSpawner(ProfileSpawner spawn) { spawn_ = std::move(spawn); }
  // Resolves when the listing started last has replaced the rows.
  QCoro::Task<> reload();

 Q_SIGNALS:
  void closeToTrayChanged();
  void autoStartChanged();
  void instancesChanged();

 private:
  QPointer<DesktopWindowService> window_;
  QPointer<LaunchAtStartupService> launch_;
  ProfileSpawner spawn_ = spawnProfileInstance;
  bool closeToTray_ = true;
  bool autoStart_ = false;
  bool loaded_ = false;
  QVariantList instances_;
  quint64 generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
