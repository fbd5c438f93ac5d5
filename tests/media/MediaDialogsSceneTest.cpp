// The image editor and the avatar crop dialog on screen, opened as their
// callers open them (app dialogs): their controls are named, reachable by
// Tab and usable by keyboard alone; the editor's panels wrap at 700 px.
#include "MediaSceneHost.h"
#include "core/toast/ToastService.h"
#include "media/avatar/AvatarCropperService.h"
#include "media/editor/ImageEditorPage.h"
#include "media/editor/ImageEditorTextPrompt.h"
#include "support/AccessibleTree.h"
#include "support/MediaTestImages.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

namespace nolu {
namespace {

constexpr int kDialogWaitMs = 15'000;

// The editor's neighbours as a chat hands them in: the program's clock, text
// prompt and toast.
ImageEditorDeps programEditorDeps() {
  return ImageEditorDeps{
      .clock = Clock::app(),
      .askText = &askImageEditorText,
      .showToast = [](const QString& text, bool error) { showToast(text, error); },
  };
}

using MediaDialogsScene = test::MediaSceneHost;

TEST_F(MediaDialogsScene, TheEditorIsUsableByKeyboardAloneAndNamesEveryControl) {
  showHost({1280, 800});
  ASSERT_FALSE(HasFatalFailure());
  QImage picture(800, 500, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  std::optional<ImageEditorResult> result;
  bool closed = false;
  QCoro::Task<> opened = [](std::optional<ImageEditorResult>* out, bool* done, QByteArray bytes) -> QCoro::Task<> {
    *out = co_await openImageEditorPage(QStringLiteral("image/png"), QStringLiteral("beach.png"), std::move(bytes),
                                        programEditorDeps());
    *done = true;
  }(&result, &closed, test::encodeImage(picture));
  QQuickItem* canvas = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (canvas = find(QStringLiteral("chat_image_editor_canvas"))); }, kDialogWaitMs));
  auto* editor = canvas->property("editor").value<ImageEditorState*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasImage(); }, kDialogWaitMs));
  test::saveSceneShot(window_.get(), QStringLiteral("editor_1280"), 3);

  test::enableAccessibility();
  const auto nodes = test::accessibleTree(window_.get());
  const QStringList faults = test::accessibilityFaults(window_.get(), nodes);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
  for (const char* name :
       {"Crop", "Pen", "Text", "Red", "White", "Send the original", "Undo", "Done", "Close the editor", "Zoom in"})
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                            [&](const test::AccessibleNode& n) { return n.name == QString::fromUtf8(name); }))
        << name << "\n"
        << test::describeTree(nodes).toStdString();

  // Keyboard alone: + zooms, 0 resets, Tab reaches the tools, Space picks one.
  key(Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(editor->zoom(), 1.25);
  key(Qt::Key_0);
  EXPECT_DOUBLE_EQ(editor->zoom(), 1);
  QQuickItem* crop = find(QStringLiteral("chat_image_editor_tool_crop"));
  ASSERT_NE(crop, nullptr);
  for (int i = 0; i < 40 && !crop->hasActiveFocus(); ++i) key(Qt::Key_Tab);
  ASSERT_TRUE(crop->hasActiveFocus());
  key(Qt::Key_Space);
  EXPECT_EQ(editor->tool(), ImageEditorState::crop);
  // Return and Enter press the editor's own buttons as Space does: a tool,
  // a colour, the zoom's reset (whose tip says what it does).
  QQuickItem* arrow = find(QStringLiteral("chat_image_editor_tool_arrow"));
  QQuickItem* white = find(QStringLiteral("chat_image_editor_colour_1"));
  QQuickItem* zoomReset = find(QStringLiteral("chat_image_editor_zoom_reset_button"));
  ASSERT_TRUE(arrow && white && zoomReset);
  arrow->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_EQ(editor->tool(), ImageEditorState::arrow);
  white->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Enter);
  EXPECT_EQ(editor->colourIndex(), 1);
  key(Qt::Key_Plus);
  zoomReset->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_DOUBLE_EQ(editor->zoom(), 1);
  crop->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_EQ(editor->tool(), ImageEditorState::crop);
  test::saveSceneShot(window_.get(), QStringLiteral("editor_crop_1280"), 3);

  resize({700, 800});
  test::saveSceneShot(window_.get(), QStringLiteral("editor_crop_700"), 3);
  // Narrower than 540, the switch takes a line of its own and the rest scrolls.
  resize({520, 800});
  test::waitForFrames(window_.get(), 2);
  test::saveSceneShot(window_.get(), QStringLiteral("editor_crop_520"), 3);
  QQuickItem* original = find(QStringLiteral("chat_image_editor_upload_original"));
  QQuickItem* undo = find(QStringLiteral("chat_image_editor_undo"));
  ASSERT_TRUE(original && undo);
  EXPECT_LT(original->mapToScene(QPointF(0, 0)).y() + original->height(), undo->mapToScene(QPointF(0, 0)).y() + 1);

  // Escape closes it without a result.
  canvas->forceActiveFocus();
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kDialogWaitMs));
  EXPECT_FALSE(result);
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

TEST_F(MediaDialogsScene, TheEditorsConfirmByKeyboardGivesTheEditedPicture) {
  showHost({900, 700});
  ASSERT_FALSE(HasFatalFailure());
  std::optional<ImageEditorResult> result;
  bool closed = false;
  QCoro::Task<> opened = [](std::optional<ImageEditorResult>* out, bool* done, QByteArray bytes) -> QCoro::Task<> {
    *out = co_await openImageEditorPage(QStringLiteral("image/png"), QStringLiteral("beach.png"), std::move(bytes),
                                        programEditorDeps());
    *done = true;
  }(&result, &closed, test::encodeImage(test::solidImage(300, 200, Qt::green)));
  QQuickItem* canvas = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (canvas = find(QStringLiteral("chat_image_editor_canvas"))); }, kDialogWaitMs));
  auto* editor = canvas->property("editor").value<ImageEditorState*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasImage(); }, kDialogWaitMs));
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kDialogWaitMs));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->fileName, QStringLiteral("beach_edited.png"));
  EXPECT_EQ(QImage::fromData(result->bytes).size(), QSize(300, 200));
}

TEST_F(MediaDialogsScene, TheAvatarCropDialogPansAndZoomsByKeyboardAndSavesTheSquare) {
  showHost({900, 700});
  ASSERT_FALSE(HasFatalFailure());
  QImage banded(1000, 500, QImage::Format_RGB32);
  for (int x = 0; x < 1000; ++x)
    for (int y = 0; y < 500; ++y) banded.setPixelColor(x, y, x < 500 ? QColor(Qt::red) : QColor(Qt::blue));
  AvatarCropperService cropper;
  AvatarCropOutcome outcome;
  bool done = false;
  QCoro::Task<> running = [](AvatarCropperService* c, AvatarCropOutcome* out, bool* finished,
                             QByteArray bytes) -> QCoro::Task<> {
    *out = co_await c->cropImageBytes(std::move(bytes));
    *finished = true;
  }(&cropper, &outcome, &done, test::encodeImage(banded));
  QQuickItem* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = find(QStringLiteral("avatar_crop_dialog"))); }, kDialogWaitMs));
  auto* crop = dialog->property("crop").value<AvatarCropDialogState*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return crop->canSave(); }, kDialogWaitMs));
  // The save's render waits for the test, which looks at the dialog while it
  // saves: a render done within the key's own event processing (a busy or
  // one-core machine) had ended the save before it was looked at.
  auto renderGate = std::make_shared<QSemaphore>();
  crop->setRenderer([renderGate](const QImage& image, const QRectF& source) {
    renderGate->tryAcquire(1, 20'000);
    return AvatarCropDialogState::renderCrop(image, source);
  });
  const auto openGate = qScopeGuard([renderGate] { renderGate->release(); });
  test::saveSceneShot(window_.get(), QStringLiteral("avatar_crop_900"), 40);
  test::enableAccessibility();
  const auto nodes = test::accessibleTree(window_.get());
  const QStringList faults = test::accessibilityFaults(window_.get(), nodes);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
  // The arrows move the picture: Left shows more of its left side (red).
  dialog->forceActiveFocus();
  for (int i = 0; i < 20; ++i) key(Qt::Key_Left);
  EXPECT_DOUBLE_EQ(crop->offsetX(), 160);
  key(Qt::Key_Plus);
  EXPECT_EQ(crop->percentText(), QStringLiteral("130%"));
  key(Qt::Key_Minus);
  // Return on the zoom slider saves; meanwhile the slider keeps the keyboard
  // (a disabled one dropped it) and its keys change nothing.
  QQuickItem* zoom = find(QStringLiteral("avatar_crop_zoom"));
  ASSERT_NE(zoom, nullptr);
  zoom->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  ASSERT_TRUE(crop->isSaving());
  EXPECT_TRUE(zoom->hasActiveFocus());
  const double scale = crop->scale();
  key(Qt::Key_Right);
  EXPECT_DOUBLE_EQ(zoom->property("value").toDouble(), scale);
  renderGate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kDialogWaitMs));
  ASSERT_TRUE(outcome.cropped());
  const QImage square = QImage::fromData(outcome.png);
  EXPECT_EQ(square.size(), QSize(512, 512));
  EXPECT_EQ(square.pixelColor(256, 256), QColor(Qt::red));
}

}  // namespace
}  // namespace nolu
