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
#include <QGlyphRun>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTextLayout>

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
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Chinese font preload skipped (non-fatal): ")));
  }
}

TEST(FontPreloadTest, LoadedFontAnswersToTheUiFamily) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  if (!QFile::exists(font)) GTEST_SKIP() << "no system font to load";
  test::LogCapture log;
  ASSERT_TRUE(preloadChineseFont(font));
  EXPECT_TRUE(log.lines().isEmpty());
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
  EXPECT_TRUE(log.lines().isEmpty());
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

// The UI font draws Latin text too: its quote marks and apostrophes are the
// narrow forms, not the full-width ones that left half an em blank beside
// every quote ("don’t", “this”).
TEST(FontPreloadTest, BuiltInFontSetsQuoteMarksNarrowForLatinText) {
  ASSERT_TRUE(preloadChineseFont());
  QFont font(QString::fromLatin1(kChineseFontFamily));
  font.setPixelSize(100);
  const QFontMetricsF metrics(font);
  for (const char* mark : {"“", "”", "‘", "’"}) {
    const QString text = QString::fromUtf8(mark);
    SCOPED_TRACE(mark);
    ASSERT_TRUE(metrics.inFont(text.front()));
    EXPECT_LT(metrics.horizontalAdvance(text), 0.6 * metrics.horizontalAdvance(QStringLiteral("中")));
  }
}

// The families that draw `text` in `font`, as a text item lays it out.
QSet<QString> drawingFamilies(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QSet<QString> families;
  for (const QGlyphRun& run : layout.glyphRuns()) families.insert(run.rawFont().familyName());
  return families;
}

// The start as the program runs it, on a system whose UI family is the
// generic "Sans Serif": the preload on its thread (which also readies the
// font database's fallback lists), the UI family named, the preload awaited.
// Chinese and Latin text draw with the UI font, bold text too (a chart's
// bar tip at weight 600, "万" in its value: no bold system face is opened);
// what it lacks (other scripts, rare characters) still falls back to the
// system's fonts.
TEST(FontPreloadTest, StartedPreloadDrawsChineseWithTheUiFontAndTheRestWithSystemFonts) {
  const QFont before = QGuiApplication::font();
  QFont generic = before;
  generic.setFamilies({QStringLiteral("Sans Serif")});
  QGuiApplication::setFont(generic);
  test::LogCapture log;
  startChineseFontPreload();
  useChineseFontForCjkText();
  ASSERT_TRUE(finishChineseFontPreload());
  EXPECT_TRUE(log.lines().isEmpty());

  const QString ui = QString::fromLatin1(kChineseFontFamily);
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  struct Case {
    const char* text;
    bool uiFont;
    int weight = 400;
  };
  for (const Case& c : {Case{"登录以继续", true}, Case{"Sign in, 2 new", true}, Case{"jun 1.1万", true, 600},
                        Case{"مرحبا", false}, Case{"龘", false}}) {
    const QString text = QString::fromUtf8(c.text);
    SCOPED_TRACE(text.toStdString());
    font.setWeight(QFont::Weight(c.weight));
    const QSet<QString> families = drawingFamilies(text, font);
    if (c.uiFont) {
      EXPECT_EQ(families, QSet<QString>{ui});
      continue;
    }
    // Only where some system font has the characters (the metrics of a
    // system family answer for its fallbacks too).
    if (QFontMetrics(QFont(QStringLiteral("Sans Serif"))).inFont(text.front())) {
      EXPECT_FALSE(families.contains(ui));
      EXPECT_FALSE(families.isEmpty());
    }
  }
  QGuiApplication::setFont(before);
}

}  // namespace
}  // namespace nolu
