#pragma once

#include "social/contacts/ContactsController.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class Container;

// What the contacts pages read outside their routes, one per engine: the
// contacts tab's controller of the home route (found in the container the
// composition provided; an engine given none finds none).
class SocialViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(nolu::ContactsController* contactsController READ contactsController NOTIFY contactsControllerChanged)

 public:
  explicit SocialViews(Container* container, QObject* parent = nullptr);

  static SocialViews& provide(QQmlEngine& engine, Container& container);
  static SocialViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  ContactsController* contactsController() const;

 Q_SIGNALS:
  void contactsControllerChanged();

 private:
  void recheck();
  QPointer<Container> container_;
  mutable QPointer<ContactsController> contacts_;
};

}  // namespace nolu
