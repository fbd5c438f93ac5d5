// A message body in a real window, offscreen: a reply streams in as plain
// text and settles into markdown; its code block highlights and copies, its
// links open (only the allowed ones), its cards act by the sender's rights,
// and one selection runs across paragraphs, tables and code.
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/memory/RenderWorkers.h"
#include "core/text/OutsideText.h"
#include "core/text/ProseMeasure.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/CodeHighlighter.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/SoftwareCanvasNode.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPicture>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace nolu {
namespace {

const QString kReply = QStringLiteral(
    "Here is the **plan** for the [docs](https://example.com/docs) release.\n\n"
    "| Name | Score |\n| --- | ---: |\n| Ada | 3 |\n| Lin | 12 |\n\n"
    "```cpp\nint main() { return 42; } // entry\n```\n\n"
    "- [x] write the parser\n- [ ] ship it\n\n"
    "[Ada](nolu://card/user_profile?uid=7)\n");

const QString kReplyZh = QStringLiteral(
    "这是**发布计划**，详见[文档](https://example.com/docs)。\n\n"
    "| 名称 | 分数 |\n| --- | ---: |\n| 小明 | 3 |\n| 小红 | 12 |\n\n"
    "```python\ndef main():\n    return 42  # 入口\n```\n\n"
    "- [x] 写好解析器\n- [ ] 发布\n\n"
    "[小明](nolu://card/user_profile?uid=7)\n");

ChatMarkdownResult rendered(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

ChatMarkdownResult plain(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownRenderResult::plainText(text)));
}

// A body's layout input as the view makes it, code left plain and formulas
// laid out at once.
MarkdownBodyLayout::Input bodyInput(const ChatMarkdownRenderResult& r, int eager, qreal width = 560) {
  MarkdownBodyLayout::Input in;
  in.document = r.document && r.shouldUseMarkdown ? &*r.document : nullptr;
  in.text = r.normalizedText;
  in.mode = in.document ? ChatMarkdownRenderMode::nativeAst : ChatMarkdownRenderMode::fallbackPlainText;
  in.sheet = ChatMarkdownStyleSheet::make(QColor(0x3A414B), QColor(0xE63946), QColor(0xF5F6F8), 1.0);
  in.width = width;
  in.useHighlighter = false;
  in.mathOffThread = false;
  in.eagerShapeUnits = eager;
  return in;
}

void shapeAll(MarkdownBodyLayout& layout) {
  for (int turn = 0; turn < 1000 && layout.hasPendingShapes(); ++turn) layout.shapePending(kMarkdownShapeUnitsPerStep);
}

// Every piece, decoration, box, button and the extent of two layouts equal.
void expectSameLayout(const MarkdownBodyLayout& steps, const MarkdownBodyLayout& whole) {
  ASSERT_EQ(steps.pieces().size(), whole.pieces().size());
  for (std::size_t i = 0; i < whole.pieces().size(); ++i) {
    const auto& a = whole.pieces()[i];
    const auto& b = steps.pieces()[i];
    ASSERT_EQ(b.text, a.text) << i;
    ASSERT_EQ(b.pos, a.pos) << i;
    ASSERT_EQ(b.size, a.size) << i;
    ASSERT_EQ(b.layout->lineCount(), a.layout->lineCount()) << i;
  }
  ASSERT_EQ(steps.decorations().size(), whole.decorations().size());
  for (std::size_t i = 0; i < whole.decorations().size(); ++i)
    ASSERT_EQ(steps.decorations()[i].rect, whole.decorations()[i].rect) << i;
  ASSERT_EQ(steps.boxes().size(), whole.boxes().size());
  for (std::size_t i = 0; i < whole.boxes().size(); ++i) {
    ASSERT_EQ(steps.boxes()[i].viewport, whole.boxes()[i].viewport) << i;
    ASSERT_EQ(steps.boxes()[i].content, whole.boxes()[i].content) << i;
  }
  for (std::size_t i = 0; i < whole.codeBlocks().size(); ++i)
    ASSERT_EQ(steps.codeBlocks()[i].copyButton, whole.codeBlocks()[i].copyButton) << i;
  for (std::size_t i = 0; i < whole.mathBlocks().size(); ++i) {
    ASSERT_EQ(steps.mathBlocks()[i].boundary, whole.mathBlocks()[i].boundary) << i;
    ASSERT_EQ(steps.mathBlocks()[i].downloadButton, whole.mathBlocks()[i].downloadButton) << i;
  }
  for (std::size_t i = 0; i < whole.tableBlocks().size(); ++i)
    ASSERT_EQ(steps.tableBlocks()[i].downloadButton, whole.tableBlocks()[i].downloadButton) << i;
  EXPECT_EQ(steps.height(), whole.height());
  EXPECT_EQ(steps.naturalWidth(), whole.naturalWidth());
  EXPECT_EQ(steps.plainText(), whole.plainText());
}

class MarkdownBodyScene : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &viewServices);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
        "Rectangle { width: 620; height: 760; color: Theme.surface\n"
        "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; y: 20; width: 560; textColor: "
        "Theme.textBody }\n"
        "  TextInput { y: 740; width: 100; height: 20; activeFocusOnTab: true } }",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(620, 760);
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

  QPoint scenePoint(const QPointF& inView) const { return view->mapToScene(inView).toPoint(); }
  void click(const QPointF& inView) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, scenePoint(inView)); }
  void waitForHighlight() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->codeBlockCount() > 0 && view->codeBlockHighlighted(0); }, 20000));
  }
  // Pixels of the theme's keyword colour in the body's `box`th scroll box.
  int keywordPixelsIn(int box) {
    const QImage shot = window->grabWindow();
    const QRectF code = view->mapRectToScene(view->bodyLayout().boxes()[std::size_t(box)].viewport);
    int pixels = 0;
    for (int y = int(code.top()); y < int(code.bottom()); ++y) {
      for (int x = int(code.left()); x < int(code.right()); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (std::abs(c.red() - 0x79) < 24 && std::abs(c.green() - 0x28) < 24 && std::abs(c.blue() - 0xA1) < 24)
          ++pixels;
      }
    }
    return pixels;
  }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  // The toast layer the copy action reports to (the app shell makes its own).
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

TEST_F(MarkdownBodyScene, AStreamedReplyShowsPlainTextPerChunkAndMarkdownOnceSettled) {
  for (const int cut : {40, 120, 200}) {
    const QString chunk = kReply.left(cut);
    view->setResult(plain(chunk));
    EXPECT_EQ(view->renderMode(), int(ChatMarkdownRenderMode::fallbackPlainText));
    // The markers stay as typed while the text streams.
    EXPECT_EQ(view->plainText(), chunk);
    EXPECT_EQ(view->codeBlockCount(), 0);
  }
  const qreal plainHeight = view->implicitHeight();
  view->setResult(rendered(kReply));
  EXPECT_EQ(view->renderMode(), int(ChatMarkdownRenderMode::nativeAst));
  EXPECT_NE(view->implicitHeight(), plainHeight);
  // Task boxes are drawn, not copied.
  EXPECT_EQ(view->plainText(), QStringLiteral("Here is the plan for the docs release.\n"
                                              "Name\tScore\nAda\t3\nLin\t12\n"
                                              "int main() { return 42; } // entry\n\n"
                                              "write the parser\nship it\nAda"));
  // Two task boxes, the first checked.
  std::vector<bool> boxes;
  for (const auto& d : view->bodyLayout().decorations()) {
    if (d.kind == MarkdownDecoration::Kind::checkbox) boxes.push_back(d.checked);
  }
  EXPECT_EQ(boxes, (std::vector<bool>{true, false}));

  // Plain code first, the theme's colours once the worker answers.
  waitForHighlight();
  view->update();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_GT(keywordPixelsIn(1), 10);

  // The copy button puts the code on the clipboard and says so.
  const int toastsBefore = toasts.count();
  const QRectF button = view->codeCopyButtonRect(0);
  ASSERT_FALSE(button.isEmpty());
  click(button.center());
  EXPECT_EQ(platform.clipboard->text(), QStringLiteral("int main() { return 42; } // entry\n"));
  ASSERT_EQ(toasts.count(), toastsBefore + 1);
  EXPECT_FALSE(toasts.isErrorAt(toastsBefore));

  // Nothing listens to linkActivated here, so the body opens the web link itself.
  ASSERT_EQ(view->linkCount(), 2);
  click(view->linkRect(0).center());
  ASSERT_EQ(platform.urls->opened.size(), 1);
  EXPECT_EQ(platform.urls->opened.first(), QUrl(QStringLiteral("https://example.com/docs")));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
  saveShot(QStringLiteral("body-en"));
}

TEST_F(MarkdownBodyScene, TheChineseReplyLaysOutAndHighlights) {
  view->setResult(rendered(kReplyZh));
  EXPECT_EQ(view->renderMode(), int(ChatMarkdownRenderMode::nativeAst));
  EXPECT_TRUE(view->plainText().contains(QStringLiteral("名称\t分数\n小明\t3")));
  waitForHighlight();
  view->update();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  saveShot(QStringLiteral("body-zh"));
}

// The highlighter's engine goes when idle: a code block shown after that
// makes it again and is coloured all the same; a warm-up makes it again
// ahead of the next block.
TEST_F(MarkdownBodyScene, ACodeBlockShownAfterTheHighlighterWasReleasedIsColoured) {
  auto& highlighter = CodeHighlightService::shared();
  view->setResult(rendered(QStringLiteral("```cpp\nint before_release() { return 6; }\n```\n")));
  waitForHighlight();
  EXPECT_TRUE(highlighter.engineLoaded());
  highlighter.releaseEngine();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !highlighter.engineLoaded(); }, 20000));

  view->setResult(rendered(QStringLiteral("```cpp\nint after_release() { return 7; }\n```\n")));
  waitForHighlight();
  EXPECT_TRUE(highlighter.engineLoaded());
  view->update();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_GT(keywordPixelsIn(0), 10);

  highlighter.releaseEngine();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !highlighter.engineLoaded(); }, 20000));
  highlighter.warmUp();
  EXPECT_TRUE(QTest::qWaitFor([&] { return highlighter.engineLoaded(); }, 20000));
}

TEST_F(MarkdownBodyScene, AnEmptyCodeBlockCopiesNothingAndClaimsNothing) {
  // The pipeline drops an empty fence, so the tree is made by hand.
  ChatMarkdownNode code;
  code.type = ChatMarkdownNodeType::codeBlock;
  code.attrs.set("text", "");
  code.attrs.set("language", "python");
  ChatMarkdownRenderResult result;
  result.shouldUseMarkdown = true;
  result.document = makeDocument({code});
  result.semantics = ChatMarkdownSemantics::fromDocument(*result.document);
  view->setResult(ChatMarkdownResult(std::make_shared<const ChatMarkdownRenderResult>(result)));
  ASSERT_EQ(view->codeBlockCount(), 1);
  platform.clipboard->setText(QStringLiteral("before"));
  const int toastsBefore = toasts.count();
  EXPECT_TRUE(view->codeCopyButtonRect(0).isEmpty());
  EXPECT_FALSE(view->copyCodeBlock(0));
  EXPECT_EQ(platform.clipboard->text(), QStringLiteral("before"));
  EXPECT_EQ(toasts.count(), toastsBefore);
}

TEST_F(MarkdownBodyScene, OnlyAllowedSchemesOpenAndHoverShowsTheRealTarget) {
  view->setResult(rendered(QStringLiteral(
      "[a](HTTP://example.com/a) [b](ftp://example.com/b) [c](file:///etc/passwd) [d](javascript:alert(1)) "
      "[e](#sec) [f](mailto:ada@example.com) [](https://example.com/empty)")));
  QSignalSpy activated(view, &ChatMarkdownView::linkActivated);
  // Only the allowed ones are links at all; the others are drawn as plain
  // text and do nothing.
  ASSERT_EQ(view->linkCount(), 3);
  for (const auto& piece : view->bodyLayout().pieces()) {
    for (const QTextLayout::FormatRange& range : piece.layout->formats()) {
      if (!range.format.fontUnderline()) continue;
      const QString styled = piece.text.mid(range.start, range.length);
      for (const QString& plain : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")})
        EXPECT_NE(styled, plain) << "the link " << plain.toStdString() << " that opens nothing looks clickable";
    }
  }
  for (int i = 0; i < view->linkCount(); ++i) click(view->linkRect(i).center());
  ASSERT_EQ(activated.count(), 3);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("http://example.com/a"));
  EXPECT_EQ(activated.at(1).at(0).toString(), QStringLiteral("mailto:ada@example.com"));
  EXPECT_EQ(activated.at(2).at(0).toString(), QStringLiteral("https://example.com/empty"));
  // A link with an empty label shows its target.
  EXPECT_TRUE(view->plainText().endsWith(QStringLiteral("https://example.com/empty")));
  // Someone listens: the body leaves the opening to them.
  EXPECT_TRUE(platform.urls->opened.isEmpty());

  view->setResult(rendered(QStringLiteral("[the docs](https://evil.example/x)")));
  QTest::mouseMove(window.get(), scenePoint(view->linkRect(0).center()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->hoveredLink() == QStringLiteral("https://evil.example/x"); }, 2000));
}

// While anything in the window changes, the window repeats the last hover
// each frame: a pointer resting on a block's button still gets its tip.
TEST_F(MarkdownBodyScene, AButtonUnderARestingPointerShowsItsTip) {
  view->setResult(rendered(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint x;\n```\n\n$$E = mc^2$$\n")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->mathDownloadButtonRect(0).isEmpty(); }, 5000));
  auto shownTip = [&]() -> QString {
    for (QObject* child : view->children()) {
      if (child->inherits("QQuickToolTip") && child->property("opened").toBool())
        return child->property("text").toString();
    }
    return {};
  };
  const struct {
    QRectF button;
    const char* tipKey;
  } cases[] = {{view->codeCopyButtonRect(0), "chat_copy"},
               {view->tableDownloadButtonRect(0), "markdown_table_download_tip"},
               {view->mathDownloadButtonRect(0), "markdown_math_download_tip"}};
  for (const auto& c : cases) {
    ASSERT_FALSE(c.button.isEmpty()) << c.tipKey;
    QTest::mouseMove(window.get(), scenePoint(QPointF(2, 2)));
    const QPoint on = scenePoint(c.button.center());
    // Longer than the tip's delay, a hover every few frames.
    QElapsedTimer resting;
    resting.start();
    while (resting.elapsed() < 1200) {
      QTest::mouseMove(window.get(), on);
      QTest::qWait(30);
    }
    EXPECT_EQ(shownTip(), i18n(c.tipKey)) << c.tipKey;
  }
  QTest::mouseMove(window.get(), scenePoint(QPointF(2, 2)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownTip().isEmpty(); }, 2000));
}

TEST_F(MarkdownBodyScene, CardsActByTheSendersRights) {
  QSignalSpy cards(view, &ChatMarkdownView::cardActivated);
  const QString text = QStringLiteral(
      "[Ada](nolu://card/user_profile?uid=7)\n\n[Run](nolu://card/exec_approval?id=1)\n\n[x](nolu://card/?)");
  view->setAgentSender(false);
  view->setResult(rendered(text));
  ASSERT_EQ(view->linkCount(), 2);  // the broken card is plain text
  click(view->linkRect(0).center());
  click(view->linkRect(1).center());
  // A person's card opens what it shows; one that would run something does nothing.
  ASSERT_EQ(cards.count(), 1);
  EXPECT_EQ(cards.at(0).at(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("user_profile"));
  EXPECT_FALSE(cards.at(0).at(0).toMap().value(QStringLiteral("fromAgent")).toBool());

  view->setAgentSender(true);
  click(view->linkRect(1).center());
  ASSERT_EQ(cards.count(), 2);
  EXPECT_EQ(cards.at(1).at(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("exec_approval"));
  EXPECT_TRUE(cards.at(1).at(0).toMap().value(QStringLiteral("fromAgent")).toBool());
}

TEST_F(MarkdownBodyScene, ASelectionRunsFromAParagraphAcrossATableIntoCode) {
  view->setResult(rendered(kReply));
  QSignalSpy cleared(view, &ChatMarkdownView::selectionCleared);
  const QString text = view->plainText();
  const int from = int(text.indexOf(QStringLiteral("for the docs")));
  const int to = int(text.indexOf(QStringLiteral("{ return")));
  ASSERT_GT(from, 0);
  ASSERT_GT(to, from);
  const QPoint start = scenePoint(view->pointOfTextPosition(from));
  const QPoint end = scenePoint(view->pointOfTextPosition(to));
  QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
  QTest::mouseMove(window.get(), start + QPoint(20, 10));
  QTest::mouseMove(window.get(), end);
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, end);
  EXPECT_EQ(view->selectedText(), QStringLiteral("for the docs release.\nName\tScore\nAda\t3\nLin\t12\nint main() "));
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(platform.clipboard->text(), view->selectedText());

  // A click elsewhere clears it: the owner hears once.
  click(QPointF(5, view->height() - 2));
  EXPECT_TRUE(view->selectedText().isEmpty());
  EXPECT_EQ(cleared.count(), 1);
  // A click that only places a caret says nothing.
  click(QPointF(5, 5));
  EXPECT_EQ(cleared.count(), 1);

  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(platform.clipboard->text(), text);
}

TEST_F(MarkdownBodyScene, WithSelectionOffNothingIsSelectedOrReported) {
  view->setSelectable(false);
  view->setResult(rendered(kReply));
  QSignalSpy cleared(view, &ChatMarkdownView::selectionCleared);
  const QPoint start = scenePoint(QPointF(10, 10));
  QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
  QTest::mouseMove(window.get(), start + QPoint(200, 200));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(200, 200));
  view->selectAll();
  EXPECT_TRUE(view->selectedText().isEmpty());
  click(QPointF(5, 5));
  EXPECT_EQ(cleared.count(), 0);
}

TEST_F(MarkdownBodyScene, ABodyReadsOutItsTextAndItsLinksAreReachedByTabAndOpenedWithEnter) {
  QAccessible::setActive(true);
  view->setResult(rendered(QStringLiteral("Read [one](https://example.com/1) and [two](https://example.com/2).")));
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Read one and two."));

  QSignalSpy activated(view, &ChatMarkdownView::linkActivated);
  root->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(view->hasActiveFocus());
  EXPECT_EQ(view->focusedLink(), QStringLiteral("https://example.com/1"));
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_EQ(view->focusedLink(), QStringLiteral("https://example.com/2"));
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("https://example.com/2"));
  // Past the last link, Tab leaves the body.
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_FALSE(view->hasActiveFocus());
  QAccessible::setActive(false);
}

TEST_F(MarkdownBodyScene, WideTablesScrollSidewaysInsideTheBody) {
  QString row = QStringLiteral("|");
  QString rule = QStringLiteral("|");
  for (int i = 0; i < 12; ++i) {
    row += QStringLiteral(" column number %1 |").arg(i);
    rule += QStringLiteral(" --- |");
  }
  view->setResult(rendered(row + u'\n' + rule + u'\n' + row + u'\n'));
  ASSERT_EQ(view->bodyLayout().boxes().size(), 1u);
  const auto& box = view->bodyLayout().boxes()[0];
  EXPECT_TRUE(box.canScrollX());
  EXPECT_LE(view->implicitHeight(), 200);
  const QPoint at = scenePoint(box.viewport.center());
  QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window.get(), &wheel);
  EXPECT_GT(view->bodyLayout().boxes()[0].x, 0);
}

TEST_F(MarkdownBodyScene, SelectableContentCopiesPlainTextFromItsMenu) {
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Nolu.Markdown\n"
      "ChatSelectableContent { services: viewServices; x: 20; y: 400; width: 300; text: \"**not bold** plain words\" }",
      QUrl());
  std::unique_ptr<QQuickItem> content(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(content) << component.errorString().toStdString();
  content->setParentItem(window->contentItem());
  auto* body = qobject_cast<ChatMarkdownView*>(content.get());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->plainText(), QStringLiteral("**not bold** plain words"));
  QTest::mouseClick(window.get(), Qt::RightButton, {}, body->mapToScene(QPointF(10, 5)).toPoint());
  QObject* menu = body->findChild<QObject*>(QStringLiteral("selectionMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
  QMetaObject::invokeMethod(menu, "close");
  body->selectAll();
  body->copySelection();
  EXPECT_EQ(platform.clipboard->text(), QStringLiteral("**not bold** plain words"));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

// Hostile bodies in the real view keep to the layout's bounds: quotes and
// lists drawn nested only so deep, a bounded number of text layouts, none
// longer than a piece, and every character of the message still shown.
TEST_F(MarkdownBodyScene, HostileBodiesKeepToTheLayoutBounds) {
  struct Case {
    const char* name;
    QString text;
    QChar counted;  // a letter whose every occurrence must stay in the shown text
    int count;
  };
  const QString code = QStringLiteral("int x = 1; // some code here, ok\n").repeated(2900);
  const Case cases[] = {
      {"quotes", QStringLiteral("> ").repeated(10000) + u'x', u'x', 1},
      {"lists", QStringLiteral("- ").repeated(10000) + u'x', u'x', 1},
      {"quoted lists", QStringLiteral("> - ").repeated(3000) + u'x', u'x', 1},
      {"emphasis", QStringLiteral("*a").repeated(50000), u'a', 50000},
      {"inline math", QStringLiteral("$x").repeated(50000), u'x', 50000},
      {"display math", QStringLiteral("$$\\frac{1}{2}$$\n").repeated(5000), u'f', 5000},
      {"code block", QStringLiteral("```cpp\n") + code + QStringLiteral("```\n"), u'x', 2900},
      {"headings", QStringLiteral("# h\n").repeated(25000), u'h', 25000},
      {"table", QStringLiteral("| h | i |\n| - | - |\n") + QStringLiteral("| h | h |\n").repeated(5000), u'h', 10001},
      // One text of nearly 100,000 characters (the most a body lays out as
      // markdown) where a layout does not wrap or holds
      // a formula whole: a table cell, a formula's source, a code block's
      // language, a card's label.
      {"long table cell", QStringLiteral("| h |\n| - |\n| ") + QString(99000, u'q') + QStringLiteral(" |\n"), u'q',
       99000},
      {"long cell of words", QStringLiteral("| h |\n| - |\n| ") + QStringLiteral("qq ").repeated(32000) + u'|', u'q',
       64000},
      {"long display formula", QStringLiteral("$$") + QStringLiteral("x+").repeated(49000) + QStringLiteral("$$"), u'x',
       49000},
      {"long inline formula", QStringLiteral("a $") + QStringLiteral("x+").repeated(49000) + QStringLiteral("x$ b"),
       u'x', 49001},
      {"long code language", QStringLiteral("```") + QString(99000, u'L') + QStringLiteral("\nz\n```\n"), u'z', 1},
      {"long card label",
       u'[' + QStringLiteral("w ").repeated(49000) + QStringLiteral("](nolu://card/user_profile?uid=7)"), u'w', 49000},
  };
  for (const auto& c : cases) {
    for (const bool light : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (light ? " (light)" : ""));
      view->setResult(light ? plain(c.text) : rendered(c.text));
      const MarkdownBodyLayout& layout = view->bodyLayout();
      // The tail past the budget and long texts add a few pieces of their own.
      EXPECT_LE(layout.pieces().size(), kMarkdownMaxBodyTextLayouts + 2 * 100000 / kMarkdownMaxPieceChars + 1);
      for (const auto& p : layout.pieces()) EXPECT_LE(p.text.size(), kMarkdownMaxPieceChars) << p.box;
      int bars = 0;
      for (const auto& d : layout.decorations()) {
        if (d.kind == MarkdownDecoration::Kind::fill && d.rect.width() == 3 && d.box < 0) ++bars;
      }
      int bullets = 0;
      for (const auto& p : layout.pieces()) bullets += p.text == QStringLiteral("•") ? 1 : 0;
      EXPECT_LE(bars, kMarkdownMaxDrawnNesting);
      EXPECT_LE(bullets, kMarkdownMaxDrawnNesting);
      EXPECT_EQ(view->plainText().count(c.counted), c.count);
      for (const auto& p : layout.pieces()) ASSERT_LE(p.pos.x(), 560 - kMarkdownMinNestedWidth);
    }
  }
  // A letter with 99,000 stacked marks keeps a few: laid out at once.
  const QString zalgo = QStringLiteral("Z") + QString(QChar(0x0336)).repeated(99000) + QStringLiteral("ed");
  for (const bool light : {false, true}) {
    QElapsedTimer took;
    took.start();
    view->setResult(light ? plain(zalgo) : rendered(zalgo));
    (void)view->bodyLayout();
    EXPECT_LT(took.elapsed(), 300) << (light ? "plain" : "rendered");
    EXPECT_EQ(view->plainText().count(QChar(0x0336)), kMaxBodyCombiningMarks);
    EXPECT_TRUE(view->plainText().endsWith(QStringLiteral("ed")));
  }

  // The code block is one block of stacked pieces, copied whole.
  view->setResult(rendered(QStringLiteral("```cpp\n") + code + QStringLiteral("```\n")));
  ASSERT_EQ(view->codeBlockCount(), 1);
  int codePieces = 0;
  for (const auto& p : view->bodyLayout().pieces()) codePieces += p.codeBlock == 0 ? 1 : 0;
  EXPECT_GT(codePieces, 1);
  EXPECT_EQ(view->bodyLayout().codeBlocks()[0].code, code);
  view->selectAll();
  EXPECT_EQ(view->selectedText(), code);

  // So are a long table cell, in its table's box, and a formula too long to
  // typeset, whose source shows in its card's box.
  const auto piecesIn = [&](int box) {
    int n = 0;
    for (const auto& p : view->bodyLayout().pieces()) n += p.box == box ? 1 : 0;
    return n;
  };
  const QString cell(99000, u'q');
  view->setResult(rendered(QStringLiteral("| h | i |\n| - | - |\n| ") + cell + QStringLiteral(" | x |\n")));
  ASSERT_EQ(view->bodyLayout().tableBlocks().size(), 1u);
  EXPECT_GT(piecesIn(view->bodyLayout().tableBlocks()[0].box), 4 + 1);
  view->selectAll();
  EXPECT_EQ(view->selectedText(), QStringLiteral("h\ti\n") + cell + QStringLiteral("\tx"));
  const QString tex = QStringLiteral("x+").repeated(49000) + u'x';
  view->setResult(rendered(QStringLiteral("$$") + tex + QStringLiteral("$$")));
  ASSERT_EQ(view->bodyLayout().mathBlocks().size(), 1u);
  EXPECT_FALSE(view->bodyLayout().mathBlocks()[0].typeset);
  EXPECT_GT(piecesIn(view->bodyLayout().mathBlocks()[0].box), 1);
  view->selectAll();
  EXPECT_EQ(view->selectedText(), QStringLiteral("$$") + tex + QStringLiteral("$$"));
}

// A body taller than a texture should be draws only the band around the
// window's view, which follows the body as it scrolls; a short body draws
// itself whole.
// Text outside scroll boxes past the first budget of work waits with an
// estimated size and is shaped a step per turn of the event loop; once done
// the body is laid out exactly as if all of it had been shaped at once.
TEST_F(MarkdownBodyScene, LongTextIsShapedInStepsToTheSameLayout) {
  const auto input = [](const ChatMarkdownRenderResult& r, int eager) { return bodyInput(r, eager); };
  const ChatMarkdownRenderResult texts[] = {
      ChatMarkdownRenderResult::plainText(QStringLiteral("line\n").repeated(20000) +
                                          QStringLiteral("word ").repeated(8000)),
      ChatMarkdownPipeline::shared().render(QStringLiteral("# h\n").repeated(6000) + QStringLiteral("the end")),
      ChatMarkdownPipeline::shared().render(kReply),
      // Blocks after a long paragraph move down as it is shaped.
      ChatMarkdownPipeline::shared().render(
          QStringLiteral("*a*").repeated(9000) +
          QStringLiteral("\n\n```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n") +
          QStringLiteral("## part\n\n$$x^2$$\n\n") + QStringLiteral("word ").repeated(6000) +
          QStringLiteral("\n\n> quoted")),
      // A long code block's lines wait in its box, sized from their characters
      // (tabs and wide letters take more, combining marks less).
      ChatMarkdownPipeline::shared().render(
          QStringLiteral("intro\n\n```cpp\n") + QStringLiteral("int x = 1; // some code here, ok\n").repeated(2900) +
          QStringLiteral("\t// 中文 wide line ").repeated(40) + u'\n' + QStringLiteral("e\u0301").repeated(1500) +
          QStringLiteral("\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter")),
      // Inside quotes and lists: the bars stretch, the markers stay by their text.
      ChatMarkdownPipeline::shared().render(QStringLiteral("> ") + QStringLiteral("*q* ").repeated(3000) +
                                            QStringLiteral("\n> > ") + QStringLiteral("deep ").repeated(2000) +
                                            QStringLiteral("\n\nafter\n\n- ") + QStringLiteral("item ").repeated(3000) +
                                            QStringLiteral("\n  - ") + QStringLiteral("inner ").repeated(1500) +
                                            QStringLiteral("\n- [ ] ") + QStringLiteral("task ").repeated(1000) +
                                            QStringLiteral("\n\n1. ") + QStringLiteral("n ").repeated(4000)),
  };
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    SCOPED_TRACE(t);
    const ChatMarkdownRenderResult& r = texts[t];
    MarkdownBodyLayout whole;
    whole.build(input(r, 0));
    EXPECT_FALSE(whole.hasPendingShapes());
    MarkdownBodyLayout steps;
    steps.build(input(r, kMarkdownEagerShapeUnits));
    EXPECT_EQ(steps.hasPendingShapes(), t != 2);
    int turns = 0;
    while (steps.hasPendingShapes() && turns < 1000) {
      steps.shapePending(kMarkdownShapeUnitsPerStep);
      ++turns;
    }
    if (t == 0) {
      EXPECT_GT(turns, 5);
    }
    expectSameLayout(steps, whole);
  }
  // In the view the steps run by themselves, and the body takes its height.
  const ChatMarkdownRenderResult& longPlain = texts[0];
  MarkdownBodyLayout whole;
  MarkdownBodyLayout::Input asShown = input(longPlain, 0);
  asShown.proseWidth = proseMeasure(14);  // as the view gives its text
  whole.build(asShown);
  view->setResult(plain(longPlain.normalizedText));
  EXPECT_TRUE(view->bodyLayout().hasPendingShapes());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->bodyLayout().hasPendingShapes(); }, 10000));
  EXPECT_EQ(view->implicitHeight(), std::ceil(whole.height()));
}

// A body laid out again, at another width (a bubble settling on its width)
// or at the same one (a picture measured), keeps the glyphs of its text and
// the lines that fall the same, and equals a layout made from scratch.
TEST_F(MarkdownBodyScene, ALayoutMadeAgainKeepsItsShapedTextAndEqualsAFreshOne) {
  const ChatMarkdownRenderResult texts[] = {
      ChatMarkdownPipeline::shared().render(kReply),
      ChatMarkdownPipeline::shared().render(QStringLiteral("```cpp\n") +
                                            QStringLiteral("int x = 1; // some code here, ok\n").repeated(600) +
                                            QStringLiteral("```\n\nafter the code")),
      ChatMarkdownPipeline::shared().render(QStringLiteral("> ") + QStringLiteral("*q* ").repeated(1500) +
                                            QStringLiteral("\n\n- ") + QStringLiteral("item ").repeated(1500) +
                                            QStringLiteral("\n- [ ] task")),
      ChatMarkdownPipeline::shared().render(QStringLiteral("Inline $x^2$ and $\\frac{1}{2}$ formulas, ") +
                                            QStringLiteral("word ").repeated(3000)),
      ChatMarkdownRenderResult::plainText(QStringLiteral("line\n").repeated(5000) +
                                          QStringLiteral("word ").repeated(3000)),
  };
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    SCOPED_TRACE(t);
    MarkdownBodyLayout again;
    again.build(bodyInput(texts[t], kMarkdownEagerShapeUnits, 24));
    shapeAll(again);
    std::vector<const QTextLayout*> code;
    for (const auto& p : again.pieces())
      if (p.codeBlock >= 0) code.push_back(p.layout.get());
    again.build(bodyInput(texts[t], kMarkdownEagerShapeUnits, 560));
    shapeAll(again);
    MarkdownBodyLayout fresh;
    fresh.build(bodyInput(texts[t], 0, 560));
    expectSameLayout(again, fresh);
    // Code lines do not wrap: their layouts are kept whole at any width.
    std::vector<const QTextLayout*> kept;
    for (const auto& p : again.pieces())
      if (p.codeBlock >= 0) kept.push_back(p.layout.get());
    EXPECT_EQ(kept, code);
    // At the same width nothing is shaped again, not even in steps.
    again.build(bodyInput(texts[t], kMarkdownEagerShapeUnits, 560));
    EXPECT_FALSE(again.hasPendingShapes());
    expectSameLayout(again, fresh);
  }
}

// A body narrows to its widest laid-out line, which a source with markup
// overstates: laid out there it is the layout it was (every line keeps its
// breaks, nested quotes and lists stay nested), so the view keeps its
// layout when it is narrowed there and lays out again only past it. What
// follows the width (a rule, a code block, a table's card, right-to-left
// text) keeps the body at the width it was laid out at.
TEST_F(MarkdownBodyScene, ABodyNarrowsToItsWidestLaidOutLineWithTheSameLayout) {
  struct Case {
    QString text;
    bool narrows;
  };
  const Case cases[] = {
      {QStringLiteral("Say **hi** to `x` and $y^2$, see [the docs](https://example.com/a/long/path/of/the/docs)"),
       true},
      {QStringLiteral("*leaning words that end in f*"), true},
      {QStringLiteral("word ").repeated(40) + QStringLiteral("**end**"), true},
      {QStringLiteral("> quoted **bold**\n> > deeper\n\n- [x] done\n- [ ] open *it*\n  - inner\n\n1. one"), true},
      {QStringLiteral("## A heading\n\ntext[^1]\n\n[^1]: a note"), true},
      {QStringLiteral("text\n\n---\n\nmore"), false},
      {QStringLiteral("```\ncode\n```"), false},
      {QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"), false},
      // One right-to-left line is set from the left edge; wrapped lines are
      // set from the right one, which follows the width.
      {QStringLiteral("שלום **עולם**"), true},
      {QStringLiteral("שלום עולם ").repeated(12), false},
  };
  constexpr qreal kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const ChatMarkdownRenderResult r = ChatMarkdownPipeline::shared().render(c.text);
    MarkdownBodyLayout wide;
    wide.build(bodyInput(r, 0, kWidth));
    EXPECT_EQ(wide.laidOutWidth(), kWidth);
    if (!c.narrows) {
      EXPECT_EQ(wide.fitWidth(), kWidth);
      continue;
    }
    EXPECT_LT(wide.fitWidth(), kWidth);
    EXPECT_GE(wide.fitWidth(), std::ceil(wide.naturalWidth()));
    MarkdownBodyLayout narrow;
    narrow.build(bodyInput(r, 0, wide.fitWidth()));
    expectSameLayout(narrow, wide);
    // Each line where it was, also within its piece.
    for (std::size_t i = 0; i < wide.pieces().size(); ++i) {
      const QTextLayout& a = *wide.pieces()[i].layout;
      const QTextLayout& b = *narrow.pieces()[i].layout;
      for (int l = 0; l < a.lineCount(); ++l)
        EXPECT_EQ(b.lineAt(l).naturalTextRect(), a.lineAt(l).naturalTextRect()) << i << ' ' << l;
    }
  }
  // A short text with markup is narrower than its source.
  const ChatMarkdownRenderResult marked = ChatMarkdownPipeline::shared().render(cases[0].text);
  MarkdownBodyLayout natural;
  natural.build(bodyInput(marked, 0, 2000));
  const QFont base = bodyInput(marked, 0).sheet.baseStyle.font();
  EXPECT_LT(natural.fitWidth(), QFontMetricsF(base).horizontalAdvance(cases[0].text) * 0.8);

  // The view: narrowed to its fit it keeps its layout; past it, or wider, it
  // lays out again; a colour change lays out at the width it was laid out at.
  view->setWidth(kWidth);
  view->setResult(rendered(cases[0].text));
  ASSERT_EQ(view->layoutWidth(), kWidth);
  const qreal fit = view->fitWidth();
  ASSERT_GT(fit, 0);
  ASSERT_LT(fit, kWidth);
  QSignalSpy layouts(view, &ChatMarkdownView::layoutChanged);
  QSignalSpy fits(view, &ChatMarkdownView::fitChanged);
  view->setWidth(fit);
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_EQ(layouts.count(), 0);
  EXPECT_EQ(fits.count(), 0);
  EXPECT_EQ(view->layoutWidth(), kWidth);
  view->setTextColor(QColor(0x20, 0x40, 0x60));
  EXPECT_EQ(layouts.count(), 1);
  EXPECT_EQ(view->layoutWidth(), kWidth);
  EXPECT_EQ(view->fitWidth(), fit);
  view->setWidth(fit - 10);
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_EQ(layouts.count(), 2);
  EXPECT_EQ(view->layoutWidth(), fit - 10);
  EXPECT_LE(view->fitWidth(), fit - 10);
  // Another result has no fit until it is laid out.
  view->holdLayout();
  view->setResult(rendered(QStringLiteral("other **text**")));
  EXPECT_EQ(view->fitWidth(), -1);
  EXPECT_EQ(view->layoutWidth(), -1);
  view->releaseLayout();
  EXPECT_GT(view->fitWidth(), 0);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

// The small marks (task boxes checked and not, the copy and download
// buttons, the frames' rounded corners) are drawn once and copied after:
// each copy looks as the mark drawn in place, at any scale, place within a
// pixel and colour, and a mark of another look is never taken for it.
TEST_F(MarkdownBodyScene, SmallMarksCopiedFromTheirPicturesLookAsDrawnInPlace) {
  const QString text =
      QStringLiteral("- [x] done\n- [ ] open\n\n```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n$$x^2$$");
  const ChatMarkdownRenderResult r = ChatMarkdownPipeline::shared().render(text);
  struct Look {
    qreal scale;
    QPointF offset;
    QColor colour;
  };
  const QColor grey(0x3A414B);
  const Look looks[] = {{1, {0, 0}, grey}, {1, {0.5, 0}, grey},   {1, {0, 0.5}, grey},
                        {2, {0, 0}, grey}, {1.5, {0.3, 0}, grey}, {1, {0, 0}, QColor(0xC0, 0x20, 0x20)}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.scale);
    SCOPED_TRACE(look.colour.name().toStdString());
    MarkdownBodyLayout::Input in = bodyInput(r, 0, 400);
    in.sheet = ChatMarkdownStyleSheet::make(look.colour, QColor(0xE63946), QColor(0xF5F6F8), 1.0);
    MarkdownBodyLayout layout;
    layout.build(in);
    const QSize size(int(std::ceil(400 * look.scale)) + 4, int(std::ceil(layout.height() * look.scale)) + 4);
    auto prepared = [&](QPainter& p) {
      p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
      p.translate(look.offset);
      p.scale(look.scale, look.scale);
    };
    QImage copied(size, QImage::Format_ARGB32_Premultiplied);
    copied.fill(Qt::white);
    {
      QPainter p(&copied);
      prepared(p);
      layout.paint(&p, 0, 0, QColor(0, 0, 255, 64));
    }
    // A recording is drawn on directly; played back it is the mark drawn in place.
    QPicture recorded;
    {
      QPainter p(&recorded);
      layout.paint(&p, 0, 0, QColor(0, 0, 255, 64));
    }
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
      QPainter p(&drawn);
      prepared(p);
      p.drawPicture(QPointF(0, 0), recorded);
    }
    int marks = 0;
    for (const MarkdownDecoration& d : layout.decorations()) {
      QRectF area;
      if (d.kind == MarkdownDecoration::Kind::checkbox || d.kind == MarkdownDecoration::Kind::copyButton ||
          d.kind == MarkdownDecoration::Kind::downloadButton)
        area = d.rect;
      else if (d.kind == MarkdownDecoration::Kind::frame && d.radius > 0 && d.box < 0)
        area = QRectF(d.rect.topLeft(), QSizeF(d.radius, d.radius));  // its arc, clear of the frame's text
      else
        continue;
      ++marks;
      const QRect pixels =
          QTransform::fromScale(look.scale, look.scale).mapRect(area).translated(look.offset).toAlignedRect();
      int worst = 0;
      for (int y = std::max(0, pixels.top()); y <= std::min(size.height() - 1, pixels.bottom()); ++y)
        for (int x = std::max(0, pixels.left()); x <= std::min(size.width() - 1, pixels.right()); ++x) {
          const QRgb a = copied.pixel(x, y);
          const QRgb b = drawn.pixel(x, y);
          worst = std::max(
              {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
      EXPECT_LE(worst, 3) << int(d.kind) << " at " << area.x() << "," << area.y();
    }
    EXPECT_GE(marks, 6);
  }
}

// The window shows each new picture of the body: its first, a repaint at
// the same size (colour, selection) and one at a new size.
TEST_F(MarkdownBodyScene, EachRepaintOfTheBodyIsWhatTheWindowShows) {
  const auto pixelsNear = [&](QRgb colour) {
    const QImage shot = window->grabWindow();
    const QRect area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toRect() & shot.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb c = shot.pixel(x, y);
        n += std::abs(qRed(c) - qRed(colour)) < 40 && std::abs(qGreen(c) - qGreen(colour)) < 40 &&
             std::abs(qBlue(c) - qBlue(colour)) < 40;
      }
    }
    return n;
  };
  const QRgb red = qRgb(0xE0, 0x10, 0x10), blue = qRgb(0x10, 0x10, 0xE0);
  view->setTextColor(QColor(red));
  view->setResult(rendered(QStringLiteral("# HHHH HHHH HHHH\n\nMMMM WWWW MMMM WWWW")));
  ASSERT_TRUE(test::waitForFrame(window.get()));
  const QSizeF size = view->size();
  const int first = pixelsNear(red);
  EXPECT_GT(first, 100);
  EXPECT_EQ(pixelsNear(blue), 0);

  view->setTextColor(QColor(blue));
  ASSERT_TRUE(test::waitForFrame(window.get()));
  ASSERT_EQ(view->size(), size);
  EXPECT_EQ(pixelsNear(red), 0);
  EXPECT_GT(pixelsNear(blue), first / 2);

  // The selection's tint over the same picture, and gone again.
  const QImage before = window->grabWindow();
  view->selectAll();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_NE(window->grabWindow(), before);
  view->clearSelection();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_EQ(window->grabWindow(), before);

  // Narrower: the text wraps onto more lines, all of them shown.
  view->setWidth(120);
  ASSERT_TRUE(test::waitForFrame(window.get()));
  ASSERT_GT(view->height(), size.height());
  EXPECT_GT(pixelsNear(blue), first / 2);
  view->setTextColor(QColor(red));
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_EQ(pixelsNear(blue), 0);
  EXPECT_GT(pixelsNear(red), first / 2);
}

// A body inside a clipping item with a square over it, in a window of its
// own, for the frame-paint cases below.
class MarkdownBodyFramePaint : public ::testing::Test {
 protected:
  void openScene() {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &services);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu.Markdown\n"
        "Rectangle { width: 620; height: 640; color: \"#F4F1EA\"\n"
        "  Item { objectName: \"clip\"; y: 60; width: 620; height: 560; clip: true\n"
        "    ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; width: 540 } }\n"
        "  Rectangle { objectName: \"over\"; x: 300; y: 200; width: 30; height: 30; color: \"#3060C0\" } }",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window.resize(620, 640);
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    over = root->findChild<QQuickItem*>(QStringLiteral("over"));
    ASSERT_TRUE(view && over);
  }

  // `frame` with the body's own picture copied in inside the clip, and the
  // square over it: what the window must show.
  QImage withBodyAndSquareOver(QImage frame) const {
    QImage picture(view->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
      view->paintBody(&p, QRectF());
    }
    QPainter p(&frame);
    p.setClipRect(QRect(0, 60, 620, 560));
    p.setOpacity(view->opacity());
    p.drawImage(view->mapToScene(QPointF(0, 0)).toPoint(), picture);
    p.setOpacity(1);
    p.setClipping(false);
    p.fillRect(QRectF(over->position(), over->size()), QColor(0x3060C0));
    p.end();
    return frame;
  }

  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  test::FakePlatform platform;
  DiagramLayouts diagrams{renderWorkers()};
  MarkdownViewServices services{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                 [](const QUrl&) {}, &test::publicMediaOnly, &cardKindOf}};
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  QQuickWindow window;
  ChatMarkdownView* view = nullptr;
  QQuickItem* over = nullptr;
};

// Under the software renderer a body paints straight into the frame: it
// looks as its own transparent picture copied there did (pixels within the
// rounding of one blend more or less), in any place and opacity, with
// Chinese text, formulas and a selection; nothing of it shows outside the
// item that clips it, and what lies over it stays.
TEST_F(MarkdownBodyFramePaint, TheBodyLooksAsItsPictureCopiedIntoTheFrameAndKeepsToItsClip) {
  openScene();
  if (HasFatalFailure()) return;
  if (!usesSoftwareScene(view)) GTEST_SKIP() << "the software scene graph only";
  view->setResult(
      rendered(QStringLiteral("Plain **bold** and `code` text, 他说“不要删除这个文件”，然后离开了。\n\n"
                              "| 名称 | Score |\n| --- | ---: |\n| 小明 | 3 |\n\n```\nint x = 42; // 入口\n```\n\n"
                              "$$\\frac{a}{b} = \\sum_{k=1}^{n} k^2$$\n\nThe end, with $x^2$ inline.")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockCount() == 1 && view->mathBlockTypeset(0); }, 10000));
  // The window with the body hidden, and the body's own picture over it.
  const auto expected = [&] {
    view->setVisible(false);
    EXPECT_TRUE(test::waitForFrame(&window));
    QImage frame = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    view->setVisible(true);
    return withBodyAndSquareOver(std::move(frame));
  };
  const struct Case {
    QPointF at;
    qreal opacity;
    bool selected;
    QColor text;
  } cases[] = {
      {{20, 0}, 1, false, QColor(0x1F2329)},  {{20.5, 0.5}, 1, false, QColor(0x1F2329)},
      {{20, -90}, 1, true, QColor(0x1F2329)}, {{20, 12}, 1, false, QColor(0xE8EAED)},
      {{20, 0}, 0.5, true, QColor(0xE8EAED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " opacity " << c.opacity);
    // Once the last frame's move is over, a change is painted into the frame.
    QTest::qWait(kMovingSceneMs + 50);
    view->setPosition(c.at);
    view->setOpacity(c.opacity);
    view->setTextColor(c.text);
    if (c.selected)
      view->selectAll();
    else
      view->clearSelection();
    const QImage want = expected();
    ASSERT_TRUE(test::waitForFrame(&window));
    const QImage got = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0, ink = 0;
    for (int y = 0; y < got.height(); ++y) {
      for (int x = 0; x < got.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        ink += y >= 60 && a != got.pixel(610, 630);
      }
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(ink, 2000);
    // Above the clip (the body reaches up there when scrolled) only the window's fill.
    for (int y = 0; y < 60; y += 3)
      for (int x = 0; x < 620; x += 3) ASSERT_EQ(got.pixel(x, y), got.pixel(610, 5)) << x << "," << y;
  }
}

// A frame that only shows a body again (moved, scrolled under its clip,
// uncovered by what lay over it, seen through) shows what the body is now:
// after each change of its selection, colours or opacity, the next frames
// that only move it keep that change.
TEST_F(MarkdownBodyFramePaint, ABodyShownAgainWithoutChangesShowsItsLatestPicture) {
  openScene();
  if (HasFatalFailure()) return;
  if (!usesSoftwareScene(view)) GTEST_SKIP() << "the software scene graph only";
  view->setResult(
      rendered(QStringLiteral("Plain **bold** and `code` text, 他说“不要删除这个文件”。\n\n"
                              "| Name | Score |\n| --- | ---: |\n| Ada | 3 |\n\n```\nint x = 42;\n```\n\n"
                              "[a link](https://example.com) and more words after it.")));
  // The scene drawn by hand: its fill, the body's own picture inside the
  // clip, the square over it.
  const auto expected = [&] {
    QImage frame(620, 640, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(0xF4F1EA));
    return withBodyAndSquareOver(std::move(frame));
  };
  // A step taken after a pause changes a body that stands still (painted
  // into the frame); one right after the frame before, while it moves.
  const struct Step {
    const char* what;
    bool paused;
    std::function<void()> act;
  } steps[] = {
      {"laid out", true, [] {}},
      {"moved", false,
       [&] {
         view->setPosition({20, -37});
       }},
      {"selected", true, [&] { view->selectAll(); }},
      {"selected, moved", false,
       [&] {
         view->setPosition({20, 11});
       }},
      {"selected, scrolled half out of its clip", false,
       [&] {
         view->setPosition({20, -140});
       }},
      {"light text while it moves", false, [&] { view->setTextColor(QColor(0xE8EAED)); }},
      {"light text, moved", false,
       [&] {
         view->setPosition({21, 4});
       }},
      {"the square over it moved", false,
       [&] {
         over->setPosition({120, 90});
       }},
      {"unselected, seen through", true,
       [&] {
         view->clearSelection();
         view->setOpacity(0.5);
       }},
      {"seen through, moved", false,
       [&] {
         view->setPosition({20, 30});
       }},
      {"opaque again", true, [&] { view->setOpacity(1); }},
      {"dark text", true, [&] { view->setTextColor(QColor(0x1F2329)); }},
      {"dark text, moved", false,
       [&] {
         view->setPosition({20, 0});
       }},
  };
  // Compared once all steps are taken: the steps that follow a frame come
  // right after it.
  std::vector<std::pair<QImage, QImage>> shown;
  for (const Step& step : steps) {
    if (step.paused) QTest::qWait(kMovingSceneMs + 50);
    step.act();
    ASSERT_TRUE(test::waitForFrame(&window)) << step.what;
    shown.emplace_back(window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected());
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    const auto& [got, want] = shown[i];
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
      for (int x = 0; x < got.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(MarkdownBodyScene, TallBodiesDrawOnlyTheBandInView) {
  const auto inkInView = [&] {
    const QImage shot = window->grabWindow();
    const QRect area = QRect(20, 20, 560, 700).intersected(shot.rect());
    const QRgb background = shot.pixel(area.right() - 1, area.bottom() - 1);
    int ink = 0;
    for (int y = area.top(); y < area.bottom(); y += 2)
      for (int x = area.left(); x < area.right(); x += 2) ink += shot.pixel(x, y) != background ? 1 : 0;
    return ink;
  };
  view->setResult(rendered(QStringLiteral("Line of text\n\n").repeated(2000)));
  ASSERT_GT(view->height(), 10 * kMarkdownWholeBodyPaintHeight);
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_FALSE(view->flags() & QQuickItem::ItemHasContents);
  QRectF band = view->bandRect();
  EXPECT_LT(band.height(), 4 * 760);
  EXPECT_LE(band.top(), 0);
  EXPECT_GT(inkInView(), 100);

  // Scrolled far down: the band moves along and still shows text.
  view->setY(20 - 30000);
  view->update();
  ASSERT_TRUE(test::waitForFrame(window.get()));
  band = view->bandRect();
  EXPECT_LE(band.top(), 30000);
  EXPECT_GE(band.bottom(), 30000 + 700);
  EXPECT_LT(band.height(), 4 * 760);
  EXPECT_GT(inkInView(), 100);
  saveShot(QStringLiteral("tall-body-scrolled"));

  view->setY(20);
  view->setResult(rendered(kReply));
  EXPECT_TRUE(view->flags() & QQuickItem::ItemHasContents);
  EXPECT_TRUE(view->bandRect().isEmpty());
}

}  // namespace
}  // namespace nolu
