#pragma once

#include <QString>

namespace nolu {

inline constexpr const char* kChineseFontFamily = "NoluUiZh";
// The subset font is generated at build time and compiled into the resources.
inline constexpr const char* kChineseFontResource = ":/assets/fonts/nolu_ui_zh_subset.ttf";

// Registers the UI font so that the family "NoluUiZh" resolves to it. A
// missing or unusable font is logged ("Chinese font preload skipped
// (non-fatal): ...") and start-up goes on with the default fonts.
bool preloadChineseFont(const QString& path = QString::fromLatin1(kChineseFontResource));

// The same in two halves, so that reading and registering the font overlaps
// the start-up work in between: start runs the file and font work on a thread
// of its own (once); finish waits for it, then logs and substitutes as
// preloadChineseFont does (without a start it preloads the default font).
// Call start on the main thread once the application exists: the thread also
// lays out one text in the application font's families as they will be, so
// the font database's fallback lists are ready before the first view.
void startChineseFontPreload(const QString& path = QString::fromLatin1(kChineseFontResource));
bool finishChineseFontPreload();
// Makes the UI font the first choice for characters that the application
// font's own families lack (Chinese text), ahead of the system's fallback
// fonts. Call before any view exists: the family is named only, so the call
// may come while the font still loads (it must be registered, or the family
// dropped again, before the first text is laid out).
void useChineseFontForCjkText();
// Takes the family out of the application font again (its preload failed).
void dropChineseFontFromCjkText();

// The families found for the scripts Qt shapes only with their own tables
// (Devanagari, Arabic) stand behind the UI family, so that Latin text keeps
// the UI font; `ahead` (an interface in one of those scripts) puts them in
// front, so that its spaces and marks come from the same face. True when the
// application font changed.
bool placeShapingFamilies(bool ahead);

// Waits for a started preload and drops its outcome (the process is ending).
void abandonChineseFontPreload();

}  // namespace nolu
