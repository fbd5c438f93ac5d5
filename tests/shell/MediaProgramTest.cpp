// Media where a user starts: the program signed in from its login page
// against the development back end. The demo agent's picture and a pasted
// one (edited before it is sent) open in the viewer by click and by Enter,
// zoom, pan, page and save into Downloads under names that never replace a
// file; the demo agent's video plays, pauses and seeks, from its message and
// in the viewer, and its voice clip plays, through the real player.
#include "DevMediaApi.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "core/dialogs/DialogService.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/nav/RoutePage.h"
#include "core/platform/Platform.h"
#include "core/platform/qt/PluginMediaPlayers.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "media/editor/ImageEditorState.h"
#include "media/player/AudioMessageCardState.h"
#include "media/viewer/VideoPreviewState.h"
#include "media/zoom/MediaZoomState.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>

namespace nolu {
namespace {

// A ceiling for each polled condition, not a delay: the wait returns once the condition is true.
constexpr int kMediaProgramWaitMs = 30'000;

// Each test first calls signInAndOpenTheDemoChat, which sets `window` for the other helpers. Then
// ask() makes the demo agent answer, lastTile() or resting() waits for the item that the answer
// brings, and click() and key() work on it as a user would. Items are looked up by object name in
// the live scene, so a helper returns null for what is not shown.
class MediaProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    test::ProgramAgainstDevServer::SetUp();
    ASSERT_TRUE(config_.isValid() && downloads_.isValid());
    // On Linux, Qt reads the downloads folder from this file under XDG_CONFIG_HOME. Pointing it at
    // a temporary directory keeps the test's pictures out of the real folder and lets saved()
    // start from an empty one.
    QFile dirs(config_.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads_.path().toUtf8() + "\"\n");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // The program's players: the Qt Multimedia library beside ours.
    Platform::app().install<MediaPlayerFactory>(std::make_unique<PluginMediaPlayers>());
    // The replies that ask() waits for come from this agent, so it is switched on before the
    // program signs in.
    server->messaging()->setDemoAgentEnabled(true);
    server->messaging()->setAgentDelays(50, 30);
  }
  void TearDown() override {
    // The dialog service is one shared instance, so a dialog left by a test that stopped early
    // would otherwise stay for the next. They go from the top down, before the base class takes
    // the program apart.
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    test::ProgramAgainstDevServer::TearDown();
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  }

  // Walks depth first, a parent before its children, and skips the whole subtree of an invisible
  // item. first() and lastTile() rely on this order.
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  QQuickItem* first(const QString& name) const {
    const auto all = find(name);
    return all.isEmpty() ? nullptr : all.first();
  }
  // The path of the page on top of the navigator's stack, or an empty string while there is no
  // page.
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // `at` is in the item's own coordinates, and a negative x stands for the centre: an item of 200
  // by 100 is then pressed at (100, 50) within itself.
  void click(QQuickItem* item, QPointF at = {-1, -1}) {
    if (at.x() < 0) at = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
  }
  // A no-op without NOLU_SHOTS_DIR, so ordinary runs write no pictures.
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    test::waitForFrames(window, 3);
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  // A failed assertion leaves this method but not the test that called it, which is why the tests
  // check HasFatalFailure right after the call.
  void signInAndOpenTheDemoChat(QSize size = {1280, 800}) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kMediaProgramWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kMediaProgramWaitMs));
    QQuickItem* tile = nullptr;
    // The conversations' tiles share an object name, so the title tells them apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QQuickItem* t : find(QStringLiteral("conversationTile")))
            if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
          return tile != nullptr;
        },
        kMediaProgramWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(tile, kMediaProgramWaitMs));
    click(tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kMediaProgramWaitMs));
    // The tests go on to type keys and check for active focus, and both depend on the window being
    // the active one.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // The item `pick` finds once it rests; found again when its row was made
  // anew while waiting (a busy machine lays the list out more than once).
  QQuickItem* resting(const std::function<QQuickItem*()>& pick) {
    QQuickItem* item = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
          item = pick();
          // The inner limit of 2 seconds is short on purpose: when the picked item does not
          // settle, the poll ends and the next one picks again, until the outer limit runs out. A
          // null pick is simply tried again.
          return item && test::waitUntilAtRest(item, 2000);
        },
        kMediaProgramWaitMs);
    return found ? item : nullptr;
  }
  // Sends through the service instead of the composer. It waits for the sending to finish and not
  // for the agent's answer, which the caller has to poll for.
  void ask(const QString& text) {
    auto* im = container.find<ImService>();
    ASSERT_NE(im, nullptr);
    QCoro::waitFor(
        im->features().sendRoad.sendTextMessage({.content = text, .sessionId = server->messaging()->demoSessionId()}));
  }
  // Controllers are registered under the session's id, and the result is null until the demo chat
  // has one.
  ChatCtrl* chat() { return container.find<ChatCtrl>(QStringLiteral("chat:") + server->messaging()->demoSessionId()); }
  // The last attachment tile of the chat, once it rests.
  QQuickItem* lastTile(const QString& kind) {
    // The loop runs to the end without stopping at a match, so the tile furthest down wins. A tile
    // without a media URL is passed over, as it has nothing to open yet, and the wait goes on
    // until it gets one.
    QQuickItem* found = resting([&]() -> QQuickItem* {
      QQuickItem* tile = nullptr;
      for (QQuickItem* t : find(QStringLiteral("chat_message_attachment_tile_0")))
        if (t->property("info").toMap().value("kind").toString() == kind &&
            !t->property("info").toMap().value("mediaUrl").toString().isEmpty())
          tile = t;
      return tile;
    });
    EXPECT_NE(found, nullptr) << "no resting " << kind.toStdString() << " tile";
    return found;
  }
  // Null while no viewer is visible; viewerOpen() is built on this, so an open viewer is one that
  // also has its swipe state.
  QObject* swipeState() const {
    QQuickItem* viewer = first(QStringLiteral("chat_message_media_swipe_viewer"));
    return viewer ? viewer->property("swipeState").value<QObject*>() : nullptr;
  }
  bool viewerOpen() const { return swipeState() != nullptr; }
  // The zoom state sits on some ancestor of the picture, so the search climbs from each shown
  // picture until a `zoom` property holds the right type. An item without that property gives a
  // null cast and the climb continues.
  MediaZoomState* zoomOfShownPicture() const {
    for (QQuickItem* picture : find(QStringLiteral("markdown_image_viewer_picture")))
      for (QQuickItem* p = picture; p; p = p->parentItem())
        if (auto* zoom = qobject_cast<MediaZoomState*>(p->property("zoom").value<QObject*>())) return zoom;
    return nullptr;
  }
  // QDir sorts by name unless told otherwise, so the order of this list can be compared directly.
  QStringList saved() const { return QDir(downloads_.path()).entryList(QDir::Files); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(window, k, m); }

  // A member, so it exists before the program is shown and takes in the whole run of the test.
  test::QmlWarningCapture warnings_;
  QTemporaryDir config_;
  QTemporaryDir downloads_;
  QByteArray oldConfig_;
  QQuickWindow* window = nullptr;
};

TEST_F(MediaProgram, TheDemoAgentsPictureOpensInTheViewerByClickAndByEnterAndSavesUnderNewNames) {
  signInAndOpenTheDemoChat();
  ASSERT_FALSE(HasFatalFailure());
  ask(QStringLiteral("an image, please"));
  QQuickItem* tile = lastTile(QStringLiteral("image"));
  ASSERT_NE(tile, nullptr);
  saveShot(QStringLiteral("media-chat-picture-1280"));
  // Kept in the signed-in user's image cache, the one the storage page
  // counts and clears.
  auto* auth = container.find<AuthService>();
  ASSERT_NE(auth, nullptr);
  MediaDiskCache& userPictures = MediaCaches::app().userImageCache(auth->currentUserId().value_or(QString()));
  // Compares addresses: the chat must use the very same cache object, not one with equal contents.
  EXPECT_EQ(&MediaCaches::app().chatImageCache(), &userPictures);
  EXPECT_TRUE(QTest::qWaitFor([&] { return userPictures.objectCount() > 0; }, kMediaProgramWaitMs));

  // By click: the viewer, with its picture.
  click(tile);
  // The viewer can be open before its picture has a zoom state, so both are waited for; `zoom` is
  // used below without a null check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewerOpen() && zoomOfShownPicture(); }, kMediaProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* picture = first(QStringLiteral("markdown_image_viewer_picture"));
        return picture && picture->property("status").toInt() == 2;
      },
      kMediaProgramWaitMs));
  saveShot(QStringLiteral("media-viewer-1280"));
  MediaZoomState* zoom = zoomOfShownPicture();
  // The wheel zooms in; + and - zoom by steps; a drag pans.
  const QPointF centre(window->width() / 2.0, window->height() / 2.0);
  // An angle delta of 240 is two notches of an ordinary mouse wheel, 120 each. sendEvent delivers
  // it before returning, so the scale can be checked on the next line.
  QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  EXPECT_GT(zoom->scale(), 1.5);
  key(Qt::Key_Plus);
  const double zoomed = zoom->scale();
  EXPECT_GT(zoomed, 2);
  const double x = zoom->translateX();
  QTest::mousePress(window, Qt::LeftButton, {}, centre.toPoint());
  // Twelve moves of 10 pixels, because one jump might not be taken for a drag. The check asks for
  // more than 50 of the 120 pixels, which leaves room for the distance used up before the drag
  // begins.
  for (int dx = 10; dx <= 120; dx += 10) QTest::mouseMove(window, (centre + QPointF(dx, 0)).toPoint());
  QTest::mouseRelease(window, Qt::LeftButton, {}, (centre + QPointF(120, 0)).toPoint());
  EXPECT_GT(zoom->translateX(), x + 50);
  key(Qt::Key_Minus);
  EXPECT_LT(zoom->scale(), zoomed);
  key(Qt::Key_0);
  EXPECT_FALSE(zoom->isZoomed());
  // Saved twice: the second copy gets a name of its own.
  key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 1; }, kMediaProgramWaitMs));
  QQuickItem* save = first(QStringLiteral("markdown_image_preview_download_button"));
  ASSERT_NE(save, nullptr);
  // The first file may be on disk before the button takes clicks again, and a click on a disabled
  // button would be lost.
  ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, kMediaProgramWaitMs));
  click(save);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 2; }, kMediaProgramWaitMs));
  // The copy comes first in the sorted list because a space sorts before a dot.
  EXPECT_EQ(saved(), (QStringList{QStringLiteral("demo (2).png"), QStringLiteral("demo.png")}));
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewerOpen(); }, kMediaProgramWaitMs));

  // By keyboard: Enter on the focused tile (found again: the list may have
  // laid its rows out anew meanwhile).
  test::waitForFrames(window, 2);
  tile = lastTile(QStringLiteral("image"));
  ASSERT_NE(tile, nullptr);
  tile->forceActiveFocus(Qt::TabFocusReason);
  // The streamed text is built when the assertion fails and shows the focus chain from the tile up
  // to the root: S marks a focus scope, f an item with focus, x a disabled one. A chain such as
  // `tile[f] < list[S] < ` would mean that the scope around the tile lacks the focus.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->hasActiveFocus(); }, kMediaProgramWaitMs)) << [&] {
    std::string chain;
    for (QQuickItem* p = tile; p; p = p->parentItem())
      chain += p->objectName().toStdString() + (p->isFocusScope() ? "[S" : "[") + (p->hasFocus() ? "f" : "") +
               (p->isEnabled() ? "" : "x") + "] < ";
    return chain;
  }();
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewerOpen(); }, kMediaProgramWaitMs));
  // Resized with the viewer open, so the same viewer has to lay itself out for the narrow window
  // and still close with Escape.
  window->resize(700, 800);
  saveShot(QStringLiteral("media-viewer-700"));
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewerOpen(); }, kMediaProgramWaitMs));
  // The keyboard is back on the tile it left.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tile->hasActiveFocus(); }, kMediaProgramWaitMs));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(MediaProgram, APastedPictureIsEditedBeforeItIsSentAndThenOpensInTheViewer) {
  signInAndOpenTheDemoChat();
  ASSERT_FALSE(HasFatalFailure());
  // One flat colour is enough here, as the test follows the attachment's name and the editor's
  // annotations and does not compare pixels.
  QImage pasted(640, 360, QImage::Format_RGB32);
  pasted.fill(QColor(30, 140, 90));
  platform.clipboard->setImage(pasted);
  QQuickItem* input = first(QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  key(Qt::Key_V, Qt::ControlModifier);
  QQuickItem* staged = resting([&] { return first(QStringLiteral("chat_staged_attachment_tile_0")); });
  ASSERT_NE(staged, nullptr);
  // Kept as a copy, since the edited picture is recognised further down by its name having
  // changed.
  const QString before = chat()->attachments().staged().front().fileName;

  // The preview's edit button closes it and opens the editor.
  QQuickItem* edit = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The click is repeated on each poll until the edit button is found, so one press that
        // comes too early does not fail the test.
        click(staged);
        return (edit = first(QStringLiteral("chat_staged_image_preview_edit"))) != nullptr;
      },
      kMediaProgramWaitMs));
  click(edit);
  QQuickItem* canvas = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (canvas = first(QStringLiteral("chat_image_editor_canvas"))); },
                              kMediaProgramWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return first(QStringLiteral("chat_staged_image_preview_edit")) == nullptr; },
                              kMediaProgramWaitMs))
      << "the preview closes";
  auto* editor = canvas->property("editor").value<ImageEditorState*>();
  ASSERT_NE(editor, nullptr);
  // The canvas can appear before the picture is loaded, and the stroke and the text are both
  // placed on that picture.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasImage(); }, kMediaProgramWaitMs));
  // A pen stroke drawn with the mouse.
  const QPointF from(canvas->width() / 2 - 100, canvas->height() / 2);
  QTest::mousePress(window, Qt::LeftButton, {}, canvas->mapToScene(from).toPoint());
  // The stroke runs from 100 left of the centre to 100 right of it and falls by a quarter of its
  // length: at dx 200 it has gone down 50, where the button is released.
  for (int dx = 10; dx <= 200; dx += 10)
    QTest::mouseMove(window, canvas->mapToScene(from + QPointF(dx, dx / 4)).toPoint());
  QTest::mouseRelease(window, Qt::LeftButton, {}, canvas->mapToScene(from + QPointF(200, 50)).toPoint());
  // Fatal, because the text below is expected to be the second annotation.
  ASSERT_EQ(editor->annotationCount(), 1);
  // A text: the tool, a click on the picture, the prompt takes the keys as
  // they are typed, Ctrl+Enter puts the text there.
  click(first(QStringLiteral("chat_image_editor_tool_text")));
  // Placed above the start of the stroke, 40 to the right and 60 up, so the click does not fall on
  // the line just drawn.
  QTest::mouseClick(window, Qt::LeftButton, {}, canvas->mapToScene(from + QPointF(40, -60)).toPoint());
  QQuickItem* field = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (field = first(QStringLiteral("chat_image_editor_text_field"))) != nullptr; }, kMediaProgramWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kMediaProgramWaitMs))
      << "the prompt has the keyboard";
  // Qt's codes for letter keys equal the capital letters, so `n` is sent as Key_N. Without Shift
  // it still types a small letter, as the next check confirms.
  for (const char c : std::string("note")) key(Qt::Key(QChar::fromLatin1(c).toUpper().unicode()));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("note"));
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->annotationCount() == 2; }, kMediaProgramWaitMs));
  saveShot(QStringLiteral("media-editor-1280"));
  click(first(QStringLiteral("chat_image_editor_confirm")));
  // A size of 1 together with a new name shows that the edited picture replaced the pasted one
  // instead of being staged beside it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& list = chat()->attachments().staged();
        return list.size() == 1 && list.front().fileName != before;
      },
      kMediaProgramWaitMs));
  EXPECT_TRUE(chat()->attachments().staged().front().fileName.endsWith(QStringLiteral("_edited.png")))
      << chat()->attachments().staged().front().fileName.toStdString();

  // Sent, its tile opens the viewer by Enter.
  input->forceActiveFocus();
  // The editor had the keyboard, so the composer takes it back before Ctrl+Enter or the message
  // would not be sent.
  key(Qt::Key_Return, Qt::ControlModifier);
  // The tile counts once it has a media URL and has come to rest, so this also waits for the sent
  // message to appear.
  QQuickItem* tile = lastTile(QStringLiteral("image"));
  ASSERT_NE(tile, nullptr);
  tile->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->hasActiveFocus(); }, kMediaProgramWaitMs));
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewerOpen(); }, kMediaProgramWaitMs));
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewerOpen(); }, kMediaProgramWaitMs));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(MediaProgram, TheDemoAgentsVideoPlaysPausesAndSeeksAndItsVoiceClipPlays) {
  // The clips and the player library depend on the build and the machine, so their absence skips
  // the test instead of failing it.
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  if (!PluginMediaPlayers().available()) GTEST_SKIP() << "no player library";
  signInAndOpenTheDemoChat();
  ASSERT_FALSE(HasFatalFailure());
  ask(QStringLiteral("a video, please"));
  // In place: the video of the message's text opens its player over the chat.
  QQuickItem* block = resting([&] { return first(QStringLiteral("markdownVideoBlock")); });
  ASSERT_NE(block, nullptr);
  saveShot(QStringLiteral("media-chat-video-1280"));
  click(block);
  // Looked up anew on each call, because the dialog comes and goes with the player and a kept
  // pointer could outlive it. It is null while no player is shown, so the code waits for it before
  // using it.
  const auto player = [&]() -> VideoPreviewState* {
    QQuickItem* dialog = first(QStringLiteral("video_preview_dialog"));
    return dialog ? dialog->property("playerState").value<VideoPreviewState*>() : nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->playing(); }, kMediaProgramWaitMs));
  // A position past 200 shows that the video really advances, which the playing flag alone would
  // not.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player()->position() > 200; }, kMediaProgramWaitMs));
  saveShot(QStringLiteral("media-video-player-1280"));
  // The picture stands between the top bar and the controls: it covers
  // neither the title nor the buttons.
  {
    QQuickItem* frame = first(QStringLiteral("video_preview_frame"));
    QQuickItem* close = first(QStringLiteral("video_preview_close"));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(close, nullptr);
    // The frame's top may not lie above the close button's bottom edge. Half a pixel is allowed
    // for rounding: with that edge at 56, a frame starting at 55.5 passes.
    EXPECT_GE(frame->mapToScene({0, 0}).y(), close->mapToScene({0, close->height()}).y() - 0.5);
  }
  key(Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->playing(); }, kMediaProgramWaitMs));
  // A seek while paused shows the picture of the new place.
  const QImage pausedAt = player()->playback()->currentFrame();
  ASSERT_FALSE(pausedAt.isNull());
  player()->seek(1500);
  // A seek need not land exactly on the asked place, so anything less than 250 away is accepted:
  // 1300 passes, 1250 does not.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player()->position() - 1500) < 250; }, kMediaProgramWaitMs))
      << player()->position();
  // The position can change before the new picture is decoded, so the frame gets a wait of its
  // own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return player()->playback()->currentFrame() != pausedAt; }, kMediaProgramWaitMs))
      << "the old frame stayed";
  EXPECT_FALSE(player()->playing()) << "still paused";
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player() == nullptr; }, kMediaProgramWaitMs));

  // In the viewer: the attachment's tile, which shows the video's first frame.
  QQuickItem* tile = lastTile(QStringLiteral("video"));
  ASSERT_NE(tile, nullptr);
  {
    // Searched for inside this tile, so a thumbnail elsewhere in the chat cannot satisfy the
    // check.
    QQuickItem* thumbnail = test::findItem(tile, QStringLiteral("video_thumbnail_tile"));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnail->property("showsFrame").toBool(); }, kMediaProgramWaitMs))
        << "the tile shows no frame";
    saveShot(QStringLiteral("media-video-tile-1280"));
  }
  click(tile);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewerOpen() && player() && player()->playing(); }, kMediaProgramWaitMs));
  click(first(QStringLiteral("video_preview_area")));  // shows or toggles the controls
  QQuickItem* toggle = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        toggle = first(QStringLiteral("video_preview_toggle"));
        return toggle != nullptr;
      },
      kMediaProgramWaitMs));
  // The state is read again first, since pressing the toggle on a paused video would start it.
  if (player()->playing()) click(toggle);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->playing(); }, kMediaProgramWaitMs));
  player()->seek(500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player()->position() - 500) < 250; }, kMediaProgramWaitMs));
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewerOpen(); }, kMediaProgramWaitMs));

  // An album's picture opens the viewer; paging on to its video starts it.
  ask(QStringLiteral("an album, please"));
  QQuickItem* picture = nullptr;
  // No picture was asked for earlier in this test, so the first image tile to appear belongs to
  // the album.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (picture = lastTile(QStringLiteral("image"))) != nullptr; }, kMediaProgramWaitMs));
  click(picture);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewerOpen(); }, kMediaProgramWaitMs));
  // The video's page is made beside the picture's, silent.
  EXPECT_TRUE(!player() || !player()->playing()) << "the picture first";
  key(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->playing(); }, kMediaProgramWaitMs))
      << "the video paged to does not start";
  key(Qt::Key_Left);
  // Either outcome will do: the video's page may be gone or it may be there and paused.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !player() || !player()->playing(); }, kMediaProgramWaitMs))
      << "the video paged away from pauses";
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewerOpen(); }, kMediaProgramWaitMs));

  // The voice clip plays in its card.
  ask(QStringLiteral("a voice note"));
  QQuickItem* card = resting([&] { return first(QStringLiteral("audio_message_card")); });
  ASSERT_NE(card, nullptr);
  auto* audio = card->property("audioState").value<AudioMessageCardState*>();
  ASSERT_NE(audio, nullptr);
  click(first(QStringLiteral("audio_message_card_play")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return audio->playing(); }, kMediaProgramWaitMs));
  // The text keeps its `0:00 /` start until a full second has been played, so `0:01 / 0:03` would
  // show that the clip is moving.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !audio->timeText().startsWith(QStringLiteral("0:00 /")); }, kMediaProgramWaitMs))
      << audio->timeText().toStdString();
  saveShot(QStringLiteral("media-voice-1280"));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

// A voice clip picked in the attachment panel goes out as a sound file and
// plays in its message.
TEST_F(MediaProgram, AVoiceClipAttachedFromTheFilePickerIsSentAndPlaysInItsMessage) {
  if (dev::DevMediaApi::voiceOgg().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  if (!PluginMediaPlayers().available()) GTEST_SKIP() << "no player library";
  signInAndOpenTheDemoChat();
  ASSERT_FALSE(HasFatalFailure());
  // Lives to the end of the test, so the clip stays on disk while it is staged and sent.
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("voice note.ogg"));
  {
    // The inner scope closes the file, so the whole clip is written before the picker's answer
    // leads to it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dev::DevMediaApi::voiceOgg());
  }
  // The answer is queued before the picker is asked, so the test platform's dialog can return this
  // path without anyone choosing a file.
  platform.dialogs->answers.append(QStringList{path});
  // The attachment panel's file entry.
  chat()->attachments().pickAndSendFile();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->attachments().stagedCount() == 1; }, kMediaProgramWaitMs))
      << "the clip was refused";
  // The type must say audio, because the message is later looked for as a tile of the kind
  // `audio`.
  EXPECT_EQ(chat()->attachments().staged().front().contentType, QStringLiteral("audio/ogg"));
  QQuickItem* input = first(QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  key(Qt::Key_Return, Qt::ControlModifier);

  QQuickItem* tile = lastTile(QStringLiteral("audio"));
  ASSERT_NE(tile, nullptr);
  // The card and its button are looked up inside the sent tile, so the click reaches this
  // message's clip and no other.
  QQuickItem* card = test::findItem(tile, QStringLiteral("audio_message_card"));
  ASSERT_NE(card, nullptr);
  QQuickItem* play = test::findItem(card, QStringLiteral("audio_message_card_play"));
  ASSERT_NE(play, nullptr);
  click(play);
  QObject* audio = card->property("audioState").value<QObject*>();
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return audio->property("playing").toBool(); }, kMediaProgramWaitMs))
      << "the clip does not play";
}

}  // namespace
}  // namespace nolu
