#pragma once

#include <QString>
#include <QStringView>

// Names from outside (people, groups, agents, devices) shown as they are
// meant, never as what their characters can make a screen show:
// - direction controls (embeddings, overrides, isolates, marks) are taken
//   out, so "Evil \u202e1gp.exe\u202c" cannot read as "Evil exe.pg1";
// - other control characters (NUL, escapes, line breaks, DEL, C1) become a
//   space, so nothing draws as a box or breaks a one-line label;
// - a letter keeps at most kMaxCombiningMarks combining marks, so a name of
//   thousands of stacked accents costs the layout nothing;
// - placed into a sentence, the cleaned name is wrapped in a first-strong
//   isolate, so a right-to-left name never reorders the words around it.
namespace nolu {

inline constexpr int kMaxCombiningMarks = 4;
// Message bodies keep more (some scripts stack several), never thousands.
inline constexpr int kMaxBodyCombiningMarks = 16;

// True for the characters that change the direction of text around them.
bool isBidiControl(char16_t c);
// The name cleaned as above (not trimmed, not isolated).
QString cleanOutsideText(QStringView text);
// The text with every run of combining marks after a letter cut to `max`;
// the same text, uncopied, when no run is longer.
QString boundCombiningMarks(const QString& text, int max);
// The cleaned name in a first-strong isolate (U+2068 ... U+2069), for a
// sentence; empty stays empty.
QString isolatedName(QStringView text);

}  // namespace nolu
