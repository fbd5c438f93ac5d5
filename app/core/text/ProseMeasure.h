#pragma once

namespace nolu {

// How many characters of running text a line may hold and still read.
inline constexpr int kProseCharacters = 75;

// The width of a line of about `kProseCharacters` characters of running text
// in the application's font at `pixelSize` (measured once per size on a
// sample of ordinary text). Safe from any thread.
double proseMeasure(int pixelSize);

}  // namespace nolu
