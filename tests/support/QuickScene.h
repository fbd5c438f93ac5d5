#pragma once
// Scene tests that show one QML component in an offscreen window.
#include "SceneWaits.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <memory>

namespace nolu::test {

// Makes a fresh engine, creates `url` with `properties` and shows it filling
// a white window of `size`. Fails the calling test when the component does
// not load (callers check HasFatalFailure()).
inline void showComponent(std::unique_ptr<QQmlEngine>& engine, std::unique_ptr<QQuickItem>& root,
                          std::unique_ptr<QQuickWindow>& window, const QUrl& url, const QVariantMap& properties,
                          QSize size) {
  engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(engine.get(), url);
  root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  window = std::make_unique<QQuickWindow>();
  window->resize(size);
  window->setColor(Qt::white);
  root->setParentItem(window->contentItem());
  root->setSize(QSizeF(size));
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

// Saves the window as <name>.png in NOLU_SHOTS_DIR when that is set, after
// `settleFrames` frames (for what moves per frame to come to its place).
inline void saveSceneShot(QQuickWindow* window, const QString& name, int settleFrames = 0) {
  const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
  if (dir.isEmpty() || !window) return;
  QDir().mkpath(dir);
  waitForFrames(window, settleFrames);
  window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
}

}  // namespace nolu::test
