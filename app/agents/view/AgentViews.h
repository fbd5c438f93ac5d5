#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class AgentsListController;
class Container;

// What the agent screens of one engine reach: the agents tab's controller
// while the home route has one (null otherwise). One per engine, provided by
// the composition; an engine given none finds no controller.
class AgentViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(nolu::AgentsListController* listController READ listController NOTIFY listControllerChanged)

 public:
  explicit AgentViews(Container* container, QObject* parent = nullptr);
  ~AgentViews() override;

  static AgentViews& provide(QQmlEngine& engine, Container& container);
  static AgentViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  AgentsListController* listController() const;

 Q_SIGNALS:
  void listControllerChanged();

 private:
  void recheckController();
  AgentsListController* findController() const;

  QPointer<Container> container_;
  mutable QPointer<AgentsListController> controller_;
};

}  // namespace nolu
