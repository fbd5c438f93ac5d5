#pragma once

#include <QFont>

namespace nolu {

// Keeps a copy of each distinct font handed in for the process's life, with
// the font engines Qt loaded for it. Qt's font cache drops the engines that
// no live font holds once its cost passes its bound (on a timer, every 10 s):
// the next layout in that font then loads the face again and asks fontconfig
// for each fallback face it tries (Chinese, emoji), tens of milliseconds on
// the UI thread for the first chat opened after a pause. Font engines belong
// to the thread that made them, so fonts are held on the GUI thread only;
// other threads' calls do nothing. At most kHeldFontLimit fonts are held.
inline constexpr int kHeldFontLimit = 64;
void holdFontEngines(const QFont& font);
// How many fonts are held (tests).
int heldFontCount();

}  // namespace nolu
