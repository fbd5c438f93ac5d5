// Every diagram kind in a message body, in a real window offscreen at 1280
// and 700 wide: each of the demo agent's diagram messages (one per kind)
// draws in the diagram card (ink in its area, no source text in the body)
// instead of falling back to its source. With NOLU_SHOTS_DIR set, each is
// saved there as a PNG.
#include "DevDemoDiagramKinds.h"
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "support/QmlWarningCapture.h"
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

struct DemoDiagram {
  QString name;   // the header's first word
  QString text;   // the whole message
  QString probe;  // the source's second line: in the body only as source
};

std::vector<DemoDiagram> fixtures() {
  std::vector<DemoDiagram> out;
  for (const QString& text : dev::DevDemoDiagramKinds::messages()) {
    const qsizetype at = text.indexOf(QStringLiteral("```mermaid\n")) + 11;
    const QString source = text.mid(at, text.indexOf(QStringLiteral("```"), at) - at);
    out.push_back({source.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 0), text,
                   source.section(QLatin1Char('\n'), 1, 1).trimmed()});
  }
  return out;
}

TEST(DiagramKindsScene, EachKindDrawsInItsCardAtBothWidths) {
  const auto sources = fixtures();
  ASSERT_EQ(sources.size(), 20u);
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
    for (const auto& [name, text, probe] : sources) {
      SCOPED_TRACE(name.toStdString());
      view->setResult(ChatMarkdownResult(
          std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text))));
      const auto& layout = view->bodyLayout();
      ASSERT_EQ(layout.diagramBlocks().size(), 1u) << view->plainText().toStdString();
      EXPECT_FALSE(view->plainText().contains(probe));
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
