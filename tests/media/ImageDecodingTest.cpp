// Pictures are measured from their header before anything is decoded,
// decoded no larger than they are shown, and refused (with a clear message,
// without the memory) when the header announces too many pixels.
#include "MediaTestImages.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "media/image/ImageDecoding.h"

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
  const ImageHeader header = readImageHeader(ImageSource{{}, png});
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.size, QSize(1000, 500));
  struct Case {
    QSize bound;
    QSize decoded;
  };
  const Case cases[] = {
      {{}, {1000, 500}}, {{200, 200}, {200, 100}}, {{4000, 4000}, {1000, 500}}, {{1000, 100}, {200, 100}}};
  for (const Case& c : cases) {
    const DecodedImage d = decodeImage(ImageSource{{}, png}, c.bound);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.image.size(), c.decoded) << c.bound.width() << "x" << c.bound.height();
    EXPECT_EQ(d.fullSize, QSize(1000, 500));
  }
}

TEST(ImageDecoding, BytesThatAreNoPictureAreUnreadable) {
  EXPECT_EQ(decodeImage(ImageSource{{}, QByteArray("not a picture")}).error, ImageDecodeError::unreadable);
  EXPECT_EQ(decodeImage(ImageSource{}).error, ImageDecodeError::unreadable);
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
  const DecodedImage d = QCoro::waitFor(decodeImageOffThread(ImageSource{{}, bomb}));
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
  decodeImage(ImageSource{{}, test::encodeImage(test::solidImage(4, 4, Qt::red))});
  ASSERT_EQ(QImageReader::allocationLimit(), kMediaImageAllocationLimitMb);
  QByteArray bomb = test::decompressionBombPng(30'000);
  QBuffer buffer(&bomb);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  EXPECT_TRUE(reader.read().isNull());
}

}  // namespace
}  // namespace nolu
