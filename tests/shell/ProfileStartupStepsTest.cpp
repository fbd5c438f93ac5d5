// The entry's steps after the profile guard: the log sink and the UI font.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "core/DiagnosticLog.h"
#include "shell/AppEntry.h"
#include "shell/entry/FontPreload.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace nolu {
namespace {

TEST(EntryLogSinkTest, LinesAreDroppedUnlessNoluLogIsOne) {
  struct Case {
    const char* noluLog;  // nullptr: unset
    bool printed;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.noluLog ? c.noluLog : "<unset>");
    if (c.noluLog) {
      qputenv("NOLU_LOG", c.noluLog);
    } else {
      qunsetenv("NOLU_LOG");
    }
    setDiagnosticLogSink({});
    testing::internal::CaptureStdout();
    EXPECT_EQ(appMain({QStringLiteral("nolu")}), std::nullopt);  // the test harness skips the guard
    diagnosticLog(QStringLiteral("probe line"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("probe line") != std::string::npos, c.printed) << out;
  }
  qunsetenv("NOLU_LOG");
  setDiagnosticLogSink({});
}

TEST(FontPreloadTest, MissingOrBrokenFontIsLoggedAndNotFatal) {
  QTemporaryDir tmp;
  const QString broken = tmp.filePath(QStringLiteral("broken.ttf"));
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a font");
  }
  for (const QString& path : {tmp.filePath(QStringLiteral("missing.ttf")), broken}) {
    test::LogCapture log;
    EXPECT_FALSE(preloadChineseFont(path));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.front().startsWith(QStringLiteral("Chinese font preload skipped (non-fatal): ")));
  }
}

TEST(FontPreloadTest, LoadedFontAnswersToTheUiFamily) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  if (!QFile::exists(font)) GTEST_SKIP() << "no system font to load";
  test::LogCapture log;
  ASSERT_TRUE(preloadChineseFont(font));
  EXPECT_TRUE(log.lines.isEmpty());
  // The file's own family answers to the UI family name.
  EXPECT_EQ(QFont::substitute(QString::fromLatin1(kChineseFontFamily)).toLower(), QStringLiteral("dejavu sans mono"));
  // Later scenes in this process must not draw their UI font as this one.
  QFont::removeSubstitutions(QString::fromLatin1(kChineseFontFamily));
}

// The start names the UI family before its font finished loading; a preload
// that failed takes the name out again before any view exists.
TEST(FontPreloadTest, TheUiFamilyNamedAheadIsDroppedAgainOnlyFromTheApplicationFont) {
  const QFont before = QGuiApplication::font();
  const QString family = QString::fromLatin1(kChineseFontFamily);
  QFont withOthers = before;
  withOthers.setFamilies({QStringLiteral("DejaVu Sans")});
  QGuiApplication::setFont(withOthers);

  useChineseFontForCjkText();
  EXPECT_EQ(QGuiApplication::font().families(), QStringList({QStringLiteral("DejaVu Sans"), family}));
  dropChineseFontFromCjkText();
  EXPECT_EQ(QGuiApplication::font().families(), QStringList({QStringLiteral("DejaVu Sans")}));
  dropChineseFontFromCjkText();  // nothing to drop: unchanged
  EXPECT_EQ(QGuiApplication::font().families(), QStringList({QStringLiteral("DejaVu Sans")}));
  QGuiApplication::setFont(before);
}

TEST(FontPreloadTest, BuiltInFontCoversEveryChineseText) {
  test::LogCapture log;
  ASSERT_TRUE(preloadChineseFont());
  EXPECT_TRUE(log.lines.isEmpty());
  const QFont font(QString::fromLatin1(kChineseFontFamily));
  EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(kChineseFontFamily));
  const QFontMetrics metrics(font);
  QFile table(QStringLiteral(":/assets/i18n/zh_CN.json"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(table.readAll());
  for (const QChar c : text) {
    if (!c.isLetterOrNumber() && !c.isPunct()) continue;
    EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
  }
}

}  // namespace
}  // namespace nolu
