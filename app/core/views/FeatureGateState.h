#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace nolu {

class FeatureFlagService;

// Whether a FeatureGate shows its child: only while it has a feature flag
// service and that service has the flag on. Follows the service it is handed
// (the gate binds the one registered, null while none is) and its changes.
class FeatureGateState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString flag READ flag WRITE setFlag NOTIFY flagChanged)
  // The FeatureFlagService; null: no flag is on.
  Q_PROPERTY(QObject* flags READ flags WRITE setFlags NOTIFY flagsChanged REQUIRED)
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

 public:
  explicit FeatureGateState(QObject* parent = nullptr);

  QString flag() const { return flag_; }
  void setFlag(const QString& flag);
  QObject* flags() const;
  void setFlags(QObject* flags);
  bool enabled() const { return enabled_; }

 Q_SIGNALS:
  void flagChanged();
  void flagsChanged();
  void enabledChanged();

 private:
  void recompute();

  QPointer<FeatureFlagService> service_;
  QMetaObject::Connection serviceConnection_;
  QString flag_;
  bool enabled_ = false;
};

}  // namespace nolu
