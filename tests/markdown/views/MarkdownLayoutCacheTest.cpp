// Laid-out bodies kept across list-row reuse: a body shown again is taken,
// never one of another text, width, style or generation, and the bounds hold.
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/memory/RenderWorkers.h"
#include "core/theme/AppTheme.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/MarkdownLayoutCache.h"
#include "support/QmlWarningCapture.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

namespace nolu {
namespace {

const QString kTable = QStringLiteral(
    "| name | value |\n|---|---|\n| a | 1 |\n\nSee [docs](https://example.com/d), a sentence long enough to "
    "wrap into more lines in a narrow body than in a wide one.");

ChatMarkdownRenderResultPtr renderOf(const QString& text) {
  return std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text));
}

MarkdownLayoutStyle styleOf(const QColor& text, quint64 generation) {
  MarkdownLayoutStyle style;
  style.textColor = text;
  style.accent = QColor(0xE63946);
  style.headerBackground = QColor(0xF5F6F8);
  style.mode = ChatMarkdownRenderMode::nativeAst;
  style.generation = generation;
  return style;
}

MarkdownBodyLayout layoutOf(const ChatMarkdownRenderResultPtr& r, qreal width, const QColor& text = Qt::black) {
  MarkdownBodyLayout::Input in;
  in.document = &*r->document;
  in.text = r->normalizedText;
  in.mode = ChatMarkdownRenderMode::nativeAst;
  in.sheet = ChatMarkdownStyleSheet::make(text, QColor(0xE63946), QColor(0xF5F6F8), 1.0);
  in.width = width;
  in.useHighlighter = false;
  MarkdownBodyLayout layout;
  layout.build(in);
  return layout;
}

// The colours of every format run of every piece: what a theme change moves.
QList<QColor> colorsOf(const MarkdownBodyLayout& layout) {
  QList<QColor> out;
  for (const auto& piece : layout.pieces()) {
    out << piece.color;
    for (const auto& range : piece.layout->formats()) out << range.format.foreground().color();
  }
  return out;
}

TEST(MarkdownLayoutCacheTest, OnlyTheSameRenderStyleAndWidthIsTakenAndEachEntryOnce) {
  const auto table = renderOf(kTable);
  const MarkdownLayoutStyle style = styleOf(Qt::black, MarkdownLayoutCache().generation());
  struct Case {
    const char* name;
    ChatMarkdownRenderResultPtr result;
    MarkdownLayoutStyle style;
    std::optional<qreal> width;
    bool found;
  };
  MarkdownLayoutStyle red = style;
  red.textColor = Qt::red;
  MarkdownLayoutStyle scaled = style;
  scaled.textScale = 1.25;
  const std::vector<Case> cases{
      {"the same result at its width", table, style, 300.0, true},
      {"the same text rendered again", renderOf(kTable), style, 300.0, true},
      {"any width", table, style, std::nullopt, true},
      {"an edited text", renderOf(kTable + QStringLiteral(" (edited)")), style, 300.0, false},
      {"a streamed text grown by a word", renderOf(kTable + QStringLiteral(" more")), style, std::nullopt, false},
      {"another width", table, style, 280.0, false},
      {"another text colour", table, red, 300.0, false},
      {"another text scale", table, scaled, 300.0, false},
      {"a plain result of the same text",
       std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownRenderResult::plainText(kTable)), style, 300.0,
       false},
  };
  for (const Case& c : cases) {
    MarkdownLayoutCache cache;
    cache.put({table, style, 300, layoutOf(table, 300)});
    ASSERT_EQ(cache.size(), 1u) << c.name;
    auto taken = cache.take(c.result, c.style, c.width);
    EXPECT_EQ(taken.has_value(), c.found) << c.name;
    if (taken) {
      EXPECT_EQ(taken->layout.plainText(), layoutOf(table, 300).plainText()) << c.name;
      EXPECT_EQ(taken->layout.height(), layoutOf(table, 300).height()) << c.name;
      // Moved out: a second row asking for it lays it out itself.
      EXPECT_FALSE(cache.take(c.result, c.style, c.width)) << c.name;
    }
  }
  // A new generation (theme, font, language) drops what is held and refuses
  // layouts made before it.
  MarkdownLayoutCache cache;
  cache.put({table, style, 300, layoutOf(table, 300)});
  cache.invalidate();
  EXPECT_EQ(cache.size(), 0u);
  cache.put({table, style, 300, layoutOf(table, 300)});
  EXPECT_EQ(cache.size(), 0u);
}

TEST(MarkdownLayoutCacheTest, TheBoundsDropTheOldestAndRefuseWhatCannotBeHeld) {
  MarkdownLayoutCache cache(2, 1000000);
  const MarkdownLayoutStyle style = styleOf(Qt::black, cache.generation());
  std::vector<ChatMarkdownRenderResultPtr> results;
  for (int i = 0; i < 3; ++i) {
    results.push_back(renderOf(QStringLiteral("message %1 with **bold** text").arg(i)));
    cache.put({results.back(), style, 300, layoutOf(results.back(), 300)});
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.take(results[0], style, 300));
  EXPECT_TRUE(cache.take(results[2], style, 300));
  // By cost: a bound below one body holds none of it.
  cache.setBounds(8, 10);
  EXPECT_EQ(cache.size(), 0u);
  cache.put({results[0], style, 300, layoutOf(results[0], 300)});
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.cost(), 0);
  // A body still waiting for its highlighter is not held.
  cache.setBounds(8, 1000000);
  const auto code = renderOf(QStringLiteral("```cpp\nint f() { return 1; }\n```"));
  MarkdownBodyLayout::Input in;
  in.document = &*code->document;
  in.text = code->normalizedText;
  in.mode = ChatMarkdownRenderMode::nativeAst;
  in.width = 300;
  MarkdownBodyLayout waiting;
  waiting.build(in);
  if (!waiting.pendingHighlights().isEmpty()) {
    EXPECT_FALSE(MarkdownLayoutCache::cacheable(waiting));
    cache.put({code, style, 300, std::move(waiting)});
    EXPECT_EQ(cache.size(), 0u);
  }
}

// Views in a window as a list's rows use them: a row given another message
// and then the first again shows it as laid out afresh, and every stale case
// shows the new body.
class MarkdownLayoutCacheScene : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &services);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Nolu.Markdown\nChatMarkdownView { services: viewServices; width: 300 }",
                      QUrl());
    view.reset(qobject_cast<ChatMarkdownView*>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    window.resize(400, 600);
    view->setParentItem(window.contentItem());
    window.show();
  }
  void TearDown() override { AppThemeState::instance().setBrightness(ThemeBrightness::Light); }
  void show(const ChatMarkdownRenderResultPtr& r) { view->setResult(ChatMarkdownResult(r)); }
  // The view's body against one laid out afresh in its current style.
  void expectFresh(const ChatMarkdownRenderResultPtr& r, const char* what) {
    (void)window.grabWindow();  // a frame: what is shown by then counts
    MarkdownBodyLayout::Input in;
    in.document = &*r->document;
    in.text = r->normalizedText;
    in.mode = ChatMarkdownRenderMode::nativeAst;
    const AppPalette& colours = currentAppTheme().colours;
    in.sheet = ChatMarkdownStyleSheet::make(view->textColor(), colours.accent, colours.surfaceMuted, 1.0);
    in.width = view->width();
    MarkdownBodyLayout fresh;
    fresh.build(in);
    const MarkdownBodyLayout& shown = view->bodyLayout();
    EXPECT_EQ(shown.plainText(), fresh.plainText()) << what;
    EXPECT_EQ(shown.height(), fresh.height()) << what;
    EXPECT_EQ(view->implicitHeight(), std::ceil(fresh.height())) << what;
    EXPECT_EQ(colorsOf(shown), colorsOf(fresh)) << what;
    ASSERT_EQ(shown.pieces().size(), fresh.pieces().size()) << what;
    for (std::size_t i = 0; i < fresh.pieces().size(); ++i) {
      EXPECT_EQ(shown.pieces()[i].size, fresh.pieces()[i].size) << what << " piece " << i;
      EXPECT_EQ(shown.pieces()[i].layout->lineCount(), fresh.pieces()[i].layout->lineCount()) << what << " piece " << i;
    }
  }

  test::QmlWarningCapture capture;
  QQmlEngine engine;
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  DiagramLayouts diagrams{renderWorkers()};
  test::FakeClipboard clipboard;
  MarkdownViewServices services{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, clipboard, [](const QUrl&) {},
                                 &test::publicMediaOnly, &cardKindOf}};
  QQuickWindow window;
  std::unique_ptr<ChatMarkdownView> view;
};

TEST_F(MarkdownLayoutCacheScene, AReusedRowTakesItsBodyBackAndNeverAStaleOne) {
  MarkdownLayoutCache& cache = services.layouts();
  const auto first = renderOf(kTable);
  const auto other = renderOf(QStringLiteral("another *message*"));
  show(first);
  show(other);
  EXPECT_EQ(cache.size(), 1u);
  const int hits = cache.hits();
  show(renderOf(kTable));  // the same text, rendered again on reuse
  EXPECT_EQ(cache.hits(), hits + 1);
  expectFresh(first, "taken back");

  // Edited (or grown by a stream): the new text, not the held one.
  show(other);
  const auto edited = renderOf(kTable + QStringLiteral("\n\nedited"));
  const int before = cache.hits();
  show(edited);
  EXPECT_EQ(cache.hits(), before);
  expectFresh(edited, "edited");

  // Narrower: laid out at the new width.
  show(first);
  show(other);
  view->setWidth(180);
  show(first);
  expectFresh(first, "narrower");

  // Another theme: the held bodies go, the shown one takes the new colours.
  show(other);
  const QList<QColor> light = colorsOf(view->bodyLayout());
  show(first);
  show(other);
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  EXPECT_EQ(cache.size(), 0u);
  view->setTextColor(currentAppTheme().colours.textPrimary);
  show(first);
  expectFresh(first, "dark theme");
  show(other);
  EXPECT_NE(colorsOf(view->bodyLayout()), light);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
