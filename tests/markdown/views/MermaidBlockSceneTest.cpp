// Diagrams in a message body, in a real window offscreen: a "mermaid" block
// of a flowchart draws its nodes and edges in the diagram's card with the
// copy action; kinds still without a view, and sources that do not parse,
// show their source with the copy action; a diagram past the canvas cap says
// so above its source.
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/memory/RenderWorkers.h"
#include "core/theme/AppTheme.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "mermaid/views/DiagramViewport.h"
#include "mermaid/views/MermaidFlowchartView.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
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
  DiagramLayouts diagrams{renderWorkers()};
  MarkdownViewServices viewServices{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                     [this](const QUrl& url) { platform.urls->openExternal(url); },
                                     &test::publicMediaOnly, &cardKindOf}};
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
      const QPointF inside = box.viewport.topLeft() + block.transform.map(QPointF(rect.center().x(), rect.top() + 6));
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

// The drawing sits in a viewport: + and - on the focused card step the zoom
// the registry shows, the arrows and a drag pan it (a drag opens no
// picture), and a right click on it opens no menu.
TEST_F(MermaidBlockScene, AFlowchartZoomsThroughItsRegistryAndPansByKeyboardAndMouse) {
  open(700);
  view->setResult(diagramBody(fenced(kFlowchart)));
  ASSERT_EQ(view->diagramBlockCount(), 1);
  const DiagramViewportState* viewport = view->diagramViewportState(0);
  ASSERT_NE(viewport, nullptr);
  QVariantMap zoom = view->diagramZoom(0);
  ASSERT_TRUE(zoom.value(QStringLiteral("registered")).toBool());
  const qreal fitted = zoom.value(QStringLiteral("scale")).toDouble();
  EXPECT_LE(fitted, 1.0);
  EXPECT_DOUBLE_EQ(zoom.value(QStringLiteral("minScale")).toDouble(), std::min(0.8, fitted));
  EXPECT_DOUBLE_EQ(zoom.value(QStringLiteral("maxScale")).toDouble(), 2.2);
  const auto& layout = view->bodyLayout();
  const QRectF area = layout.boxes()[std::size_t(layout.diagramBlocks().front().box)].viewport;
  // The fitted drawing is centred across the card.
  const QRectF drawn = layout.diagramBlocks().front().transform.mapRect(
      QRectF(QPointF(), layout.diagramBlocks().front().scene->contentSize()));
  EXPECT_NEAR(drawn.center().x(), area.width() / 2, 0.5);

  view->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(view->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Plus);
  EXPECT_NEAR(view->diagramZoom(0).value(QStringLiteral("scale")).toDouble(), fitted + 0.2, 1e-6);
  EXPECT_NEAR(viewport->scale(), fitted + 0.2, 1e-6);
  EXPECT_EQ(layout.diagramBlocks().front().transform, viewport->transform());
  QTest::keyClick(window.get(), Qt::Key_Plus);
  QTest::keyClick(window.get(), Qt::Key_Minus);
  EXPECT_NEAR(viewport->scale(), fitted + 0.2, 1e-6);
  const qreal x0 = viewport->transform().dx();
  QTest::keyClick(window.get(), Qt::Key_Left);
  EXPECT_NEAR(viewport->transform().dx(), x0 + 40, 1e-6);
  EXPECT_FALSE(view->diagramBlockExporting(0));
  const QImage zoomed = shot(QStringLiteral("mermaid-zoomed"));

  // A drag pans the drawing and opens no picture.
  const QTransform before = viewport->transform();
  const QPoint start = view->mapToScene(area.center()).toPoint();
  QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(window.get(), start + QPoint(-12 * i, -6 * i));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(-60, -30));
  EXPECT_NE(viewport->transform(), before);
  EXPECT_LT(viewport->transform().dx(), before.dx());
  EXPECT_TRUE(viewport->userAdjusted());
  EXPECT_FALSE(view->diagramBlockExporting(0));
  EXPECT_NE(shot(QStringLiteral("mermaid-panned")), zoomed);

  // A right click on the drawing stays there: no menu.
  QTest::mouseClick(window.get(), Qt::RightButton, {}, start);
  EXPECT_EQ(view->findChild<QObject*>(QStringLiteral("selectionMenu")), nullptr);
  EXPECT_TRUE(view->diagramAreaAt(area.center()));
  EXPECT_FALSE(view->diagramAreaAt(area.topLeft() - QPointF(0, 40)));

  // The same body laid out again keeps the user's view; a new width fits again.
  const QTransform adjusted = viewport->transform();
  view->setTextColor(QColor(0x30, 0x30, 0x30));
  ASSERT_EQ(view->diagramBlockCount(), 1);  // a new layout holds its own cards only
  EXPECT_EQ(view->diagramViewportState(0)->transform(), adjusted);
  view->setWidth(view->width() - 80);
  ASSERT_TRUE(test::waitForFrame(window.get()));  // a new width is laid out before the frame
  const auto& again = view->bodyLayout().diagramBlocks().front();
  const QRectF shown = again.transform.mapRect(QRectF(QPointF(), again.scene->contentSize()));
  EXPECT_NEAR(shown.center().x(), view->bodyLayout().boxes()[std::size_t(again.box)].viewport.width() / 2, 0.5);
  EXPECT_LE(view->diagramViewportState(0)->scale(), 1.0);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

// The zoomable kinds draw in their viewports with their own zoom limits, in
// the light and the dark theme.
TEST_F(MermaidBlockScene, ZoomableKindsDrawInTheirViewportsInBothThemes) {
  open(1280);
  struct Case {
    const char* name;
    QString source;
    qreal minScale;
    qreal maxScale;
  } cases[] = {
      {"sequence",
       QStringLiteral("sequenceDiagram\n  participant U as User\n  participant A as Agent\n  U->>A: Plan my trip\n"
                      "  loop every step\n    A->>A: think\n    A-->>U: a step\n  end\n  Note over U,A: done\n"),
       0.75, 2.4},
      {"state",
       QStringLiteral("stateDiagram-v2\n  [*] --> Idle\n  Idle --> Busy : start\n  Busy --> Idle : done\n"
                      "  Busy --> Busy : tick\n  Busy --> [*]\n"),
       0.8, 2.2},
      {"flowchart",
       QStringLiteral("flowchart TD\n  U[User] --> Q{Signed in?}\n  Q -->|yes| FE\n  Q -->|no| L[Login page]\n"
                      "  subgraph Frontend\n    FE[Web app] --> API[API client]\n  end\n"
                      "  subgraph Backend\n    GW[Gateway] --> MSG[Messages]\n    MSG --> DB[(Store)]\n  end\n"
                      "  API --> GW\n  L -.-> Q\n"),
       0.8, 2.2},
      {"class",
       QStringLiteral("classDiagram\n  class Account {\n    +String id\n    +login()\n  }\n  class Session\n"
                      "  class Message {\n    +String text\n    +send()\n  }\n  class Agent\n  class Store\n"
                      "  Account --> Message\n  Session o-- Message\n  Agent --|> Account\n  Store ..> Message\n"
                      "  Store ..> Account\n"),
       0.6, 2.5},
      {"er",
       QStringLiteral("erDiagram\n  USER ||--o{ SESSION : opens\n  USER ||--o{ MESSAGE : writes\n"
                      "  SESSION ||--|{ MESSAGE : holds\n  MESSAGE ||--o{ ATTACHMENT : carries\n"
                      "  AGENT ||--o{ RUN : starts\n  RUN }o--|| SESSION : \"runs in\"\n"),
       0.6, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->setResult(diagramBody(fenced(c.source)));
    ASSERT_EQ(view->diagramBlockCount(), 1);
    const QVariantMap zoom = view->diagramZoom(0);
    EXPECT_TRUE(zoom.value(QStringLiteral("registered")).toBool());
    EXPECT_DOUBLE_EQ(zoom.value(QStringLiteral("maxScale")).toDouble(), c.maxScale);
    EXPECT_LE(zoom.value(QStringLiteral("minScale")).toDouble(), c.minScale);
    const QImage image = shot(QStringLiteral("mermaid-%1-1280").arg(QLatin1StringView(c.name)));
    const auto& layout = view->bodyLayout();
    const QRectF area = view->mapRectToScene(layout.boxes()[std::size_t(layout.diagramBlocks().front().box)].viewport);
    int ink = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
      for (int x = int(area.left()); x < int(area.right()); ++x) {
        if (image.pixelColor(x, y).lightness() < 90) ++ink;
      }
    }
    EXPECT_GT(ink, 300);
    EXPECT_FALSE(view->plainText().contains(QStringLiteral("Diagram")));
    // With the card's button focused a screen reader hears the sequence's parts.
    view->forceActiveFocus(Qt::TabFocusReason);
    const QString description =
        QQmlProperty(view, QStringLiteral("Accessible.description"), qmlContext(view)).read().toString();
    EXPECT_TRUE(description.startsWith(i18n("markdown_mermaid_view_tip"))) << description.toStdString();
    EXPECT_EQ(description.contains(QStringLiteral("Mermaid sequence participant User participant Agent")),
              QByteArray(c.name) == "sequence")
        << description.toStdString();
    view->setFocus(false);
    // In the dark theme the card keeps its light code surface, and the drawing its ink.
    AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
    ASSERT_EQ(view->diagramBlockCount(), 1);
    const QImage dark = shot(QStringLiteral("mermaid-%1-1280-dark").arg(QLatin1StringView(c.name)));
    int darkInk = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
      for (int x = int(area.left()); x < int(area.right()); ++x) darkInk += dark.pixelColor(x, y).lightness() < 90;
    }
    EXPECT_GT(darkInk, 300);
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  }
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

// A long diagram is laid out and painted on a worker: its card shows at once
// with a panel as high as the drawing then takes, the drawing comes as a
// picture of the scale it is shown at, and the same message shown again
// (another row, another build) draws at once from what was kept.
TEST_F(MermaidBlockScene, AHeavyDiagramWaitsOnAWorkerBehindAPanelOfItsHeight) {
  open(700);
  QString heavy = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 30; ++i) {
    for (const char* lane : {"a", "b", "c"})
      heavy += QStringLiteral("  %1%2[Step %2] --> %1%3[Step %3]\n").arg(QLatin1String(lane)).arg(i).arg(i + 1);
  }
  ASSERT_GT(heavy.size(), kLightDiagramChars);
  view->setResult(diagramBody(fenced(heavy)));
  ASSERT_EQ(view->bodyLayout().pendingDiagrams().size(), 1u);
  EXPECT_TRUE(view->bodyLayout().diagramBlocks().empty());
  EXPECT_EQ(view->codeBlockCount(), 1);  // the copy button works meanwhile
  const qreal waiting = view->implicitHeight();
  const QRectF panel = view->bodyLayout().pendingDiagrams()[0].area;
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->bodyLayout().pendingDiagrams().empty(); }));
  ASSERT_EQ(view->diagramBlockCount(), 1);
  const auto& block = view->bodyLayout().diagramBlocks()[0];
  EXPECT_EQ(view->bodyLayout().boxes()[std::size_t(block.box)].viewport, panel);
  EXPECT_EQ(view->implicitHeight(), waiting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->bodyLayout().diagramBlocks()[0].picture != nullptr; }));
  const auto picture = view->bodyLayout().diagramBlocks()[0].picture;
  EXPECT_NEAR(picture->scale, std::abs(block.transform.m11()), 1e-6);
  const QImage drawn = shot(QStringLiteral("mermaid-heavy"));
  int ink = 0;
  const QRectF area = view->mapRectToScene(panel);
  for (int y = int(area.top()); y < int(area.bottom()); y += 2) {
    for (int x = int(area.left()); x < int(area.right()); x += 2) ink += drawn.pixelColor(x, y).lightness() < 200;
  }
  EXPECT_GT(ink, 50);
  view->setResult(diagramBody(QStringLiteral("Something else")));
  view->setResult(diagramBody(fenced(heavy)));
  EXPECT_TRUE(view->bodyLayout().pendingDiagrams().empty());
  ASSERT_EQ(view->diagramBlockCount(), 1);
  EXPECT_NE(view->bodyLayout().diagramBlocks()[0].picture, nullptr);
}

TEST_F(MermaidBlockScene, SourcesWithoutAViewShowTheirTextWithTheCopyAction) {
  open(700);
  QString chain = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 260; ++i) chain += QStringLiteral("n%1 --> n%2\n").arg(i).arg(i + 1);
  struct Case {
    QString source;
    bool tooLarge;
  } cases[] = {
      {QStringLiteral("this is not a diagram\n"), false},
      {chain, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.left(20).toStdString());
    view->setResult(diagramBody(fenced(c.source)));
    // A long source is laid out on a worker: its card waits with a panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bodyLayout().pendingDiagrams().empty(); }));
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
