// Staging from every source (dialog, drop, clipboard) with the limits
// checked from the file system first, and the attachment draft: kept in the
// private folder, restored after a restart, and never deleting outside it.
#include "AttachmentTestFixture.h"
#include "chat/attachments/ImageCompression.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSemaphore>
#include <QThreadPool>

namespace nolu::test {
namespace {

// GoogleTest builds a new fixture object for each test, so the fake clipboard and dialogs start
// fresh every time. Whatever has to outlive a chat goes through the preference file and the
// private folder under dir_.
class AttachmentStagingTest : public AttachmentEndToEnd {
 protected:
  // Sets the length with resize instead of writing the bytes, so a file right at a limit is cheap
  // wherever the file system supports holes. The content reads as zeros, which is enough for
  // checks on size and name.
  QString sparseFile(const QString& name, qint64 size) {
    const QString path = writeFile(name, 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.resize(size));
    return path;
  }

  // Returns what the composer answers: true means it took the key, false means the key is left to
  // the text editor.
  static bool keyPressed(ChatCtrl& chat, int key, Qt::KeyboardModifiers mods) {
    return chat.composer().handleKey(QEvent::KeyPress, key, mods);
  }
};

// The size limit is inclusive: a video of exactly kVideoMaxBytes is staged and one byte more is
// refused. The accepted file stays staged for the following rows, so each row compares with the
// count taken just before it.
TEST_F(AttachmentStagingTest, LimitsAndTypesAreCheckedBeforeAnythingIsStaged) {
  ChatCtrl& chat = openChat(session_);
  const struct {
    QString path;
    bool staged;
    const char* toastKey;
  } cases[] = {
      {sparseFile(QStringLiteral("exact.mp4"), kVideoMaxBytes), true, nullptr},
      {sparseFile(QStringLiteral("over.mp4"), kVideoMaxBytes + 1), false, "chat_attachment_video_too_large"},
      {sparseFile(QStringLiteral("huge.zip"), kDocumentMaxBytes + 1), false, "chat_attachment_file_too_large"},
      {writeFile(QStringLiteral("empty.pdf"), 0), false, "chat_attachment_file_empty"},
      {writeFile(QStringLiteral("notes"), 10), false, "chat_attachment_file_unsupported"},
      {writeFile(QStringLiteral("tool.exe"), 10), false, "chat_attachment_file_unsupported"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that the size check below counts only the notices of this file.
    toasts_.clear();
    const int before = chat.attachments().stagedCount();
    QCoro::waitFor(chat.attachments().stagePickedFile(c.path, QString(), QFileInfo(c.path).fileName()));
    EXPECT_EQ(chat.attachments().stagedCount(), before + (c.staged ? 1 : 0)) << c.path.toStdString();
    if (c.toastKey) {
      ASSERT_EQ(toasts_.size(), 1) << c.path.toStdString();
      // Only the start is compared, so a toast that adds details after the translated text also
      // passes.
      EXPECT_TRUE(toasts_.front().first.startsWith(i18n(c.toastKey))) << c.path.toStdString();
    }
  }
  // The first row is the only accepted one, so front() is exact.mp4.
  const PendingAttachment& video = chat.attachments().staged().front();
  EXPECT_EQ(video.contentType, QStringLiteral("video/mp4"));
  EXPECT_EQ(video.contentLength, kVideoMaxBytes);
}

TEST_F(AttachmentStagingTest, AFileNamedLikeAPictureThatDoesNotDecodeIsStagedAsAFile) {
  ChatCtrl& chat = openChat(session_);
  // writeFile fills the file with the letter x, so the name promises a JPEG that no decoder can
  // read. The type then falls back to a plain file, and the content type does not follow the .jpg
  // suffix either.
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("photo.jpg"), 6 * 1024 * 1024)));
  const PendingAttachment& a = chat.attachments().staged().front();
  EXPECT_EQ(a.type, ChatAttachmentType::file);
  EXPECT_EQ(a.contentType, QStringLiteral("application/octet-stream"));
}

TEST_F(AttachmentStagingTest, WhileAnUploadRunsEveryDroppedFileIsRefusedWithItsOwnNotice) {
  ChatCtrl& chat = openChat(session_);
  // Sets the flag directly; no transfer runs, so nothing can finish and lift the refusal during
  // the test.
  chat.composer().setUploading(true);
  QCoro::waitFor(chat.attachments().handleDroppedFiles({writeFile(QStringLiteral("a.pdf"), 5),
                                                        writeFile(QStringLiteral("b.pdf"), 5),
                                                        writeFile(QStringLiteral("c.pdf"), 5)}));
  EXPECT_EQ(chat.attachments().stagedCount(), 0);
  // Three files give three notices, not one for the whole drop.
  EXPECT_EQ(toastTexts().count(i18n("chat_attachment_uploading")), 3);
  EXPECT_FALSE(toasts_.front().second) << "told in the success style";
}

TEST_F(AttachmentStagingTest, DropsSkipFoldersAndEmptyFilesAndKeepTheOrder) {
  ChatCtrl& chat = openChat(session_);
  QDir().mkpath(dir_.filePath(QStringLiteral("folder")));
  // Of the five addresses only b.md and a.csv can be staged. They are dropped against alphabetical
  // order, so the name checks below would catch a list that sorts instead of keeping the order of
  // the drop.
  const QList<QUrl> urls = {QUrl::fromLocalFile(dir_.filePath(QStringLiteral("folder"))),
                            QUrl::fromLocalFile(writeFile(QStringLiteral("empty.txt"), 0)),
                            QUrl::fromLocalFile(writeFile(QStringLiteral("b.md"), 10)),
                            QUrl(QStringLiteral("https://example.com/x.pdf")),
                            QUrl::fromLocalFile(writeFile(QStringLiteral("a.csv"), 10))};
  // Turned on first, so that the drop has a hover state to end.
  chat.attachments().setDragHovering(true);
  chat.attachments().handleDroppedUrls(urls);
  // Checked before waiting for the staging: the hover mark has to go with the drop itself, not
  // when the files are ready.
  EXPECT_FALSE(chat.attachments().dragHovering());
  ASSERT_TRUE(waitUntil([&] { return chat.attachments().stagedCount() == 2; }));
  EXPECT_EQ(chat.attachments().staged()[0].fileName, QStringLiteral("b.md"));
  EXPECT_EQ(chat.attachments().staged()[1].fileName, QStringLiteral("a.csv"));
  // Skipped entries of a drop are silent, while an empty file that was picked on its own gets the
  // chat_attachment_file_empty notice.
  EXPECT_TRUE(toasts_.isEmpty());
}

TEST_F(AttachmentStagingTest, CtrlVStagesAClipboardImageOrFileAndLeavesTextToTheEditor) {
  ChatCtrl& chat = openChat(session_);
  clipboard.setText(QStringLiteral("just text"));
  EXPECT_FALSE(keyPressed(chat, Qt::Key_V, Qt::ControlModifier)) << "the editor pastes text itself";
  EXPECT_EQ(chat.attachments().stagedCount(), 0);

  QImage image(32, 16, QImage::Format_ARGB32);
  // An alpha of 128 makes the picture half transparent, which PNG can store and JPEG cannot.
  image.fill(qRgba(10, 20, 30, 128));
  clipboard.setImage(image);
  EXPECT_TRUE(keyPressed(chat, Qt::Key_V, Qt::ControlModifier));
  ASSERT_TRUE(waitUntil([&] { return chat.attachments().stagedCount() == 1; }));
  // A copy, not a reference: the staged list changes further down, and the path is still needed
  // after the entry is removed.
  const PendingAttachment pasted = chat.attachments().staged().front();
  EXPECT_EQ(pasted.type, ChatAttachmentType::image);
  EXPECT_EQ(pasted.contentType, QStringLiteral("image/png"));
  // The name takes its number from the test clock, which is why it can be compared exactly.
  EXPECT_EQ(pasted.fileName, QStringLiteral("clipboard_%1.png").arg(clock_.nowMs()));
  EXPECT_TRUE(pasted.ownedFile);
  EXPECT_EQ(QFileInfo(pasted.filePath).absolutePath(), QFileInfo(attachmentFolder_).absoluteFilePath());
  // Masks out the group and other bits in question and expects none of them, so other accounts can
  // neither list nor enter the folder.
  EXPECT_EQ(QFileInfo(attachmentFolder_).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
            QFile::Permissions());

  // The picture is taken off the clipboard first, so that the files decide what this paste stages.
  clipboard.setImage(QImage());
  // One paste stages one file: missing.pdf does not exist and is passed over, first.pdf is the
  // first that does, and second.pdf is left alone. The count therefore goes from 1 to 2.
  clipboard.setFiles({dir_.filePath(QStringLiteral("missing.pdf")), writeFile(QStringLiteral("first.pdf"), 3),
                      writeFile(QStringLiteral("second.pdf"), 3)});
  EXPECT_TRUE(keyPressed(chat, Qt::Key_V, Qt::ControlModifier));
  ASSERT_TRUE(waitUntil([&] { return chat.attachments().stagedCount() == 2; }));
  EXPECT_EQ(chat.attachments().staged()[1].fileName, QStringLiteral("first.pdf"));

  // Removing the pasted picture deletes our copy of it.
  chat.attachments().removeStagedAt(0);
  EXPECT_FALSE(QFileInfo::exists(pasted.filePath));
  // One entry is left, at index 0, so index 5 is out of range and must change nothing.
  chat.attachments().removeStagedAt(5);
  EXPECT_EQ(chat.attachments().stagedCount(), 1);
}

// A large pasted picture is still being re-encoded when the chat closes:
// nothing is staged for the gone chat and its pasted copy is removed.
TEST_F(AttachmentStagingTest, AChatClosedWhileAPastedPictureIsReencodedLeavesNothingBehind) {
  ChatCtrl& chat = openChat(session_);
  QImage noise(1600, 1200, QImage::Format_RGB32);
  // The noise comes from a fixed formula, so each run encodes the same picture.
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) % 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(noise.save(&buffer, "bmp"));
  // The test needs a picture above the image limit, so this is settled before anything is staged.
  ASSERT_GT(bytes.size(), kImageMaxBytes);

  // Starts with no permits, so acquire blocks until the release below.
  QSemaphore gate;
  // Keeps the worker busy so that the re-encoding queues behind this job. That holds as long as
  // the pool runs one job at a time.
  imageCompressionWorker().start([&gate] { gate.acquire(); });
  // A QCoro task runs at once up to its first real wait, so the private copy is already on disk
  // when this call returns. The next check relies on that.
  auto staging = chat.attachments().stageBytes(bytes, QStringLiteral("big.bmp"), QStringLiteral("image/bmp"));
  const QDir folder(attachmentFolder_);
  ASSERT_EQ(folder.entryList(QDir::Files).size(), 1) << "the pasted copy";
  // The chat has to close before the gate opens; the other way round, the re-encoding could finish
  // while the chat is still there.
  closeChat();
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return staging.isReady(); }));
  // Drained before the folder is read, and before the gate, which the blocking job holds by
  // reference, goes out of scope.
  imageCompressionWorker().waitForDone();
  EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty()) << folder.entryList(QDir::Files).join(u' ').toStdString();
}

TEST_F(AttachmentStagingTest, TheAttachmentDraftSurvivesARestartAndItsClearingStaysInsideThePrivateFolder) {
  const QString picked = writeFile(QStringLiteral("plan.pdf"), 64);
  QString pastedPath;
  {
    ChatCtrl& chat = openChat(session_);
    ASSERT_TRUE(stage(chat, picked));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    clipboard.setImage(image);
    ASSERT_TRUE(chat.attachments().pasteFromClipboard());
    ASSERT_TRUE(waitUntil([&] { return chat.attachments().stagedCount() == 2; }));
    pastedPath = chat.attachments().staged()[1].filePath;
    closeChat();
  }
  // A new process over the same preference file.
  ChatDraftMemory::app().clear();
  // The draft memory of the process was emptied just above, so whatever comes back has to come
  // from the preference file.
  startClient();
  // Opens a second store on the same preferences.json, so the draft must have reached the disk by
  // now.
  openPrefs();
  connectLink();
  ChatCtrl& chat = openChat(session_);
  // Both kinds of entry come back: the picked file under its original path, and the pasted picture
  // still marked as owned, which is what allows its deletion later.
  ASSERT_EQ(chat.attachments().stagedCount(), 2);
  EXPECT_EQ(chat.attachments().staged()[0].filePath, picked);
  EXPECT_EQ(chat.attachments().staged()[0].fileName, QStringLiteral("plan.pdf"));
  EXPECT_EQ(chat.attachments().staged()[1].filePath, pastedPath);
  EXPECT_TRUE(chat.attachments().staged()[1].ownedFile);

  // A stored draft that names a file outside the folder (a tampered or old
  // preference) never gets that file deleted.
  const QString key = chat.attachments().attachDraftKey();
  const QString outside = writeFile(QStringLiteral("keep-me.txt"), 5);
  Json entries = Json::parse(prefs_->getString(key).value_or(QString()).toStdString());
  ASSERT_TRUE(entries.is_array());
  // The first planted entry names the outside file by its plain absolute path.
  entries.push_back(Json{{"type", "file"},
                         {"fileName", "x"},
                         {"contentType", "text/plain"},
                         {"tempPath", outside.toStdString()},
                         {"contentLength", 5}});
  // The second path begins with the private folder and then climbs out:
  // profile/chat_draft_attach/../../files/keep-me.txt is files/keep-me.txt. A check that compares
  // only the start of the path would accept it, so the path has to be resolved first.
  entries.push_back(Json{{"type", "file"},
                         {"fileName", "y"},
                         {"contentType", "text/plain"},
                         {"tempPath", (attachmentFolder_ + QStringLiteral("/../../files/keep-me.txt")).toStdString()},
                         {"contentLength", 5}});
  prefs_->setString(key, QString::fromStdString(entries.dump()));
  // The higher index goes first, so that index 0 still means plan.pdf in the next call.
  chat.attachments().removeStagedAt(1);
  chat.attachments().removeStagedAt(0);
  chat.attachments().clearAttachmentDrafts();
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(QFileInfo::exists(picked)) << "the user's own file is never ours to delete";
  EXPECT_FALSE(QFileInfo::exists(pastedPath));
  // Clearing drops the key itself and does not leave an empty list behind.
  EXPECT_FALSE(prefs_->contains(key));
}

}  // namespace
}  // namespace nolu::test
