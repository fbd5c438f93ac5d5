#pragma once

// One message row alone in a real offscreen window, for the tests of what a
// row shows: loaded with a row context's fields, shown again with another's.
#include "chat/view/ChatRowContext.h"
#include "support/QuickItems.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <memory>

namespace nolu::test {

inline QVariantMap chatRowProperties(const ChatRowContext& c) {
  QVariantMap out;
  for (int f = 0; f < kChatRowFieldCount; ++f)
    out.insert(QString::fromLatin1(chatRowFieldName(ChatRowField(f))), c.value(ChatRowField(f)));
  return out;
}

class ChatRowScene : public ::testing::Test {
 protected:
  void SetUp() override { useSceneStyleAndTexts(texts_); }
  void TearDown() override {
    row_.reset();
    window_.reset();
    engine_.reset();
    Translations::setApp(nullptr);
  }

  // The row for `context` at `listWidth`, in a window of that width (a
  // window colour of none leaves the window's own).
  void load(const ChatRowContext& context, double listWidth, int windowHeight, const QColor& windowColour = {}) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData("import Nolu.Chat\nChatMessageRow {}", QUrl());
    QVariantMap properties = chatRowProperties(context);
    properties.insert(QStringLiteral("listWidth"), listWidth);
    row_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    ASSERT_NE(row_, nullptr) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    if (windowColour.isValid()) window_->setColor(windowColour);
    window_->resize(int(std::ceil(listWidth)), windowHeight);
    row_->setParentItem(window_->contentItem());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // The same row given another message, as the list hands a reused row one.
  void show(const ChatRowContext& context) {
    const QVariantMap properties = chatRowProperties(context);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) row_->setProperty(qPrintable(it.key()), *it);
  }

  Translations texts_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> row_;
};

}  // namespace nolu::test
