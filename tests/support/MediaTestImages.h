#pragma once
// Pictures for the media tests, made in memory.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace nolu::test {

inline QByteArray encodeImage(const QImage& image, const char* format = "PNG", int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

inline QImage solidImage(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// The CRC-32 of PNG chunks.
inline quint32 pngCrc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char ch : data) {
    crc ^= quint8(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A decompression bomb: a valid PNG of `side` x `side` 8-bit grey pixels, all
// black, whose data is one fixed-Huffman deflate block of zero bytes coded as
// back-references (about 5.7 MB for 30,000 x 30,000, 900 MB once decoded).
// Written without holding the decoded bytes.
inline QByteArray decompressionBombPng(quint32 side) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&png](const char* type, const QByteArray& data) {
    QByteArray head(4, '\0');
    qToBigEndian(quint32(data.size()), head.data());
    png += head;
    QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    QByteArray crc(4, '\0');
    qToBigEndian(pngCrc32(typed), crc.data());
    png += crc;
  };
  QByteArray ihdr(13, '\0');
  qToBigEndian(side, ihdr.data());
  qToBigEndian(side, ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 0;  // grey
  chunk("IHDR", ihdr);

  // The raw stream: each row a filter byte (0) and `side` zero bytes.
  const quint64 total = quint64(side) * (side + 1);
  QByteArray z;
  z.append(char(0x78)).append(char(0x01));
  quint32 bits = 0;
  int count = 0;
  const auto put = [&](quint32 value, int n) {  // LSB first
    bits |= value << count;
    count += n;
    while (count >= 8) {
      z.append(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  const auto putHuffman = [&](quint32 code, int n) {  // codes go MSB first
    quint32 reversed = 0;
    for (int i = 0; i < n; ++i) reversed |= ((code >> i) & 1) << (n - 1 - i);
    put(reversed, n);
  };
  put(1, 1);            // last block
  put(1, 2);            // fixed Huffman
  putHuffman(0x30, 8);  // literal 0
  quint64 left = total - 1;
  while (left >= 258) {
    putHuffman(0xC5, 8);  // length 258 (code 285)
    putHuffman(0, 5);     // distance 1
    left -= 258;
  }
  while (left > 0) {
    putHuffman(0x30, 8);
    --left;
  }
  putHuffman(0, 7);  // end of block
  if (count > 0) put(0, 8 - count);
  // Adler-32 of `total` zero bytes.
  const quint32 a = 1;
  const quint32 b = quint32(total % 65521);
  QByteArray adler(4, '\0');
  qToBigEndian((b << 16) | a, adler.data());
  z += adler;
  chunk("IDAT", z);
  chunk("IEND", QByteArray());
  return png;
}

}  // namespace nolu::test
