// A message body in a real QML scene: it takes a render result from C++ and
// grows to the height of its wrapped text.
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "support/QmlWarningCapture.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

namespace nolu {
namespace {

// Heights are compared with each other and not with fixed pixel values, so the test doesn't depend
// on the font in use.
TEST(ChatMarkdownViewTest, ABodyGrowsWithItsTextAndWrapsToItsWidth) {
  // Stands before the engine so that warnings from loading the scene are caught as well as those
  // from the later updates.
  test::QmlWarningCapture capture;
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  DiagramLayouts diagrams{renderWorkers()};
  test::FakeClipboard clipboard;
  // Declared ahead of root, and so destroyed after it: the view goes first, while the services it
  // was given still exist.
  MarkdownViewServices services({clock, frames, ChatMarkdownPipeline::shared(), diagrams, clipboard, [](const QUrl&) {},
                                 &test::publicMediaOnly, &cardKindOf});
  // Must come before create(), as the scene's services binding looks up viewServices by this name.
  engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &services);
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Nolu.Markdown\nChatMarkdownView { services: viewServices; width: 200 }",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* view = qobject_cast<ChatMarkdownView*>(root.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->implicitHeight(), 0);

  const auto result = std::make_shared<const ChatMarkdownRenderResult>(
      ChatMarkdownPipeline::shared().render(QStringLiteral("one line")));
  view->setResult(ChatMarkdownResult(result));
  // Read straight after setResult, with neither the clock nor the manual frame scheduler advanced,
  // so the new height has to be there without waiting for a frame.
  const qreal oneLine = view->implicitHeight();
  EXPECT_GT(oneLine, 0);

  view->setResult(ChatMarkdownResult(std::make_shared<const ChatMarkdownRenderResult>(
      ChatMarkdownPipeline::shared().render(QString(QStringLiteral("word ")).repeated(60)))));
  // Sixty times "word " is 300 characters, far too many for three lines at a width of 200.
  EXPECT_GT(view->implicitHeight(), 3 * oneLine);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
