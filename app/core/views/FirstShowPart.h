#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QQuickItem>

namespace nolu {

// A part of a page that is hidden at first: made from `component` into
// `into` the first time `when` is true (in that same event, so it exists in
// the frame that first shows it), then kept when `when` goes false again, so
// a part shown once keeps its state. It makes the object the way a script's
// createObject(into) does, in the component's own context: Qt 6.4's Loader
// refuses the bound inline components of files with bound component
// behaviour, this does not.
class FirstShowPart : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool when READ when WRITE setWhen NOTIFY whenChanged)
  Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
  Q_PROPERTY(QQuickItem* into READ into WRITE setInto NOTIFY intoChanged)
  // The part once made (null before); it belongs to `into`.
  Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)
  Q_CLASSINFO("DefaultProperty", "component")

 public:
  explicit FirstShowPart(QObject* parent = nullptr);

  bool when() const { return when_; }
  void setWhen(bool when);
  QQmlComponent* component() const { return component_; }
  void setComponent(QQmlComponent* component);
  QQuickItem* into() const { return into_; }
  void setInto(QQuickItem* into);
  QQuickItem* item() const { return item_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void whenChanged();
  void componentChanged();
  void intoChanged();
  void itemChanged();

 private:
  void make();

  bool when_ = false;
  bool complete_ = false;
  bool made_ = false;
  QPointer<QQmlComponent> component_;
  QPointer<QQuickItem> into_;
  QPointer<QQuickItem> item_;
};

}  // namespace nolu
