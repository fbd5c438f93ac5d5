/*
 * Builds one QML window per test from a scene file written at run time. SetUp installs the texts
 * before there is an engine; a test then calls showHost, which creates the engine, the root item
 * and the window in turn and waits until the window is active. The helpers find, key and resize
 * act on that window, so they need showHost first. TearDown empties the shared dialog service and
 * withdraws the texts, because both outlive a single test.
 */
#pragma once
// The media scene tests' window: the app's dialog and toast hosts on a page,
// an engine whose media views have the given players, English texts, and no
// dialog left open after a test.
#include "core/dialogs/DialogService.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "media/MediaViews.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu::test {

class MediaSceneHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt wants the style chosen before Qt Quick Controls are loaded, so a static initialiser sets
    // it once per process, ahead of the first scene.
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Material"));
      return true;
    }();
    (void)styled;
    texts_.setTables(loadTranslations());
    texts_.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
    Translations::setApp(&texts_);
  }
  void TearDown() override {
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    // The root item goes before the window that shows it and the engine that created it.
    root_.reset();
    window_.reset();
    engine_.reset();
    Translations::setApp(nullptr);
  }
  void showHost(QSize size, MediaPlayerFactory* players = nullptr) {
    ASSERT_TRUE(scene_.isValid());
    QFile file(scene_.filePath(QStringLiteral("Scene.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "import QtQuick\nimport Nolu\nRectangle {\n  color: Theme.pageBackground\n  DialogHost { }\n  ToastHost { "
        "}\n}\n");
    file.close();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    MediaViews::provide(
        *engine_, MediaViewsDeps{.players = Maybe<MediaPlayerFactory>::fromPointer(players), .clock = Clock::app()});
    QQmlComponent component(engine_.get(), QUrl::fromLocalFile(file.fileName()));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    root_->setParentItem(window_->contentItem());
    // The root is parented from C++ and nothing in the scene binds its size to the window, so it
    // is set by hand here and again in resize.
    root_->setSize(QSizeF(size));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  QQuickItem* find(const QString& name) const { return findItem(window_->contentItem(), name); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(window_.get(), k, m); }
  void resize(QSize size) {
    window_->resize(size);
    root_->setSize(QSizeF(size));
  }

  QmlWarningCapture warnings_;
  Translations texts_;
  QTemporaryDir scene_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

}  // namespace nolu::test
