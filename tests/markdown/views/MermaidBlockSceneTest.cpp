// Diagrams in a message body, in a real window offscreen: a "mermaid" block
// of a flowchart draws its nodes and edges in the diagram's card with the
// copy action; kinds still without a view, and sources that do not parse,
// show their source with the copy action; a diagram past the canvas cap says
// so above its source.
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "mermaid/views/MermaidFlowchartView.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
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

const QString kFlowchart = QStringLiteral(
    "flowchart TD\n"
    "  A[Ask the agent] --> B{Plan ready?}\n"
    "  B -->|yes| C([Run the steps])\n"
    "  B -->|no| D[(Notes)]\n"
    "  C --> E((Done))\n"
    "  D -.-> A\n");

ChatMarkdownResult diagramBody(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

QString fenced(const QString& source) {
  return QStringLiteral("Here is the flow:\n\n```mermaid\n") + source + QStringLiteral("```\n\nThat is all.");
}

class MermaidBlockScene : public ::testing::Test {
 protected:
  void open(int width) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &viewServices);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
                                     "Rectangle { width: %1; height: 760; color: Theme.surface\n"
                                     "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; "
                                     "y: 20; width: %2; textColor: Theme.textBody } }")
                          .arg(width)
                          .arg(std::min(width - 40, 720))
                          .toUtf8(),
                      QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(width, 760);
    root->setParentItem(window->contentItem());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
    ToastService::setApp(&toasts);
    toasts.attachHost();
  }
  void TearDown() override {
    toasts.detachHost();
    ToastService::setApp(nullptr);
  }
  void click(const QPointF& inView) {
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, view->mapToScene(inView).toPoint());
  }
  QImage shot(const QString& name) {
    view->update();
    EXPECT_TRUE(test::waitForFrame(window.get()));
    const QImage image = window->grabWindow();
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      image.save(dir + u'/' + name + QStringLiteral(".png"));
    }
    return image;
  }

  ManualClock toastClock;
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{toastClock, toastFrames};
  test::QmlWarningCapture capture;
  test::FakePlatform platform;
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  MarkdownViewServices viewServices{{clock, frames, ChatMarkdownPipeline::shared(), platform.clipboard,
                                     [this](const QUrl& url) { platform.urls->openExternal(url); }}};
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  ChatMarkdownView* view = nullptr;
};

TEST_F(MermaidBlockScene, AFlowchartBlockDrawsItsNodesAndEdgesAndCopiesItsSource) {
  for (const int width : {1280, 700}) {
    SCOPED_TRACE(width);
    open(width);
    view->setResult(diagramBody(fenced(kFlowchart)));
    const auto& layout = view->bodyLayout();
    ASSERT_EQ(layout.diagramBlocks().size(), 1u);
    const auto& block = layout.diagramBlocks().front();
    const auto* chart = dynamic_cast<const MermaidFlowchartView*>(block.scene.get());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->layoutResult().nodeBoxes.boxes.size(), 5u);
    EXPECT_EQ(chart->layoutResult().edgeRoutes.size(), 5u);
    // The text around the diagram stays text; the diagram is no text of the body.
    EXPECT_TRUE(view->plainText().startsWith(QStringLiteral("Here is the flow:")));
    EXPECT_TRUE(view->plainText().endsWith(QStringLiteral("That is all.")));
    EXPECT_FALSE(view->plainText().contains(QStringLiteral("flowchart")));

    // On screen: the diagram area holds the accent's edge and border pixels and
    // the white node fills inside each node box.
    const QImage image = shot(QStringLiteral("mermaid-flowchart-%1").arg(width));
    const MarkdownScrollBox& box = layout.boxes()[std::size_t(block.box)];
    const QRectF area = view->mapRectToScene(box.viewport);
    int ink = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
      for (int x = int(area.left()); x < int(area.right()); ++x) {
        if (image.pixelColor(x, y).lightness() < 90) ++ink;
      }
    }
    EXPECT_GT(ink, 400);
    for (const auto& [id, rect] : chart->layoutResult().nodeBoxes.boxes) {
      const QPointF inside =
          box.viewport.topLeft() - QPointF(box.x, box.y) + QPointF(rect.center().x(), rect.top() + 4);
      if (!box.viewport.contains(inside)) continue;
      const QColor c = image.pixelColor(view->mapToScene(inside).toPoint());
      EXPECT_GT(c.lightness(), 200) << id.toStdString();
    }

    // The copy action puts the trimmed source on the clipboard.
    ASSERT_EQ(view->codeBlockCount(), 1);
    const QRectF copy = view->codeCopyButtonRect(0);
    ASSERT_FALSE(copy.isEmpty());
    click(copy.center());
    EXPECT_EQ(platform.clipboard->text(), kFlowchart.trimmed());
    EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
  }
}

TEST_F(MermaidBlockScene, SourcesWithoutAViewShowTheirTextWithTheCopyAction) {
  open(700);
  QString chain = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 260; ++i) chain += QStringLiteral("n%1 --> n%2\n").arg(i).arg(i + 1);
  struct Case {
    QString source;
    bool tooLarge;
  } cases[] = {
      {QStringLiteral("sequenceDiagram\n  Ada->>Lin: Hello\n"), false},  // its view comes later
      {QStringLiteral("this is not a diagram\n"), false},
      {chain, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.left(20).toStdString());
    view->setResult(diagramBody(fenced(c.source)));
    EXPECT_TRUE(view->bodyLayout().diagramBlocks().empty());
    EXPECT_TRUE(view->plainText().contains(c.source.trimmed().left(200)));
    EXPECT_EQ(view->plainText().contains(i18n("markdown_mermaid_too_large")), c.tooLarge);
    ASSERT_EQ(view->codeBlockCount(), 1);
    click(view->codeCopyButtonRect(0).center());
    EXPECT_EQ(platform.clipboard->text(), c.source.trimmed());
  }
  shot(QStringLiteral("mermaid-fallback"));
}

}  // namespace
}  // namespace nolu
