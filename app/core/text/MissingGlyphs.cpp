#include "core/text/MissingGlyphs.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
#include <optional>

namespace nolu {
namespace {

struct MissingGlyphAnswers {
  QHash<QFont, QHash<char32_t, bool>> byFont;
  int count = 0;
};

MissingGlyphAnswers& missingGlyphAnswers() {
  // Never destroyed: the fonts would outlive the application object otherwise.
  static auto* kept = new MissingGlyphAnswers();
  return *kept;
}

bool missingGlyphsOnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// The one glyph `ucs4` is drawn with after a Latin letter in `font`, and
// the face drawing it; none when it takes more or fewer glyphs.
struct DrawnGlyph {
  quint32 index = 0;
  QRawFont face;
  QPointF advance;
};

std::optional<DrawnGlyph> missingGlyphAfterLetter(const QFont& font, char32_t ucs4) {
  QString text = QStringLiteral("a");
  text += QString::fromUcs4(&ucs4, 1);
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns(1, int(text.size()) - 1);
  if (runs.size() != 1 || runs.front().glyphIndexes().size() != 1) return std::nullopt;
  DrawnGlyph out;
  out.index = runs.front().glyphIndexes().front();
  out.face = runs.front().rawFont();
  const QList<QPointF> advances = out.face.advancesForGlyphIndexes(runs.front().glyphIndexes());
  if (advances.size() != 1) return std::nullopt;
  out.advance = advances.front();
  return out;
}

bool missingGlyphSameFace(const QRawFont& a, const QRawFont& b) {
  return a.familyName() == b.familyName() && a.styleName() == b.styleName() && a.pixelSize() == b.pixelSize() &&
         a.weight() == b.weight() && a.style() == b.style() && a.hintingPreference() == b.hintingPreference();
}

bool missingGlyphAskQt(const QFont& font, char32_t ucs4) {
  const std::optional<DrawnGlyph> merged = missingGlyphAfterLetter(font, ucs4);
  if (!merged || merged->index != 0) return false;
  const std::optional<DrawnGlyph> own = missingGlyphAfterLetter(withoutFallbackFaces(font), ucs4);
  return own && own->index == 0 && missingGlyphSameFace(merged->face, own->face) && merged->advance == own->advance;
}

}  // namespace

bool mayBeMissingGlyph(char32_t c) {
  // Arrows, mathematical and technical symbols, shapes, dingbats, other
  // symbols and arrows; variation selectors; the emoji and symbol blocks.
  return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F000 && c <= 0x1FBFF);
}

QFont withoutFallbackFaces(QFont font) {
  font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
  return font;
}

bool drawnAsMissingGlyph(const QFont& font, char32_t ucs4) {
  if (!mayBeMissingGlyph(ucs4) || !missingGlyphsOnGuiThread()) return false;
  // Lines drawn under or through the text do not change its glyphs.
  QFont key = font;
  key.setUnderline(false);
  key.setStrikeOut(false);
  MissingGlyphAnswers& kept = missingGlyphAnswers();
  auto forFont = kept.byFont.find(key);
  if (forFont != kept.byFont.end()) {
    if (const auto it = forFont->constFind(ucs4); it != forFont->constEnd()) return it.value();
  }
  if (kept.count >= kMissingGlyphAnswerLimit) return false;
  const bool missing = missingGlyphAskQt(key, ucs4);
  if (forFont == kept.byFont.end()) forFont = kept.byFont.insert(key, {});
  forFont->insert(ucs4, missing);
  ++kept.count;
  return missing;
}

int missingGlyphAnswerCount() { return missingGlyphsOnGuiThread() ? missingGlyphAnswers().count : 0; }

}  // namespace nolu
