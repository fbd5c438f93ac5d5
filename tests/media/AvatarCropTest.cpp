// The avatar crop: the picture always covers the 320 square, the zoom runs
// from 100 % to 400 %, the pan stops at the picture's edges, and the saved
// square is the part in view at 512 x 512. The cropper service reports a
// cancel and a failure as such, never the uncropped picture.
#include "media/avatar/AvatarCropperService.h"
#include "support/MediaTestImages.h"

#include <gtest/gtest.h>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

// 1000 x 500 in three bands: red up to 250, green to 750, blue beyond.
QImage bandedPicture() {
  QImage image(1000, 500, QImage::Format_ARGB32);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1000; ++x)
      image.setPixelColor(x, y, x < 250 ? QColor(Qt::red) : x < 750 ? QColor(Qt::green) : QColor(Qt::blue));
  return image;
}

TEST(AvatarCrop, AWidePictureStartsCoveringTheSquareAndZoomsFromOneToFourHundredPercent) {
  AvatarCropDialogState crop(bandedPicture(), AvatarCropLabels{});
  EXPECT_DOUBLE_EQ(crop.minScale(), 0.64);
  EXPECT_DOUBLE_EQ(crop.scale(), 0.64);
  EXPECT_EQ(crop.percentText(), QStringLiteral("100%"));
  EXPECT_EQ(crop.sourceRect(), QRectF(250, 0, 500, 500));
  crop.setScale(100);
  EXPECT_DOUBLE_EQ(crop.scale(), 4 * 0.64);
  EXPECT_EQ(crop.percentText(), QStringLiteral("400%"));
  crop.setScale(0.01);
  EXPECT_DOUBLE_EQ(crop.scale(), 0.64);
}

TEST(AvatarCrop, AtOneHundredPercentOnlyTheSidewaysPanMovesAndItStopsAtTheEdges) {
  AvatarCropDialogState crop(bandedPicture(), AvatarCropLabels{});
  crop.panBy(1000, 1000);
  EXPECT_DOUBLE_EQ(crop.offsetX(), 160);  // half of 1000 x 0.64 - 320
  EXPECT_DOUBLE_EQ(crop.offsetY(), 0);
  EXPECT_EQ(crop.sourceRect(), QRectF(0, 0, 500, 500));
  crop.panBy(-5000, 0);
  EXPECT_DOUBLE_EQ(crop.offsetX(), -160);
  // Zooming out again pulls the picture back over the square.
  crop.setScale(1.28);
  crop.panBy(0, -1000);
  crop.setScale(0.64);
  EXPECT_DOUBLE_EQ(crop.offsetY(), 0);
}

TEST(AvatarCrop, SavingUnmovedGivesTheMiddleSquareAt512) {
  const QImage image = bandedPicture();
  AvatarCropDialogState crop(image, AvatarCropLabels{});
  const QImage out = QImage::fromData(AvatarCropDialogState::renderCrop(image, crop.sourceRect()), "PNG");
  ASSERT_EQ(out.size(), QSize(512, 512));
  // (250, 0)-(750, 500): all green, no red or blue at its edges.
  for (const QPoint p : {QPoint(2, 2), QPoint(509, 2), QPoint(256, 256), QPoint(2, 509), QPoint(509, 509)})
    EXPECT_EQ(out.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();
}

TEST(AvatarCrop, ASmallPictureIsScaledUpAndCroppedWhole) {
  AvatarCropDialogState crop(test::solidImage(200, 200, Qt::red), AvatarCropLabels{});
  EXPECT_DOUBLE_EQ(crop.minScale(), 1.6);
  EXPECT_EQ(crop.sourceRect(), QRectF(0, 0, 200, 200));
}

class AvatarCropperServiceTest : public ::testing::Test {
 protected:
  AvatarCropOutcome run(QByteArray bytes, AvatarCropperService::ShowDialog show) {
    AvatarCropperService service(std::move(show));
    return QCoro::waitFor(service.cropImageBytes(std::move(bytes)));
  }
  // Waits for the picture, then saves as the save button does.
  static AvatarCropperService::ShowDialog saving() {
    return [](AvatarCropDialogState& crop) -> QCoro::Task<std::optional<QByteArray>> {
      co_await crop.loaded();
      if (!crop.canSave()) co_return QByteArray();
      QByteArray png;
      bool saved = false;
      QObject::connect(&crop, &AvatarCropDialogState::saved, &crop, [&] {
        png = crop.png();
        saved = true;
      });
      crop.save();
      while (!saved) co_await qCoro(&crop, &AvatarCropDialogState::saved);
      co_return png;
    };
  }
};

TEST_F(AvatarCropperServiceTest, ASavedCropComesBackAsThe512Png) {
  const AvatarCropOutcome out = run(test::encodeImage(bandedPicture()), saving());
  ASSERT_TRUE(out.cropped());
  const QImage png = QImage::fromData(out.png, "PNG");
  EXPECT_EQ(png.size(), QSize(512, 512));
  EXPECT_EQ(png.pixelColor(256, 256), QColor(Qt::green));
}

TEST_F(AvatarCropperServiceTest, ACancelOrAnEmptyFileChangesNothingAndAFailureIsReported) {
  EXPECT_EQ(run({}, saving()).kind, AvatarCropOutcome::Kind::cancelled);
  const auto cancel = [](AvatarCropDialogState&) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray(); };
  EXPECT_EQ(run(test::encodeImage(bandedPicture()), cancel).kind, AvatarCropOutcome::Kind::cancelled);
  const auto notShown = [](AvatarCropDialogState&) -> QCoro::Task<std::optional<QByteArray>> {
    co_return std::nullopt;
  };
  EXPECT_EQ(run(test::encodeImage(bandedPicture()), notShown).kind, AvatarCropOutcome::Kind::failed);
  // A picture that does not decode shows its error; closing gives no crop, and never the input bytes.
  const AvatarCropOutcome bad = run(QByteArray("not a picture"), saving());
  EXPECT_NE(bad.kind, AvatarCropOutcome::Kind::cropped);
  EXPECT_TRUE(bad.png.isEmpty());
}

TEST_F(AvatarCropperServiceTest, AFailedRenderIsAFailureNotTheUncroppedPicture) {
  const AvatarCropOutcome out = run(test::encodeImage(bandedPicture()), [](AvatarCropDialogState& crop) {
    crop.setRenderer([](const QImage&, const QRectF&) { return QByteArray(); });
    return saving()(crop);
  });
  EXPECT_EQ(out.kind, AvatarCropOutcome::Kind::failed);
  EXPECT_TRUE(out.png.isEmpty());
  EXPECT_TRUE(AvatarCropDialogState::renderCrop(QImage(), QRectF(0, 0, 10, 10)).isEmpty());
}

TEST_F(AvatarCropperServiceTest, AReadableFileIsCroppedAndAMissingOneFails) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("me.png"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(test::encodeImage(bandedPicture()));
  file.close();
  AvatarCropperService service(saving());
  const AvatarCropOutcome picked = QCoro::waitFor(service.pickImageWithCrop(path));
  const AvatarCropOutcome missing = QCoro::waitFor(service.pickImageWithCrop(dir.filePath(QStringLiteral("gone.png"))));
  EXPECT_TRUE(picked.cropped());
  EXPECT_EQ(missing.kind, AvatarCropOutcome::Kind::failed);
  EXPECT_EQ(AvatarCropperService::fileNameOfPath(QStringLiteral("C:\\\\Users\\\\me\\\\face.jpg")),
            QStringLiteral("face.jpg"));
  EXPECT_EQ(AvatarCropperService::fileNameOfPath(QStringLiteral("/home/me/face.jpg")), QStringLiteral("face.jpg"));
}

}  // namespace
}  // namespace nolu
