#pragma once

#include <QFont>

namespace nolu {

// Whether a character in Latin text set in `font` is drawn as the font's own
// missing-glyph box: no face Qt falls back to has it, and the font without
// fallback faces draws the same box. Qt looks for such a character in every
// fallback face again each time a text holding it is shaped (hundreds of
// faces on a system without an emoji font); a text layout gives these
// characters the font without fallback faces (withoutFallbackFaces), which
// looks for nothing and draws what Qt would have drawn.
//
// Asked of Qt once per font and character for the process's life, on the
// GUI thread only (font engines belong to the thread that made them): other
// threads, and characters past kMissingGlyphAnswerLimit answers, get false.
inline constexpr int kMissingGlyphAnswerLimit = 4096;
bool drawnAsMissingGlyph(const QFont& font, char32_t ucs4);
// Whether `ucs4` is a character drawnAsMissingGlyph may answer true for:
// symbols, emoji and variation selectors. Others (letters of any script,
// spaces, joiners and other format characters) are left to Qt's own search.
bool mayBeMissingGlyph(char32_t ucs4);
// `font` with no fallback faces.
QFont withoutFallbackFaces(QFont font);
// How many answers are kept (tests).
int missingGlyphAnswerCount();

}  // namespace nolu
