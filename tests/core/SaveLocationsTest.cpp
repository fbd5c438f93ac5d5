/*
 * Checks how a suggested file name becomes a file on disk. sanitizedSaveName reduces a name to one
 * harmless path component, and createUniqueFile creates a file under that name or, if it is taken,
 * under a numbered one. The tests use real files in a temporary folder.
 */
#include "core/platform/SaveLocations.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace nolu {
namespace {

TEST(SaveLocationsTest, SanitizedNamesDropSeparatorsAndRefuseDotsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"formula.png", "formula.png"},
      {"../../etc/passwd", "....etcpasswd"},
      {"a\\b/c.png", "abc.png"},
      {"..", ""},
      {" . ", ""},
      {"", ""},
      {"line\nbreak.txt", "linebreak.txt"},
      {"  spaced.png  ", "spaced.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizedSaveName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
  // The name has 304 characters; the cut must come out of the stem, so that the file keeps its
  // type.
  const QString longName = QString(300, u'x') + QStringLiteral(".png");
  const QString cut = sanitizedSaveName(longName);
  EXPECT_LE(cut.size(), 200);
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".png")));
}

TEST(SaveLocationsTest, UniqueFilesNeverReplaceAnExistingOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile existing(dir.filePath(QStringLiteral("chart.tar.gz")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();

  // Each call creates its file, so the next one finds "(2)" taken and moves on to "(3)". The
  // number goes before the whole ".tar.gz".
  const auto second = createUniqueFile(dir.path(), QStringLiteral("chart.tar.gz"));
  const auto third = createUniqueFile(dir.path(), QStringLiteral("chart.tar.gz"));
  ASSERT_TRUE(second && third);
  EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("chart (2).tar.gz"));
  EXPECT_EQ(QFileInfo(*third).fileName(), QStringLiteral("chart (3).tar.gz"));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("keep"));

  EXPECT_FALSE(createUniqueFile(dir.path(), QStringLiteral("...")));
  const auto hidden = createUniqueFile(dir.path(), QStringLiteral(".hidden"));
  ASSERT_TRUE(hidden);
  EXPECT_EQ(QFileInfo(*hidden).fileName(), QStringLiteral(".hidden"));
  // A leading dot starts no extension, so the number goes at the end.
  EXPECT_EQ(QFileInfo(*createUniqueFile(dir.path(), QStringLiteral(".hidden"))).fileName(),
            QStringLiteral(".hidden (2)"));
}

}  // namespace
}  // namespace nolu
