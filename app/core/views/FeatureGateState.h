#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace nolu {

class Container;
class FeatureFlagService;

// Whether a FeatureGate shows its child: only while the feature flag service
// is registered and has the flag on. Follows registrations and flag changes.
class FeatureGateState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString flag READ flag WRITE setFlag NOTIFY flagChanged)
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

 public:
  // container: nullptr means Container::app().
  explicit FeatureGateState(QObject* parent = nullptr, Container* container = nullptr);

  QString flag() const { return flag_; }
  void setFlag(const QString& flag);
  bool enabled() const { return enabled_; }

 Q_SIGNALS:
  void flagChanged();
  void enabledChanged();

 private:
  void rebind();
  void recompute();

  QPointer<Container> container_;
  QPointer<FeatureFlagService> service_;
  QMetaObject::Connection serviceConnection_;
  QString flag_;
  bool enabled_ = false;
};

}  // namespace nolu
