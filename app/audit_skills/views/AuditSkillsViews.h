#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <functional>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class EggsPondController;

// What the eggs pond tab of one engine reaches: its controller, made by the
// composition the first time the tab asks (the market's client needs the
// sign-in). An engine given none shows the tab's "not available yet".
class AuditSkillsViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(nolu::EggsPondController* eggsPond READ eggsPond CONSTANT)

 public:
  using MakeEggsPond = std::function<EggsPondController*()>;
  explicit AuditSkillsViews(MakeEggsPond makeEggsPond, QObject* parent = nullptr);

  static AuditSkillsViews& provide(QQmlEngine& engine, MakeEggsPond makeEggsPond);
  static AuditSkillsViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  EggsPondController* eggsPond();

 private:
  MakeEggsPond makeEggsPond_;
  QPointer<EggsPondController> eggsPond_;
};

}  // namespace nolu
