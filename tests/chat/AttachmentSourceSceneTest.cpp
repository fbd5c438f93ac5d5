// The attachment panel's picture and video entries in a real offscreen scene:
// the panel closes, the source sheet asks camera or files, and the choice
// runs the pick with the camera option set or cleared; cancelling stages
// nothing, an upload disables every entry. The file dialog and the camera are
// fakes, so no real dialog opens. With NOLU_SHOTS_DIR set, frames are saved.
#include "core/platform/MediaCapture.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include "AttachmentTestFixture.h"
#include "support/SceneTexts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace nolu::test {
namespace {

// Stands in for the camera: both calls count themselves and hand back the prepared file without
// waiting for anything. The counters let a test prove that the camera was used, or left alone.
class FakeMediaCapture : public MediaCapture {
 public:
  bool cameraAvailable() const override { return available; }
  QCoro::Task<std::optional<QString>> takePhoto() override {
    ++photos;
    co_return file;
  }
  QCoro::Task<std::optional<QString>> recordVideo() override {
    ++videos;
    co_return file;
  }
  bool available = false;
  // Returned as it stands by both calls, so a test that leaves it unset gets an empty optional, as
  // if nothing had been captured.
  std::optional<QString> file;
  int photos = 0;
  int videos = 0;
};

// Fixture for the way from the panel through the source sheet to a staged file. tapPanelEntry()
// opens the panel and picks an entry, sheetFocused() waits for the sheet, and the test then
// chooses by mouse or key. The base fixture's dialogs object records file dialog requests and
// supplies the answers, while camera_ plays the camera.
class AttachmentSourceSceneTest : public AttachmentEndToEnd {
 protected:
  void SetUp() override {
    test::useSceneStyleAndTexts(texts_);
    AttachmentEndToEnd::SetUp();
    // Set before a test opens its chat, so the fake is in place when the chat is built.
    mediaCapture_ = &camera_;
  }

  void TearDown() override {
    // Items, window and engine go in this order because QML objects must not outlive the engine
    // that made them.
    root_.reset();
    window_.reset();
    engine_.reset();
    AttachmentEndToEnd::TearDown();
    Translations::setApp(nullptr);
  }

  // Does not wait for a frame; tapPanelEntry() waits for the items it needs.
  void load(ChatCtrl& chat, QSize size = {700, 420}) {
    test::showComponent(engine_, root_, window_, QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/ChatPageBody.qml")),
                        {{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}}, size);
  }

  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
  // Unlike find(), treats an item that exists but is hidden as missing, so a closed panel or sheet
  // gives null.
  QQuickItem* shown(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible() ? item : nullptr;
  }

  void click(QQuickItem* item) {
    // Ends only this helper; the calling test goes on unless it checks HasFatalFailure().
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
  }

  // Opens the panel and taps one of its entries.
  void tapPanelEntry(ChatCtrl& chat, const QString& controlKey) {
    // Toggling an open panel would close it, so the call is made only when the panel is closed.
    if (!chat.composer().attachmentPanelOpen()) chat.composer().toggleAttachmentPanel();
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = shown(controlKey)) != nullptr; }, kWaitMs)) << "panel entry";
    // The panel's slot grows in over 180 ms; a tap lands once it is open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The click goes to a position computed once, so the panel must have stopped growing.
          // The check for a height above 0 matters before the first layout, when slot and panel
          // could both be 0 and 0 >= 0 would pass too early.
          QQuickItem* slot = find(QStringLiteral("chat_attachment_panel_slot"));
          QQuickItem* panel = find(QStringLiteral("chat_attachment_menu_panel"));
          return slot && panel && panel->implicitHeight() > 0 && slot->height() >= panel->implicitHeight();
        },
        kWaitMs));
    click(entry);
  }

  // The sheet is up (its entrance over) when its first usable entry has the focus.
  bool sheetFocused(const QString& entry) {
    // There may be no focused item at all while the sheet is still opening, so that is tested
    // before its name is read.
    return QTest::qWaitFor(
        [&] { return window_->activeFocusItem() && window_->activeFocusItem()->objectName() == entry; }, kWaitMs);
  }

  // The gallery entry stands for the whole sheet.
  bool sheetShown() const { return shown(QStringLiteral("chat_attachment_source_gallery")) != nullptr; }

  void saveShot(const QString& name) { test::saveSceneShot(window_.get(), name, 3); }

  QmlWarningCapture warnings_;
  Translations texts_;
  FakeMediaCapture camera_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

// Runs the same path twice: pictures by mouse with a dialog that takes several files, then a video
// by keyboard with one that takes a single file.
TEST_F(AttachmentSourceSceneTest, TheGalleryRunsThePickWithTheCameraOptionCleared) {
  const struct {
    const char* entry;
    QString file;
    ChatAttachmentType type;
    const char* contentType;
    bool several;
    bool byKeyboard;
  } cases[] = {
      {"chat_attachment_menu_image_button",
       writeImage(QStringLiteral("dune.png"), QImage(64, 48, QImage::Format_RGB32)), ChatAttachmentType::image,
       "image/png", true, false},
      {"chat_attachment_menu_video_button", writeFile(QStringLiteral("trip.mov"), 4096), ChatAttachmentType::video,
       "video/quicktime", false, true},
  };
  enableAccessibility();
  ChatCtrl& chat = openChat(session_);
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  // The first dialog opens in the documents, later ones where the last
  // pick was made.
  QString startFolder = FileDialogs::startFolder(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Queues one answer, a selection with a single file, for the dialog this round should open.
    dialogs.answers = {{c.file}};
    // Files stay staged between the rounds, so the count goes from 0 to 1 and then from 1 to 2;
    // the check is for one more than before.
    const int before = chat.attachments().stagedCount();
    tapPanelEntry(chat, QString::fromLatin1(c.entry));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(chat.composer().attachmentPanelOpen()) << "the panel closes before the sheet asks";
    // No camera here: the capture entry is disabled and says why, and the
    // focus starts on the first entry that works.
    ASSERT_TRUE(sheetFocused(QStringLiteral("chat_attachment_source_gallery")));
    // The capture entry is looked up with find() and must exist: without a camera it is disabled,
    // not removed.
    QQuickItem* capture = find(QStringLiteral("chat_attachment_source_camera"));
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(capture->isEnabled());
    const std::vector<AccessibleNode> nodes = accessibleTree(window_.get());
    EXPECT_TRUE(accessibilityFaults(window_.get(), nodes).isEmpty())
        << accessibilityFaults(window_.get(), nodes).join(u'\n').toStdString();
    for (const char* name : {"Take with camera", "Choose from gallery", "Cancel"})
      EXPECT_NE(findNode(nodes, QAccessible::Button, QString::fromLatin1(name)), nullptr)
          << name << "\n"
          << describeTree(nodes).toStdString();
    if (c.several) saveShot(QStringLiteral("source_sheet_no_camera"));
    // Return acts on the focused entry, which the focus check above has shown to be the gallery.
    if (c.byKeyboard)
      QTest::keyClick(window_.get(), Qt::Key_Return);
    else
      click(find(QStringLiteral("chat_attachment_source_gallery")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.attachments().stagedCount() == before + 1; }, kWaitMs));
    // New files are added at the end, so the last one belongs to this round.
    const PendingAttachment& staged = chat.attachments().staged().back();
    EXPECT_EQ(staged.type, c.type);
    EXPECT_EQ(staged.contentType, QString::fromLatin1(c.contentType));
    ASSERT_FALSE(dialogs.requests.isEmpty());
    EXPECT_EQ(dialogs.requests.last().multiple, c.several);
    // Two filters are expected: one for the chosen kind and, last, the one that shows all files.
    EXPECT_EQ(dialogs.requests.last().nameFilters.size(), 2);
    EXPECT_EQ(dialogs.requests.last().nameFilters.last(), FileDialogs::allFilesFilter(i18n("file_dialog_all_files")))
        << "nothing hidden for good";
    EXPECT_EQ(dialogs.requests.last().folder, startFolder);
    startFolder = QFileInfo(c.file).absolutePath();
    EXPECT_EQ(camera_.photos + camera_.videos, 0) << "the gallery never asks the camera";
    // The next round taps the panel again, which an open sheet would cover.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetShown(); }, kWaitMs));
  }
  EXPECT_TRUE(toasts_.isEmpty()) << toastTexts().join(u'\n').toStdString();
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

TEST_F(AttachmentSourceSceneTest, CancelEscapeOrATapOutsideStageNothingAndLeaveThePanelClosed) {
  ChatCtrl& chat = openChat(session_);
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  // The answer is there to be taken: if a cancel opened the dialog after all, this file would be
  // staged and the count of 0 would fail.
  dialogs.answers = {{writeFile(QStringLiteral("never.mp4"), 64)}};
  enum class Way { cancelEntry, escape, tapOutside };
  for (Way way : {Way::cancelEntry, Way::escape, Way::tapOutside}) {
    SCOPED_TRACE(int(way));
    // The panel was closed by the previous round, so the helper opens it afresh each time.
    tapPanelEntry(chat, QStringLiteral("chat_attachment_menu_video_button"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(sheetFocused(QStringLiteral("chat_attachment_source_gallery")));
    switch (way) {
      case Way::cancelEntry:
        // Arrow keys walk the entries; the red one cancels.
        QTest::keyClick(window_.get(), Qt::Key_Down);
        // One step down from the gallery is enough to reach the cancel entry.
        ASSERT_EQ(window_->activeFocusItem()->objectName(), QStringLiteral("chat_attachment_source_cancel"));
        QTest::keyClick(window_.get(), Qt::Key_Space);
        break;
      case Way::escape:
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        break;
      case Way::tapOutside:
        // A point near the top left corner of the 700 by 420 window, away from the sheet.
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(20, 10));
        break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetShown(); }, kWaitMs));
    // Lets events that are still queued run first; a dialog request arriving late would otherwise
    // be missed by the checks for nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat.composer().attachmentPanelOpen());
    EXPECT_EQ(chat.attachments().stagedCount(), 0);
    EXPECT_TRUE(dialogs.requests.isEmpty()) << "no dialog after a cancel";
  }
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

// The counterpart of the gallery test: the file comes from the camera fake, and no dialog answer
// is queued because none should be needed.
TEST_F(AttachmentSourceSceneTest, WithACameraTheCaptureEntryTakesOnePhotoAndSkipsTheDialog) {
  // The camera is made available before the chat and its scene exist, so the sheet offers it from
  // the start.
  camera_.available = true;
  camera_.file = writeImage(QStringLiteral("snap.jpg"), QImage(40, 30, QImage::Format_RGB32), "jpg");
  ChatCtrl& chat = openChat(session_);
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  tapPanelEntry(chat, QStringLiteral("chat_attachment_menu_image_button"));
  ASSERT_FALSE(HasFatalFailure());
  // With a camera the capture entry works, so it gets the focus and not the gallery entry as in
  // the other tests.
  ASSERT_TRUE(sheetFocused(QStringLiteral("chat_attachment_source_camera")));
  saveShot(QStringLiteral("source_sheet_camera"));
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat.attachments().stagedCount() == 1; }, kWaitMs));
  EXPECT_EQ(camera_.photos, 1);
  EXPECT_EQ(chat.attachments().staged().front().type, ChatAttachmentType::image);
  EXPECT_TRUE(dialogs.requests.isEmpty());
}

TEST_F(AttachmentSourceSceneTest, WhileAnUploadRunsEveryEntryIsDisabledAndOpensNothing) {
  ChatCtrl& chat = openChat(session_, QStringLiteral("group"), QStringLiteral("Team"));
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  chat.composer().toggleAttachmentPanel();
  // Sets the uploading flag directly, with no file and no request, so the test decides when the
  // state starts and ends.
  chat.composer().setUploading(true);
  const QStringList entries = {
      QStringLiteral("chat_attachment_menu_hide_send_button"), QStringLiteral("chat_attachment_menu_image_button"),
      QStringLiteral("chat_attachment_menu_video_button"), QStringLiteral("chat_attachment_menu_file_button")};
  for (const QString& name : entries) {
    QQuickItem* entry = nullptr;
    // The entries stay visible during an upload and are only disabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = shown(name)) != nullptr; }, kWaitMs)) << name.toStdString();
    EXPECT_FALSE(entry->isEnabled()) << name.toStdString();
  }
  saveShot(QStringLiteral("panel_uploading"));
  // entries[1] is the picture entry, which would open the source sheet if it were enabled.
  click(find(entries[1]));
  // Gives a wrongly opened sheet the chance to appear before its absence is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(sheetShown());
  EXPECT_TRUE(chat.composer().attachmentPanelOpen()) << "an inert entry does not even close the panel";
  EXPECT_FALSE(chat.composer().visibleToPickerOpen());
  chat.composer().setUploading(false);
  // Checked without waiting, because the QML bindings are updated within the setUploading() call
  // itself.
  for (const QString& name : entries) EXPECT_TRUE(find(name)->isEnabled()) << name.toStdString();
  saveShot(QStringLiteral("panel_group"));
}

}  // namespace
}  // namespace nolu::test
