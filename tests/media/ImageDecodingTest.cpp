// Pictures are measured from their header before anything is decoded,
// decoded no larger than they are shown, and refused (with a clear message,
// without the memory) when the header announces too many pixels.
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/media/ImageDecoding.h"
#include "support/MediaTestImages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QCoroTask>
#include <QImageReader>
#include <QScopeGuard>
#include <QTest>

namespace nolu {
namespace {

long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ImageDecoding, TheHeaderGivesTheSizeAndTheDecodeFitsTheBound) {
  const QByteArray png = test::encodeImage(test::solidImage(1000, 500, Qt::red));
  const ImageHeader header = readImageHeader(PictureSource{{}, png});
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.size, QSize(1000, 500));
  struct Case {
    QSize bound;
    QSize decoded;
  };
  const Case cases[] = {
      {{}, {1000, 500}}, {{200, 200}, {200, 100}}, {{4000, 4000}, {1000, 500}}, {{1000, 100}, {200, 100}}};
  for (const Case& c : cases) {
    const DecodedImage d = decodeImage(PictureSource{{}, png}, c.bound);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.image.size(), c.decoded) << c.bound.width() << "x" << c.bound.height();
    EXPECT_EQ(d.fullSize, QSize(1000, 500));
  }
}

// Whatever a view asks for, the decode stays within the long-side and pixel
// caps; a shape no screen can show is refused from the header.
TEST(ImageDecoding, TheDecodeSizeKeepsToTheCapsAndHopelessShapesAreRefused) {
  struct Case {
    QSize full;
    QSize bound;
    QSize decoded;
  };
  const Case cases[] = {
      {{1000, 500}, {}, {1000, 500}},
      {{20000, 1000}, {}, {16384, 819}},               // the long side
      {{8000, 6000}, {}, {4618, 3464}},                // the pixel count
      {{8000, 6000}, {100000, 100000}, {4618, 3464}},  // a viewer zoomed far in
      {{300, 30000}, {200, 200}, {2, 200}},
  };
  for (const Case& c : cases) {
    const QSize d = decodeSizeWithin(c.full, c.bound);
    EXPECT_EQ(d, c.decoded) << c.full.width() << "x" << c.full.height();
    EXPECT_LE(qint64(d.width()) * d.height(), kMediaImageMaxDecodedPixels);
  }
  const struct {
    QSize size;
    ImageDecodeError verdict;
  } shapes[] = {{{1, 1'000'000}, ImageDecodeError::badShape}, {{1'000'000, 1}, ImageDecodeError::badShape},
                {{1, 100}, ImageDecodeError::none},           {{1, 101}, ImageDecodeError::badShape},
                {{1080, 30000}, ImageDecodeError::none},      {{9000, 9000}, ImageDecodeError::tooLarge}};
  for (const auto& s : shapes)
    EXPECT_EQ(imageSizeVerdict(s.size), s.verdict) << s.size.width() << "x" << s.size.height();

  // A 2 KB PNG of 1 x 1,000,000 is refused by its header: nothing is decoded.
  QImage strip(1, 1'000'000, QImage::Format_Grayscale8);
  strip.fill(0);
  const QByteArray bytes = test::encodeImage(strip);
  const long before = peakResidentKb();
  const DecodedImage d = decodeImage(PictureSource{{}, bytes}, QSize(240, 240));
  EXPECT_EQ(d.error, ImageDecodeError::badShape);
  EXPECT_TRUE(d.image.isNull());
  EXPECT_EQ(d.fullSize, QSize(1, 1'000'000));
  EXPECT_LT(peakResidentKb() - before, 16 * 1024);
}

TEST(ImageDecoding, BytesThatAreNoPictureAreUnreadable) {
  EXPECT_EQ(decodeImage(PictureSource{{}, QByteArray("not a picture")}).error, ImageDecodeError::unreadable);
  EXPECT_EQ(decodeImage(PictureSource{}).error, ImageDecodeError::unreadable);
}

TEST(ImageDecoding, AThirtyThousandSquarePngIsRefusedWithAClearMessageAndNoMemory) {
  Translations texts;
  texts.setTables(loadTranslations());
  texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  Translations::setApp(&texts);
  const auto restore = qScopeGuard([] { Translations::setApp(nullptr); });
  const QByteArray bomb = test::decompressionBombPng(30'000);
  ASSERT_LT(bomb.size(), 8 * 1024 * 1024);
  const long before = peakResidentKb();
  const DecodedImage d = QCoro::waitFor(decodeImageOffThread(PictureSource{{}, bomb}));
  EXPECT_EQ(d.error, ImageDecodeError::tooLarge);
  EXPECT_TRUE(d.image.isNull());
  EXPECT_EQ(d.fullSize, QSize(30'000, 30'000));
  const QString message = imageDecodeErrorText(d.error, d.fullSize);
  EXPECT_TRUE(message.contains(QStringLiteral("30000"))) << message.toStdString();
  EXPECT_NE(message, imageDecodeErrorText(ImageDecodeError::failed));
  // The decode never ran: the peak did not grow by the 900 MB it would take.
  EXPECT_LT(peakResidentKb() - before, 64 * 1024);
}

TEST(ImageDecoding, TheDecodersOwnLimitStopsWhatAHeaderCheckWouldMiss) {
  // Even read straight through Qt's reader, the allocation limit our
  // decoder sets refuses the canvas instead of allocating it.
  decodeImage(PictureSource{{}, test::encodeImage(test::solidImage(4, 4, Qt::red))});
  ASSERT_EQ(QImageReader::allocationLimit(), kMediaImageAllocationLimitMb);
  QByteArray bomb = test::decompressionBombPng(30'000);
  QBuffer buffer(&bomb);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  EXPECT_TRUE(reader.read().isNull());
}

}  // namespace
}  // namespace nolu
