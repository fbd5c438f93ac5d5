#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include "core/wiring/Callback.h"

#include "core/Container.h"
#include "settings/me/MeTabController.h"

class QJSEngine;
class QQmlEngine;

namespace nolu {

// What the views hand on to the platform.
struct SettingsViewsDeps {
  Callback<void(const QString& text)> copyText;
  Callback<void(const QString& text, bool error)> toast;
};

// The settings pages' view helpers as QML reads them. One per engine: the me
// tab's controller is found in the container the composition provided (an
// engine given none finds no controller).
class SettingsViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The me tab's controller while the home route has one (null otherwise).
  Q_PROPERTY(nolu::MeTabController* meTab READ meTab NOTIFY meTabChanged)

 public:
  SettingsViews(Container* container, SettingsViewsDeps deps, QObject* parent = nullptr);
  ~SettingsViews() override;

  static SettingsViews& provide(QQmlEngine& engine, Container& container, SettingsViewsDeps deps);
  static SettingsViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  MeTabController* meTab() const;

  // A colour at a share of its opacity (the icon tiles' 12 % tint).
  Q_INVOKABLE static QColor withAlpha(const QColor& colour, double alpha);
  // "#F2F2F2": how a colour choice is named to a screen reader.
  Q_INVOKABLE static QString colourName(const QColor& colour);
  // The plain-text clipboard, and a toast (error style unless told otherwise).
  Q_INVOKABLE void copyText(const QString& text) const;
  Q_INVOKABLE void toast(const QString& text, bool error = true) const;

 Q_SIGNALS:
  void meTabChanged();

 private:
  MeTabController* find() const;
  void recheck();
  QPointer<Container> container_;
  SettingsViewsDeps deps_;
  mutable QPointer<MeTabController> meTab_;
};

}  // namespace nolu
