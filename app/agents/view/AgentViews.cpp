/*
 * Gives the QML of one engine access to the agents list controller that the container currently
 * holds. provide must run before QML first uses the singleton, because create hands out the
 * instance found under the engine and otherwise makes one without a container.
 */
#include "agents/view/AgentViews.h"

#include "agents/faces/AgentFaceImages.h"
#include "agents/tab/AgentsListController.h"
#include "core/Container.h"

#include <QQmlEngine>

namespace nolu {

AgentViews::AgentViews(Container* container, QObject* parent) : QObject(parent), container_(container) {
  // Queued: a lookup from a binding may build the controller, and the
  // container's news must not re-enter that binding.
  if (container_) connect(container_, &Container::changed, this, &AgentViews::recheckController, Qt::QueuedConnection);
}

AgentViews::~AgentViews() = default;

AgentViews& AgentViews::provide(QQmlEngine& engine, Container& container) {
  // A second call for the same engine returns the first instance and ignores the container passed.
  if (auto* made = engine.findChild<AgentViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  AgentFaceImages::install(engine);
  auto* views = new AgentViews(&container, &engine);
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

AgentViews* AgentViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<AgentViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  return new AgentViews(nullptr);
}

AgentsListController* AgentViews::findController() const {
  return container_ ? container_->find<AgentsListController>() : nullptr;
}

// Fills the cache without a signal, so a later recheck that finds the same controller stays
// silent.
AgentsListController* AgentViews::listController() const {
  if (!controller_) controller_ = findController();
  return controller_;
}

void AgentViews::recheckController() {
  AgentsListController* now = findController();
  if (now == controller_) return;
  controller_ = now;
  Q_EMIT listControllerChanged();
}

}  // namespace nolu
