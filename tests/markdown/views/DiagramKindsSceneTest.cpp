// Every diagram kind in a message body, in a real window offscreen at 1280
// and 700 wide: the fixture of each kind draws in the diagram card (ink in
// its area, no source text in the body) instead of falling back to its
// source. With NOLU_SHOTS_DIR set, each is saved there as a PNG.
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "support/QmlWarningCapture.h"
#include "support/paths/BuildPaths.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

std::vector<std::pair<QString, QString>> fixtures() {
  std::vector<std::pair<QString, QString>> out;
  const QDir dir(test::sourceDir() + QStringLiteral("/tests/mermaid/views/fixtures"));
  for (const QString& name : dir.entryList({QStringLiteral("*.mmd")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    out.push_back({name.chopped(4), QString::fromUtf8(f.readAll())});
  }
  return out;
}

TEST(DiagramKindsScene, EachKindDrawsInItsCardAtBothWidths) {
  const auto sources = fixtures();
  ASSERT_GE(sources.size(), 5u);
  for (const int width : {1280, 700}) {
    SCOPED_TRACE(width);
    test::QmlWarningCapture capture;
    test::FakePlatform platform;
    ManualClock clock;
    FrameScheduler frames{FrameScheduler::Mode::Manual};
    MarkdownViewServices services{{clock, frames, ChatMarkdownPipeline::shared(), platform.clipboard,
                                   [&](const QUrl& url) { platform.urls->openExternal(url); }}};
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &services);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
                                     "Rectangle { width: %1; height: 1400; color: Theme.surface\n"
                                     "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; "
                                     "y: 20; width: %2; textColor: Theme.textBody } }")
                          .arg(width)
                          .arg(std::min(width - 40, 720))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(width, 1400);
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
    for (const auto& [name, source] : sources) {
      SCOPED_TRACE(name.toStdString());
      const QString text = QStringLiteral("Look:\n\n```mermaid\n") + source + QStringLiteral("```\n");
      view->setResult(ChatMarkdownResult(
          std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text))));
      const auto& layout = view->bodyLayout();
      ASSERT_EQ(layout.diagramBlocks().size(), 1u) << view->plainText().toStdString();
      EXPECT_FALSE(view->plainText().contains(source.trimmed().left(12)));
      view->update();
      ASSERT_TRUE(test::waitForFrame(&window));
      const QImage image = window.grabWindow();
      const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
      if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(dir + QStringLiteral("/diagram-%1-%2.png").arg(name).arg(width));
      }
      const auto& block = layout.diagramBlocks().front();
      const QRectF area = view->mapRectToScene(layout.boxes()[std::size_t(block.box)].viewport)
                              .intersected(QRectF(0, 0, image.width(), image.height()));
      int ink = 0;
      for (int y = int(area.top()); y < int(area.bottom()); y += 2) {
        for (int x = int(area.left()); x < int(area.right()); x += 2) ink += image.pixelColor(x, y).lightness() < 150;
      }
      EXPECT_GT(ink, 100);
    }
    EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace nolu
