// The staged strip and a sent picture grid in a real offscreen scene: tiles
// for pictures and files, removal by the badge, the preview of a picture,
// and grid tiles drawn from the image cache. With NOLU_SHOTS_DIR set, the
// frames are saved there.
#include "chat/view/ChatAttachmentRules.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonVariant.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaImageView.h"
#include "core/toast/ToastService.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include "AttachmentTestFixture.h"
#include "SceneWaits.h"
#include "support/SceneTexts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace nolu::test {
namespace {

// Fixture that puts chat QML into a real window on top of the end-to-end chat fixture. A test
// stages files through the base class, builds the scene with load() or loadGridWithHosts(), then
// works on it from outside: find() looks items up by object name, click() sends mouse events, and
// qWaitFor polls until the scene has caught up. The image cache, the dialogs and the translations
// are app-wide state, so SetUp and TearDown both put them in order.
class AttachmentSceneTest : public AttachmentEndToEnd {
 protected:
  void SetUp() override {
    test::useSceneStyleAndTexts(texts_);
    AttachmentEndToEnd::SetUp();
    // The image cache is shared by the whole process. Emptying it and moving it into this test's
    // folder gives a later objectCount() check a known start of zero.
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir_.filePath(QStringLiteral("cache")));
  }

  void TearDown() override {
    // The media viewer is an app dialog: it goes with the test.
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    // The scene is taken down from the inside out: items, then their window, then the engine that
    // created them, because QML objects must not outlive their engine. The base fixture goes after
    // them.
    root_.reset();
    window_.reset();
    engine_.reset();
    // Empties the cache while it still points into the test's folder, then drops that folder, so
    // the next user of the app-wide cache does not write to it.
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    AttachmentEndToEnd::TearDown();
    Translations::setApp(nullptr);
  }

  // The grid with the app's dialog and toast hosts above it, as the chat
  // page has them: a tapped picture opens the media viewer as an app dialog.
  void loadGridWithHosts(const QVariantList& tiles, QSize size) {
    // A failed ASSERT in a helper returns from the helper only. Tests therefore check
    // HasFatalFailure() after calling it, before they touch window_ or root_.
    ASSERT_TRUE(qml_.isValid());
    QFile scene(qml_.filePath(QStringLiteral("Scene.qml")));
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    // The alias makes tiles a property of the root, so the value handed to showComponent reaches
    // the grid. The hosts are declared after the grid because later siblings are drawn above
    // earlier ones.
    scene.write(
        "import QtQuick\nimport Nolu\nimport Nolu.Chat\n"
        "Item {\n  property alias tiles: grid.tiles\n"
        "  MessageAttachmentGrid { id: grid; width: parent.width }\n"
        "  DialogHost { }\n"
        "  ToastHost { }\n}\n");
    // Closing flushes the text to disk; the engine opens the file by its URL on the next line.
    scene.close();
    test::showComponent(engine_, root_, window_, QUrl::fromLocalFile(qml_.filePath(QStringLiteral("Scene.qml"))),
                        {{QStringLiteral("tiles"), tiles}}, size);
  }

  // Shows a component from the chat module's resources and waits for a frame, so a test starts
  // looking for items only after the scene has been rendered. The properties are keyed by QML
  // name, such as "ctrl" or "tiles".
  void load(const QString& file, const QVariantMap& properties, QSize size) {
    test::showComponent(engine_, root_, window_, QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/") + file), properties, size);
    ASSERT_TRUE(test::waitForFrame(window_.get()));
  }

  // The tiles a sent message's row gives its grid.
  QVariantList sentTiles(const Json& extra) const {
    // Takes the extra JSON of a frame the client really sent, parses it back into attachments and
    // builds tiles against the test server's address. The grid thus depends on what was sent and
    // not on the local files.
    return attachmentTileList(attachmentTiles(parseMessageAttachments(extra), QUrl(server_->baseUrl()), nullptr));
  }

  // Searches from the window's content item and not from root_, so that popups and dialogs, which
  // Qt Quick places in the window's overlay, are found too. The result is null while no such item
  // exists.
  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
  // Counts the visible, fully loaded pictures in an item's subtree by walking it recursively. A
  // null item counts as 0, so the function can be polled before the item exists.
  static int countImagesReady(QQuickItem* item) {
    if (!item) return 0;
    // QQuickImage is a private Qt class, so it is recognised by class name and its status read as
    // a number, where 1 is Image.Ready. MediaImageView has its own status enum and is compared
    // against that.
    const bool ready =
        (item->inherits("QQuickImage") && item->property("status").toInt() == 1) ||
        (item->inherits("nolu::MediaImageView") && item->property("status").toInt() == int(MediaImageView::Ready));
    // A decoded picture that is hidden does not count. The children are visited either way, and Qt
    // already reports them as invisible when a parent is hidden.
    int n = ready && item->isVisible() ? 1 : 0;
    for (QQuickItem* child : item->childItems()) n += countImagesReady(child);
    return n;
  }

  // Sends a real mouse click to the item's centre in scene coordinates, so whatever lies on top at
  // that point receives it. The item must not be null, and a popup covering it has to be closed
  // first.
  void click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
  }

  void saveShot(const QString& name) { test::saveSceneShot(window_.get(), name, 3); }

  // Paints a checkerboard of 24-pixel squares. Pixel (0,0) gives 0 + 0, which is even, so it gets
  // b; (24,0) gives 1 + 0 and gets a; (24,24) gives 2 and gets b again.
  static QImage picture(int w, int h, QColor a, QColor b) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixelColor(x, y, ((x / 24 + y / 24) % 2) ? a : b);
    return img;
  }

  QmlWarningCapture warnings_;
  // Holds the Scene.qml that loadGridWithHosts() writes; load() does not use it.
  QTemporaryDir qml_;
  Translations texts_;
  // Members are destroyed in reverse order, so this order of engine, window and root keeps the
  // same teardown order as TearDown.
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

// Stages four files, which get the indices 0 to 3 in staging order: beach, forest, the PDF and the
// clip. The object names of tiles and badges end in that index.
TEST_F(AttachmentSceneTest, TheStripShowsEachStagedFileAndItsBadgeRemovesIt) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("beach.png"), picture(320, 200, QColor(40, 140, 220), QColor(250, 210, 90)))));
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("forest.png"), picture(200, 300, QColor(30, 120, 60), QColor(200, 230, 180)))));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("quarterly report 2026.pdf"), 2048)));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("clip.mp4"), 4096)));
  load(QStringLiteral("ChatPageBody.qml"), {{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}},
       {700, 240});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* strip = find(QStringLiteral("chat_staged_attachment_strip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->isVisible());
  // The limit holds although one of the staged pictures is in portrait format, 200 by 300.
  EXPECT_LE(strip->height(), 88);
  // Only the two pictures yield a loaded image; the PDF and the clip add nothing to the count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return countImagesReady(strip) == 2; }, kWaitMs)) << "both thumbnails decode";
  saveShot(QStringLiteral("staged_strip"));
  // A screen reader finds each file and, beside it, its remove button.
  QAccessible::setActive(false);
  test::enableAccessibility();
  {
    const auto nodes = test::accessibleTree(window_.get());
    // One picture and one plain file stand for the two kinds of tile.
    for (const char* name : {"beach.png", "quarterly report 2026.pdf"}) {
      const QString file = QString::fromUtf8(name);
      EXPECT_NE(test::findNode(nodes, QAccessible::Button, file), nullptr) << name;
      EXPECT_NE(test::findNode(nodes, QAccessible::Button, i18n("a11y_chat_attachment_remove").arg(file)), nullptr)
          << name << "\n"
          << test::describeTree(nodes).toStdString();
    }
  }

  // Index 2 is the PDF.
  QQuickItem* badge = find(QStringLiteral("chat_staged_attachment_remove_2"));
  ASSERT_NE(badge, nullptr);
  click(badge);
  // Removing index 2 moves the clip from 3 down to 2. Finding it there shows that the PDF was the
  // one removed, which the count of 3 alone would not.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat.attachments().stagedCount() == 3; }, kWaitMs));
  EXPECT_EQ(chat.attachments().staged()[2].fileName, QStringLiteral("clip.mp4"));

  // Tile 0 is still the beach picture. Its thumbnail was waited for above, which the tile needs
  // before it opens a preview.
  click(find(QStringLiteral("chat_staged_attachment_tile_0")));
  QQuickItem* preview = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The lookup is repeated on every poll, because the item may not exist until the click has
        // been handled.
        preview = find(QStringLiteral("chat_staged_image_preview_close"));
        return preview && preview->isVisible();
      },
      kWaitMs));
  // The preview loads its picture on its own, so a visible close button does not mean there is a
  // picture yet. Without this wait the saved frame could be empty.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* shown = find(QStringLiteral("chat_staged_image_preview_picture"));
        return shown && shown->property("status").toInt() == 1;
      },
      kWaitMs));
  saveShot(QStringLiteral("staged_image_preview"));

  // Removes from the back, because each removal shifts the later files down. Counting upwards
  // would leave index 2 pointing past the end after two removals.
  for (int i = 2; i >= 0; --i) chat.attachments().removeStagedAt(i);
  // The strip is hidden and not destroyed when it empties, which is why the pointer found earlier
  // can still be asked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !strip->isVisible(); }, kWaitMs)) << "no files: no strip";
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

// While the files upload, the toggle and the send button show a spinner and
// take no press.
TEST_F(AttachmentSceneTest, TheComposerButtonsSpinWhileFilesUpload) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("notes.pdf"), 2048)));
  load(QStringLiteral("ChatPageBody.qml"), {{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}},
       {700, 240});
  ASSERT_FALSE(HasFatalFailure());
  // The route is stalled before the submit, so the upload hangs on its first presign request and
  // the busy state lasts until the test releases it. Stalling later would race with the upload.
  server_->stallRoute(QStringLiteral("/oss/presign"));
  ASSERT_TRUE(chat.composer().submit());
  for (const char* name : {"chat_send_button", "chat_attachment_menu_toggle_button"}) {
    QQuickItem* button = find(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->property("busy").toBool(); }, kWaitMs)) << name;
    EXPECT_FALSE(button->property("available").toBool()) << name;
  }
  QTest::qWait(400);  // the spinner fades in
  saveShot(QStringLiteral("composer_uploading"));
  // The override goes before the held request is released, so requests that follow from the
  // release are answered normally and do not stall again.
  server_->clearRouteOverride(QStringLiteral("/oss/presign"));
  server_->releaseStalled(QStringLiteral("/oss/presign"));
  // The upload counts as over when the message has gone out and the composer has left its
  // uploading state. Only then is the button's busy flag read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }, kWaitMs));
  EXPECT_FALSE(find(QStringLiteral("chat_send_button"))->property("busy").toBool());
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

// A picture smaller than the viewer is shown at its own size, not blown up
// and blurred; a larger one is fitted. A screen reader finds the viewer by
// the picture's name.
TEST_F(AttachmentSceneTest, TheViewerShowsASmallPictureAtItsOwnSizeAndFitsALargeOne) {
  // Accessibility is switched on before the scene is built, as the tree is read while the viewer
  // is open.
  test::enableAccessibility();
  ChatCtrl& chat = openChat(session_);
  // At 40 by 30 this picture fits well inside the 700 by 500 window, while the 1600 by 1200 one
  // below does not. Tile 0 is therefore the small case and tile 1 the large one.
  ASSERT_TRUE(stage(chat, writeImage(QStringLiteral("icon.png"), picture(40, 30, QColor(40, 140, 220), Qt::white))));
  ASSERT_TRUE(
      stage(chat, writeImage(QStringLiteral("poster.png"), picture(1600, 1200, QColor(30, 120, 60), Qt::white))));
  load(QStringLiteral("ChatPageBody.qml"), {{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}},
       {700, 500});
  ASSERT_FALSE(HasFatalFailure());
  // A tile opens its preview once its thumbnail is decoded; a slow decode
  // would otherwise swallow the click.
  QQuickItem* strip = find(QStringLiteral("chat_staged_attachment_strip"));
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return countImagesReady(strip) == 2; }, kWaitMs)) << "both thumbnails decode";
  for (const int tile : {0, 1}) {
    click(find(QStringLiteral("chat_staged_attachment_tile_%1").arg(tile)));
    QQuickItem* shown = nullptr;
    // Loaded is not yet laid out: paintedWidth stays 0 until the picture has a size on screen, and
    // the size checks below would then compare against nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          shown = find(QStringLiteral("chat_staged_image_preview_picture"));
          return shown && shown->isVisible() && shown->property("status").toInt() == 1 &&
                 shown->property("paintedWidth").toReal() > 0;
        },
        kWaitMs));
    // The painted size is the area the picture really covers. The item's own width and height are
    // the space it may use, so the two differ when a picture is not stretched.
    const qreal w = shown->property("paintedWidth").toReal();
    const qreal h = shown->property("paintedHeight").toReal();
    if (tile == 0) {
      EXPECT_EQ(QSizeF(w, h), QSizeF(40, 30)) << "the small picture is shown at 100 %";
      // The viewer is one dialog named by the picture, its buttons in it.
      // The tree leaves out what is not shown yet (the popup may still be
      // fading in when its picture is ready): read it until the dialog is in.
      std::vector<test::AccessibleNode> nodes;
      const auto isViewer = [](const test::AccessibleNode& n) {
        return n.role == QAccessible::Dialog && n.name == QStringLiteral("icon.png");
      };
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            nodes = test::accessibleTree(window_.get());
            return std::find_if(nodes.begin(), nodes.end(), isViewer) != nodes.end();
          },
          kWaitMs))
          << test::describeTree(nodes).toStdString();
      // The faults are collected for the whole window, not only for the viewer's own nodes.
      EXPECT_EQ(test::accessibilityFaults(window_.get(), nodes), QStringList{})
          << test::describeTree(nodes).toStdString();
      const auto dialog = std::find_if(nodes.begin(), nodes.end(), isViewer);
      // The search starts at the dialog, so a button of the same name earlier in the list is not
      // taken for the viewer's.
      const auto close = std::find_if(dialog, nodes.end(), [](const test::AccessibleNode& n) {
        return n.role == QAccessible::Button && n.name == i18n("chat_staged_preview_close");
      });
      ASSERT_NE(close, nodes.end()) << test::describeTree(nodes).toStdString();
      EXPECT_GT(close->depth, dialog->depth) << test::describeTree(nodes).toStdString();
      // The nodes are listed depth first, so a node belongs to the dialog as long as the depths
      // stay greater than the dialog's. With the dialog at 2, the depths 3, 4, 3 are inside it;
      // another 2 before the close button would mean the button sits elsewhere.
      for (auto n = dialog + 1; n != close; ++n)
        EXPECT_GT(n->depth, dialog->depth) << test::describeTree(nodes).toStdString();
      saveShot(QStringLiteral("viewer_small_picture"));
    } else {
      // The half pixel allows for rounding in the scaling.
      EXPECT_LE(w, shown->width() + 0.5);
      EXPECT_LE(h, shown->height() + 0.5);
      // Fitting keeps the ratio, so only one side needs to touch. In a space of 600 by 400, for
      // example, 1600 by 1200 is scaled by 400 / 1200 to about 533 by 400: the height is filled
      // and the width is not.
      EXPECT_TRUE(qAbs(w - shown->width()) < 1 || qAbs(h - shown->height()) < 1) << "the large one fills one side";
    }
    click(find(QStringLiteral("chat_staged_image_preview_close")));
    // The viewer has to be gone before the next round, or it would take the click meant for the
    // next tile. An item that no longer exists counts as closed too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QQuickItem* close = find(QStringLiteral("chat_staged_image_preview_close"));
          return !close || !close->isVisible();
        },
        kWaitMs));
  }
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

// Follows pictures the whole way: staged, uploaded, sent, read back from the sent frame and shown
// by the grid, which fetches them through the cache.
TEST_F(AttachmentSceneTest, SentPicturesShowInTheGridFromTheImageCache) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("beach.png"), picture(480, 320, QColor(40, 140, 220), QColor(250, 210, 90)))));
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("forest.png"), picture(320, 480, QColor(30, 120, 60), QColor(200, 230, 180)))));
  // A file that is not a picture goes along, so the counts of 2 below also show that it is not
  // treated as one.
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("notes.md"), 128)));
  ASSERT_TRUE(chat.composer().submit());
  // All three files travel in a single message, hence one frame.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }, kWaitMs));
  const Json extra = sendFrames().front()["payload"]["extra"];
  load(QStringLiteral("MessageAttachmentGrid.qml"), {{QStringLiteral("tiles"), sentTiles(extra)}}, {520, 200});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return countImagesReady(root_.get()) == 2; }, kWaitMs))
      << "both pictures arrive through the cache: "
      << QString::fromStdString(variantToJson(root_->property("tiles")).dump()).toStdString();
  // The cache was emptied in SetUp, so these two objects are the pictures just shown.
  EXPECT_EQ(MediaCaches::app().chatImageCache().objectCount(), 2);
  saveShot(QStringLiteral("sent_image_grid"));
}

TEST_F(AttachmentSceneTest, ATappedPictureOpensInTheViewerThatSavesItWithTheButtonOrCtrlS) {
  // Saves go to a Downloads folder of the test's own (the XDG user-dirs file names it).
  QTemporaryDir config;
  QTemporaryDir downloads;
  ASSERT_TRUE(config.isValid() && downloads.isValid());
  {
    // The inner block closes the file, and so flushes it, before QStandardPaths reads it.
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
  }
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  // The guard restores the variable on early returns as well; a failed ASSERT leaves the test at
  // once.
  const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
  // Checks the redirection before anything is saved. If it did not take effect, the saves would
  // land in the real Downloads folder.
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads.path());

  enableAccessibility();
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("harbour.png"), picture(480, 320, QColor(40, 140, 220), QColor(250, 210, 90)))));
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }, kWaitMs));
  const Json extra = sendFrames().front()["payload"]["extra"];
  // Kept to find the uploaded object again when the saved bytes are compared.
  const QString mediaUrl = QString::fromStdString(extra["attachments"][0]["media_url"].get<std::string>());
  loadGridWithHosts(sentTiles(extra), {900, 600});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return countImagesReady(root_.get()) == 1; }, kWaitMs));
  click(find(QStringLiteral("chat_message_attachment_tile_0")));
  QQuickItem* save = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        save = find(QStringLiteral("markdown_image_preview_download_button"));
        return save && save->isVisible() && save->isEnabled();
      },
      kWaitMs));
  const std::vector<AccessibleNode> nodes = accessibleTree(window_.get());
  EXPECT_NE(findNode(nodes, QAccessible::Button, QStringLiteral("Save image")), nullptr)
      << describeTree(nodes).toStdString();

  // Shortcuts answer in the focused window only.
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  const QDir folder(downloads.path());
  // The message's own name, not the storage key in the address ("1_...").
  const QString expected = QStringLiteral("harbour.png");
  // If the address ended in the same name, the name check after the save could not tell which of
  // the two was used.
  ASSERT_NE(QFileInfo(QUrl(mediaUrl).path()).fileName(), expected);
  click(save);
  // Waits for the file and for the button to be usable again, so the save is over before the bytes
  // are read and the next save starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return folder.entryList(QDir::Files).size() == 1 && save->isEnabled(); }, kWaitMs))
      << folder.entryList(QDir::Files).join(u", ").toStdString() << " enabled " << save->isEnabled() << " "
      << toastTexts().join(u"|").toStdString();
  EXPECT_EQ(folder.entryList(QDir::Files), QStringList{expected});
  QFile first(folder.filePath(expected));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  // The object's key is what follows the route prefix: "/_dev/oss/a/1_harbour.png" gives
  // "a/1_harbour.png". Equal bytes mean the stored picture was saved as it is, not re-encoded from
  // the screen.
  EXPECT_EQ(first.readAll(), objects().objectBytes(QUrl(mediaUrl).path().section(QStringLiteral("/_dev/oss/"), 1)));
  saveShot(QStringLiteral("image_viewer_save"));

  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return folder.entryList(QDir::Files).size() == 2 && save->isEnabled(); }, kWaitMs));
  // The name is taken by the first save, so the second gets a number: "harbour.png" becomes
  // "harbour (2).png" and the first file stays.
  EXPECT_TRUE(folder.exists(QFileInfo(expected).completeBaseName() + QStringLiteral(" (2).png")))
      << folder.entryList(QDir::Files).join(u", ").toStdString();
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

TEST_F(AttachmentSceneTest, ASaveFromTheViewerShowsItsToastOverTheOpenViewer) {
  QTemporaryDir config;
  QTemporaryDir downloads;
  ASSERT_TRUE(config.isValid() && downloads.isValid());
  {
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
  }
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  FrameScheduler frames;
  // A real toast service is installed before the scene with its ToastHost is loaded. It is handed
  // the scheduler, which is declared first and so destroyed after it.
  ToastService toasts(Clock::app(), frames);
  ToastService::setApp(&toasts);
  // Declared after the service, so it runs before the service is destroyed and the app-wide
  // pointer never refers to a dead object.
  const auto restore = qScopeGuard([&] {
    qputenv("XDG_CONFIG_HOME", oldConfig);
    ToastService::setApp(nullptr);
  });

  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(
      chat, writeImage(QStringLiteral("quay.png"), picture(480, 320, QColor(40, 140, 220), QColor(250, 210, 90)))));
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }, kWaitMs));
  loadGridWithHosts(sentTiles(sendFrames().front()["payload"]["extra"]), {900, 600});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return countImagesReady(root_.get()) == 1; }, kWaitMs));
  click(find(QStringLiteral("chat_message_attachment_tile_0")));
  QQuickItem* save = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        save = find(QStringLiteral("markdown_image_preview_download_button"));
        return save && save->isVisible() && save->isEnabled();
      },
      kWaitMs));
  click(save);
  QQuickItem* box = nullptr;
  // The assignment inside the condition is intended: box keeps the item found by the last poll.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = find(QStringLiteral("toastBox"))) && save->isEnabled(); }, kWaitMs));
  // Without an open viewer the pixel check below would say nothing about which of the two is on
  // top.
  ASSERT_TRUE(save->isVisible()) << "the viewer is still open";
  EXPECT_EQ(toasts.isErrorAt(0), false) << toasts.messageAt(0).toStdString();
  QTest::qWait(400);  // the toast's fade-in
  // Drawn over the viewer's dark cover: its left edge shows the success green.
  const QPointF edge = box->mapToScene(QPointF(4, box->height() / 2));
  // The scene position is used directly as a pixel position, which holds at a device pixel ratio
  // of 1.
  const QColor shown = window_->grabWindow().pixelColor(edge.toPoint());
  // The two limits together single out green: a dark pixel of the cover fails on the green
  // channel, and a white one passes here but fails on red below.
  EXPECT_GT(shown.green(), 120) << shown.name().toStdString();
  EXPECT_LT(shown.red(), 80) << shown.name().toStdString();
  saveShot(QStringLiteral("image_viewer_save_toast"));
}

}  // namespace
}  // namespace nolu::test
