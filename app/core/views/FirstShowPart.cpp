#include "core/views/FirstShowPart.h"

namespace nolu {

FirstShowPart::FirstShowPart(QObject* parent) : QObject(parent) {}

void FirstShowPart::setWhen(bool when) {
  if (when == when_) return;
  when_ = when;
  Q_EMIT whenChanged();
  make();
}

void FirstShowPart::setComponent(QQmlComponent* component) {
  if (component == component_) return;
  component_ = component;
  Q_EMIT componentChanged();
  make();
}

void FirstShowPart::setInto(QQuickItem* into) {
  if (into == into_) return;
  into_ = into;
  Q_EMIT intoChanged();
  make();
}

void FirstShowPart::componentComplete() {
  complete_ = true;
  make();
}

void FirstShowPart::make() {
  // Made once: a part that went away with its parent is not made again.
  if (made_ || !complete_ || !when_ || !component_ || !into_) return;
  made_ = true;
  // The script createObject(parent, properties): the parent is set before the
  // part's bindings run, in the component's creation context.
  QObject* made = nullptr;
  QMetaObject::invokeMethod(component_, "createObject", Qt::DirectConnection, Q_RETURN_ARG(QObject*, made),
                            Q_ARG(QObject*, into_.data()), Q_ARG(QVariantMap, QVariantMap()));
  item_ = qobject_cast<QQuickItem*>(made);
  if (made && !item_) {
    qWarning("FirstShowPart: the component does not make an item");
    delete made;
  }
  if (item_) Q_EMIT itemChanged();
}

}  // namespace nolu
