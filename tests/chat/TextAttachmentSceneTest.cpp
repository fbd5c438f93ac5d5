// A message's text file opened from its tile in a real chat page over the
// development back end: rendered markdown and source, edited, saved in its
// own encoding (the host that sent it cannot take it back, so through the
// save dialog), saved as a new file, and emptied. With NOLU_SHOTS_DIR set,
// the page is saved there at a narrow and a wide window, light and dark,
// in English and Chinese.
#include "ChatPageScene.h"
#include "QtPrinters.h"
#include "chat/ChatCtrl.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/platform/qt/QtFileDialogs.h"
#include "core/theme/AppTheme.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"
#include "support/SceneWaits.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoroTimer>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace nolu::test {
namespace {

QQuickItem* findShown(QQuickItem* item, const QString& name) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findShown(child, name)) return found;
  return nullptr;
}

// The document a QML text item lays its text out in.
QTextDocument* laidOutDocument(QQuickItem* textItem) {
  auto* quick = textItem ? textItem->property("textDocument").value<QQuickTextDocument*>() : nullptr;
  return quick ? quick->textDocument() : nullptr;
}

// Where a text item draws a line: the top of the line holding `position`.
qreal lineTop(QQuickItem* textItem, int position) {
  QRectF at;
  QMetaObject::invokeMethod(textItem, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, position));
  return at.y();
}

// How far the line of `line` stands from the next one, as a share of its
// own height (the tallest glyphs on it, Chinese ones included).
double lineSpacingShare(QQuickItem* editor, const QString& line) {
  QTextDocument* doc = laidOutDocument(editor);
  if (!doc) return 0;
  const QTextBlock block = doc->find(line).block();
  if (!block.isValid() || !block.next().isValid() || !block.layout() || block.layout()->lineCount() == 0) return 0;
  const qreal own = block.layout()->lineAt(0).height();
  return own > 0 ? (lineTop(editor, block.next().position()) - lineTop(editor, block.position())) / own : 0;
}

// A host that takes documents back, each write held until the test lets it
// through (so the page can be seen while it saves).
class HeldDocumentHost : public NativeChannels {
 public:
  QList<QByteArray> written;
  bool release = false;

  QCoro::Task<PlatformResult<QVariant>> invoke(QString channel, QString method, QVariant arguments) override {
    if (channel != QLatin1String(kTextDocument) || method != u"writeDocument")
      co_return co_await NativeChannels::invoke(channel, method, arguments);
    written << arguments.toMap().value(QStringLiteral("bytes")).toByteArray();
    while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return QVariant();
  }
};

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class TextAttachmentScene : public ChatPageSceneFixture {
 protected:
  void SetUp() override {
    ChatPageSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    fileDialogs_ = &dialogs;
    clipboard_ = &clipboard;
    nativeChannels_ = &host;
  }
  void TearDown() override {
    ChatPageSceneFixture::TearDown();
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  }

  // A message from Bob carrying one text file, kept by the back end's
  // object store.
  void postTextFile(const QString& name, const QByteArray& bytes, const char* type) {
    const QString key = server_->objectStore()->storeObject(bob_, name, QString::fromLatin1(type), bytes);
    ASSERT_FALSE(key.isEmpty());
    const std::string url = (server_->baseUrl() + QStringLiteral("/_dev/oss/") + key).toStdString();
    const Json attachments = Json::array({Json{
        {"media_url", url}, {"attachment_type", "file"}, {"file_name", name.toStdString()}, {"content_type", type}}});
    msg().postMessage(session_, bob_, 1, QStringLiteral("The notes"), 1, Json{{"attachments", attachments}});
  }

  ChatCtrl& openPage(QSize size) {
    return openPageOf(session_, size, QStringLiteral("Bob"), QStringLiteral("private"));
  }

  QQuickItem* find(const QString& name) { return findShown(view->contentItem(), name); }
  // The page, once it has faded in.
  QQuickItem* waitForPage() {
    QQuickItem* content = waitFor(QStringLiteral("text_document_page_content"));
    if (!content) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return content->parentItem()->opacity() >= 1.0;
        },
        kWaitMs));
    return content;
  }
  QQuickItem* waitFor(const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle(2);
          found = find(name);
          return found != nullptr;
        },
        kWaitMs))
        << name.toStdString();
    return found;
  }
  // The shown tile of a message's file, once the message is listed.
  QQuickItem* waitForTile(const QString& fileName) {
    QQuickItem* tile = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle(2);
          tile = fileTile(view->contentItem(), fileName);
          return tile != nullptr;
        },
        kWaitMs))
        << fileName.toStdString();
    return tile;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    // Laid out as shown (a row's buttons move when one appears).
    EXPECT_TRUE(waitForFrame(view.get()));
    // The pointer goes there first, as a hand's does (a tip shown under it
    // before goes away).
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(view.get(), at);
    settle(1);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    settle(2);
  }
  // The text a rendered block shows, once it is rendered.
  QString blockText(int index) {
    QString shown;
    [[maybe_unused]] const bool rendered = QTest::qWaitFor(
        [&] {
          settle(2);
          QQuickItem* block = find(QStringLiteral("text_document_block_%1").arg(index));
          shown = block ? block->property("plainText").toString() : QString();
          return !shown.isEmpty();
        },
        kWaitMs);
    return shown;
  }
  // The source view's text, once the view is shown.
  QString sourceText() {
    QQuickItem* source = waitFor(QStringLiteral("text_document_source"));
    return source ? source->property("text").toString() : QString();
  }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(view.get(), *c);
  }
  void shot(const QString& name) { saveSceneShot(view.get(), name, 6); }

  // The tip a pointer resting on `item` brings up.
  // The text of the tip a pointer resting on `item` brings up.
  static QString tipOf(QQuickItem* item) {
    for (QObject* child : item->children())
      if (child->inherits("QQuickToolTipAttached")) return child->property("text").toString();
    return QStringLiteral("<no tip>");
  }
  // A document a host handed over (it takes it back), shown in the chat.
  TextDocumentEditorState* openHandedDocument(ChatCtrl& ctrl, const QByteArray& bytes, const QString& name) {
    ctrl.openTextDocument(bytes, TextDocumentDescriptor(QStringLiteral("doc-7"), name, /*canWrite=*/true));
    if (!waitForPage()) return nullptr;
    return qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  }

  FakeFileDialogs dialogs;
  FakeClipboard clipboard;
  HeldDocumentHost host;
  QTemporaryDir dir;
};

TEST_F(TextAttachmentScene, AMarkdownFileOpensSwitchesViewsIsEditedSavedAsNewAndEmptied) {
  QmlWarningCapture warnings;
  enableAccessibility();
  // UTF-8 with its mark and Windows line endings: both survive every save.
  const QByteArray original("\xEF\xBB\xBF# Release notes\r\n\r\nThe **new** build ships today.\r\n");
  postTextFile(QStringLiteral("notes.md"), original, "text/markdown");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({700, 760});
  click(waitFor(QStringLiteral("chat_message_attachment_tile_0")));

  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.textDocument() != nullptr; }, kWaitMs)) << toasts_.size();
  ASSERT_NE(waitForPage(), nullptr);
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(find(QStringLiteral("text_document_title"))->property("text").toString(), u"notes.md");
  EXPECT_EQ(find(QStringLiteral("text_document_subtitle"))->property("text").toString(),
            QStringLiteral("utf8Bom · ") + i18n("text_document_read_only"));
  // Rendered: the heading's marks are gone.
  const QString rendered = blockText(0);
  EXPECT_TRUE(rendered.contains(u"Release notes")) << rendered.toStdString();
  EXPECT_FALSE(rendered.contains(u"# Release")) << rendered.toStdString();
  EXPECT_EQ(find(QStringLiteral("text_document_save")), nullptr) << "nothing to save yet";
  shot(QStringLiteral("text-document-preview-700-en"));

  // The source: the marks are there.
  QQuickItem* toggle = find(QStringLiteral("text_document_preview_toggle"));
  click(toggle);
  EXPECT_EQ(doc->modeName(), u"source");
  EXPECT_TRUE(sourceText().contains(u"# Release notes"));

  // Edited from the keyboard: the change makes the save button appear,
  // whose tip says "Save as" (the sender's host takes nothing back).
  click(find(QStringLiteral("text_document_edit")));
  QQuickItem* editor = waitFor(QStringLiteral("text_document_editor"));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kWaitMs)) << "the editor takes the keyboard";
  QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
  type("Thanks.");
  settle(2);
  EXPECT_TRUE(doc->dirty());
  QQuickItem* save = waitFor(QStringLiteral("text_document_save"));
  ASSERT_NE(save, nullptr);
  shot(QStringLiteral("text-document-edit-700-en"));
  EXPECT_EQ(doc->saveTip(), i18n("text_document_save_as"));
  const QByteArray edited = original + "Thanks.";
  const QString first = dir.filePath(QStringLiteral("notes.md"));
  dialogs.answers = {{first}};
  click(save);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(first) == edited; }, kWaitMs)) << fileBytes(first).toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->dirty(); }, kWaitMs));
  EXPECT_EQ(toasts_.last(), std::make_pair(i18n("text_document_file_saved"), false));
  EXPECT_EQ(dialogs.requests.last().suggestedName, u"notes.md");
  EXPECT_EQ(doc->modeName(), u"edit");

  // Saved as a new file from the menu.
  const QString second = dir.filePath(QStringLiteral("copy.md"));
  dialogs.answers = {{second}};
  click(find(QStringLiteral("text_document_more")));
  click(waitFor(QStringLiteral("text_document_save_as")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(second) == edited; }, kWaitMs));

  // Emptied and saved over the first file: it holds only the mark now.
  editor->forceActiveFocus();
  QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_Delete);
  settle(2);
  ASSERT_EQ(doc->text(), QString());
  dialogs.answers = {{first}};
  click(waitFor(QStringLiteral("text_document_save")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(first) == QByteArray("\xEF\xBB\xBF"); }, kWaitMs))
      << fileBytes(first).toHex().toStdString();

  // Leaving with a change asks; Cancel stays, Discard leaves.
  editor->forceActiveFocus();
  type("x");
  settle(2);
  ASSERT_TRUE(doc->dirty());
  QSignalSpy asked(doc, &TextDocumentEditorState::leaveConfirmationRequested);
  QQuickItem* closeButton = find(QStringLiteral("text_document_close"));
  ASSERT_NE(closeButton, nullptr);
  click(closeButton);
  ASSERT_EQ(asked.count(), 1);
  QQuickItem* cancel = waitFor(QStringLiteral("text_document_leave_cancel"));
  shot(QStringLiteral("text-document-leave-700-en"));
  click(cancel);
  EXPECT_NE(find(QStringLiteral("text_document_page_content")), nullptr);
  EXPECT_EQ(doc->text(), u"x");
  QTest::keyClick(view.get(), Qt::Key_Escape);
  settle(2);
  click(waitFor(QStringLiteral("text_document_leave_discard")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return find(QStringLiteral("text_document_page_content")) == nullptr && ctrl.textDocument() == nullptr;
      },
      kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A text file the back end no longer has: one error toast per tap, no page,
// and the tile can be tapped again (nothing stays waiting).
TEST_F(TextAttachmentScene, ATextFileThatCannotBeFetchedSaysSoEachTimeAndOpensNoPage) {
  const std::string url = (server_->baseUrl() + QStringLiteral("/_dev/oss/no-such-object")).toStdString();
  const Json attachments = Json::array({Json{
      {"media_url", url}, {"attachment_type", "file"}, {"file_name", "gone.md"}, {"content_type", "text/markdown"}}});
  msg().postMessage(session_, bob_, 1, QStringLiteral("Gone"), 1, Json{{"attachments", attachments}});
  ChatCtrl& ctrl = openPage({700, 760});
  QQuickItem* tile = waitForTile(QStringLiteral("gone.md"));
  ASSERT_NE(tile, nullptr);
  const std::pair<QString, bool> failed{i18n("text_document_open_failed"), true};
  for (int tap = 1; tap <= 2; ++tap) {
    click(tile);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return toasts_.count(failed) == tap;
        },
        kWaitMs))
        << "tap " << tap;
    EXPECT_FALSE(ctrl.textDocumentLoading());
    EXPECT_EQ(ctrl.textDocument(), nullptr);
    EXPECT_EQ(find(QStringLiteral("text_document_page_content")), nullptr);
  }
}

TEST_F(TextAttachmentScene, ATextFileThatIsNotTextSaysSoAndTheViewerReadsInEveryLookAndLanguage) {
  QmlWarningCapture warnings;
  postTextFile(QStringLiteral("dump.log"), QByteArray("\x01\x02\x03\x00\x04", 5), "text/plain");
  postTextFile(QStringLiteral("build.py"), "def main():\n    print(\"hi\")\n", "text/x-python");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({1920, 1080});
  QQuickItem* binaryTile = waitForTile(QStringLiteral("dump.log"));
  ASSERT_NE(binaryTile, nullptr);
  click(binaryTile);
  ASSERT_NE(waitForPage(), nullptr);
  QQuickItem* error = waitFor(QStringLiteral("text_document_error"));
  ASSERT_NE(error, nullptr);
  shot(QStringLiteral("text-document-error-1920-en-light"));
  EXPECT_EQ(error->property("text").toString(), i18n("text_document_error_binary"));
  EXPECT_EQ(find(QStringLiteral("text_document_more")), nullptr) << "no actions over an error";
  EXPECT_EQ(find(QStringLiteral("text_document_edit")), nullptr);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return find(QStringLiteral("text_document_page_content")) == nullptr;
      },
      kWaitMs))
      << "a document that could not be read can always be left";

  // The source file, dark and in Chinese.
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  settle(4);
  click(fileTile(view->contentItem(), QStringLiteral("build.py")));
  ASSERT_NE(waitForPage(), nullptr);
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->modeName(), u"source");
  EXPECT_EQ(find(QStringLiteral("text_document_preview_toggle")), nullptr) << "no preview for code";
  EXPECT_TRUE(sourceText().contains(u"print(\"hi\")"));
  EXPECT_EQ(find(QStringLiteral("text_document_subtitle"))->property("text").toString(), QStringLiteral("utf8 · 只读"));
  shot(QStringLiteral("text-document-source-1920-zh-dark"));
  view->resize(700, 760);
  page->setSize({700, 760});
  settle(4);
  shot(QStringLiteral("text-document-source-700-zh-dark"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A small source file is one selectable monospace text at 14 px, lines at
// half again their height, not wrapped (a long line widens what scrolls
// across), coloured by the highlighter. What is selected, by mouse, keyboard
// or Ctrl+A, copies as the file holds it, its CRLF line breaks included.
TEST_F(TextAttachmentScene, ASmallSourceIsOneSelectableUnwrappedTextCopiedAsTheFileHoldsIt) {
  QmlWarningCapture warnings;
  const QByteArray bytes =
      "# build the release\r\ndef main():\r\n    print(\"hi\")  # " + QByteArray(300, 'x') + "\r\n\r\nmain()\r\n";
  postTextFile(QStringLiteral("build.py"), bytes, "text/x-python");
  ASSERT_FALSE(HasFatalFailure());
  openPage({700, 760});
  click(waitForTile(QStringLiteral("build.py")));
  ASSERT_NE(waitForPage(), nullptr);
  QQuickItem* source = waitFor(QStringLiteral("text_document_source"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(find(QStringLiteral("text_document_blocks")), nullptr);
  const QFont font = source->property("font").value<QFont>();
  EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
  EXPECT_EQ(font.pixelSize(), 14);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return std::abs(lineSpacingShare(source, QStringLiteral("def main():")) - 1.5) < 0.02;
      },
      kWaitMs))
      << lineSpacingShare(source, QStringLiteral("def main():"));

  // The long line stays one line and widens the range scrolled across.
  QTextDocument* laidOut = laidOutDocument(source);
  ASSERT_NE(laidOut, nullptr);
  const QTextBlock longLine = laidOut->findBlockByNumber(2);
  ASSERT_TRUE(longLine.text().endsWith(u"xxx"));
  EXPECT_EQ(longLine.layout()->lineCount(), 1);
  QQuickItem* across = find(QStringLiteral("text_document_source_across"));
  ASSERT_NE(across, nullptr);
  EXPECT_GT(across->property("contentWidth").toReal(), across->width() + 1000);

  // Coloured: the keyword's line gets formats on its layout, its text none.
  const QTextBlock defLine = laidOut->findBlockByNumber(1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !defLine.layout()->formats().isEmpty();
      },
      kWaitMs))
      << "the highlighter's colours never came";
  shot(QStringLiteral("text-document-source-small-700-en"));

  // Dragged over "def main():", then a line more with Shift and Down.
  const auto pointAt = [&](int position) {
    QRectF r;
    QMetaObject::invokeMethod(source, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, position));
    return source->mapToScene(QPointF(r.x(), r.center().y())).toPoint();
  };
  const int defAt = defLine.position();
  EXPECT_TRUE(waitForFrame(view.get()));
  QTest::mousePress(view.get(), Qt::LeftButton, {}, pointAt(defAt));
  for (int step = 1; step <= 11; ++step) QTest::mouseMove(view.get(), pointAt(defAt + step));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, pointAt(defAt + 11));
  settle(2);
  EXPECT_EQ(source->property("selectedText").toString(), u"def main():");
  EXPECT_TRUE(source->hasActiveFocus());
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), u"def main():");
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(clipboard.text().startsWith(u"def main():\r\n    print")) << clipboard.text().toStdString();

  // Everything, byte for byte.
  QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text().toUtf8(), bytes);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// By keyboard alone, with the program's own save dialog: Tab walks the top
// bar's actions into the text with a visible ring; the menu's "Save as"
// closes the menu before the dialog shows, and a cancelled dialog gives the
// keyboard back to the menu's button. Leaving while the menu is open closes
// it under the question.
TEST_F(TextAttachmentScene, TheTopBarByKeyboardAndTheMenuGivesWayToTheDialogs) {
  QmlWarningCapture warnings;
  QtFileDialogs systemDialogs([this] { return static_cast<QWindow*>(view.get()); });
  fileDialogs_ = &systemDialogs;
  postTextFile(QStringLiteral("notes.txt"), "First line\nSecond line\n", "text/plain");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({700, 760});
  click(waitForTile(QStringLiteral("notes.txt")));
  ASSERT_NE(waitForPage(), nullptr);
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  const auto focusedName = [&] {
    settle(2);
    QQuickItem* focused = view->activeFocusItem();
    return focused ? focused->objectName() : QString();
  };
  QStringList order;
  for (int step = 0; step < 4; ++step) {
    QTest::keyClick(view.get(), Qt::Key_Tab);
    order << focusedName();
  }
  EXPECT_EQ(order, QStringList({QStringLiteral("text_document_edit"), QStringLiteral("text_document_more"),
                                QStringLiteral("text_document_source"), QStringLiteral("text_document_close")}));
  QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focusedName(), u"text_document_source");
  shot(QStringLiteral("text-document-source-focus-700-en"));
  QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focusedName(), u"text_document_more");
  QQuickItem* more = view->activeFocusItem();

  // The menu by keyboard: "Save as" opens the dialog with the menu gone.
  QTest::keyClick(view.get(), Qt::Key_Space);
  auto* menu = find(QStringLiteral("text_document_page_content"))
                   ->parentItem()
                   ->findChild<QObject*>(QStringLiteral("text_document_menu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_Down);
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return systemDialogs.currentDialog() != nullptr; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !menu->property("visible").toBool();
      },
      kWaitMs))
      << "the menu stays drawn behind the dialog";
  shot(QStringLiteral("text-document-save-dialog-700-en"));
  QMetaObject::invokeMethod(systemDialogs.currentDialog(), "reject");
  ASSERT_TRUE(QTest::qWaitFor([&] { return systemDialogs.currentDialog() == nullptr; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedName() == u"text_document_more"; }, kWaitMs))
      << focusedName().toStdString();
  EXPECT_EQ(view->activeFocusItem(), more);

  // Something beyond the page takes it away while the menu is open.
  doc->edit();
  doc->setText(QStringLiteral("changed"));
  settle(2);
  click(find(QStringLiteral("text_document_more")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  bool left = false;
  ASSERT_TRUE(doc->holdLeave([&] { left = true; }));
  QQuickItem* cancel = waitFor(QStringLiteral("text_document_leave_cancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !menu->property("visible").toBool();
      },
      kWaitMs))
      << "the menu stays open over the question";
  shot(QStringLiteral("text-document-leave-over-menu-700-en"));
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("text_document_leave_cancel")) == nullptr; }, kWaitMs));
  EXPECT_FALSE(left);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* focused = view->activeFocusItem();
        return focused && focused != view->contentItem() && focused->isVisible() &&
               find(QStringLiteral("text_document_page_content"))->isAncestorOf(focused);
      },
      kWaitMs))
      << focusedName().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The editor spaces its lines at half again their height, English and
// Chinese alike, and keeps that for the lines the user types or pastes;
// undo and redo still walk the user's steps. The source of a document too
// large to edit, one row per line, is spaced the same.
TEST_F(TextAttachmentScene, TheEditorAndTheLineListSpaceLinesAtHalfAgainTheirHeight) {
  QmlWarningCapture warnings;
  postTextFile(QStringLiteral("lines.txt"),
               "First line\n\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C\xE4\xB8\xAD\xE6\x96\x87\nThird\n", "text/plain");
  QByteArray large;
  while (large.size() <= TextDocumentEditorState::kSmallDocumentBytes) large += "row of the large file\n";
  postTextFile(QStringLiteral("large.txt"), large, "text/plain");
  postTextFile(QStringLiteral("notes.md"), "# Notes\n\nThe **new** build ships today.\n", "text/markdown");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({700, 760});
  QQuickItem* tile = waitForTile(QStringLiteral("lines.txt"));
  ASSERT_NE(tile, nullptr);
  click(tile);
  ASSERT_NE(waitForPage(), nullptr);
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  click(waitFor(QStringLiteral("text_document_edit")));
  QQuickItem* editor = waitFor(QStringLiteral("text_document_editor"));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kWaitMs));
  const QString chinese = QStringLiteral("第二行中文");
  const auto spacedAtHalfAgain = [&](const QString& line) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return std::abs(lineSpacingShare(editor, line) - 1.5) < 0.02;
        },
        kWaitMs))
        << line.toStdString() << ": " << lineSpacingShare(editor, line);
  };
  spacedAtHalfAgain(QStringLiteral("First line"));
  spacedAtHalfAgain(chinese);

  // Typed lines.
  QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
  type("Fourth");
  QTest::keyClick(view.get(), Qt::Key_Return);
  type("Fifth");
  settle(2);
  spacedAtHalfAgain(QStringLiteral("Fourth"));
  const QString typed = doc->text();
  ASSERT_TRUE(typed.endsWith(u"Fourth\nFifth")) << typed.toStdString();

  // Pasted lines, then undone and redone.
  QGuiApplication::clipboard()->setText(QStringLiteral("\nPasted one\n粘贴的第二行\nPasted three"));
  QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
  settle(2);
  const QString pasted = doc->text();
  ASSERT_TRUE(pasted.endsWith(u"Fifth\nPasted one\n粘贴的第二行\nPasted three")) << pasted.toStdString();
  spacedAtHalfAgain(QStringLiteral("Pasted one"));
  spacedAtHalfAgain(QStringLiteral("粘贴的第二行"));
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->text() == typed; }, kWaitMs)) << doc->text().toStdString();
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->text() == pasted; }, kWaitMs)) << doc->text().toStdString();
  spacedAtHalfAgain(QStringLiteral("Pasted one"));
  shot(QStringLiteral("text-document-edit-lines-700-en-light"));
  const auto wideChineseDark = [&] {
    AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
    texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
    view->resize(1920, 1080);
    page->setSize({1920, 1080});
    settle(4);
  };
  const auto narrowEnglishLight = [&] {
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
    texts.setLocale(fallbackLocale());
    view->resize(700, 760);
    page->setSize({700, 760});
    settle(4);
  };
  wideChineseDark();
  spacedAtHalfAgain(chinese);
  shot(QStringLiteral("text-document-edit-lines-1920-zh-dark"));
  narrowEnglishLight();

  // Left with the edits dropped; the large file's rows.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  click(waitFor(QStringLiteral("text_document_leave_discard")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.textDocument() == nullptr; }, kWaitMs));
  click(fileTile(view->contentItem(), QStringLiteral("large.txt")));
  QQuickItem* lines = waitFor(QStringLiteral("text_document_lines"));
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(find(QStringLiteral("text_document_edit")), nullptr);
  EXPECT_EQ(find(QStringLiteral("text_document_source")), nullptr) << "past the size laid out whole";
  QList<QQuickItem*> rows;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(2);
        rows.clear();
        for (QQuickItem* row : lines->property("contentItem").value<QQuickItem*>()->childItems())
          if (row->isVisible() && row->height() > 0 && row->property("contentItem").value<QQuickItem*>()) rows << row;
        return rows.size() >= 3;
      },
      kWaitMs));
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  QQuickItem* text = rows[0]->property("contentItem").value<QQuickItem*>()->childItems().value(0);
  QTextDocument* row = laidOutDocument(text);
  ASSERT_NE(row, nullptr);
  const qreal own = row->firstBlock().layout()->lineAt(0).height();
  EXPECT_NEAR((rows[1]->y() - rows[0]->y()) / own, 1.5, 0.02);
  EXPECT_EQ(text->property("text").toString(), u"row of the large file");
  shot(QStringLiteral("text-document-large-700-en-light"));
  wideChineseDark();
  shot(QStringLiteral("text-document-large-1920-zh-dark"));

  // The rendered markdown in both looks, for the eye.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.textDocument() == nullptr; }, kWaitMs));
  click(fileTile(view->contentItem(), QStringLiteral("notes.md")));
  EXPECT_TRUE(blockText(0).contains(u"Notes"));
  shot(QStringLiteral("text-document-preview-1920-zh-dark"));
  narrowEnglishLight();
  shot(QStringLiteral("text-document-preview-700-en-light"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A file without an extension the viewer knows opens in the viewer by its
// mime type; one the sender calls binary goes to the system's opener. A
// keystroke in a file mixing CR LF and LF changes only its own line.
TEST_F(TextAttachmentScene, AFileNamedWithoutExtensionOpensByItsTypeAndAnEditKeepsOtherLinesBreaks) {
  QmlWarningCapture warnings;
  const QByteArray original("Build it:\r\n  make\nThen run it.\r\n");
  postTextFile(QStringLiteral("README"), original, "text/plain");
  postTextFile(QStringLiteral("setup"), "\177ELF", "application/octet-stream");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({700, 760});
  QQuickItem* binary = waitForTile(QStringLiteral("setup"));
  ASSERT_NE(binary, nullptr);
  click(binary);
  ASSERT_TRUE(QTest::qWaitFor([&] { return standalone_.links.opened.size() == 1; }, kWaitMs));
  EXPECT_TRUE(standalone_.links.opened[0].contains(u"/_dev/oss/")) << standalone_.links.opened[0].toStdString();
  EXPECT_EQ(ctrl.textDocument(), nullptr);

  click(waitForTile(QStringLiteral("README")));
  ASSERT_NE(waitForPage(), nullptr);
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(standalone_.links.opened.size(), 1) << "the text file is not handed to the system";
  EXPECT_EQ(doc->modeName(), u"source");
  EXPECT_EQ(doc->text(), QString::fromLatin1(original));

  click(waitFor(QStringLiteral("text_document_edit")));
  QQuickItem* editor = waitFor(QStringLiteral("text_document_editor"));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_Down);
  QTest::keyClick(view.get(), Qt::Key_End);
  type("!");
  settle(2);
  ASSERT_TRUE(doc->dirty());
  const QString path = dir.filePath(QStringLiteral("README"));
  dialogs.answers = {{path}};
  click(waitFor(QStringLiteral("text_document_save")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->dirty(); }, kWaitMs));
  EXPECT_EQ(fileBytes(path), QByteArray("Build it:\r\n  make!\nThen run it.\r\n"))
      << fileBytes(path).toHex().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A document saved back to the host: while the host has not answered, the
// save button shows its ring and takes no second press (click or Ctrl+S);
// once it has, "Saved" and the button goes. The markdown toggle's tip names
// the view it switches to; "Copy all" from the menu copies the whole text.
TEST_F(TextAttachmentScene, SavingBackShowsTheRingAndTakesNoSecondPressAndTheTipsAndMenuSayWhatTheyDo) {
  QmlWarningCapture warnings;
  msg().postMessage(session_, bob_, 1, QStringLiteral("The plan is ready"), 1);
  ChatCtrl& ctrl = openPage({700, 760});
  TextDocumentEditorState* doc = openHandedDocument(ctrl, "# Plan\r\n\nShip it.\n", QStringLiteral("plan.md"));
  ASSERT_NE(doc, nullptr);
  QQuickItem* toggle = find(QStringLiteral("text_document_preview_toggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(tipOf(toggle), u"View source");
  click(toggle);
  ASSERT_EQ(doc->modeName(), u"source");
  EXPECT_EQ(tipOf(toggle), u"Preview");

  click(find(QStringLiteral("text_document_more")));
  click(waitFor(QStringLiteral("text_document_copy_all")));
  EXPECT_EQ(clipboard.text(), QStringLiteral("# Plan\r\n\nShip it.\n"));

  click(find(QStringLiteral("text_document_edit")));
  QQuickItem* editor = waitFor(QStringLiteral("text_document_editor"));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
  type("Now.");
  settle(2);
  QQuickItem* save = waitFor(QStringLiteral("text_document_save"));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(tipOf(save), u"Save");
  const auto ring = [&] {
    for (QQuickItem* child : save->childItems())
      if (QByteArray(child->metaObject()->className()).startsWith("BusyIndicatorRing")) return child;
    return static_cast<QQuickItem*>(nullptr);
  };
  ASSERT_NE(ring(), nullptr);
  EXPECT_FALSE(ring()->isVisible());
  click(save);
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.written.size() == 1; }, kWaitMs));
  settle(2);
  EXPECT_TRUE(doc->saving());
  EXPECT_TRUE(ring()->isVisible());
  EXPECT_FALSE(save->property("available").toBool()) << "disabled while it saves";
  {
    // The ring is drawn where the icon was, no larger than the icons
    // beside it (it draws its arc on a 36 px square).
    QQuickItem* icon = save->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(icon, nullptr);
    const QPointF iconAt = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2));
    const QRectF drawn = ring()->mapRectToScene(QRectF(0, 0, 36, 36));
    EXPECT_NEAR(drawn.center().x(), iconAt.x(), 1);
    EXPECT_NEAR(drawn.center().y(), iconAt.y(), 1);
    EXPECT_LE(drawn.width(), 24.5);
  }
  shot(QStringLiteral("text-document-saving-700-en"));
  click(save);
  editor->forceActiveFocus();
  QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
  settle(4);
  EXPECT_EQ(host.written.size(), 1) << "no second write while one runs";
  EXPECT_EQ(host.written[0], QByteArray("# Plan\r\n\nShip it.\nNow."));

  host.release = true;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !doc->saving() && find(QStringLiteral("text_document_save")) == nullptr;
      },
      kWaitMs));
  EXPECT_EQ(toasts_.last(), std::make_pair(QStringLiteral("Saved"), false));
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->modeName(), u"preview") << "a save back returns to the rendered view";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A text file too large to fetch whole, and one that is not UTF-8, opened
// from their tiles: the page says why in the user's words, and offers no
// actions.
TEST_F(TextAttachmentScene, AFileTooLargeOrUndecodableOpensThePageWithItsReason) {
  QByteArray large(textdoc::kMaxDecodedBytes + 1, 'a');
  postTextFile(QStringLiteral("huge.txt"), large, "text/plain");
  postTextFile(QStringLiteral("latin1.txt"), "caf\xE9 cr\xE8me\n", "text/plain");
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = openPage({700, 760});
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"huge.txt", "This text file is too large to preview."},
      {"latin1.txt", "Unable to decode this file. UTF-8 and UTF-16 are supported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QQuickItem* tile = waitForTile(QString::fromLatin1(c.file));
    ASSERT_NE(tile, nullptr);
    click(tile);
    ASSERT_NE(waitForPage(), nullptr);
    QQuickItem* error = waitFor(QStringLiteral("text_document_error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->property("text").toString(), QString::fromLatin1(c.shown));
    EXPECT_EQ(find(QStringLiteral("text_document_more")), nullptr);
    EXPECT_EQ(find(QStringLiteral("text_document_edit")), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return ctrl.textDocument() == nullptr;
        },
        kWaitMs));
  }
}

}  // namespace
}  // namespace nolu::test
