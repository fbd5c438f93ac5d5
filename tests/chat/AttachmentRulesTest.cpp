// The attachment rules (kind, type, names, fitting) and the image
// re-encoding: header-only probes, refusal of huge canvases before any
// decode, EXIF orientation applied and not written out, transparency on
// white, and files that do not decode.
#include "chat/attachments/AttachmentRules.h"
#include "chat/attachments/ImageCompression.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

namespace nolu::test {
namespace {

TEST(AttachmentRules, KindAndTypeComeFromTheMimeTypeThenTheExtension) {
  // An octet-stream type counts as no type, so photo.JPEG is judged by its extension, while the
  // image type of scan.bin wins over an extension that says nothing.
  const struct {
    const char* name;
    const char* mime;
    ChatAttachmentType kind;
    const char* type;
  } cases[] = {
      {"report.PDF", "", ChatAttachmentType::file, "application/pdf"},
      {"archive.tar.gz", "", ChatAttachmentType::file, "application/gzip"},
      {"notes", "", ChatAttachmentType::file, "application/octet-stream"},
      {"scan.bin", "image/png", ChatAttachmentType::image, "image/png"},
      {"icon.svg", "", ChatAttachmentType::image, "image/svg+xml"},
      {"photo.JPEG", "application/octet-stream", ChatAttachmentType::image, "image/jpeg"},
      {"clip.mov", "", ChatAttachmentType::video, "video/quicktime"},
      {"clip", "video/whatever", ChatAttachmentType::video, "video/mp4"},
      {"trailing.", "", ChatAttachmentType::file, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    const ChatAttachmentType kind = attachmentKindOf(name, QString::fromLatin1(c.mime));
    EXPECT_EQ(kind, c.kind) << c.name;
    // The second function gets the name and the kind but not the MIME type. So clip, a video
    // without an extension, comes out as video/mp4, the default of its kind, and not as the
    // video/whatever it was given.
    EXPECT_EQ(mimeTypeForExtension(name, kind), QString::fromLatin1(c.type)) << c.name;
  }
}

TEST(AttachmentRules, NamesKeepOnlyTheLastPathComponentOrAreGenerated) {
  // Outer blanks are trimmed and both kinds of slash separate, which leaves a.pdf; the number is
  // not used when a name remains.
  EXPECT_EQ(generatedAttachmentName(QStringLiteral(" dir/sub\\a.pdf "), ChatAttachmentType::file, 5),
            QStringLiteral("a.pdf"));
  // Nothing follows the last slash, so the name is built from the kind and the number.
  EXPECT_EQ(generatedAttachmentName(QStringLiteral("dir/"), ChatAttachmentType::image, 1700),
            QStringLiteral("chat_image_1700.png"));
  EXPECT_EQ(generatedAttachmentName(QString(), ChatAttachmentType::file, 9), QStringLiteral("chat_file_9.bin"));
  EXPECT_EQ(compressedImageName(QStringLiteral("photo.png")), QStringLiteral("photo.jpg"));
  EXPECT_EQ(compressedImageName(QStringLiteral("  ")), QStringLiteral("chat_image_compressed.jpg"));
  // Only the last extension is replaced; earlier dots belong to the name.
  EXPECT_EQ(compressedImageName(QStringLiteral("a.b.heic")), QStringLiteral("a.b.jpg"));
}

TEST(AttachmentRules, FittingShrinksTheLongEdgeAndNeverEnlarges) {
  // Worked cases: 1000 x 3000 within 2560 gives 1000 * 2560 / 3000 = 853.3, so 853. For 1 x 10000
  // within 1280 the short edge would be 0.128 and is raised to 1, as no edge may become 0; the
  // same rule turns 0.2 x 0.4 into 1 x 1.
  const struct {
    int edge;
    double w, h;
    PixelSize want;
  } cases[] = {
      {2560, 4000, 3000, {2560, 1920}}, {2560, 1000, 3000, {853, 2560}}, {2560, 500, 400, {500, 400}},
      {1280, 1, 10000, {1, 1280}},      {1280, 10000, 1, {1280, 1}},     {100, 0.2, 0.4, {1, 1}},
      {1000, 1000, 1000, {1000, 1000}},
  };
  for (const auto& c : cases) {
    const PixelSize got = fitWithinLongEdge(c.edge, c.w, c.h);
    EXPECT_EQ(got, c.want) << c.edge << " " << c.w << "x" << c.h << " -> " << got.width << "x" << got.height;
  }
}

class ImageCompressionTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }

  // Noise hardly compresses, which keeps the files large for their dimensions, and the fixed seed
  // gives the same picture on every run. Each pixel is opaque even with an alpha channel; a test
  // that wants transparency has to clear pixels itself.
  static QImage noise(int w, int h, bool alpha = false) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    quint32 s = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The unsigned arithmetic wraps at 32 bits by definition, and the colours come from the
        // upper 24 bits.
        s = s * 1664525u + 1013904223u;
        img.setPixel(x, y, qRgba(s >> 24, (s >> 16) & 255, (s >> 8) & 255, 255));
      }
    return img;
  }

  QTemporaryDir dir_;
};

// The CRC-32 that PNG uses, bit by bit, with all bits set at the start and inverted at the end. A
// decoder checks it, so a wrong value could get the file refused for damage instead of for its
// size.
quint32 pngCrc(const QByteArray& data) {
  quint32 c = 0xffffffffu;
  for (char ch : data) {
    c ^= quint8(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

// A PNG whose header announces a huge canvas; the pixel data is a token.
QByteArray pngBomb(quint32 w, quint32 h) {
  // Writes length, type, data and checksum, numbers with the high byte first. The length counts
  // the data alone, while the checksum covers type and data.
  auto chunk = [](const char* type, const QByteArray& data) {
    QByteArray out;
    const quint32 n = quint32(data.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    QByteArray body = QByteArray(type, 4) + data;
    out += body;
    const quint32 crc = pngCrc(body);
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
  };
  QByteArray ihdr;
  // 20000 is 0x4E20, so each edge is written as the bytes 00 00 4E 20.
  for (quint32 v : {w, h}) ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
  // Eight bits per channel, true colour, and the standard compression, filter and no interlacing.
  // With the two edges this makes the 13 bytes an IHDR must have.
  ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
  // qCompress puts four bytes of uncompressed length before the zlib stream, which PNG does not
  // know, so they are cut off.
  const QByteArray idat = qCompress(QByteArray(4096, '\0')).mid(4);  // a zlib stream
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

TEST_F(ImageCompressionTest, AHugeCanvasIsRefusedFromItsHeaderWhateverTheFileSize) {
  const QString bomb = path(QStringLiteral("bomb.png"));
  QFile f(bomb);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pngBomb(20000, 20000));
  f.close();
  const ImageProbe probe = probeImageFile(bomb);
  // Readable although nearly all pixel data is lacking, so the probe cannot have decoded the
  // picture. At four bytes a pixel, 20000 x 20000 would take 1.6 GB.
  ASSERT_TRUE(probe.readable);
  EXPECT_EQ(probe.size, (PixelSize{20000, 20000}));
  EXPECT_EQ(compressImageFile(bomb, QStringLiteral("bomb.png"), QStringLiteral("image/png")).outcome,
            CompressionOutcome::tooLarge);
}

TEST_F(ImageCompressionTest, SmallImagesStayAsTheyAreAndUndecodableOnesAreReported) {
  const QString small = path(QStringLiteral("small.png"));
  ASSERT_TRUE(noise(40, 30).save(small));
  const CompressedImage kept = compressImageFile(small, QStringLiteral("small.png"), QStringLiteral("image/png"));
  EXPECT_EQ(kept.outcome, CompressionOutcome::unchanged);
  EXPECT_EQ(kept.fileName, QStringLiteral("small.png"));
  EXPECT_EQ(kept.contentType, QStringLiteral("image/png"));

  const QString junk = path(QStringLiteral("photo.jpg"));
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The name and the content type both claim a JPEG, but the bytes hold no image header, and the
  // outcome follows the bytes.
  f.write(QByteArray(10000, 'z'));
  f.close();
  EXPECT_EQ(compressImageFile(junk, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg")).outcome,
            CompressionOutcome::undecodable);
}

TEST_F(ImageCompressionTest, ReencodingAppliesTheOrientationAndWritesNoMetadata) {
  // A camera JPEG: stored 400 x 200, with an EXIF orientation 6 (turn 90
  // degrees clockwise to show) in an APP1 segment right after SOI.
  QByteArray jpeg;
  {
    // The inner scope ends the writer and the buffer before the array they write to is changed
    // below.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(noise(400, 200)));
  }
  // A minimal little-endian TIFF block: the header points to offset 8, where a directory holds one
  // entry, tag 0x0112 (orientation) with the short value 6, and no further directory follows. The
  // lengths are given explicitly because the literals contain zero bytes, at which they would
  // otherwise end.
  const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\0", 2) +
                          QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) + QByteArray(4, '\0');
  const QByteArray app1Body = QByteArray("Exif\0\0", 6) + tiff;
  // A JPEG segment's length includes its own two bytes but not the marker: 6 + 26 bytes of body
  // make 34, written as 00 22.
  const int app1Length = int(app1Body.size()) + 2;
  const QByteArray app1 = QByteArray("\xff\xe1", 2) + char(app1Length >> 8) + char(app1Length & 0xff) + app1Body;
  jpeg.insert(2, app1);
  const QString rotated = path(QStringLiteral("rotated.jpg"));
  {
    QFile out(rotated);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg);
  }
  // Makes sure that Qt understands the handmade segment; otherwise the size check at the end would
  // say nothing about the orientation.
  ASSERT_EQ(QImageReader(rotated).transformation(), QImageIOHandler::TransformationRotate90);
  QFile in(rotated);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  ASSERT_TRUE(in.readAll().contains("Exif")) << "the fixture carries an EXIF orientation";
  const qint64 size = QFileInfo(rotated).size();
  // A limit one byte below the file's size rules out passing it through unchanged and forces the
  // re-encoding.
  const CompressedImage out =
      compressImageFile(rotated, QStringLiteral("rotated.jpg"), QStringLiteral("image/jpeg"), size - 1);
  ASSERT_EQ(out.outcome, CompressionOutcome::compressed);
  EXPECT_EQ(out.contentType, QStringLiteral("image/jpeg"));
  EXPECT_FALSE(out.bytes.contains("Exif"));
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(out.bytes, "jpeg"));
  // No orientation is left in the output, so 200 x 400 can only come from pixels that were really
  // turned.
  EXPECT_EQ(decoded.size(), QSize(200, 400)) << "the picture stands as it was shown";
}

TEST_F(ImageCompressionTest, TransparencyBecomesWhiteAndAnImageThatCannotFitIsRefused) {
  QImage img = noise(300, 300, true);
  // The top 100 rows become transparent black. Merely dropping the alpha channel would show them
  // black, so white proves that they were blended onto a white ground.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  const QString png = path(QStringLiteral("alpha.png"));
  ASSERT_TRUE(img.save(png));
  const CompressedImage out =
      compressImageFile(png, QStringLiteral("alpha.png"), QStringLiteral("image/png"), QFileInfo(png).size() - 1);
  ASSERT_EQ(out.outcome, CompressionOutcome::compressed);
  EXPECT_EQ(out.fileName, QStringLiteral("alpha.jpg"));
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(out.bytes, "jpeg"));
  // The point lies inside the cleared band, 60 rows above the noise, so JPEG artefacts from the
  // border do not reach it. The margin of 245 allows for lossy coding.
  const QRgb corner = decoded.pixel(150, 40);
  EXPECT_GT(qRed(corner), 245);
  EXPECT_GT(qGreen(corner), 245);
  EXPECT_GT(qBlue(corner), 245);

  // Two thirds of the picture are noise, which does not get down to 500 bytes; the result is then
  // a refusal and not a file above the limit.
  EXPECT_EQ(compressImageFile(png, QStringLiteral("alpha.png"), QStringLiteral("image/png"), 500).outcome,
            CompressionOutcome::tooLarge);
}

}  // namespace
}  // namespace nolu::test
