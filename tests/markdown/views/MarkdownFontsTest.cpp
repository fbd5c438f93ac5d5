// The body's fonts: held for the process's life on the GUI thread (so Qt's
// font cache keeps their engines while no chat is open), and resolving each
// kind of text to the faces a plain font of the same request resolves to.
#include "core/text/HeldFonts.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <thread>

namespace nolu {
namespace {

ChatMarkdownStyleSheet sheetAt(qreal scale) {
  return ChatMarkdownStyleSheet::make(Qt::black, Qt::blue, Qt::gray, scale);
}

QStringList familiesOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(2000);
  layout.endLayout();
  QStringList out;
  for (const QGlyphRun& run : layout.glyphRuns()) out << run.rawFont().familyName();
  return out;
}

TEST(MarkdownFontsTest, BodyFontsAreHeldOncePerFontOnTheGuiThreadOnly) {
  // Scales no other test uses, so their sizes are new to the process.
  const ChatMarkdownStyleSheet sheet = sheetAt(1.37);
  const int before = heldFontCount();
  // The body's own fonts, as the other tests here used them, fit the bound.
  ASSERT_LE(before + 2, kHeldFontLimit);
  (void)sheet.baseStyle.font();
  (void)sheet.baseStyle.font();
  EXPECT_EQ(heldFontCount(), before + 1);

  const ChatMarkdownStyleSheet other = sheetAt(1.53);
  std::thread worker([&] { (void)other.codeStyle.font(); });
  worker.join();
  EXPECT_EQ(heldFontCount(), before + 1) << "a worker's font engines belong to the worker";
  (void)other.codeStyle.font();
  EXPECT_EQ(heldFontCount(), before + 2);

  for (int size = 300; size < 300 + 2 * kHeldFontLimit; ++size) {
    QFont font;
    font.setPixelSize(size);
    holdFontEngines(font);
  }
  EXPECT_EQ(heldFontCount(), kHeldFontLimit);
}

TEST(MarkdownFontsTest, HeldBodyFontsResolveTextAsPlainFontsDo) {
  const ChatMarkdownStyleSheet sheet = sheetAt(1.0);
  MarkdownTextStyle bold = sheet.baseStyle;
  bold.weight = 700;
  MarkdownTextStyle italic = sheet.baseStyle;
  italic.italic = true;
  const struct {
    const char* what;
    MarkdownTextStyle style;
    QString text;
  } cases[] = {
      {"Chinese", sheet.baseStyle, QStringLiteral("收到，我们明天再讨论")},
      {"emoji", sheet.baseStyle, QStringLiteral("ok 👍 🎉")},
      {"code", sheet.codeStyle, QStringLiteral("for (int i = 0; i < n; ++i) {}")},
      {"bold", bold, QStringLiteral("Bold words")},
      {"heading", sheet.headingStyle(1), QStringLiteral("A heading 标题")},
      {"italic", italic, QStringLiteral("Slanted words")},
      {"math symbols", sheet.baseStyle, QStringLiteral("∑ ∫ α β ≤ ≥")},
  };
  for (const auto& c : cases) {
    const QFont held = c.style.font();
    // The same request made by hand, never held.
    QFont plain;
    if (c.style.monospace.value_or(false)) {
      plain.setFamilies(held.families());
      plain.setStyleHint(QFont::Monospace);
      plain.setFixedPitch(true);
    }
    plain.setPixelSize(held.pixelSize());
    plain.setWeight(held.weight());
    plain.setItalic(held.italic());
    const QStringList families = familiesOf(c.text, held);
    ASSERT_FALSE(families.isEmpty()) << c.what;
    EXPECT_EQ(families, familiesOf(c.text, plain)) << c.what;
    EXPECT_EQ(QFontInfo(held).bold(), QFontInfo(plain).bold()) << c.what;
    EXPECT_EQ(QFontInfo(held).italic(), QFontInfo(plain).italic()) << c.what;
  }
}

}  // namespace
}  // namespace nolu
