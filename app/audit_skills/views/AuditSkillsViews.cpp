/*
 * Keeps one views object per QML engine as a direct child of that engine, so provide and the QML
 * factory create find the same one. provide has to run before QML first asks for the singleton, or
 * create falls back to an object whose pond is null.
 */
#include "audit_skills/views/AuditSkillsViews.h"

#include "audit_skills/eggs/EggsPondController.h"

#include <QQmlEngine>

namespace nolu {

AuditSkillsViews::AuditSkillsViews(MakeEggsPond makeEggsPond, QObject* parent)
    : QObject(parent), makeEggsPond_(std::move(makeEggsPond)) {}

AuditSkillsViews& AuditSkillsViews::provide(QQmlEngine& engine, MakeEggsPond makeEggsPond) {
  if (auto* made = engine.findChild<AuditSkillsViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new AuditSkillsViews(std::move(makeEggsPond), &engine);
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

AuditSkillsViews* AuditSkillsViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<AuditSkillsViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  // An engine the composition gave nothing: no eggs pond.
  return new AuditSkillsViews([]() -> EggsPondController* { return nullptr; });
}

EggsPondController* AuditSkillsViews::eggsPond() {
  if (!eggsPond_) eggsPond_ = makeEggsPond_();
  // C++ ownership keeps the QML engine from deleting a controller without a parent.
  if (eggsPond_) QQmlEngine::setObjectOwnership(eggsPond_, QQmlEngine::CppOwnership);
  return eggsPond_;
}

}  // namespace nolu
