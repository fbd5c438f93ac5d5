// Every diagram kind in a message body, in a real window offscreen at 1280
// and 700 wide: each of the demo agent's diagram messages (one per kind)
// draws in the diagram card (ink in its area, no source text in the body)
// instead of falling back to its source. With NOLU_SHOTS_DIR set, each is
// saved there as a PNG. The gantt chart's own zoom and sideways bar.
#include "DevDemoDiagramKinds.h"
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/memory/RenderWorkers.h"
#include "core/theme/AppTheme.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "mermaid/views/MermaidXyBlockViews.h"
#include "support/QmlWarningCapture.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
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

// A real message body in a window offscreen, `width` wide.
struct BodyWindow {
  test::QmlWarningCapture capture;
  test::FakePlatform platform;
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  DiagramLayouts diagrams{renderWorkers()};
  MarkdownViewServices services{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                 [this](const QUrl& url) { platform.urls->openExternal(url); }, &test::publicMediaOnly,
                                 &cardKindOf}};
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  QQuickWindow window;
  ChatMarkdownView* view = nullptr;

  explicit BodyWindow(int width) {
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
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window.resize(width, 1400);
    root->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) ADD_FAILURE() << "window not exposed";
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
  }
  void show(const QString& text) {
    view->setResult(ChatMarkdownResult(
        std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text))));
  }
};

TEST(DiagramKindsScene, EachKindDrawsInItsCardAtBothWidths) {
  const auto sources = fixtures();
  ASSERT_EQ(sources.size(), 20u);
  for (const int width : {1280, 700}) {
    SCOPED_TRACE(width);
    BodyWindow body(width);
    ASSERT_NE(body.view, nullptr);
    auto* view = body.view;
    QQuickWindow& window = body.window;
    for (const auto& [name, text, probe] : sources) {
      SCOPED_TRACE(name.toStdString());
      body.show(text);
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
      // Its picture for the preview and export: the whole drawing, with ink.
      const QImage picture = layout.renderDiagram(0, 2);
      ASSERT_FALSE(picture.isNull());
      const QSizeF content = layout.diagramContentSize(0);
      EXPECT_EQ(picture.size(), QSize(int(std::ceil(content.width() * 2)), int(std::ceil(content.height() * 2))));
      int drawn = 0;
      for (int y = 0; y < picture.height(); y += 4) {
        for (int x = 0; x < picture.width(); x += 4) drawn += qAlpha(picture.pixel(x, y)) > 0;
      }
      EXPECT_GT(drawn, 50);
    }
    EXPECT_TRUE(body.capture.warnings.isEmpty()) << body.capture.warnings.join('\n').toStdString();
  }
}

// A gantt chart zooms by laying itself out again: it starts at 0.8 in its
// block's registry, + steps it by 0.1 (wider content, the sideways share
// kept), and its sideways bar shows under it with its track; dragging the
// thumb scrolls the chart.
TEST(DiagramKindsScene, TheGanttStepsItsOwnScaleAndShowsItsSidewaysBar) {
  BodyWindow body(700);
  ASSERT_NE(body.view, nullptr);
  QString source = QStringLiteral("```mermaid\ngantt\ndateFormat YYYY-MM-DD\nsection S\n");
  for (int d = 1; d <= 10; ++d)
    source += QStringLiteral("T%1 : 2024-01-%2, 1d\n").arg(d).arg(d, 2, 10, QLatin1Char('0'));
  body.show(source + QStringLiteral("```\n"));
  ChatMarkdownView& view = *body.view;
  ASSERT_EQ(view.diagramBlockCount(), 1);
  const auto box = [&]() -> const MarkdownScrollBox& {
    return view.bodyLayout().boxes()[std::size_t(view.bodyLayout().diagramBlocks().front().box)];
  };
  QVariantMap zoom = view.diagramZoom(0);
  EXPECT_TRUE(zoom.value(QStringLiteral("registered")).toBool());
  EXPECT_NEAR(zoom.value(QStringLiteral("scale")).toDouble(), 0.8, 1e-9);
  EXPECT_NEAR(zoom.value(QStringLiteral("minScale")).toDouble(), 0.8, 1e-9);
  EXPECT_NEAR(zoom.value(QStringLiteral("maxScale")).toDouble(), 2.2, 1e-9);
  ASSERT_FALSE(box().xBar.isEmpty());
  EXPECT_GT(box().xBar.top(), box().viewport.bottom());
  EXPECT_NEAR(box().xBar.height(), 8, 1e-9);
  const qreal natural = box().content.width();
  ASSERT_TRUE(box().canScrollX());

  // Dragging the thumb to the track's end scrolls to the chart's end.
  const QPointF grab = view.mapToScene(box().xThumb().center());
  const QPointF end = view.mapToScene(QPointF(box().xBar.right() - 1, box().xBar.center().y()));
  QTest::mousePress(&body.window, Qt::LeftButton, {}, grab.toPoint());
  QTest::mouseMove(&body.window, end.toPoint());
  QTest::mouseRelease(&body.window, Qt::LeftButton, {}, end.toPoint());
  EXPECT_NEAR(box().x, box().content.width() - box().viewport.width(), 1e-6);

  // The focused drawing's + key steps the scale; the chart stays scrolled to its end.
  view.forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(view.hasActiveFocus());
  QTest::keyClick(&body.window, Qt::Key_Plus);
  EXPECT_NEAR(view.diagramZoom(0).value(QStringLiteral("scale")).toDouble(), 0.9, 1e-9);
  EXPECT_NEAR(box().content.width(), natural / 0.8 * 0.9, 1);
  EXPECT_NEAR(box().x, box().content.width() - box().viewport.width(), 1e-6);

  // Ctrl + wheel over the chart steps the same scale, a step a notch (half
  // notches add up); the plain wheel leaves the scale alone.
  const auto wheel = [&](int angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at = view.mapToScene(box().viewport.center());
    QWheelEvent event(at, body.window.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&body.window, &event);
  };
  const auto scale = [&] { return view.diagramZoom(0).value(QStringLiteral("scale")).toDouble(); };
  struct Turn {
    int angle;
    Qt::KeyboardModifiers modifiers;
    qreal scale;
  };
  for (const Turn& turn :
       {Turn{240, Qt::ControlModifier, 1.1}, Turn{-120, Qt::ControlModifier, 1.0}, Turn{60, Qt::ControlModifier, 1.0},
        Turn{60, Qt::ControlModifier, 1.1}, Turn{-120, Qt::NoModifier, 1.1}, Turn{-1200, Qt::ControlModifier, 0.8}}) {
    SCOPED_TRACE(turn.angle);
    wheel(turn.angle, turn.modifiers);
    EXPECT_NEAR(scale(), turn.scale, 1e-9);
  }
  EXPECT_NEAR(box().content.width(), natural, 1);
  for (int i = 0; i < 20; ++i) view.diagramZoomIn(0);
  EXPECT_NEAR(view.diagramZoom(0).value(QStringLiteral("scale")).toDouble(), 2.2, 1e-9);
  // The body reused for another message: its chart starts at 0.8 again.
  view.setMessageId(QStringLiteral("another"));
  EXPECT_NEAR(scale(), 0.8, 1e-9);
  EXPECT_NEAR(box().content.width(), natural, 1);
  EXPECT_EQ(box().x, 0);
  EXPECT_TRUE(body.capture.warnings.isEmpty()) << body.capture.warnings.join('\n').toStdString();
}

// Hovering a bar of an XY chart shows its tip over the drawing (category,
// line break, value; white on the tip's dark box); leaving hides it. A new
// result with changed values moves the bars over 150 ms, linearly.
TEST(DiagramKindsScene, AnXyBarShowsItsTipAndChangedValuesMoveTheBars) {
  BodyWindow body(700);
  ASSERT_NE(body.view, nullptr);
  const auto chart = [](const char* bars) {
    return QStringLiteral("```mermaid\nxychart\nx-axis [Apples, Pears]\ny-axis 0 --> 100\nbar %1\n```\n")
        .arg(QLatin1String(bars));
  };
  ChatMarkdownView& view = *body.view;
  const auto block = [&]() -> const MarkdownDiagramBlock& { return view.bodyLayout().diagramBlocks().front(); };
  // The tip keeps its own dark look in both themes.
  for (const ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    SCOPED_TRACE(int(brightness));
    AppThemeState::instance().setBrightness(brightness);
    body.show(chart("[30, 60]"));
    ASSERT_EQ(view.diagramBlockCount(), 1);
    EXPECT_EQ(view.diagramTransition(0), nullptr);  // the first drawing just shows
    const auto* xy = dynamic_cast<const MermaidXyChartView*>(block().scene.get());
    ASSERT_NE(xy, nullptr);
    const MarkdownScrollBox& box = view.bodyLayout().boxes()[std::size_t(block().box)];
    const QPointF origin = box.viewport.topLeft() - QPointF(box.x, box.y);
    QTest::mouseMove(&body.window, view.mapToScene(origin + QPointF(4, 4)).toPoint());
    QTest::mouseMove(&body.window, view.mapToScene(origin + xy->bars()[1].center()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return block().toolTip.has_value(); }, 2000));
    EXPECT_EQ(block().toolTip->text, "Pears\n60");
    view.update();
    ASSERT_TRUE(test::waitForFrame(&body.window));
    const QImage image = body.window.grabWindow();
    if (const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR"); !dir.isEmpty())
      image.save(dir + QStringLiteral("/diagram-xy-tip-%1.png").arg(int(brightness)));
    const QRectF tip = view.mapRectToScene(diagramToolTipBox(*block().toolTip, xy->contentSize()).translated(origin));
    int dark = 0;
    int white = 0;
    for (int y = int(tip.top()) + 1; y < int(tip.bottom()) - 1; ++y) {
      for (int x = int(tip.left()) + 1; x < int(tip.right()) - 1; ++x) {
        const QColor c = image.pixelColor(x, y);
        dark += c.lightness() < 90;
        white += c.lightness() > 230;
      }
    }
    EXPECT_GT(dark, int(tip.width() * tip.height() / 3));
    EXPECT_GT(white, 10);
    QTest::mouseMove(&body.window, view.mapToScene(origin + QPointF(4, 4)).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !block().toolTip; }, 2000));
  }

  body.show(chart("[80, 60, 20]"));
  QVariantAnimation* move = view.diagramTransition(0);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->duration(), MermaidXyChartView::kTransitionMs);
  EXPECT_EQ(move->duration(), 150);
  EXPECT_EQ(move->easingCurve().type(), QEasingCurve::Linear);
  EXPECT_NE(block().from, nullptr);
  move->setCurrentTime(75);
  EXPECT_NEAR(block().progress, 0.5, 1e-9);
  move->setCurrentTime(150);
  EXPECT_EQ(view.diagramTransition(0), nullptr);
  EXPECT_EQ(block().from, nullptr);
  // The same values again (here: another width) move nothing.
  view.setWidth(view.width() - 40);
  EXPECT_EQ(view.diagramTransition(0), nullptr);
  EXPECT_TRUE(body.capture.warnings.isEmpty()) << body.capture.warnings.join('\n').toStdString();
}

// A drawing scrolled sideways in its box stays there while its message lays
// out again (colours, more streamed text); another message starts at 0.
TEST(DiagramKindsScene, AScrolledDrawingKeepsItsPlaceAcrossRelayouts) {
  BodyWindow body(700);
  ASSERT_NE(body.view, nullptr);
  ChatMarkdownView& view = *body.view;
  view.setMessageId(QStringLiteral("m1"));
  QString board = QStringLiteral("```mermaid\nkanban\n");
  for (int c = 1; c <= 6; ++c) board += QStringLiteral("  c%1[Column %1]\n    t%1[Task %1]\n").arg(c);
  board += QStringLiteral("```\n");
  body.show(board);
  ASSERT_EQ(view.diagramBlockCount(), 1);
  const auto box = [&]() -> const MarkdownScrollBox& {
    return view.bodyLayout().boxes()[std::size_t(view.bodyLayout().diagramBlocks().front().box)];
  };
  ASSERT_TRUE(box().canScrollX());
  const QPointF at = view.mapToScene(box().viewport.center());
  QWheelEvent wheel(at, body.window.mapToGlobal(at), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&body.window, &wheel);
  const qreal x = box().x;
  ASSERT_GT(x, 0);
  view.setTextColor(QColor(0x33, 0x33, 0x33));
  EXPECT_NEAR(box().x, x, 1e-9);
  body.show(board + QStringLiteral("\nAnd some more text streamed after it."));
  EXPECT_NEAR(box().x, x, 1e-9);
  view.setMessageId(QStringLiteral("m2"));
  EXPECT_EQ(box().x, 0);
  body.show(board);
  EXPECT_EQ(box().x, 0);
  EXPECT_TRUE(body.capture.warnings.isEmpty()) << body.capture.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
