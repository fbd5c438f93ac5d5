// The image editor driven as the canvas drives it: scripted drags give the
// expected annotations and undo history, crop handles move the crop and the
// view fits it a second later, texts come from the prompt, and the export
// has the crop's own pixel size with the annotations drawn in.
#include "core/Clock.h"
#include "media/editor/ImageEditorState.h"
#include "support/MediaTestImages.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>
#include <cmath>

namespace nolu {
namespace {

using Kind = ImageEditorAnnotation::Kind;

// 400 x 200: red on the left half, green on the right.
QByteArray editorPicture() {
  // The two colours let a test tell from one exported pixel which half of the picture it came
  // from.
  QImage image(400, 200, QImage::Format_ARGB32);
  image.fill(QColor(Qt::red));
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x) image.setPixelColor(x, y, QColor(Qt::green));
  return test::encodeImage(image);
}

// Each test calls open() first, which builds the editor on clock_ and on lambdas that reach back
// into the fixture. Gestures then go in through drag() or direct calls, in canvas pixels, and
// annotations are read back in image pixels.
class ImageEditorTest : public ::testing::Test {
 protected:
  void open(QByteArray bytes = editorPicture(), QString name = QStringLiteral("photo.jpg")) {
    ImageEditorDeps deps{
        .clock = clock_,
        .askText = [this]() -> QCoro::Task<std::optional<QString>> {
          // answer_ is read when the prompt is asked, so a test sets it before the tap. The
          // coroutine never suspends, so its answer is ready within the call.
          ++asked_;
          co_return answer_;
        },
        .showToast = [this](const QString& text, bool) { toasts_ << text; },
    };
    editor_ = std::make_unique<ImageEditorState>(std::move(bytes), std::move(name), QStringLiteral("image/jpeg"), deps);
    // Loading also ends when decoding fails, so the test with broken bytes passes here too. A
    // failed assertion leaves only open(), not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor_->loading(); }, 10'000));
    // At zoom 1 the 400 x 200 picture lies at (0, 100)-(800, 500): 2 canvas
    // pixels per image pixel.
    editor_->setViewSize(800, 600);
  }
  // One pointer pressed at `from`, moved in `steps` to `to`, released.
  void drag(QPointF from, QPointF to, int steps = 8) {
    // The pointer goes down before the gesture starts and up after it ends, the order the pinch
    // test keeps by hand.
    editor_->pointerDown(1);
    editor_->onScaleStart(from);
    // With 8 steps, a drag from (100, 200) to (300, 300) moves (25, 12.5) each time, and the last
    // step lands on `to`. The scale stays 1, so a drag never zooms.
    for (int i = 1; i <= steps; ++i) editor_->onScaleUpdate(from + (to - from) * (double(i) / steps), 1);
    editor_->onScaleEnd();
    editor_->pointerUp(1);
  }
  Kind kindAt(int i) const { return editor_->annotations()[std::size_t(i)]->kind(); }
  template <class A>
  const A& at(int i) const {
    // The cast is to a reference, so an annotation of another type throws std::bad_cast. Check the
    // annotation count before calling this, as the index is not checked here.
    return dynamic_cast<const A&>(*editor_->annotations()[std::size_t(i)]);
  }
  // Blocks until the export's task has finished. Naming PNG makes bytes of any other format give a
  // null image.
  QImage exported() { return QImage::fromData(QCoro::waitFor(editor_->exportPng()), "PNG"); }

  // Declared before editor_, so it is destroyed after the editor that was given it.
  ManualClock clock_;
  std::unique_ptr<ImageEditorState> editor_;
  // Without a value the prompt counts as cancelled, which is also how each test starts.
  std::optional<QString> answer_;
  int asked_ = 0;
  QStringList toasts_;
};

TEST_F(ImageEditorTest, ScriptedDragsGiveTheExpectedAnnotationsAndHistory) {
  open();
  ASSERT_TRUE(editor_->hasImage());
  // The picture is 400 pixels wide and is shown 800 wide: 400 / 800.
  EXPECT_DOUBLE_EQ(editor_->imagePerDisplayRatio(), 0.5);
  // Pen: a stroke in image pixels, its width the stroke width at this zoom.
  drag({100, 200}, {300, 300});
  // A pen drag that never leaves 0.4 image pixels of its start: nothing.
  drag({500, 200}, {500.5, 200.3});
  editor_->setTool(ImageEditorState::arrow);
  drag({100, 150}, {100.5, 150});  // under 1 image pixel
  drag({100, 150}, {300, 150});
  editor_->setTool(ImageEditorState::rectangle);
  drag({200, 200}, {400, 300});
  editor_->setTool(ImageEditorState::circle);
  // The shape is 100 image pixels high, yet it is dropped: one side that is too short is enough.
  drag({200, 200}, {203, 400});  // 1.5 image pixels wide
  // The picture's top is at y = 100 here, so a start at y = 50 lies outside it. The drag adds
  // nothing although it ends inside.
  drag({600, 50}, {700, 200});   // starts above the picture
  editor_->setColour(ImageEditorState::kPalette[5]);
  drag({600, 200}, {700, 300});

  // Eight drags were made and four were too small or began outside. This has to be fatal, because
  // the lines below index up to 3.
  ASSERT_EQ(editor_->annotationCount(), 4);
  EXPECT_EQ(editor_->historyCount(), 4);
  EXPECT_EQ(kindAt(0), Kind::stroke);
  const auto& stroke = at<StrokeAnnotation>(0);
  EXPECT_EQ(stroke.points().front(), QPointF(50, 50));
  EXPECT_EQ(stroke.points().back(), QPointF(150, 100));
  EXPECT_DOUBLE_EQ(stroke.width(), 2);
  EXPECT_EQ(stroke.colour(), ImageEditorState::kPalette[0]);
  EXPECT_EQ(kindAt(1), Kind::arrow);
  EXPECT_EQ(at<ArrowAnnotation>(1).end(), QPointF(150, 25));
  EXPECT_EQ(kindAt(2), Kind::rectangle);
  EXPECT_EQ(at<RectangleAnnotation>(2).rect(), QRectF(QPointF(100, 50), QPointF(200, 100)));
  EXPECT_EQ(kindAt(3), Kind::ellipse);
  EXPECT_EQ(at<EllipseAnnotation>(3).colour(), ImageEditorState::kPalette[5]);
  // The colour applies to later annotations only.
  EXPECT_EQ(at<RectangleAnnotation>(2).colour(), ImageEditorState::kPalette[0]);
  // No half-drawn shape may stay behind, neither from the drags that were kept nor from those that
  // were dropped.
  EXPECT_FALSE(editor_->previewShape());

  // Undo takes them back one by one; a clear is undone whole.
  editor_->undo();
  EXPECT_EQ(editor_->annotationCount(), 3);
  editor_->clearAnnotations();
  EXPECT_EQ(editor_->annotationCount(), 0);
  EXPECT_FALSE(editor_->canClear());
  editor_->undo();
  EXPECT_EQ(editor_->annotationCount(), 3);
  // Undoing the clear also takes its own history entry away, leaving one entry for each of the
  // three annotations.
  EXPECT_EQ(editor_->historyCount(), 3);
  while (editor_->canUndo()) editor_->undo();
  EXPECT_EQ(editor_->annotationCount(), 0);
}

TEST_F(ImageEditorTest, ACropHandleDragCropsAndTheViewFitsItASecondLater) {
  open();
  editor_->setTool(ImageEditorState::crop);
  ASSERT_TRUE(editor_->cropMode());
  // In crop mode the picture fits inside the insets: (28, 114)-(772, 486).
  const QRectF display = editor_->displayRect();
  // The width limits the fit: 744 / 400 = 1.86 is less than 456 / 200 = 2.28. The height is then
  // 200 * 1.86 = 372 and the top (600 - 372) / 2 = 114.
  EXPECT_NEAR(display.left(), 28, 1e-9);
  EXPECT_NEAR(display.top(), 114, 1e-9);
  EXPECT_NEAR(display.width(), 744, 1e-9);
  // A drag inside the crop moves nothing and records nothing.
  drag({400, 300}, {450, 320});
  EXPECT_FALSE(editor_->cropRect());
  EXPECT_EQ(editor_->historyCount(), 0);
  EXPECT_TRUE(editor_->fitPending());
  // The right edge dragged 100 image pixels to the left.
  const double perImage = 744.0 / 400;
  // 100 image pixels are 186 canvas pixels here, so the edge goes from x = 772 to 586. The y of
  // 300 is the middle of that edge.
  drag({772, 300}, {772 - 100 * perImage, 300});
  ASSERT_TRUE(editor_->cropRect());
  EXPECT_NEAR(editor_->cropRect()->right(), 300, 1e-9);
  EXPECT_EQ(editor_->historyCount(), 1);
  EXPECT_DOUBLE_EQ(editor_->zoom(), 1);
  // Stopping one millisecond short and then adding it pins the delay to exactly 1000 ms.
  clock_.advance(999);
  EXPECT_DOUBLE_EQ(editor_->zoom(), 1);
  // The crop of 300 x 200 shows as 558 x 372, and its height limits the zoom to about 1.226. The
  // picture is then 912 wide and the crop 684. Centring the crop would put the left edge at (800 -
  // 684) / 2 = 58 and leave a gap, so it stops at 0.
  clock_.advance(1);
  // The crop is centred and as large as fits: min(744 / 558, 456 / 372).
  EXPECT_NEAR(editor_->zoom(), 456.0 / 372, 1e-9);
  // As far towards the middle as the zoomed picture still covers the view.
  EXPECT_NEAR(editor_->displayRect().left(), 0, 1e-6);
  // Undo restores no crop and refits to the whole picture.
  editor_->undo();
  // The clock is not advanced after the undo, so this refit has to happen at once and not after
  // the second's wait.
  EXPECT_FALSE(editor_->cropRect());
  EXPECT_DOUBLE_EQ(editor_->zoom(), 1);
}

TEST_F(ImageEditorTest, TheExportHasTheCropsPixelSizeAndTheAnnotationsDrawnIn) {
  open();
  editor_->setTool(ImageEditorState::rectangle);
  editor_->setColour(ImageEditorState::kPalette[5]);  // blue
  drag({200, 200}, {400, 300});                       // image (100, 50)-(200, 100), 2 px wide
  editor_->setTool(ImageEditorState::crop);
  const double perImage = 744.0 / 400;
  drag({772, 300}, {772 - 100 * perImage, 300});  // crop to x < 300
  // The clock has not moved since the crop drag, so the view has not been fitted yet. The export's
  // size must come from the crop in image pixels, not from what is on screen.
  const QImage out = exported();
  ASSERT_FALSE(out.isNull());
  EXPECT_EQ(out.size(), QSize(300, 200));
  EXPECT_EQ(out.pixelColor(10, 10), QColor(Qt::red));
  EXPECT_EQ(out.pixelColor(290, 190), QColor(Qt::green));
  // The outline's left side is centred on x = 100 and 2 pixels wide, so it covers 99 to 101 and
  // this pixel takes the full colour. The y of 75 keeps clear of the corners.
  EXPECT_EQ(out.pixelColor(100, 75).rgb(), QColor::fromRgba(ImageEditorState::kPalette[5]).rgb());
  EXPECT_EQ(out.pixelColor(150, 75), QColor(Qt::red)) << "the rectangle is outlined, not filled";
}

TEST_F(ImageEditorTest, ACropOfHalfPixelsRoundsAndNeverExceedsThePicture) {
  open();
  // 100.5 rounds up to 101 and 40.4 down to 40.
  const auto png = ImageEditorState::renderPng(QImage::fromData(editorPicture()), QRectF(0, 0, 100.5, 40.4), {});
  EXPECT_EQ(QImage::fromData(png).size(), QSize(101, 40));
  // 400.6 would round to 401, one more than the picture has, so the width is held at 400.
  const auto wide = ImageEditorState::renderPng(QImage::fromData(editorPicture()), QRectF(0, 0, 400.6, 200), {});
  EXPECT_EQ(QImage::fromData(wide).size(), QSize(400, 200));
}

TEST_F(ImageEditorTest, TextsComeFromThePromptTrimmedAndBlanksAddNothing) {
  open();
  editor_->setTool(ImageEditorState::text);
  answer_ = QStringLiteral("   ");
  editor_->onCanvasTapUp(400, 300);
  answer_ = std::nullopt;  // cancelled
  editor_->onCanvasTapUp(400, 300);
  editor_->onCanvasTapUp(400, 50);  // outside the picture: no prompt
  // The blank answer and the cancelled one each opened the prompt, while the tap at y = 50, above
  // the picture's top at 100, did not.
  EXPECT_EQ(asked_, 2);
  answer_ = QStringLiteral("  look here \n");
  editor_->onCanvasTapUp(400, 300);
  ASSERT_EQ(editor_->annotationCount(), 1);
  EXPECT_EQ(editor_->historyCount(), 1);
  const auto& text = at<TextAnnotation>(0);
  EXPECT_EQ(text.text(), QStringLiteral("look here"));
  // The tap less the picture's corner at (0, 100), times 0.5: (400 * 0.5, 200 * 0.5).
  EXPECT_EQ(text.position(), QPointF(200, 100));
  // The size is 22 in canvas pixels and is stored as 11 image pixels, so it depends on the zoom at
  // which the text is placed.
  EXPECT_DOUBLE_EQ(text.fontSize(), 22 * 0.5);
}

TEST_F(ImageEditorTest, UploadOriginalReturnsTheInputAndLocksTheTools) {
  const QByteArray input = editorPicture();
  open(input, QStringLiteral("scan.final.jpeg"));
  drag({100, 200}, {300, 300});
  editor_->setUploadOriginal(true);
  // The stroke is still there, as the count below shows; only undoing it is locked.
  EXPECT_FALSE(editor_->canUndo());
  editor_->setTool(ImageEditorState::crop);
  EXPECT_EQ(editor_->tool(), ImageEditorState::pen);
  drag({100, 200}, {300, 400});
  EXPECT_EQ(editor_->annotationCount(), 1);
  // The step is added to the zoom, not multiplied: 1 + 0.25.
  editor_->zoomBy(0.25);
  EXPECT_DOUBLE_EQ(editor_->zoom(), 1.25) << "zoom stays available";
  editor_->submit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor_->result().has_value(); }, 10'000));
  // The stroke drawn before the switch must not reach the result: the bytes are the input's own,
  // not a new encoding.
  EXPECT_EQ(editor_->result()->bytes, input);
  EXPECT_EQ(editor_->result()->fileName, QStringLiteral("scan.final.jpeg"));
  EXPECT_EQ(editor_->result()->mimeType, QStringLiteral("image/jpeg"));
}

TEST_F(ImageEditorTest, AnEditedPhotoComesBackAsPngUnderItsEditedName) {
  open();
  drag({100, 200}, {300, 300});
  editor_->submit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor_->result().has_value(); }, 10'000));
  EXPECT_EQ(editor_->result()->fileName, QStringLiteral("photo_edited.png"));
  EXPECT_EQ(editor_->result()->mimeType, QStringLiteral("image/png"));
  EXPECT_EQ(QImage::fromData(editor_->result()->bytes, "PNG").size(), QSize(400, 200));
  // Only the last suffix is replaced, so "scan.final" keeps its dot. A leading dot starts a name
  // and not a suffix, and a blank name falls back to "image".
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"photo.jpg", "photo_edited.png"},
               {"scan.final.jpeg", "scan.final_edited.png"},
               {".hidden", ".hidden_edited.png"},
               {"notes", "notes_edited.png"},
               {"   ", "image_edited.png"}};
  for (const auto& n : names)
    EXPECT_EQ(ImageEditorState::editedFileName(QString::fromUtf8(n.in)), QString::fromUtf8(n.out)) << n.in;
}

TEST_F(ImageEditorTest, BytesThatAreNoPictureShowTheDecodeFailureAndCannotBeConfirmed) {
  open(QByteArray("no picture here"));
  EXPECT_FALSE(editor_->hasImage());
  EXPECT_FALSE(editor_->loadErrorText().isEmpty());
  editor_->submit();
  // Checked straight after submit(), so the request has to be refused at once and not merely fail
  // later.
  EXPECT_FALSE(editor_->processing());
  EXPECT_FALSE(editor_->result());
}

TEST_F(ImageEditorTest, ASecondFingerDropsTheStrokeAndThePinchCommitsNothing) {
  open();
  // Spelled out instead of using drag(), because the second finger has to land in the middle of
  // the stroke. By then the stroke is over 50 image pixels long, so it would have been kept had
  // one finger finished it.
  editor_->pointerDown(1);
  editor_->onScaleStart({100, 200});
  editor_->onScaleUpdate({150, 220}, 1);
  editor_->onScaleUpdate({200, 240}, 1);
  editor_->pointerDown(2);
  editor_->onScaleUpdate({300, 300}, 2);
  EXPECT_TRUE(editor_->pinching());
  EXPECT_FALSE(editor_->strokePoints());
  EXPECT_DOUBLE_EQ(editor_->zoom(), 2);
  editor_->onScaleEnd();
  editor_->pointerUp(2);
  editor_->pointerUp(1);
  EXPECT_EQ(editor_->annotationCount(), 0);
  EXPECT_EQ(editor_->historyCount(), 0);
}

TEST_F(ImageEditorTest, TheWheelZoomsAroundThePointerWithinOneToFour) {
  open();
  // Left of the view's centre at x = 400: a point in the centre would stay put even if the zoom
  // ignored the pointer.
  const QPointF anchor(200, 300);
  const std::optional<QPointF> under = editor_->canvasToImage(anchor);
  ASSERT_TRUE(under);
  editor_->onPointerSignal(anchor.x(), anchor.y(), 0, 240);
  EXPECT_NEAR(editor_->zoom(), std::pow(1.0018, 240), 1e-9);
  const std::optional<QPointF> after = editor_->canvasToImage(anchor);
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->x(), under->x(), 1e-6);
  EXPECT_NEAR(after->y(), under->y(), 1e-6);
  // One turn multiplies the zoom by about 1.54, so the limit of 4 is passed on the fourth turn in
  // all and the rest must change nothing.
  for (int i = 0; i < 20; ++i) editor_->onPointerSignal(anchor.x(), anchor.y(), 0, 240);
  EXPECT_DOUBLE_EQ(editor_->zoom(), 4);
  EXPECT_FALSE(editor_->canZoomIn());
  EXPECT_EQ(editor_->zoomText(), QStringLiteral("400%"));
  editor_->resetZoom();
  EXPECT_FALSE(editor_->canZoomOut());
  EXPECT_EQ(editor_->zoomText(), QStringLiteral("100%"));
}

TEST(ImageEditorGeometry, CropEdgesStopAtTheMinimumAndTheBorder) {
  const QRectF image(0, 0, 30, 500);
  // The minimum is 40 pixels, or the picture's shorter side when that is less, so a narrow picture
  // can still be cropped.
  EXPECT_DOUBLE_EQ(ImageEditorState::minCropSize(image), 30);
  EXPECT_DOUBLE_EQ(ImageEditorState::minCropSize(QRectF(0, 0, 400, 200)), 40);
  const QRectF start(0, 0, 400, 200);
  const QRectF whole(0, 0, 400, 200);
  using T = ImageEditorState;
  // The left edge stays at 0, so the right one stops at 40 however far it is dragged.
  EXPECT_EQ(T::resizeCrop(start, {-1000, 0}, whole, T::right), QRectF(0, 0, 40, 200));
  EXPECT_EQ(T::resizeCrop(start, {1000, 0}, whole, T::right), QRectF(0, 0, 400, 200));
  // A corner moves its two edges, and the opposite corner at (400, 200) stays where it was.
  EXPECT_EQ(T::resizeCrop(start, {50, 30}, whole, T::topLeft), QRectF(QPointF(50, 30), QPointF(400, 200)));
  EXPECT_EQ(T::resizeCrop(start, {0, -500}, whole, T::bottom), QRectF(0, 0, 400, 40));
}

TEST(ImageEditorGeometry, AFittedPictureIsCentredWhole) {
  EXPECT_EQ(ImageEditorState::fitImageRect({800, 600}, {400, 200}), QRectF(0, 100, 800, 400));
  // The height limits this one: min(800 / 100, 600 / 300) = 2 gives 200 x 600, with (800 - 200) /
  // 2 = 300 free on each side.
  EXPECT_EQ(ImageEditorState::fitImageRect({800, 600}, {100, 300}), QRectF(300, 0, 200, 600));
  // A view without width gives a null rectangle, which callers can test for.
  EXPECT_TRUE(ImageEditorState::fitImageRect({0, 600}, {100, 300}).isNull());
}

}  // namespace
}  // namespace nolu
