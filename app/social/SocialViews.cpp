/*
 * Gives QML the contacts controller through one object per engine. provide() must run before QML
 * first uses the singleton: create() then finds that object among the engine's children, and
 * otherwise returns one without a container. The controller is looked up on first read and
 * compared again after the container reports a change.
 */
#include "social/SocialViews.h"

#include "core/Container.h"
#include "social/contacts/ContactsController.h"

#include <QQmlEngine>

namespace nolu {

SocialViews::SocialViews(Container* container, QObject* parent) : QObject(parent), container_(container) {
  // Queued: a lookup from a binding may build the controller, and the
  // container's news must not re-enter that binding.
  if (container_) connect(container_, &Container::changed, this, &SocialViews::recheck, Qt::QueuedConnection);
}

SocialViews& SocialViews::provide(QQmlEngine& engine, Container& container) {
  // A repeated call returns the first object and ignores the container passed this time.
  if (auto* made = engine.findChild<SocialViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new SocialViews(&container, &engine);
  // The engine deletes the object as its parent; C++ ownership keeps the QML side from deleting it
  // as well.
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

SocialViews* SocialViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<SocialViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  return new SocialViews(nullptr);
}

ContactsController* SocialViews::contactsController() const {
  // Caches the first hit. The QPointer turns null when the controller is destroyed, so the next
  // read searches again instead of returning a dead pointer.
  if (!contacts_ && container_) contacts_ = container_->find<ContactsController>();
  return contacts_;
}

void SocialViews::recheck() {
  ContactsController* now = container_ ? container_->find<ContactsController>() : nullptr;
  // A getter call may already have cached the same controller; staying silent then spares the
  // bindings a needless update. The new value is stored before the signal, since bindings read it
  // back at once.
  if (now == contacts_) return;
  contacts_ = now;
  Q_EMIT contactsControllerChanged();
}

}  // namespace nolu
