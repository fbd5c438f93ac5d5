#pragma once

// A real QML scene for the views' tests: the Nolu module from resources, a
// window of a given size, rendered offscreen.
#include "core/Container.h"
#include "core/views/CoreViews.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace nolu::test {

class ViewScene {
 public:
  // container: where CoreViews finds its services (none: no services);
  // prepare: gives the engine what else the scene's modules need before the
  // scene is made.
  ViewScene(const QByteArray& qml, QSize size, const QVariantMap& initialProperties = {},
            Container* container = nullptr, const std::function<void(QQmlEngine&)>& prepare = {}) {
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Material"));
      return true;
    }();
    Q_UNUSED(styled);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    if (container) CoreViews::provide(engine_, *container);
    if (prepare) prepare(engine_);
    QQmlComponent component(&engine_);
    component.setData("import QtQuick\nimport QtQuick.Controls.Material\nimport Nolu\n" + qml,
                      QUrl(QStringLiteral("qrc:/nolu_view_tests/Scene.qml")));
    // Qt 6.4 crashes making a component that did not compile.
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(initialProperties)));
    if (!root_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window_.resize(size);
    root_->setParentItem(window_.contentItem());
    root_->setSize(QSizeF(size));
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  ~ViewScene() { root_.reset(); }

  QQuickItem* root() const { return root_.get(); }
  QQuickWindow& window() { return window_; }
  QQmlEngine& engine() { return engine_; }

  void resize(QSize size) {
    window_.resize(size);
    root_->setSize(QSizeF(size));
    QCoreApplication::processEvents();
  }

  // Searched through the window's visual tree: items made by repeaters and
  // loaders are not QObject children of the scene, and popups and toasts
  // live in the window's overlay layer.
  QQuickItem* find(const QString& objectName) const {
    const QList<QQuickItem*> all = findAll(objectName);
    return all.isEmpty() ? nullptr : all.first();
  }
  QList<QQuickItem*> findAll(const QString& objectName) const {
    QList<QQuickItem*> out;
    if (root_) collect(window_.contentItem(), objectName, out);
    return out;
  }

  // Renders a frame and returns it.
  QImage grab() { return window_.grabWindow(); }

  // Centre of an item in window coordinates.
  static QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }

 private:
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }

  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
};

}  // namespace nolu::test
