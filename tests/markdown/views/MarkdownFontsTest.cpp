// The body's fonts: held for the process's life on the GUI thread (so Qt's
// font cache keeps their engines while no chat is open), and resolving each
// kind of text to the faces a plain font of the same request resolves to;
// characters no face draws laid out without Qt's search through every
// fallback face, drawn as that search draws them.
#include "core/text/HeldFonts.h"
#include "core/text/MissingGlyphs.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QScopeGuard>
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

// Each glyph of a laid-out text: its face, index and place.
struct PlacedGlyph {
  QString family;
  QString style;
  qreal pixelSize = 0;
  quint32 index = 0;
  QPointF at;
  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

std::vector<PlacedGlyph> placedGlyphs(const QTextLayout& layout) {
  std::vector<PlacedGlyph> out;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont face = run.rawFont();
    for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
      out.push_back({face.familyName(), face.styleName(), face.pixelSize(), run.glyphIndexes()[i], run.positions()[i]});
  }
  std::sort(out.begin(), out.end(), [](const PlacedGlyph& a, const PlacedGlyph& b) {
    return std::tuple(a.at.y(), a.at.x(), a.family, a.index) < std::tuple(b.at.y(), b.at.x(), b.family, b.index);
  });
  return out;
}

// The text drawn, and drawn with a part selected as a body marks it.
QImage drawn(const QTextLayout& layout, QSize size, int selStart = 0, int selEnd = 0) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  QList<QTextLayout::FormatRange> selections;
  if (selEnd > selStart) {
    QTextCharFormat selected;
    selected.setBackground(QColor(0, 0, 255, 64));
    selections.append({selStart, selEnd - selStart, selected});
  }
  layout.draw(&painter, QPointF(2, 2), selections);
  return image;
}

bool fallsBackFaceByFace(const QTextLayout::FormatRange& range) {
  return !(range.format.fontStyleStrategy() & QFont::NoFontMerging);
}

TEST(MarkdownFontsTest, CharactersNoFaceDrawsShowAsQtsSearchThroughEveryFaceShowsThem) {
  // Emoji and symbols this machine may have no face for, among text, in
  // every style a body gives text; Chinese around one (left to Qt's search).
  const QString cases[] = {
      QStringLiteral("# 🚀 Release 2.0"),
      QStringLiteral("- ✅ crash on start\n- ⚠️ slow sync"),
      QStringLiteral(
          "ok 👍🏽 fine, **bold 🚀🚀 twice** and *🎉*, `code ✅` [link 🔗](https://example.invalid)"),
      QStringLiteral("~~gone 🚀~~ [🔗 🔗](https://example.invalid) `✅`"),
      QStringLiteral(
          "Flags 🇨🇳 🇫🇷, keycap 1️⃣, joined 👩‍💻 and 👨‍👩‍👧, text style ☺︎"),
      QStringLiteral("| a 🚀 | b |\n| --- | --- |\n| ✅ | ⚠️ |"),
      QStringLiteral("收到，我们明天再讨论 👍"),
      QStringLiteral("\U0001F0C0 unassigned \U0001F0C0\U0001F0C0 then ∑ → ▲"),
  };
  int alone = 0;
  for (const QString& markdown : cases) {
    const ChatMarkdownRenderResult result = ChatMarkdownPipeline::shared().render(markdown);
    MarkdownBodyLayout body;
    MarkdownBodyLayout::Input input;
    input.document = result.document ? &*result.document : nullptr;
    input.text = result.normalizedText;
    input.mode = ChatMarkdownRenderMode::nativeAst;
    input.sheet = ChatMarkdownStyleSheet::make(Qt::black, Qt::red, Qt::gray, 1.0);
    input.width = 500;
    input.useHighlighter = false;
    body.build(input);
    ASSERT_FALSE(body.pieces().empty()) << qPrintable(markdown);
    for (const MarkdownTextPiece& piece : body.pieces()) {
      const QTextLayout& laid = *piece.layout;
      // The same text laid out as Qt lays it out when every character may
      // fall back face by face.
      QList<QTextLayout::FormatRange> formats = laid.formats();
      const int before = int(formats.size());
      formats.removeIf([](const QTextLayout::FormatRange& r) { return !fallsBackFaceByFace(r); });
      if (markdown.contains(QStringLiteral("unassigned"))) alone += before - int(formats.size());
      QTextLayout plain(laid.text(), laid.font());
      plain.setTextOption(laid.textOption());
      plain.setFormats(formats);
      plain.beginLayout();
      for (int i = 0; i < laid.lineCount(); ++i) {
        QTextLine line = plain.createLine();
        ASSERT_TRUE(line.isValid()) << qPrintable(piece.text);
        line.setLineWidth(laid.lineAt(i).width());
        line.setPosition(laid.lineAt(i).position());
      }
      plain.endLayout();
      EXPECT_EQ(plain.lineCount(), laid.lineCount()) << qPrintable(piece.text);
      const std::vector<PlacedGlyph> expected = placedGlyphs(plain);
      const std::vector<PlacedGlyph> got = placedGlyphs(laid);
      ASSERT_EQ(got.size(), expected.size()) << qPrintable(piece.text);
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i] == expected[i])
            << qPrintable(piece.text) << ": glyph " << i << " " << got[i].index << " in " << qPrintable(got[i].family)
            << ", not " << expected[i].index << " in " << qPrintable(expected[i].family);
      }
      const QSize size = (piece.size + QSizeF(8, 8)).toSize();
      EXPECT_EQ(drawn(laid, size), drawn(plain, size)) << qPrintable(piece.text);
      const int length = int(laid.text().size());
      for (const auto& [from, to] : {std::pair(0, length), std::pair(length / 3, 2 * length / 3)})
        EXPECT_EQ(drawn(laid, size, from, to), drawn(plain, size, from, to)) << qPrintable(piece.text) << " selected";
    }
  }
  // Nothing draws unassigned characters: those at least are laid out
  // without the search, whatever faces this machine has.
  EXPECT_GE(alone, 1);
}

// The ink of `image` (darkness summed) and its bounds, within `area`.
struct Ink {
  double amount = 0;
  QRect bounds;
};
Ink inkIn(const QImage& image, const QRect& area) {
  Ink out;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const int dark = 255 - qGray(image.pixel(x, y));
      if (dark < 16) continue;
      out.amount += dark / 255.0;
      out.bounds |= QRect(x, y, 1, 1);
    }
  return out;
}

TEST(MarkdownFontsTest, AListBulletTheBodyFaceLacksIsDrawnInItsPlaceWithoutAFallbackFace) {
  // The program's UI face, which has no bullet, as the application font.
  const int id =
      QFontDatabase::addApplicationFont(test::sourceDir() + QStringLiteral("/assets/fonts/nolu_ui_zh_subset.ttf"));
  ASSERT_GE(id, 0);
  const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
  const QFont appFont = QGuiApplication::font();
  QGuiApplication::setFont(QFont(QStringList{family}));
  const auto restore = qScopeGuard([&] { QGuiApplication::setFont(appFont); });
  const ChatMarkdownStyleSheet sheet = sheetAt(1.0);
  const QFont bulletFont = sheet.bulletStyle.font();
  ASSERT_FALSE(QRawFont::fromFont(bulletFont).supportsCharacter(QChar(0x2022)));

  const ChatMarkdownRenderResult result =
      ChatMarkdownPipeline::shared().render(QStringLiteral("- one\n- two\n\n1. three\n"));
  MarkdownBodyLayout body;
  MarkdownBodyLayout::Input input;
  input.document = result.document ? &*result.document : nullptr;
  input.text = result.normalizedText;
  input.mode = ChatMarkdownRenderMode::nativeAst;
  input.sheet = sheet;
  input.width = 500;
  input.useHighlighter = false;
  body.build(input);
  // Copied as before.
  EXPECT_TRUE(body.plainText().startsWith(QStringLiteral("\u2022 one\n\u2022 two\n1. three")))
      << qPrintable(body.plainText());
  // No piece's text falls back to another face.
  for (const MarkdownTextPiece& piece : body.pieces())
    for (const QGlyphRun& run : piece.layout->glyphRuns())
      EXPECT_EQ(run.rawFont().familyName(), family) << qPrintable(piece.text);

  // The bullet as the font's fallback face draws it, beside the first item.
  QTextLayout glyph(QString(QChar(0x2022)), bulletFont);
  glyph.beginLayout();
  QTextLine line = glyph.createLine();
  line.setLineWidth(1e6);
  glyph.endLayout();
  ASSERT_NE(glyph.glyphRuns().value(0).rawFont().familyName(), family);
  int bullets = 0;
  for (std::size_t i = 0; i < body.pieces().size(); ++i) {
    const MarkdownTextPiece& marker = body.pieces()[i];
    if (marker.text != QString(QChar(0x2022))) continue;
    ++bullets;
    // It takes the room the glyph took.
    EXPECT_EQ(marker.size, QSizeF(std::ceil(line.naturalTextWidth()), std::ceil(line.height())));
    const QRectF at = body.pieceRectInBody(int(i));
    const QSize size(int(at.right()) + 8, int(at.bottom()) + 8);
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::white);
    {
      QPainter painter(&shape);
      body.paint(&painter, 0, 0, QColor(0, 0, 255, 64), QRectF(), at.adjusted(-2, -2, 2, 2), false);
    }
    QImage drawnGlyph(size, QImage::Format_ARGB32_Premultiplied);
    drawnGlyph.fill(Qt::white);
    {
      QPainter painter(&drawnGlyph);
      painter.setPen(Qt::black);
      glyph.draw(&painter, at.topLeft());
    }
    const QRect area = at.toAlignedRect().adjusted(-2, -2, 2, 2) & shape.rect();
    const Ink got = inkIn(shape, area);
    const Ink expected = inkIn(drawnGlyph, area);
    ASSERT_GT(expected.amount, 1.0);
    EXPECT_NEAR(got.amount, expected.amount, expected.amount * 0.25);
    EXPECT_LE(std::abs(got.bounds.center().x() - expected.bounds.center().x()), 1);
    EXPECT_LE(std::abs(got.bounds.center().y() - expected.bounds.center().y()), 1);
    EXPECT_LE(std::abs(got.bounds.width() - expected.bounds.width()), 1);
    EXPECT_LE(std::abs(got.bounds.height() - expected.bounds.height()), 1);
  }
  EXPECT_EQ(bullets, 2);
}

TEST(MarkdownFontsTest, OnlyCharactersNoFaceDrawsAreAnsweredAsMissing) {
  QFont font;
  font.setPixelSize(14);
  // Unassigned: no face draws it.
  EXPECT_TRUE(drawnAsMissingGlyph(font, 0x1F0C0));
  const int answers = missingGlyphAnswerCount();
  EXPECT_TRUE(drawnAsMissingGlyph(font, 0x1F0C0));
  EXPECT_EQ(missingGlyphAnswerCount(), answers) << "asked of Qt once";
  // An arrow some face draws, and characters left to Qt's own search.
  EXPECT_FALSE(drawnAsMissingGlyph(font, 0x2192));
  EXPECT_FALSE(drawnAsMissingGlyph(font, 0x200D));
  EXPECT_FALSE(drawnAsMissingGlyph(font, 'a'));
  bool onWorker = true;
  std::thread worker([&] { onWorker = drawnAsMissingGlyph(font, 0x1F0C0); });
  worker.join();
  EXPECT_FALSE(onWorker) << "a worker's font engines are its own";
}

}  // namespace
}  // namespace nolu
