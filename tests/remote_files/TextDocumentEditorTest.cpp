// The text document page's state: which views a document gets, dirty
// tracking, saving in the document's own encoding (back to the host or to a
// file picked in the save dialog), and leaving with unsaved changes.
#include "QtPrinters.h"
#include "RecordingDocumentHost.h"
#include "core/i18n/Translations.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "support/SceneTexts.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

class TextDocumentEditor : public ::testing::Test {
 protected:
  std::unique_ptr<TextDocumentEditorState> open(QByteArray bytes, QString name, bool canWrite = false,
                                                QString handle = QStringLiteral("h1")) {
    return std::make_unique<TextDocumentEditorState>(
        TextDocumentEditorDeps{host, dialogs, clipboard,
                               [this](const QString& text, bool error) {
                                 toasts.append({text, error});
                               }},
        std::move(bytes), TextDocumentDescriptor(std::move(handle), std::move(name), canWrite));
  }
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  bool waitToast() {
    return QTest::qWaitFor([&] { return !toasts.isEmpty(); }, 5000);
  }

  test::ScopedAppTexts texts;
  test::RecordingDocumentHost host;
  test::FakeFileDialogs dialogs;
  test::FakeClipboard clipboard;
  QList<std::pair<QString, bool>> toasts;
  QTemporaryDir dir;
};

TEST_F(TextDocumentEditor, TheViewsADocumentGetsFollowItsNameSizeAndDecoding) {
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* name;
    const char* mode;
    bool previewToggle, edit, error;
  };
  const qint64 small = TextDocumentEditorState::kSmallDocumentBytes;
  const Case cases[] = {
      {"small markdown", "# Title\n", "notes.md", "preview", true, true, false},
      {"markdown of exactly 2 MiB", QByteArray(small, 'a'), "big.MD", "preview", true, true, false},
      {"markdown one byte over", QByteArray(small + 1, 'a'), "big.md", "source", false, false, false},
      {"source file", "int main() {}\n", "main.cpp", "source", false, true, false},
      {"binary", QByteArray("\x01\x02\x00", 3), "x.md", "preview", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open(c.bytes, QString::fromLatin1(c.name));
    EXPECT_EQ(doc->modeName(), QString::fromLatin1(c.mode));
    EXPECT_EQ(doc->showsPreviewToggle(), c.previewToggle);
    EXPECT_EQ(doc->showsEdit(), c.edit);
    EXPECT_EQ(doc->hasError(), c.error);
  }
  // The source is one text up to what lays out quickly; past it, a list of
  // lines, and the document can still be edited.
  const qint64 oneText = TextDocumentEditorState::kOneTextSourceBytes;
  EXPECT_TRUE(open(QByteArray(oneText, 'a'), QStringLiteral("a.txt"))->sourceAsOneText());
  auto past = open(QByteArray(oneText + 1, 'a'), QStringLiteral("a.txt"));
  EXPECT_FALSE(past->sourceAsOneText());
  EXPECT_TRUE(past->showsEdit());

  auto binary = open(QByteArray("\x01\x02\x00", 3), QStringLiteral("x.md"));
  EXPECT_EQ(binary->errorText(), i18n("text_document_error_binary"));
  EXPECT_EQ(binary->subtitle(), i18n("text_document_read_only")) << "no encoding when nothing decoded";

  auto md = open("# A\n", QStringLiteral("a.md"));
  md->togglePreview();
  EXPECT_EQ(md->modeName(), u"source");
  md->edit();
  EXPECT_EQ(md->modeName(), u"edit");
  EXPECT_FALSE(md->showsEdit());
  md->togglePreview();
  EXPECT_EQ(md->modeName(), u"preview");

  // A large document's source is read line by line.
  QByteArray large(small, 'x');
  large.append("\nlast line");
  auto lines = open(large, QStringLiteral("big.log"));
  ASSERT_EQ(lines->lineCount(), 2);
  EXPECT_EQ(lines->lineAt(1), u"last line");
}

TEST_F(TextDocumentEditor, DirtyFollowsTheDifferenceToWhatWasSaved) {
  auto doc = open("abc", QStringLiteral("a.txt"));
  QSignalSpy dirty(doc.get(), &TextDocumentEditorState::dirtyChanged);
  doc->setText(QStringLiteral("abcd"));
  EXPECT_TRUE(doc->dirty());
  doc->setText(QStringLiteral("abc"));
  EXPECT_FALSE(doc->dirty()) << "typing and deleting again is clean";
  EXPECT_EQ(dirty.count(), 2);
  doc->copyAll();
  EXPECT_EQ(clipboard.text(), u"abc");

  // The plain editor holds LF breaks only: its text coming back unchanged
  // is no change, and a change keeps the document's own break.
  struct Case {
    const char* file;
    const char* typed;
    const char* text;  // "": unchanged
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n", ""},
      {"a\r\nb\r\n", "a\nbc\n", "a\r\nbc\r\n"},
      {"a\rb", "a\nb!", "a\rb!"},
      {"a\nb", "a\nb\nc", "a\nb\nc"},
      // Mixed breaks: untouched lines keep theirs, an edited line too.
      {"a\r\nb\nc\r\n", "a\nbX\nc\n", "a\r\nbX\nc\r\n"},
      {"a\r\nb\nc\r\nd\re", "a\nb\nc\nd!\ne", "a\r\nb\nc\r\nd!\re"},
      // A line split in two: its second half keeps the break, the first
      // takes the most common one.
      {"ab\nc\r\nd\r\n", "a\nb\nc\nd\n", "a\r\nb\nc\r\nd\r\n"},
      // Two lines joined: the line keeps the second one's break.
      {"a\nb\r\nc\r\n", "ab\nc\n", "ab\r\nc\r\n"},
      // Lines added at the end: the last line still ends as it did.
      {"a\r\nb\n", "a\nb\nc\n", "a\r\nb\nc\n"},
      {"a\r\nb", "a\nb\nc", "a\r\nb\r\nc"},
      {"a\r\nb\r\n", "x\na\nb\n", "x\r\na\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto d = open(c.file, QStringLiteral("a.txt"));
    EXPECT_EQ(d->editorText(), TextDocumentEditorState::withLineFeeds(QString::fromLatin1(c.file)));
    d->setEditorText(QString::fromLatin1(c.typed));
    EXPECT_EQ(d->text(), QString::fromLatin1(*c.text ? c.text : c.file));
    EXPECT_EQ(d->dirty(), *c.text != 0);
  }

  // Typed and deleted again in a mixed file: the very bytes read, clean.
  auto mixed = open("one\r\ntwo\nthree\r\n", QStringLiteral("a.txt"));
  mixed->setEditorText(QStringLiteral("one\ntwo!\nthree\n"));
  ASSERT_TRUE(mixed->dirty());
  mixed->setEditorText(QStringLiteral("one\ntwo\nthree\n"));
  EXPECT_EQ(mixed->text(), u"one\r\ntwo\nthree\r\n");
  EXPECT_FALSE(mixed->dirty());
}

// A span of the line-feed form (what the source view shows) is copied as
// the document holds it: a CRLF counts one there and copies whole.
TEST_F(TextDocumentEditor, ACopiedSpanKeepsTheDocumentsOwnLineBreaks) {
  struct Case {
    const char* file;
    int from, to;
    const char* copied;
  };
  const Case cases[] = {
      {"ab\r\ncd\r\nef", 3, 5, "cd"},              // after a CRLF
      {"ab\r\ncd\r\nef", 1, 4, "b\r\nc"},          // across one
      {"ab\r\ncd\r\nef", 0, 8, "ab\r\ncd\r\nef"},  // all of it
      {"ab\r\ncd", 6, 2, "\r\ncd"},                // backwards, past the end
      {"a\rb\nc\r\n", 1, 5, "\rb\nc"},             // lone CR and LF as they are
      {"a\nb", 1, 3, "\nb"},
      {"a\r\nb", 2, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.from << ".." << c.to);
    auto doc = open(c.file, QStringLiteral("a.txt"));
    EXPECT_EQ(doc->textOfRange(c.from, c.to), QString::fromLatin1(c.copied));
  }
}

TEST_F(TextDocumentEditor, SaveAsWritesTheOwnEncodingAndAnEmptiedDocumentTruncatesTheFile) {
  const QByteArray original(
      "\xEF\xBB\xBF"
      "first\r\nsecond\r\n");
  auto doc = open(original, QStringLiteral("notes.txt"));
  doc->edit();
  doc->setText(doc->text() + QStringLiteral("third\r\n"));
  const QString path = dir.filePath(QStringLiteral("out.txt"));

  // The save button of a document the host cannot take back is "Save as".
  EXPECT_EQ(doc->saveTip(), i18n("text_document_save_as"));
  dialogs.answers = {{path}};
  doc->requestSave();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst(), std::make_pair(i18n("text_document_file_saved"), false));
  EXPECT_EQ(readFile(path), QByteArray("\xEF\xBB\xBF"
                                       "first\r\nsecond\r\nthird\r\n"));
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->modeName(), u"edit") << "save as keeps the view";
  ASSERT_EQ(dialogs.requests.size(), 1);
  EXPECT_EQ(dialogs.requests[0].suggestedName, u"notes.txt");
  EXPECT_EQ(dialogs.requests[0].title, i18n("text_document_save_dialog_title"));

  // UTF-8 without its mark: emptied, the file is there and holds nothing.
  auto plain = open("keep me", QStringLiteral("plain.txt"));
  plain->setText(QString());
  const QString existing = dir.filePath(QStringLiteral("existing.txt"));
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content");
  }
  dialogs.answers = {{existing}};
  plain->requestSaveAs();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst().second, false);
  EXPECT_TRUE(QFile::exists(existing));
  EXPECT_EQ(readFile(existing), QByteArray());
  const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
  dialogs.answers = {{fresh}};
  plain->requestSaveAs();
  ASSERT_TRUE(waitToast());
  toasts.clear();
  EXPECT_TRUE(QFile::exists(fresh)) << "an empty document still creates its file";

  // A write that fails says so and keeps the changes unsaved.
  plain->setText(QStringLiteral("changed"));
  dialogs.answers = {{dir.filePath(QStringLiteral("no-such-folder/x.txt"))}};
  plain->requestSaveAs();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst(), std::make_pair(i18n("text_document_save_failed"), true));
  EXPECT_TRUE(plain->dirty());

  // A cancelled dialog changes nothing.
  plain->requestSaveAs();
  QTest::qWait(20);
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(plain->dirty());
}

TEST_F(TextDocumentEditor, SavingBackGoesToTheHostInTheDocumentsEncodingAndARefusalKeepsItDirty) {
  const QByteArray utf16("\xFE\xFF\x00h\x00i", 6);
  auto doc = open(utf16, QStringLiteral("a.md"), true, QStringLiteral("host-7"));
  EXPECT_EQ(doc->saveTip(), i18n("text_document_save"));
  doc->edit();
  doc->setText(QStringLiteral("hi!"));

  host.answer = PlatformError::failed(QStringLiteral("The host is read-only now"));
  doc->requestSave();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst(), std::make_pair(QStringLiteral("The host is read-only now"), true));
  EXPECT_TRUE(doc->dirty());
  EXPECT_FALSE(doc->saving());

  host.answer.reset();
  host.accepts = true;
  QSignalSpy saving(doc.get(), &TextDocumentEditorState::savingChanged);
  doc->requestSave();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst(), std::make_pair(i18n("text_document_saved"), false));
  EXPECT_EQ(saving.count(), 2);
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->modeName(), u"preview") << "a save back leaves the editor";
  const auto& write = host.calls.back();
  EXPECT_EQ(write.method, u"writeDocument");
  EXPECT_EQ(write.args.value("handle").toString(), u"host-7");
  EXPECT_EQ(write.args.value("bytes").toByteArray(), QByteArray("\xFE\xFF\x00h\x00i\x00!", 8));

  // A host without a handler took nothing: that is said, never "Saved".
  host.accepts = false;
  doc->edit();
  doc->setText(QStringLiteral("again"));
  doc->requestSave();
  ASSERT_TRUE(waitToast());
  EXPECT_EQ(toasts.takeFirst(), std::make_pair(i18n("text_document_save_failed"), true));
  EXPECT_TRUE(doc->dirty());
}

TEST_F(TextDocumentEditor, LeavingWithChangesAsksAndTheHostLetsTheDocumentGo) {
  auto doc = open("abc", QStringLiteral("a.txt"), false, QStringLiteral("remote:99"));
  QSignalSpy closing(doc.get(), &TextDocumentEditorState::closeRequested);
  QSignalSpy asking(doc.get(), &TextDocumentEditorState::leaveConfirmationRequested);
  doc->requestClose();
  EXPECT_EQ(closing.count(), 1) << "a clean document closes at once";

  doc->setText(QStringLiteral("changed"));
  doc->requestClose();
  EXPECT_EQ(asking.count(), 1);
  doc->resolveLeave(QStringLiteral("cancel"));
  EXPECT_EQ(closing.count(), 1);
  EXPECT_EQ(doc->text(), u"changed");
  doc->resolveLeave(QStringLiteral("save"));  // the save dialog is cancelled
  QTest::qWait(20);
  EXPECT_EQ(closing.count(), 1) << "still dirty: stays";
  const QString path = dir.filePath(QStringLiteral("left.txt"));
  dialogs.answers = {{path}};
  doc->resolveLeave(QStringLiteral("save"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.count() == 2; }, 5000));
  EXPECT_EQ(readFile(path), QByteArray("changed"));
  doc->setText(QStringLiteral("dropped"));
  doc->resolveLeave(QStringLiteral("discard"));
  EXPECT_EQ(closing.count(), 3);

  // The page's end lets the document go on the host (quietly without one).
  auto failed = open(QByteArray(1, '\0'), QStringLiteral("bin.txt"), false, QString());
  EXPECT_TRUE(failed->hasError());
  doc.reset();
  failed.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.calls.empty(); }, 5000));
  ASSERT_EQ(host.calls.size(), 1u) << "an empty handle sends nothing";
  EXPECT_EQ(host.calls[0].method, u"closeDocument");
  EXPECT_EQ(host.calls[0].args.value("handle").toString(), u"remote:99");
}

}  // namespace
}  // namespace nolu
